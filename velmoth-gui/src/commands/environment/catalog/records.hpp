#pragma once
// The package catalog as one document: the packages and the repositories
// the catalog knows. One compact JSON text of it is both the reply of the
// catalog commands and the content of the catalog cache file:
//   {"packages":[{"id":..,"display_name":..,..,"sources":[..]}],
//    "repositories":[{"url":..,"name":..,"title":..,"package_ids":[..]}]}
// Every key of every record is always written, in declaration order; an
// absent optional value is null, an empty list [].
//
// Reading (the cached document only) is strict: unknown keys are skipped at
// every level, a known key twice in one object, a missing required key, a
// value of another type or width, or anything but whitespace after the
// document makes it unreadable; no byte order mark is skipped. A record may
// also be an array of its values in declaration order, of which only
// "sources" of a package and "title" and "package_ids" of a repository may
// be left off the end.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <support/json/reader.hpp>

#include <orvandel/commands/feature_helpers.hpp>

namespace orvandel::commands::environment::catalog {

inline constexpr std::string_view catalog_target = "orvandel::commands::environment::catalog";

/// The catalog's repository record.
using CatalogRepo = commands::CatalogRepo;

/// A deep copy of `repo`: url, name, title and every package id.
[[nodiscard]] CatalogRepo catalog_repo_record_clone(const CatalogRepo& repo);

/// One dependency of a package's newest version.
struct GuiPackageDependency {
  std::string name;
  std::string version;

  friend bool operator==(const GuiPackageDependency&, const GuiPackageDependency&) = default;
};

/// The lowest Unity version a package supports: major, minor.
using UnityMajorMinor = std::pair<std::uint16_t, std::uint8_t>;

struct CatalogPackage {
  std::string id;
  std::string display_name;
  std::string description;
  std::vector<std::string> authors;
  std::string author;
  std::string latest_version;
  /// Every version text, newest first.
  std::vector<std::string> versions;
  std::optional<std::string> changelog_url;
  std::optional<std::string> documentation_url;
  std::optional<std::string> license;
  std::optional<UnityMajorMinor> unity;
  std::vector<GuiPackageDependency> dependencies;
  std::vector<std::string> vpm_dependencies;
  std::vector<std::string> legacy_packages;
  std::optional<std::string> url;
  /// The keys of the sources listing the package ("vpm_catalog", "vpmm",
  /// "custom:{id}"), each once.
  std::vector<std::string> sources;

  friend bool operator==(const CatalogPackage&, const CatalogPackage&) = default;
};

struct GuiCatalog {
  std::vector<CatalogPackage> packages;
  std::vector<CatalogRepo> repositories;

  friend bool operator==(const GuiCatalog&, const GuiCatalog&) = default;
};

/// Appends the compact JSON text of `catalog` to `out`.
void write_catalog_json(const GuiCatalog& catalog, std::string& out);

/// Reads a whole cached document by the rules above. The failure's text is
/// for diagnostics only.
[[nodiscard]] support::json::Result<GuiCatalog> read_catalog_json(std::string_view bytes);

/// The wall clock a freshness test reads.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

/// How long a cache counts as fresh after it was last written.
inline constexpr std::chrono::hours catalog_cache_lifetime{6};

struct CachedCatalog {
  GuiCatalog catalog;
  /// Last written 6 hours ago or more, or in the future.
  bool stale = false;
};

/// Blocking: the catalog cache file at `path`, read whole, and whether it is
/// stale by `now`; nothing when the file is missing, its time lies before
/// 1970 or it cannot be read, decoded or parsed. Never logs.
[[nodiscard]] std::optional<CachedCatalog> read_catalog_cache_file(const std::filesystem::path& path,
                                                                   const WallClock& now);

/// Blocking: `read_catalog_cache_file` of `catalog_cache_path()`, nothing when
/// that path cannot be had. Callers run it on the blocking pool.
[[nodiscard]] std::optional<CachedCatalog> read_catalog_cache(const WallClock& now = [] {
  return std::chrono::system_clock::now();
});

}  // namespace orvandel::commands::environment::catalog
