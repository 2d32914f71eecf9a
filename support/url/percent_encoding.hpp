#pragma once
// Percent-encoding and -decoding of UTF-8 text by the encode sets of URLs,
// and the lossy UTF-8 decoding that URL and form texts go through.
//
// Every set holds the C0 controls and every byte above 0x7E, so a multi-byte
// UTF-8 sequence is always encoded whole, byte by byte, which is the same as
// encoding its code point.

#include <string>
#include <string_view>

namespace support::url {

enum class EncodeSet {
  /// C0 controls and bytes above 0x7E.
  C0Control,
  /// C0Control and space " < > `.
  Fragment,
  /// C0Control and space " # < >.
  Query,
  /// Query and ' (the query of a special URL).
  SpecialQuery,
  /// Query and ? ^ ` { }.
  Path,
  /// Path and / : ; = @ [ \ ] |.
  Userinfo,
  /// Userinfo and $ % & + ,.
  Component,
  /// Component and ! ' ( ) ~: every byte but ASCII letters, digits and * - . _.
  FormUrlencoded,
};

/// Whether `byte` is encoded by `set`.
bool in_encode_set(unsigned char byte, EncodeSet set);

/// Appends `bytes` to `out`, each byte of `set` as "%" and two upper-case hex
/// digits; with `space_as_plus`, a space becomes "+" instead.
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set,
                            bool space_as_plus = false);

std::string percent_encode(std::string_view bytes, EncodeSet set, bool space_as_plus = false);

/// Replaces each "%" followed by two hex digits with the byte they give; any
/// other "%" stays as it is. The result may be any bytes.
std::string percent_decode(std::string_view text);

/// `bytes` decoded as UTF-8 and written back as UTF-8, each maximal invalid
/// sequence replaced by U+FFFD. A byte order mark is kept.
std::string utf8_lossy(std::string_view bytes);

}  // namespace support::url
