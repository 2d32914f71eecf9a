#pragma once
// The Unicode White_Space set and trimming by it.

#include <string_view>

namespace support::text {

/// Whether `c` has the Unicode White_Space property: U+0009 to U+000D,
/// U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
/// U+205F and U+3000 (25 code points).
bool is_white_space(char32_t c);

/// `text` (UTF-8) without the White_Space code points at its start, its end,
/// or both. Bytes that are not valid UTF-8 are never white space.
std::string_view trim_start_white_space(std::string_view text);
std::string_view trim_end_white_space(std::string_view text);
std::string_view trim_white_space(std::string_view text);

}  // namespace support::text
