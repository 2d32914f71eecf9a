#include <support/url/host.hpp>
#include <support/text/utf8.hpp>

#include <support/url/percent_encoding.hpp>

#include <climits>
#include <optional>
#include <vector>

#include <unicode/uidna.h>

namespace support::url {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}


// Characters no host may hold.
bool is_forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default: return false;
  }
}

// Characters no domain may hold: the above, the other C0 controls, "%" and DEL.
bool is_forbidden_domain_char(unsigned char c) {
  return is_forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// One numeric part of an IPv4 address: decimal, octal with a leading "0",
// hex with "0x". Values beyond 2^32 saturate: they are refused anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (radix == 16) {
      if (!is_hex_digit(c)) return std::nullopt;
      digit = support::text::hex_digit_value(c);
    } else {
      if (!is_digit(c) || c - '0' >= radix) return std::nullopt;
      digit = c - '0';
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

// Whether the last label of a domain (a trailing empty label left out) is a
// number, which makes the whole host an IPv4 address.
bool ends_in_number(std::string_view domain) {
  auto parts = split_on_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::expected<Host, ParseError> parse_ipv4(std::string_view input) {
  auto parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected(ParseError::InvalidIpv4Address);
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::unexpected(ParseError::InvalidIpv4Address);
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::unexpected(ParseError::InvalidIpv4Address);
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::unexpected(ParseError::InvalidIpv4Address);
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return Ipv4Address{static_cast<std::uint32_t>(address)};
}

std::expected<Host, ParseError> parse_ipv6(std::string_view input) {
  const auto fail = std::unexpected(ParseError::InvalidIpv6Address);
  Ipv6Address address;
  auto& pieces = address.pieces;
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail;
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return fail;
    if (at(p) == ':') {
      if (compress) return fail;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && is_hex_digit(static_cast<char>(at(p)))) {
      value = value * 0x10 + static_cast<unsigned>(support::text::hex_digit_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return fail;
      p -= length;
      if (piece_index > 6) return fail;
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail;
          }
        }
        if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) return fail;
        while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
          const unsigned number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return fail;
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return fail;
          ++p;
        }
        pieces[piece_index] = static_cast<std::uint16_t>(pieces[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return fail;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return fail;
    } else if (at(p) != -1) {
      return fail;
    }
    pieces[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(pieces[piece_index], pieces[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return fail;
  }
  return address;
}

std::expected<Host, ParseError> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_char(static_cast<unsigned char>(c))) {
      return std::unexpected(ParseError::InvalidDomainCharacter);
    }
  }
  if (input.empty()) return EmptyHost{};
  return OpaqueHost{percent_encode(input, EncodeSet::C0Control)};
}

// The one UTS #46 converter, made on first use and kept for the process: it
// is immutable and safe to share between threads. Null when ICU cannot make it.
const UIDNA* uts46() {
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    // Nontransitional processing, bidi and joiner checks, no STD3 rules. The
    // hyphen and DNS length checks are off too: ICU always makes them, so
    // their error bits are ignored below.
    UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                      UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return idna;
}

// Code points whose UTS #46 mapping changed with Unicode 15.1, where the
// table of the ICU in use may be older: ẞ maps to ß rather than "ss", the
// capitals that IDNA2003 refused map to their small letters, a few CJK
// compatibility ideographs map to their unified forms, and some default
// ignorable characters are dropped rather than refused. Each range maps to
// `to` onwards (one to one), or to nothing when `to` is 0. ICU maps what these
// give as it maps them in its own table, so replacing them first gives the
// newer table's result.
struct PreMapping {
  char32_t first;
  char32_t last;
  char32_t to;
};
constexpr PreMapping kNewerMappings[] = {
    {0x04C0, 0x04C0, 0x04CF},   {0x10A0, 0x10C5, 0x2D00},   {0x115F, 0x1160, 0},
    {0x17B4, 0x17B5, 0},        {0x180E, 0x180E, 0},        {0x1E9E, 0x1E9E, 0x00DF},
    {0x2061, 0x2063, 0},        {0x206A, 0x206F, 0},        {0x2132, 0x2132, 0x214E},
    {0x2183, 0x2183, 0x2184},   {0x3164, 0x3164, 0},        {0xFFA0, 0xFFA0, 0},
    {0x1D173, 0x1D17A, 0},      {0x2F868, 0x2F868, 0x36FC}, {0x2F874, 0x2F874, 0x5F53},
    {0x2F91F, 0x2F91F, 0x243AB}, {0x2F95F, 0x2F95F, 0x7AEE}, {0x2F9BF, 0x2F9BF, 0x45D7},
};

// `domain` (valid UTF-8) with the newer mappings above applied.
std::string apply_newer_mappings(const std::string& domain) {
  std::string out;
  out.reserve(domain.size());
  for (std::size_t i = 0; i < domain.size();) {
    const auto ch = support::text::decode_utf8(domain, i);
    const std::size_t length = ch.length == 0 ? 1 : ch.length;
    const PreMapping* hit = nullptr;
    if (ch.valid && ch.code >= 0x04C0) {
      for (const PreMapping& m : kNewerMappings) {
        if (ch.code >= m.first && ch.code <= m.last) {
          hit = &m;
          break;
        }
      }
    }
    if (hit == nullptr) {
      out.append(domain, i, length);
    } else if (hit->to != 0) {
      support::text::append_utf8(out, hit->to + (ch.code - hit->first));
    }
    i += length;
  }
  return out;
}

