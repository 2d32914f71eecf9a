/*
 * Tests for white space and trims it by narrowing a view, one code point at a time from either
 * end. Nothing is copied, so the results point into the caller's bytes and live no longer than
 * they do.
 */
#include <support/text/white_space.hpp>

#include <support/text/utf8.hpp>

namespace support::text {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// A byte below 0x80 is a whole code point.
bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

}  // namespace

std::string_view trim_start_white_space(std::string_view text) {
  while (!text.empty()) {
    // ASCII is settled without decoding; other bytes need the whole sequence, as U+3000 takes
    // three bytes that must go together.
    if (is_ascii(text.front())) {
      if (!is_white_space(static_cast<unsigned char>(text.front()))) break;
      text.remove_prefix(1);
      continue;
    }
    const auto c = decode_utf8(text, 0);
    if (!c.valid || !is_white_space(c.code)) break;
    text.remove_prefix(c.length);
  }
  return text;
}

std::string_view trim_end_white_space(std::string_view text) {
  while (!text.empty()) {
    if (is_ascii(text.back())) {
      if (!is_white_space(static_cast<unsigned char>(text.back()))) break;
      text.remove_suffix(1);
      continue;
    }
    const auto c = decode_utf8_last(text);
    // An ill-formed byte stops the trimming, so white space in front of it stays.
    if (!c.valid || !is_white_space(c.code)) break;
    text.remove_suffix(c.length);
  }
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  return trim_end_white_space(trim_start_white_space(text));
}

}  // namespace support::text
