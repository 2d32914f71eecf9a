#pragma once
// Decoding UTF-8 one code point at a time, without trusting the input, and
// encoding code points.

#include <cstddef>
#include <cstdint>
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

/// What stands at the start of some bytes: a well-formed sequence and its
/// length (1 to 4), or an ill-formed one and the length of its maximal
/// subpart (1 to 3: the lead byte and the continuation bytes that could still
/// have begun a well-formed sequence). Well-formed means no overlong form,
/// no surrogate, nothing above U+10FFFF.
struct Utf8Scan {
  std::size_t length = 0;
  bool valid = false;
};

/// Scans the sequence at `p` (`p < end`). This is the one UTF-8 check of the
/// program; the functions below and every reader of text are built on it.
inline Utf8Scan scan_utf8(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  if (c < 0x80) return {1, true};
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (end - p <= static_cast<std::ptrdiff_t>(k) || p[k] < lo || p[k] > hi) return {k, false};
    lo = 0x80;
    hi = 0xBF;
  }
  return {need + 1, true};
}

inline Utf8Scan scan_utf8(std::string_view text, std::size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  return scan_utf8(p + pos, p + text.size());
}

/// Whether all of `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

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