// UTS #46 ToASCII with CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength
// false, CheckBidi and CheckJoiners true, nontransitional, by the mapping
// table of Unicode 15.1 or later. `domain` is valid UTF-8 holding at least one
// non-ASCII character.
std::optional<std::string> idna_to_ascii(const std::string& raw_domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || raw_domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) {
    return std::nullopt;
  }
  const std::string domain = apply_newer_mappings(raw_domain);
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                     UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                     UIDNA_ERROR_HYPHEN_3_4;
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(
        idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
        static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    for (char c : out) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    return out;
  }
  return std::nullopt;
}

bool is_local_or_private_v4(std::uint32_t a) {
  const auto in = [a](std::uint32_t network, int bits) { return (a >> (32 - bits)) == (network >> (32 - bits)); };
  // Loopback, private, link-local, "this network", the shared address space
  // of carrier NAT and overlay networks, and the benchmarking networks.
  return in(0x7F000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0xA9FE0000, 16) ||
         in(0x00000000, 8) || in(0x64400000, 10) || in(0xC6120000, 15);
}

}  // namespace

bool is_local_or_private(const Host& host) {
  struct Visitor {
    bool operator()(const Domain& d) const {
      std::string_view name = d.name;
      if (name.ends_with('.')) name.remove_suffix(1);
      return name == "localhost" || name.ends_with(".localhost");
    }
    bool operator()(const Ipv4Address& a) const { return is_local_or_private_v4(a.value); }
    bool operator()(const Ipv6Address& a) const {
      const auto& p = a.pieces;
      const std::uint32_t v4 = (std::uint32_t{p[6]} << 16) | p[7];
      const bool zero_start = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 && p[4] == 0;
      // IPv4-compatible (::a.b.c.d, which holds :: and ::1) and mapped
      // (::ffff:a.b.c.d) addresses, and the NAT64 prefix 64:ff9b::/96: by
      // their IPv4 part.
      if (zero_start && (p[5] == 0 || p[5] == 0xFFFF)) return is_local_or_private_v4(v4);
      if (p[0] == 0x64 && p[1] == 0xFF9B && p[2] == 0 && p[3] == 0 && p[4] == 0 && p[5] == 0) {
        return is_local_or_private_v4(v4);
      }
      return (p[0] & 0xFFC0) == 0xFE80 || (p[0] & 0xFE00) == 0xFC00;
    }
    bool operator()(const OpaqueHost&) const { return false; }
    bool operator()(const EmptyHost&) const { return false; }
  };
  return std::visit(Visitor{}, host);
}

std::string to_string(const Host& host) {
  struct Visitor {
    std::string operator()(const Domain& d) const { return d.name; }
    std::string operator()(const OpaqueHost& o) const { return o.text; }
    std::string operator()(const EmptyHost&) const { return {}; }
    std::string operator()(const Ipv4Address& a) const {
      return fmt::format("{}.{}.{}.{}", a.value >> 24, (a.value >> 16) & 0xFF,
                         (a.value >> 8) & 0xFF, a.value & 0xFF);
    }
    std::string operator()(const Ipv6Address& a) const {
      // The first longest run of two or more zero pieces is written "::".
      std::optional<std::size_t> compress;
      std::size_t best = 1;
      for (std::size_t i = 0; i < 8;) {
        if (a.pieces[i] != 0) {
          ++i;
          continue;
        }
        std::size_t j = i;
        while (j < 8 && a.pieces[j] == 0) ++j;
        if (j - i > best) {
          best = j - i;
          compress = i;
        }
        i = j;
      }
      std::string out = "[";
      bool ignore_zero = false;
      for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && a.pieces[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
          out += i == 0 ? "::" : ":";
          ignore_zero = true;
          continue;
        }
        out += fmt::format("{:x}", a.pieces[i]);
        if (i != 7) out += ':';
      }
      out += ']';
      return out;
    }
  };
  return std::visit(Visitor{}, host);
}

std::expected<Host, ParseError> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') {
      return std::unexpected(ParseError::InvalidIpv6Address);
    }
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) return parse_opaque_host(input);

  const std::string domain = utf8_lossy(percent_decode(input));
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;

  std::string ascii_domain;
  if (ascii) {
    // An ASCII domain only changes letter case: its "xn--" labels are taken
    // as they stand, without decoding them.
    ascii_domain = domain;
    for (char& c : ascii_domain) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  } else {
    auto converted = idna_to_ascii(domain);
    if (!converted) return std::unexpected(ParseError::InvalidInternationalDomainName);
    ascii_domain = std::move(*converted);
  }
  if (ascii_domain.empty()) return std::unexpected(ParseError::InvalidInternationalDomainName);
  for (char c : ascii_domain) {
    if (is_forbidden_domain_char(static_cast<unsigned char>(c))) {
      return std::unexpected(ParseError::InvalidDomainCharacter);
    }
  }
  if (ends_in_number(ascii_domain)) return parse_ipv4(ascii_domain);
  return Domain{std::move(ascii_domain)};
}

}  // namespace support::url
