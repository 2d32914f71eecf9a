#pragma once
// Text rules of stored values: the order of strings by UTF-16 code units and
// the letter-case-blind equality and hash of field and collection names.
// Both walk the UTF-8 text in place and never allocate.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <velmoth_litedb/bson/sip_hash.hpp>

namespace velmoth_litedb::bson {

/// Orders two texts by their UTF-16 code units, a character above U+FFFF
/// counting as its surrogate pair: 'Z' < 'a', U+1F600 < U+E000, a proper
/// prefix is less. A byte that is not part of valid UTF-8 counts as the lone
/// unit 0xDC00 + byte, so distinct texts never compare equal.
std::strong_ordering compare_utf16(std::string_view a, std::string_view b);

/// The characters of a name under its full, context-free Unicode upper-case
/// mapping, one at a time: 'ß' gives 'S', 'S'; U+0131 gives 'I'; U+0130 stays.
/// A byte that is not part of valid UTF-8 gives 0x110000 + byte, a value no
/// character has.
class UpperCaseChars {
 public:
  explicit UpperCaseChars(std::string_view text) : text_(text) {}
  /// The next mapped character, or false at the end.
  bool next(char32_t& out);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  char32_t pending_[3] = {};
  int pending_count_ = 0;
  int pending_next_ = 0;
};

/// Whether two names have the same upper-case mapping ("straße" and
/// "STRASSE", "Path" and "PATH").
bool eq_ignore_case(std::string_view a, std::string_view b);

/// Feeds the upper-case mapping of `name` to `hasher`, each character as its
/// code point in four little-endian bytes, with no length or end marker.
void hash_ignore_case(std::string_view name, SipHasher13& hasher);

/// The keyed hash of a name under the same rule.
std::uint64_t hash_ignore_case(std::string_view name, HashKeys keys);

}  // namespace velmoth_litedb::bson
