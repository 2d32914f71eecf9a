#pragma once
// Letter case by the Unicode standard's default case conversion.

#include <string>
#include <string_view>

namespace support::text {

/// The full lower-case form of `text` (UTF-8) by the default, locale-free
/// case conversion: characters may map to several (U+0130 to "i̇"), and a
/// capital sigma that ends a word becomes the final small sigma. Bytes that
/// are not valid UTF-8 become U+FFFD.
[[nodiscard]] std::string to_lower(std::string_view text);

}  // namespace support::text
