#pragma once
// Decoding UTF-8 one code point at a time, without trusting the input, and
// encoding code points.

#include <cstddef>
#include <string>
#include <string_view>

namespace support::text {

/// One decoded code point. An invalid sequence (a stray continuation byte, a
/// truncated or overlong sequence, a surrogate, a value above U+10FFFF) gives
/// `valid` false with `length` 1: the first byte alone.
struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 0;
  bool valid = false;
};

/// The code point that starts at byte `pos` of `text` (`pos` < size).
Utf8Char decode_utf8(std::string_view text, std::size_t pos);

/// The code point that ends at the end of `text` (not empty). An invalid
/// sequence there gives `valid` false with `length` 1: the last byte alone.
Utf8Char decode_utf8_last(std::string_view text);

/// Appends the UTF-8 form of `cp` (a scalar value, U+0000 to U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

/// The value of an ASCII hexadecimal digit, or -1 for any other character.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace support::text
