#pragma once
// The id rule that plugin ids and theme ids obey alike: 1 to 64 bytes, the
// first a lowercase ASCII letter or digit, the rest lowercase ASCII letters,
// digits, "-", "." or "_". An id names a folder, so nothing else passes.

#include <string_view>

namespace orvandel::plugins {

inline constexpr std::size_t longest_id = 64;

[[nodiscard]] bool is_valid_id(std::string_view id);

}  // namespace orvandel::plugins
