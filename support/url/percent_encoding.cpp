/*
 * Encodes and decodes URL text byte by byte and repairs ill-formed UTF-8. Both encoders put each
 * byte to in_encode_set, and percent_encode only wraps the appending form. Decoding can break
 * UTF-8, so parse_host runs its result through utf8_lossy before reading it as text.
 */
#include <support/url/percent_encoding.hpp>
#include <support/text/utf8.hpp>

namespace support::url {

namespace {


constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

bool in_encode_set(unsigned char b, EncodeSet set) {
  if (b < 0x20 || b > 0x7E) return true;
  // From FormUrlencoded down to Query each case tests only the bytes it adds, then falls into the
  // next smaller set, so the case order matters.
  switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment:
      return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::FormUrlencoded:
      if (b == '!' || b == '\'' || b == '(' || b == ')' || b == '~') return true;
      [[fallthrough]];
    case EncodeSet::Component:
      // "%" joins only here, so the smaller sets keep existing escapes: "%41" stays under Path but
      // becomes "%2541" under Component.
      if (b == '$' || b == '%' || b == '&' || b == '+' || b == ',') return true;
      [[fallthrough]];
    case EncodeSet::Userinfo:
      if (b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || b == '[' || b == '\\' ||
          b == ']' || b == '|')
        return true;
      [[fallthrough]];
    case EncodeSet::Path:
      if (b == '?' || b == '^' || b == '`' || b == '{' || b == '}') return true;
      [[fallthrough]];
    case EncodeSet::Query:
      return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case EncodeSet::SpecialQuery:
      return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>' || b == '\'';
  }
  return true;
}

void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set,
                            bool space_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // Tested before the set, since most sets hold the space and would give "%20".
    if (space_as_plus && b == ' ') {
      out.push_back('+');
    } else if (in_encode_set(b, set)) {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
}

std::string percent_encode(std::string_view bytes, EncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(bytes.size());
  append_percent_encoded(out, bytes, set, space_as_plus);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // At least three bytes must remain, so a cut-off "%4" at the end is copied as it stands.
    if (text[i] == '%' && text.size() - i >= 3) {
      const int hi = support::text::hex_digit_value(text[i + 1]);
      const int lo = support::text::hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // With the loop's own step this passes the whole escape, so output is never decoded twice:
        // "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // An ill-formed sequence becomes one replacement for its maximal subpart;
  // the byte that broke it is then read again on its own.
  for (std::size_t i = 0; i < bytes.size();) {
    const support::text::Utf8Scan scan = support::text::scan_utf8(bytes, i);
    if (scan.valid) {
      out.append(bytes, i, scan.length);
    } else {
      out.append(kReplacement);
    }
    // The loop relies on a length of at least 1, for ill-formed input too.
    i += scan.length;
  }
  return out;
}

}  // namespace support::url
