/*
 * Turns editor version text into fixed-width fields and back, and defines how the results compare,
 * hash and print. Both parsers cut the text at its separators and hand each piece to one digit
 * reader, which holds the syntax and range rules. Ordering, equality and hash all treat the f and
 * c channels as one, so a change to that rule has to reach all three. JSON input goes through the
 * shorter major.minor parser.
 */
#include <velmoth_vpm/version/unity_version.hpp>

#include <limits>

#include <fmt/format.h>

#include <support/json/value_reader.hpp>
#include <support/text/white_space.hpp>

namespace velmoth_vpm::version {

namespace {

// The plain unsigned conversion: one optional "+", then one or more ASCII
// digits and nothing else, leading zeros allowed, within T's range.
template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
  // A lone "+" becomes empty here and is refused by the next check, while "+4" reads as 4.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after every digit, so the accumulator cannot wrap however long the text is: for an
    // 8-bit field "256" passes 2 and 25, then fails at 256.
    if (value > std::numeric_limits<T>::max()) return std::nullopt;
  }
  return static_cast<T>(value);
}

std::optional<UnityChannel> channel_of(char c) {
  switch (c) {
    case 'a': return UnityChannel::Alpha;
    case 'b': return UnityChannel::Beta;
    case 'f': return UnityChannel::Final;
    case 'c': return UnityChannel::China;
    case 'p': return UnityChannel::Patch;
    case 'x': return UnityChannel::Experimental;
    default: return std::nullopt;
  }
}

// The channel's place in the order; f and c share one.
constexpr std::uint8_t place(UnityChannel channel) {
  switch (channel) {
    case UnityChannel::Alpha: return 0;
    case UnityChannel::Beta: return 1;
    case UnityChannel::Final:
    case UnityChannel::China: return 2;
    case UnityChannel::Patch: return 3;
    case UnityChannel::Experimental: return 4;
  }
  return 0;
}

}  // namespace

char channel_letter(UnityChannel channel) {
  switch (channel) {
    case UnityChannel::Alpha: return 'a';
    case UnityChannel::Beta: return 'b';
    case UnityChannel::Final: return 'f';
    case UnityChannel::China: return 'c';
    case UnityChannel::Patch: return 'p';
    case UnityChannel::Experimental: return 'x';
  }
  return 'f';
}

std::optional<UnityVersion> UnityVersion::parse(std::string_view text) {
  const std::size_t first_dot = text.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  const auto major = parse_unsigned<std::uint16_t>(text.substr(0, first_dot));
  std::string_view rest = text.substr(first_dot + 1);

  const std::size_t second_dot = rest.find('.');
  if (second_dot == std::string_view::npos) return std::nullopt;
  const auto minor = parse_unsigned<std::uint8_t>(rest.substr(0, second_dot));
  rest.remove_prefix(second_dot + 1);

  // The first channel letter ends the revision, and position 0 means the revision has no digits.
  // In "22f1c1" the "f" is found first, which leaves the later "c" for the China increment.
  const std::size_t letter = rest.find_first_of("abcfpx");
  if (letter == std::string_view::npos || letter == 0) return std::nullopt;
  const auto revision = parse_unsigned<std::uint8_t>(rest.substr(0, letter));
  // The dereference relies on channel_of knowing each letter of the search set above, so a new
  // letter must be added to both.
  const UnityChannel channel = *channel_of(rest[letter]);

  std::string_view tail = rest.substr(letter + 1);
  // Cut before the search for "c", so that a "c" behind the dash is not taken for a China
  // increment: "1-abc" becomes "1".
  tail = tail.substr(0, tail.find('-'));
  std::optional<std::uint8_t> increment;
  std::uint8_t china_increment = 0;
  if (const std::size_t c = tail.find('c'); c != std::string_view::npos) {
    increment = parse_unsigned<std::uint8_t>(tail.substr(0, c));
    const auto china = parse_unsigned<std::uint8_t>(tail.substr(c + 1));
    // A written China increment must be at least 1, because 0 is the stored form of none; "f1c0"
    // and "f1c" are both refused.
    if (!china || *china == 0) return std::nullopt;
    china_increment = *china;
  } else {
    increment = parse_unsigned<std::uint8_t>(tail);
  }

  // The results above are tested together here, before they are dereferenced.
  if (!major || !minor || !revision || !increment) return std::nullopt;
  return UnityVersion{*major, *minor, *revision, channel, *increment, china_increment};
}

