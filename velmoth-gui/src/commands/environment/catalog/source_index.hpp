#pragma once
// The package index documents the catalog is built from (the community
// catalog index, the VPMM index, a custom database's listing), all one JSON
// format:
//   {"packages": {"<id>": {"versions": {"<version text>": {manifest}}}}}
// read strictly (unknown keys skipped, a known key twice in one record or a
// value of another type fails the whole document with the reader's text and
// its line and column), and turned into one catalog entry per package from
// its latest version's manifest.
//
// The maps keep document order; a key met again replaces the earlier value in
// its place. While a package's versions are read only the manifest of the
// latest one so far is kept: the others give their version texts alone.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <support/json/reader.hpp>

#include <orvandel/commands/environment/catalog/records.hpp>

namespace orvandel::commands::environment::catalog {

/// A manifest's "author": a text, or an object with an optional "name".
struct RawAuthor {
  enum class Kind : std::uint8_t { Text, Object };
  Kind kind = Kind::Text;
  /// The text, or the object's "name" (none: the object had none).
  std::optional<std::string> name;

  friend bool operator==(const RawAuthor&, const RawAuthor&) = default;
};

/// Name and version text pairs of a manifest map, in document order.
using RawNameMap = std::vector<std::pair<std::string, std::string>>;

/// What the catalog reads of one version's manifest; null and missing are
/// both absent.
struct RawVersionMeta {
  std::optional<std::string> display_name;
  std::optional<std::string> description;
  std::optional<RawAuthor> author;
  std::optional<std::string> changelog_url;
  std::optional<std::string> documentation_url;
  std::optional<std::string> license;
  std::optional<std::string> unity;
  std::optional<RawNameMap> dependencies;
  std::optional<RawNameMap> vpm_dependencies;
  std::optional<std::vector<std::string>> legacy_packages;
  std::optional<std::string> url;

  friend bool operator==(const RawVersionMeta&, const RawVersionMeta&) = default;
};

/// One package of an index: every version text in document order and the
/// manifest of the latest of them (by `latest_version_order`).
struct RawPackage {
  std::vector<std::string> versions;
  /// The index of the latest version in `versions`; none without versions.
  std::optional<std::size_t> latest;
  RawVersionMeta latest_meta;
};

struct RawIndex {
  /// Package id and package, in document order, each id once.
  std::vector<std::pair<std::string, RawPackage>> packages;
};

/// The "vpm" part of a VPMM search result version.
struct RawVpmMeta {
  std::optional<std::string> display_name;
  /// Empty when missing or null.
  RawNameMap vpm_dependencies;

  friend bool operator==(const RawVpmMeta&, const RawVpmMeta&) = default;
};

/// Reads a whole index document (a leading byte order mark is skipped; only
/// whitespace may follow).
[[nodiscard]] support::json::Result<RawIndex> read_raw_index(std::string_view body);

/// Reads a "vpm" value: null gives nothing.
[[nodiscard]] support::json::Result<std::optional<RawVpmMeta>> read_raw_vpm_meta(support::json::Reader& r);

/// The catalog entries of a parse: each package id once, in document order.
using PackageMap = std::vector<CatalogPackage>;

/// One entry per package of `index`, each with `source_key` as its one
/// source. Consumes the index.
[[nodiscard]] PackageMap index_to_catalog_packages(RawIndex&& index, std::string_view source_key);

/// The parse tasks' bodies (run on the blocking pool; they own the body and
/// log nothing). Failures: "catalog: parsing index: {reader's text}",
/// "vpmm: parsing index: {..}", and "\"{name}\": this doesn't look like a VPM
/// listing (no `packages` list): {..}".
[[nodiscard]] std::expected<PackageMap, std::string> parse_catalog_index(std::string body);
[[nodiscard]] std::expected<PackageMap, std::string> parse_vpmm_index(std::string body);
[[nodiscard]] std::expected<PackageMap, std::string> parse_custom_listing(std::string body,
                                                                          std::string_view database_name,
                                                                          std::string_view source_key);

/// A licence without the placeholders: trimmed; absent when empty or, in any
/// ASCII letter case, "n/a", "none", "unknown", "undefined" or "unspecified".
[[nodiscard]] std::optional<std::string> normalize_license(const std::optional<std::string>& license);

/// "MAJOR.MINOR": each part trimmed, an unsigned decimal with an optional
/// "+", major up to 65535 and minor up to 255; anything else gives nothing.
[[nodiscard]] std::optional<UnityMajorMinor> parse_unity_major_minor(std::string_view unity);

}  // namespace orvandel::commands::environment::catalog
