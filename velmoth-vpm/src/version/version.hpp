#pragma once
// The full version of a package: major.minor.patch with an optional
// prerelease and optional build metadata.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <support/json/reader.hpp>
#include <support/json/value.hpp>

#include <velmoth_vpm/version/actual_identifier.hpp>
#include <velmoth_vpm/version/parsing_buf.hpp>

namespace velmoth_vpm::version {

struct PartialVersion;

/// A full version. Parsed numbers never exceed 2^63 - 1. Versions are ordered
/// by major, minor and patch, then by `compare_prerelease`; build metadata
/// never counts, so two versions that differ only in it are equal (and hash
/// alike).
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  Prerelease pre;
  BuildMetadata build;

  Version() = default;
  Version(std::uint64_t major, std::uint64_t minor, std::uint64_t patch)
      : major(major), minor(minor), patch(patch) {}
  Version(std::uint64_t major, std::uint64_t minor, std::uint64_t patch, Prerelease pre,
          BuildMetadata build)
      : major(major), minor(minor), patch(patch), pre(std::move(pre)), build(std::move(build)) {}

  /// The whole text as one version: number "." number "." number, then
  /// optionally "-" and a prerelease, then optionally "+" and build metadata.
  /// Nothing is trimmed; text left after the version is `Invalid`.
  [[nodiscard]] static std::expected<Version, ParseVersionError> parse(std::string_view text);
  /// One version from the front of `buf`; whatever cannot continue it stays
  /// in `buf` ('1.2.3x' leaves "x").
  [[nodiscard]] static std::expected<Version, ParseVersionError> parse_from(ParsingBuf& buf);

  /// The "valid version" reader: a JSON string whose whole text is a
  /// version. Another kind of value fails with the invalid-type failure, a
  /// string that is no version with the invalid-value failure quoting it,
  /// both expecting "valid version" (the parse error itself is not shown).
  [[nodiscard]] static support::json::Result<Version> deserialize(const support::json::Value& value);
  /// The same, reading the next value of a streaming reader.
  [[nodiscard]] static support::json::Result<Version> deserialize(support::json::Reader& reader);

  /// `V >= P`, the test behind ">=": against P itself when P is full,
  /// otherwise against P's lower bound.
  static bool at_least(const Version& v, const PartialVersion& p);
  /// `V <= P`, the test behind "<=": against P's upper bound, which is
  /// inclusive only when P is full.
  static bool at_most(const Version& v, const PartialVersion& p);

  /// The text form: "1.2.3", then "-" and the prerelease, then "+" and the
  /// build metadata, each only when present. It parses back to an equal
  /// version.
  [[nodiscard]] std::string to_string() const;
};

/// 'Version { major: 1, minor: 2, patch: 3, pre: Prerelease(alpha.1),
/// build: BuildMetadata() }'.
void debug_fmt(support::text::DebugWriter& w, const Version& v);

/// Equal in the version order: major, minor, patch and prerelease.
bool operator==(const Version& a, const Version& b);
std::weak_ordering operator<=>(const Version& a, const Version& b);

}  // namespace velmoth_vpm::version

/// Hashes what equality compares: major, minor, patch and the prerelease.
template <>
struct std::hash<velmoth_vpm::version::Version> {
  std::size_t operator()(const velmoth_vpm::version::Version& v) const noexcept;
};

template <>
struct fmt::formatter<velmoth_vpm::version::Version> : fmt::formatter<std::string_view> {
  auto format(const velmoth_vpm::version::Version& v, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(v.to_string(), ctx);
  }
};
