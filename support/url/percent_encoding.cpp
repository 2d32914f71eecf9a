#include <support/url/percent_encoding.hpp>
#include <support/text/utf8.hpp>

namespace support::url {

namespace {


constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

bool in_encode_set(unsigned char b, EncodeSet set) {
  if (b < 0x20 || b > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment:
      return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::FormUrlencoded:
      if (b == '!' || b == '\'' || b == '(' || b == ')' || b == '~') return true;
      [[fallthrough]];
    case EncodeSet::Component:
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
    if (text[i] == '%' && text.size() - i >= 3) {
      const int hi = support::text::hex_digit_value(text[i + 1]);
      const int lo = support::text::hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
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
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    int needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
      needed = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
      needed = 3;
      cp = b & 0x07;
    } else {
      out.append(kReplacement);
      ++i;
      continue;
    }
    // A byte that cannot continue the sequence ends it with one replacement
    // and is then read again on its own.
    std::size_t j = i + 1;
    int seen = 0;
    while (seen < needed && j < n) {
      const auto c = static_cast<unsigned char>(bytes[j]);
      if (c < lower || c > upper) break;
      lower = 0x80;
      upper = 0xBF;
      cp = (cp << 6) | (c & 0x3F);
      ++seen;
      ++j;
    }
    if (seen == needed) {
      support::text::append_utf8(out, cp);
    } else {
      out.append(kReplacement);
    }
    i = j;
  }
  return out;
}

}  // namespace support::url
