/*
 * Compares, matches and hashes UTF-8 text by decoding it one character at a time. compare_utf16
 * runs two Utf16Units side by side up to the first differing unit, and eq_ignore_case does the
 * same with two UpperCaseChars. hash_ignore_case feeds that same upper-case sequence to the
 * hasher, so names that eq_ignore_case matches hash alike under equal keys.
 */
#include <velmoth_litedb/bson/text.hpp>

#include <support/text/utf8.hpp>

#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace velmoth_litedb::bson {

namespace {

// Produces the UTF-16 units of a UTF-8 text one at a time.
class Utf16Units {
 public:
  explicit Utf16Units(std::string_view text) : text_(text) {}
  bool next(std::uint16_t& out) {
    if (low_ != 0) {
      out = low_;
      low_ = 0;
      return true;
    }
    if (pos_ >= text_.size()) return false;
    const auto c = support::text::decode_utf8(text_, pos_);
    pos_ += c.length;
    if (!c.valid) {
      out = static_cast<std::uint16_t>(0xDC00 + c.code);
    } else if (c.code < 0x10000) {
      out = static_cast<std::uint16_t>(c.code);
    } else {
      // U+1F600 leaves v = 0xF600, which gives 0xD83D now and 0xDE00 on the next call.
      const char32_t v = c.code - 0x10000;
      out = static_cast<std::uint16_t>(0xD800 + (v >> 10));
      low_ = static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF));
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  // Low surrogate still to be delivered; 0 can mean none because a low surrogate is at least
  // 0xDC00.
  std::uint16_t low_ = 0;
};

}  // namespace

std::strong_ordering compare_utf16(std::string_view a, std::string_view b) {
  // Equal prefixes of plain ASCII order the same in both forms; skip them.
  std::size_t common = 0;
  const std::size_t n = std::min(a.size(), b.size());
  // Stopping at the first non-ASCII byte keeps the cut from falling inside a multi-byte character,
  // whose remaining bytes would decode as stray ones.
  while (common < n && a[common] == b[common] && static_cast<unsigned char>(a[common]) < 0x80) {
    ++common;
  }
  Utf16Units ua(a.substr(common));
  Utf16Units ub(b.substr(common));
  for (;;) {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    const bool has_x = ua.next(x);
    const bool has_y = ub.next(y);
    if (!has_x || !has_y) return has_x <=> has_y;
    if (x != y) return x <=> y;
  }
}

bool UpperCaseChars::next(char32_t& out) {
  if (pending_next_ < pending_count_) {
    out = pending_[pending_next_++];
    return true;
  }
  if (pos_ >= text_.size()) return false;
  const auto c = support::text::decode_utf8(text_, pos_);
  pos_ += c.length;
  if (!c.valid) {
    out = 0x110000 + c.code;
    return true;
  }
  // 0xB5 is the first character above 'z' with an upper-case mapping, so everything below it is
  // settled without a library call.
  if (c.code < 0xB5) {
    out = (c.code >= U'a' && c.code <= U'z') ? c.code - 0x20 : c.code;
    return true;
  }
  // The full mapping of one character is at most three characters.
  UChar src[2];
  int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c.code));
  UChar dest[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = u_strToUpper(dest, 8, src, src_len, "", &status);
  if (U_FAILURE(status) || len <= 0) {
    out = c.code;
    return true;
  }
  // Reached only when the queue is drained, so refilling loses nothing. For 'ß' it holds 'S', 'S':
  // the first is returned now, the second by the next call.
  pending_count_ = 0;
  pending_next_ = 0;
  for (int32_t i = 0; i < len && pending_count_ < 3;) {
    UChar32 cp = 0;
    U16_NEXT(dest, i, len, cp);
    pending_[pending_count_++] = static_cast<char32_t>(cp);
  }
  out = pending_[pending_next_++];
  return true;
}

bool eq_ignore_case(std::string_view a, std::string_view b) {
  // Identical bytes need no decoding. Different sizes prove nothing, though: U+0131 takes two
  // bytes and matches the one-byte 'I'.
  if (a == b) return true;
  UpperCaseChars ua(a);
  UpperCaseChars ub(b);
  for (;;) {
    char32_t x = 0;
    char32_t y = 0;
    const bool has_x = ua.next(x);
    const bool has_y = ub.next(y);
    if (!has_x || !has_y) return has_x == has_y;
    if (x != y) return false;
  }
}

void hash_ignore_case(std::string_view name, SipHasher13& hasher) {
  UpperCaseChars chars(name);
  char32_t c = 0;
  while (chars.next(c)) hasher.write_u32(static_cast<std::uint32_t>(c));
}

std::uint64_t hash_ignore_case(std::string_view name, HashKeys keys) {
  SipHasher13 hasher(keys.k0, keys.k1);
  hash_ignore_case(name, hasher);
  return hasher.finish();
}

}  // namespace velmoth_litedb::bson
