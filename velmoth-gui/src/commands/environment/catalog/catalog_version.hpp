#pragma once
// The versions of the catalog's source indexes: a version text is read, after
// trimming white space and dropping every leading lower-case "v", as a
// Semantic Versioning 2.0.0 version (MAJOR.MINOR.PATCH, no leading zeros, an
// optional pre-release after "-" and build metadata after "+"). A number
// above 2^64 - 1 in the core or the pre-release makes the text unparsable.
//
// Versions compare by precedence, then by their build metadata (identifiers
// in turn: numeric ones by value and below alphanumeric ones, those by their
// bytes, a prefix below the longer list).

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvandel::commands::environment::catalog {

/// One dot-separated identifier of a pre-release or of build metadata.
struct VersionIdentifier {
  std::string_view text;
  /// Only digits.
  bool numeric = false;
  /// The value of a numeric pre-release identifier.
  std::uint64_t number = 0;
};

/// A version read from a text; its identifiers view that text.
struct CatalogVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<VersionIdentifier> pre;
  std::vector<VersionIdentifier> build;

  [[nodiscard]] bool is_release() const { return pre.empty(); }
};

/// The version of `text` (which must outlive it), or nothing when unparsable.
[[nodiscard]] std::optional<CatalogVersion> read_catalog_version(std::string_view text);

/// Precedence, then build metadata.
[[nodiscard]] std::strong_ordering compare_catalog_versions(const CatalogVersion& a, const CatalogVersion& b);

/// The order whose maximum is a package's latest version: releases above
/// pre-releases above unparsable texts; within a class by version; what is
/// still equal by the texts' bytes as written.
[[nodiscard]] std::strong_ordering latest_version_order(std::string_view a, std::string_view b);

/// `latest_version_order` of texts already read (`va` of `a`, `vb` of `b`).
[[nodiscard]] std::strong_ordering latest_version_order(std::string_view a, const std::optional<CatalogVersion>& va,
                                                        std::string_view b, const std::optional<CatalogVersion>& vb);

/// Whether `a` is listed before `b` when versions are listed newest first:
/// parsed versions by version, greatest first (pre-releases not pushed
/// down), unparsable texts after them all. For a stable sort.
[[nodiscard]] bool version_text_newest_first(std::string_view a, std::string_view b);

}  // namespace orvandel::commands::environment::catalog
