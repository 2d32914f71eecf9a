#pragma once
// The identifier lists of a version: its prerelease and its build metadata,
// the reader of such lists and the prerelease order.

#include <compare>
#include <expected>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <velmoth_vpm/version/parsing_buf.hpp>

namespace velmoth_vpm::version {

/// Whether an identifier that starts with "0" may hold a letter or "-".
enum class LeadingZeros : bool { Allowed, Rejected };

/// Reads a list of identifiers (runs of ASCII letters, digits and "-")
/// separated by "." from the front of `buf` and returns its exact text; the
/// character after the list stays in `buf`. With `LeadingZeros::Rejected`, an
/// identifier that starts with "0" and holds a letter or "-" is `Invalid`;
/// all-digit identifiers such as "01" are always accepted.
[[nodiscard]] std::expected<std::string_view, ParseVersionError> read_identifiers(ParsingBuf& buf,
                                                                    LeadingZeros rule);

/// The prerelease of a version: one or more identifiers joined by ".", kept
/// exactly as written. Empty means the version has none; there is no
/// present-but-empty prerelease.
class Prerelease {
 public:
  Prerelease() = default;

  /// The whole of `text` as an identifier list (leading zeros rejected);
  /// text left after the list is `Invalid`. The empty text is `UnexpectedEnd`.
  [[nodiscard]] static std::expected<Prerelease, ParseVersionError> parse(std::string_view text);

  [[nodiscard]] std::string_view as_str() const { return text_; }
  [[nodiscard]] bool empty() const { return text_.empty(); }

  friend bool operator==(const Prerelease&, const Prerelease&) = default;

 private:
  friend struct Version;
  friend struct PartialVersion;
  explicit Prerelease(std::string_view checked) : text_(checked) {}
  std::string text_;
};

/// The build metadata of a version: one or more identifiers joined by ".",
/// kept exactly as written; empty when absent. It never takes part in the
/// order of versions.
class BuildMetadata {
 public:
  BuildMetadata() = default;

  /// The whole of `text` as an identifier list (leading zeros allowed);
  /// text left after the list is `Invalid`.
  [[nodiscard]] static std::expected<BuildMetadata, ParseVersionError> parse(std::string_view text);

  [[nodiscard]] std::string_view as_str() const { return text_; }
  [[nodiscard]] bool empty() const { return text_.empty(); }

  friend bool operator==(const BuildMetadata&, const BuildMetadata&) = default;

 private:
  friend struct Version;
  friend struct PartialVersion;
  explicit BuildMetadata(std::string_view checked) : text_(checked) {}
  std::string text_;
};

/// 'Prerelease(alpha.1)' and 'BuildMetadata(build.5)': the text unquoted,
/// nothing between the parentheses when absent.
void debug_fmt(support::text::DebugWriter& w, const Prerelease& p);
void debug_fmt(support::text::DebugWriter& w, const BuildMetadata& b);

/// The order of prereleases: a release (empty) ranks above every prerelease;
/// otherwise identifier by identifier, an all-digit identifier below any
/// other, two all-digit ones longer-is-greater and then byte by byte (so "01"
/// ranks above "2"), two others byte by byte with a prefix first; when all
/// pairs are equal, more identifiers rank higher. Equal exactly when the texts
/// are equal.
std::strong_ordering compare_prerelease(std::string_view a, std::string_view b);
inline std::strong_ordering compare_prerelease(const Prerelease& a, const Prerelease& b) {
  return compare_prerelease(a.as_str(), b.as_str());
}

}  // namespace velmoth_vpm::version

template <>
struct fmt::formatter<velmoth_vpm::version::Prerelease> : fmt::formatter<std::string_view> {
  auto format(const velmoth_vpm::version::Prerelease& p, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(p.as_str(), ctx);
  }
};

template <>
struct fmt::formatter<velmoth_vpm::version::BuildMetadata> : fmt::formatter<std::string_view> {
  auto format(const velmoth_vpm::version::BuildMetadata& b, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(b.as_str(), ctx);
  }
};
