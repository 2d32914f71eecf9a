#pragma once
// The VPMM summaries refresh: brings the stored summaries up to date from the
// search API, saves them, and hands the catalog build every summary and, per
// repository address, the names of the packages the service says it lists.
//
// A synchronisation is full when none has completed yet or the last complete
// full one is more than 7 days old; otherwise it is incremental, asking for
// the packages updated from one hour before the last complete one on. The
// three kinds run as tasks at once; the later kind of "avatar", "world",
// "other" wins for a package listed under two. Only a complete full
// synchronisation replaces the stored maps (dropping what the service no
// longer lists) and moves both times; a complete incremental one moves the
// synchronisation time alone; an incomplete one merges what it read and
// moves nothing. The refresh never fails: a failed load starts from the
// empty store, a failed save is ignored, and the old cache folders
// "vpmm-packages" and "vpmm-latest" are deleted on the way (only folders: a
// file or a link of either name is left alone).

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/environment/catalog/progress.hpp>
#include <orvandel/commands/environment/catalog/records.hpp>
#include <orvandel/commands/environment/vpmm/summaries.hpp>
#include <orvandel/commands/environment/vpmm/sync.hpp>

namespace orvandel::commands::environment::vpmm {

inline constexpr std::int64_t vpmm_full_sync_age_ms = 604'800'000;
inline constexpr std::int64_t vpmm_sync_overlap_ms = 3'600'000;
inline constexpr std::string_view vpmm_kinds[] = {"avatar", "world", "other"};

struct VpmmResults {
  /// Every summary of the store after the merge, by package name.
  std::map<std::string, VpmmSummary> summaries;
  /// Repository address (as the service gave it) to the names of the packages
  /// that list it, a name once per listing.
  std::map<std::string, std::vector<std::string>> repo_packages;

  friend bool operator==(const VpmmResults&, const VpmmResults&) = default;
};

/// What a refresh runs on.
struct VpmmRefreshContext {
  /// The service's base address, no trailing slash.
  std::string base_url;
  /// The pool of the three kinds' tasks.
  support::tasks::Pool* workers = nullptr;
  /// The pool of the file work and the page parses.
  support::tasks::Pool* blocking = nullptr;
  catalog::WallClock now = [] { return std::chrono::system_clock::now(); };
};

/// The start time of the synchronisation a store calls for at `now_ms`:
/// none for a full one.
[[nodiscard]] std::optional<std::int64_t> vpmm_sync_start(const SummaryStore& store, std::int64_t now_ms);

/// Refreshes the stored summaries, reporting phase 3 of `progress`.
[[nodiscard]] VpmmResults refresh_vpmm_summaries(const VpmmRefreshContext& context,
                                                 catalog::CatalogSyncProgress& progress);

}  // namespace orvandel::commands::environment::vpmm