std::weak_ordering UnityVersion::cmp(const UnityVersion& a, const UnityVersion& b) {
  if (const auto c = a.major <=> b.major; c != 0) return c;
  if (const auto c = a.minor <=> b.minor; c != 0) return c;
  if (const auto c = a.revision <=> b.revision; c != 0) return c;
  // For 2019.4.31c1 and 2019.4.31f1 both places are 2, so the increment decides.
  if (const auto c = place(a.channel) <=> place(b.channel); c != 0) return c;
  return a.increment <=> b.increment;
}

bool operator==(const UnityVersion& a, const UnityVersion& b) {
  return a.major == b.major && a.minor == b.minor && a.revision == b.revision &&
         place(a.channel) == place(b.channel) && a.increment == b.increment &&
         a.china_increment == b.china_increment;
}

std::string UnityVersion::to_string() const {
  std::string text = fmt::format("{}.{}.{}{}{}", major, minor, revision, channel_letter(channel),
                                 increment);
  if (china_increment != 0) fmt::format_to(std::back_inserter(text), "c{}", china_increment);
  return text;
}

std::optional<PartialUnityVersion> PartialUnityVersion::parse(std::string_view text) {
  const std::size_t dot = text.find('.');
  using support::text::trim_white_space;
  const auto major = parse_unsigned<std::uint16_t>(trim_white_space(text.substr(0, dot)));
  if (!major) return std::nullopt;
  // Must come before the minor is cut: npos + 1 wraps to 0, and the whole text would be read again
  // as the minor.
  if (dot == std::string_view::npos) return PartialUnityVersion{*major, 0};
  const auto minor = parse_unsigned<std::uint8_t>(trim_white_space(text.substr(dot + 1)));
  if (!minor) return std::nullopt;
  return PartialUnityVersion{*major, *minor};
}

support::json::Result<PartialUnityVersion> PartialUnityVersion::deserialize(
    const support::json::Value& value) {
  constexpr std::string_view expecting = "unity version (major or major.minor)";
  auto text = support::json::expect_string(value, expecting);
  if (!text) return std::unexpected(std::move(text).error());
  auto version = parse(*text);
  if (!version) {
    return std::unexpected(
        support::json::Error::invalid_value(support::json::Unexpected::of_string(*text), expecting));
  }
  return *version;
}

void debug_fmt(support::text::DebugWriter& w, const PartialUnityVersion& v) {
  support::text::DebugTuple(w, "PartialUnityVersion").field(v.major).field(v.minor).finish();
}

}  // namespace velmoth_vpm::version

std::size_t std::hash<velmoth_vpm::version::UnityVersion>::operator()(
    const velmoth_vpm::version::UnityVersion& v) const noexcept {
  using velmoth_vpm::version::UnityChannel;
  // The same fields as equality, the channel by its place (f and c alike).
  const UnityChannel channel = v.channel == UnityChannel::China ? UnityChannel::Final : v.channel;
  // The major takes 16 bits from bit 40 and the other fields 8 bits each below it, so versions
  // that compare unequal never pack to the same number. Fields are widened before shifting, since
  // a promoted int is too narrow for a shift by 40.
  const std::uint64_t packed = (std::uint64_t{v.major} << 40) | (std::uint64_t{v.minor} << 32) |
                               (std::uint64_t{v.revision} << 24) |
                               (std::uint64_t{static_cast<std::uint8_t>(channel)} << 16) |
                               (std::uint64_t{v.increment} << 8) | v.china_increment;
  return std::hash<std::uint64_t>{}(packed);
}
