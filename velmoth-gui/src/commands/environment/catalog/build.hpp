#pragma once
// Building the one catalog the interface browses, and its cache.
//
// A build reuses the repositories stored with the last catalog when the
// "repositories-checked" marker in the cache folder is younger than 24 hours
// (and the caller allows it), gathers the five sources, and merges them:
// the catalog index's packages first, then the custom databases' and the
// VPMM index's (a record without a latest version gives way to one with),
// each package listing the keys of the sources that know it, once each, in
// first-seen order. Repositories named only by the VPMM data are probed and
// appended; the packages are sorted by their lower-cased display names as
// bytes, stably. The marker is rewritten only after a check of the whole
// list that the list source actually gave.
//
// A source that fails keeps what it gave the stored catalog: the VPMM index
// and a custom database their packages no other source brings (with their
// source key) and their key on the packages others bring; a failed
// repository list the stored repositories; a repository whose probe gives
// nothing its stored title and package ids. The build names such sources.
//
// Storing: the catalog's JSON is compressed and written as a task of the
// blocking pool that the reply does not wait for. Each store carries the
// number of its build and never replaces a file written for a build started
// later; while a store is in flight, a load answers the newest built catalog
// from memory. Dropping the cache file drops the stores of every build begun
// before.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/environment/catalog/cache_files.hpp>
#include <orvandel/commands/environment/catalog/progress.hpp>
#include <orvandel/commands/environment/catalog/records.hpp>
#include <orvandel/commands/environment/catalog/sources.hpp>
#include <orvandel/config/databases.hpp>

namespace orvandel::commands::environment::catalog {

inline constexpr std::string_view repositories_checked_name = "repositories-checked";
/// The marker must be younger than this for stored repositories to be reused.
inline constexpr std::chrono::hours repositories_reuse_age{24};

/// `Cache`/"repositories-checked" in the environment folder.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> repositories_checked_path();

/// Appends `text` to `list` unless a byte-equal text is there already.
void push_unique_text(std::vector<std::string>& list, std::string text);

/// How long the parts of a build took (for the benchmark).
struct CatalogBuildTimings {
  std::chrono::nanoseconds gathering{};
  std::chrono::nanoseconds merge{};
};

/// Builds a catalog (blocking); fails only with the catalog index's error.
/// `unreachable` receives the names of the sources that failed (each kept
/// what the stored catalog had from it).
[[nodiscard]] std::expected<GuiCatalog, CommandError> build_catalog(
    const CatalogSourcesContext& context, const std::vector<orvandel::config::CustomDatabase>& databases,
    CatalogSyncProgress& progress, bool reuse_checked_repositories, CatalogBuildTimings* timings = nullptr,
    std::vector<std::string>* unreachable = nullptr);

/// The stored catalog and whether it is stale by `now`, read on `blocking`;
/// while a store is in flight, the catalog it stores (not stale). Nothing
/// when there is none or it cannot be read.
[[nodiscard]] std::optional<CachedCatalog> load_catalog_cache(support::tasks::Pool& blocking, const WallClock& now);

/// A number for a build that is starting, larger than every one before.
[[nodiscard]] std::uint64_t next_catalog_build_number();

/// Blocking: deletes the catalog cache file once a store writing now has
/// ended; the stores of builds begun before are dropped.
void drop_catalog_cache_file();

/// The store of the catalog's and the VPMM summaries' cache files: the entry
/// at the name itself is replaced, whatever it is, so a folder, a link or a
/// FIFO left there gives way at the next store.
[[nodiscard]] std::expected<void, support::error::IoError> replace_cache_entry(const std::filesystem::path& path,
                                                                               std::string_view compressed);

/// Stores `json`, the catalog JSON of build `build`, as a task of `blocking`
/// (with `store` putting the bytes in place), unless a later build has
/// stored already; failures are logged as warnings. The returned task may be
/// dropped.
support::tasks::JoinHandle<void> store_catalog_cache(support::tasks::Pool& blocking, std::string json,
                                                     std::uint64_t build, CacheFileStore store = replace_cache_entry);

}  // namespace orvandel::commands::environment::catalog
