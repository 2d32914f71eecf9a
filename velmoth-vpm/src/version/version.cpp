/*
 * Reads, writes, compares and hashes package versions. One routine consumes a version from the
 * front of a buffer; the whole-text parser wraps it and refuses leftovers, and both JSON readers
 * go through that parser. Equality, ordering and hash all leave build metadata out, so the three
 * have to change together.
 */
#include <velmoth_vpm/version/version.hpp>

#include <fmt/format.h>

#include <support/json/value_reader.hpp>

namespace velmoth_vpm::version {

namespace {

constexpr auto invalid() { return std::unexpected(ParseVersionError{ParseVersionErrorKind::Invalid}); }

}  // namespace

std::expected<Version, ParseVersionError> Version::parse_from(ParsingBuf& buf) {
  Version v;
  std::uint64_t* const numbers[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    // A dot is required before the second and third numbers only, so "1.2" fails on the third pass
    // with Invalid.
    if (i > 0 && !buf.consume('.')) return invalid();
    auto number = read_number(buf);
    if (!number) return std::unexpected(number.error());
    *numbers[i] = *number;
  }
  // The order of the two tests fixes the order in the text: for "1.2.3+b" the dash test fails, pre
  // stays empty and the build is read next.
  if (buf.consume('-')) {
    auto pre = read_identifiers(buf, LeadingZeros::Rejected);
    if (!pre) return std::unexpected(pre.error());
    v.pre = Prerelease(*pre);
  }
  if (buf.consume('+')) {
    auto build = read_identifiers(buf, LeadingZeros::Allowed);
    if (!build) return std::unexpected(build.error());
    v.build = BuildMetadata(*build);
  }
  return v;
}

std::expected<Version, ParseVersionError> Version::parse(std::string_view text) {
  ParsingBuf buf(text);
  auto v = parse_from(buf);
  // An error from parse_from is passed on unchanged; leftovers count only after a success, as with
  // the "x" of "1.2.3x".
  if (v && !buf.empty()) return invalid();
  return v;
}

std::string Version::to_string() const {
  std::string text = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) {
    text += '-';
    text += pre.as_str();
  }
  if (!build.empty()) {
    text += '+';
    text += build.as_str();
  }
  return text;
}

void debug_fmt(support::text::DebugWriter& w, const Version& v) {
  support::text::DebugStruct(w, "Version")
      .field("major", v.major)
      .field("minor", v.minor)
      .field("patch", v.patch)
      .field("pre", v.pre)
      .field("build", v.build)
      .finish();
}

namespace {
constexpr std::string_view kExpectingVersion = "valid version";
}  // namespace

support::json::Result<Version> Version::deserialize(const support::json::Value& value) {
  auto text = support::json::expect_string(value, kExpectingVersion);
  if (!text) return std::unexpected(std::move(text).error());
  auto v = parse(*text);
  if (!v) {
    return std::unexpected(support::json::Error::invalid_value(
        support::json::Unexpected::of_string(*text), kExpectingVersion));
  }
  return std::move(*v);
}

support::json::Result<Version> Version::deserialize(support::json::Reader& reader) {
  auto text = reader.read_string(kExpectingVersion);
  if (!text) return std::unexpected(std::move(text).error());
  auto v = parse(*text);
  if (!v) {
    return std::unexpected(
        reader.invalid_value(support::json::Unexpected::of_string(*text), kExpectingVersion));
  }
  return std::move(*v);
}

// Written out because a hand-written <=> does not supply ==; 1.0.0+a and 1.0.0+b are equal here.
bool operator==(const Version& a, const Version& b) {
  return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.pre == b.pre;
}

std::weak_ordering operator<=>(const Version& a, const Version& b) {
  if (const auto c = a.major <=> b.major; c != 0) return c;
  if (const auto c = a.minor <=> b.minor; c != 0) return c;
  if (const auto c = a.patch <=> b.patch; c != 0) return c;
  return compare_prerelease(a.pre, b.pre);
}

}  // namespace velmoth_vpm::version

std::size_t std::hash<velmoth_vpm::version::Version>::operator()(
    const velmoth_vpm::version::Version& v) const noexcept {
  std::size_t h = std::hash<std::uint64_t>{}(v.major);
  // Each step also depends on the hash so far, so the order of the calls matters: 1.2.3 and 1.3.2
  // mix the same numbers in a different sequence.
  const auto mix = [&h](std::size_t x) { h ^= x + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  mix(std::hash<std::uint64_t>{}(v.minor));
  mix(std::hash<std::uint64_t>{}(v.patch));
  mix(std::hash<std::string_view>{}(v.pre.as_str()));
  return h;
}
