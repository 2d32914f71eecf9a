/*
 * Decodes, validates and encodes UTF-8. The reading functions leave every decision about
 * well-formedness to `scan_utf8`, so they agree on what is valid and only combine payload bits or
 * move positions. Encoding stands apart and does not check its code point.
 */
#include <support/text/utf8.hpp>

namespace support::text {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

Utf8Char decode_utf8(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  const Utf8Scan scan = scan_utf8(text, pos);
  if (!scan.valid) return {b0, 1, false};
  if (scan.length == 1) return {b0, 1, true};
  // Indexed by sequence length; lengths 0 and 1 never get here. The bytes E2 82 AC start as 0x02,
  // become 0x82 and end as 0x20AC.
  static constexpr unsigned char kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t code = b0 & kLeadMask[scan.length];
  for (std::size_t i = 1; i < scan.length; ++i) code = (code << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  return {code, scan.length, true};
}

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // An ASCII byte is a whole sequence, so plain text skips the scan.
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const Utf8Scan scan = scan_utf8(p, end);
    if (!scan.valid) return false;
    p += scan.length;
  }
  return true;
}

Utf8Char decode_utf8_last(std::string_view text) {
  const std::size_t end = text.size();
  // A code point is at most four bytes: find the lead byte within them.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  const Utf8Char c = decode_utf8(text, start);
  // The sequence found must also end exactly at the end of the text. For "a" followed by a stray
  // 0x80, the search steps back to "a", which is valid but one byte short, so the stray byte is
  // reported instead.
  if (c.valid && start + c.length == end) return c;
  return {static_cast<unsigned char>(text[end - 1]), 1, false};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace support::text
