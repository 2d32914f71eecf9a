/*
 * Carries one refresh from the cache file to the results for the catalog build. The calling thread
 * loads the store, picks the start time, waits for one task per kind and merges their entries, so
 * the store itself needs no lock. The tasks share only the page counters and the progress object.
 * File work is handed to the blocking pool, and the merged store is saved before its summaries are
 * moved out to the caller.
 */
#include <orvandel/commands/environment/vpmm/refresh.hpp>

#include <filesystem>
#include <system_error>
#include <utility>

#include <support/fs/remove_tree.hpp>

#include <orvandel/commands/environment/catalog/build.hpp>
#include <orvandel/commands/environment/catalog/cache_files.hpp>

namespace orvandel::commands::environment::vpmm {

namespace {
namespace vpmm_refresh_detail {

/// Deletes `path` when it is a folder itself (not a link to one); anything
/// else, and every failure, is left alone.
void remove_old_folder(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  // A link has the type symlink here because symlink_status does not follow it, and a missing path
  // returns on this line too.
  if (ec || status.type() != std::filesystem::file_type::directory) return;
  (void)support::fs::remove_tree(path);
}

std::int64_t milliseconds_since_epoch(std::chrono::system_clock::time_point t) {
  return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace vpmm_refresh_detail
}  // namespace

std::optional<std::int64_t> vpmm_sync_start(const SummaryStore& store, std::int64_t now_ms) {
  if (store.full_at_ms == 0) return std::nullopt;
  // Wrapping arithmetic: a time from a damaged file must not overflow.
  const auto age =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(now_ms) - static_cast<std::uint64_t>(store.full_at_ms));
  // The comparison is strict: an age of exactly 604'800'000 ms still gives an incremental run.
  if (age > vpmm_full_sync_age_ms) return std::nullopt;
  // With synced_at_ms at 1'700'000'000'000 the start is 1'699'996'400'000. Packages read again
  // because of the overlap simply replace their stored entries.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(store.synced_at_ms) -
                                   static_cast<std::uint64_t>(vpmm_sync_overlap_ms));
}

VpmmResults refresh_vpmm_summaries(const VpmmRefreshContext& context, catalog::CatalogSyncProgress& progress) {
  using namespace vpmm_refresh_detail;
  auto cache_path = catalog::vpmm_summaries_cache_path();
  if (cache_path) {
    (void)support::tasks::run_blocking(*context.blocking, [folder = cache_path->parent_path()] {
      remove_old_folder(folder / "vpmm-packages");
      remove_old_folder(folder / "vpmm-latest");
    });
  }
  SummaryStore store = catalog::load_vpmm_summaries(*context.blocking);
  // The time is taken before the first request, so a package updated while the pages are being
  // read falls into the window of the next run.
  const std::int64_t now_ms = milliseconds_since_epoch(context.now());
  const std::optional<std::int64_t> start = vpmm_sync_start(store, now_ms);

  VpmmPageCounters counters;
  progress.set_phase_str(vpmm_progress_phase, 0.02F, "Reading VPMM results");
  const VpmmSyncContext sync{.base_url = context.base_url, .blocking = context.blocking};
  std::vector<support::tasks::JoinHandle<VpmmKindResult>> kinds;
  for (std::string_view kind : vpmm_kinds) {
    kinds.push_back(context.workers->spawn(
        [&sync, &counters, &progress, start, kind] { return sync_vpmm_kind(sync, start, kind, counters, progress); }));
  }
  bool complete = true;
  std::map<std::string, VpmmSummary> packages;
  std::map<std::string, DependentInfo> dependents;
  for (auto& joined : support::tasks::join_all(std::move(kinds))) {
    // A task that gave no result makes the run incomplete, but the entries of the other kinds are
    // still merged.
    if (!joined) {
      complete = false;
      continue;
    }
    complete = complete && joined->complete;
    for (VpmmSyncEntry& entry : joined->entries) {
      // The name is copied here and moved only on the next line; the other order would file the
      // summary under a moved-from name.
      packages.insert_or_assign(entry.name, std::move(entry.summary));
      dependents.insert_or_assign(std::move(entry.name), std::move(entry.dependent));
    }
  }
  progress.set_phase_str(vpmm_progress_phase, 1.0F, "VPMM results ready");

  if (complete && !start) {
    store.packages = std::move(packages);
    store.dependents = std::move(dependents);
    store.synced_at_ms = now_ms;
    store.full_at_ms = now_ms;
  } else {
    for (auto& [name, summary] : packages) store.packages.insert_or_assign(name, std::move(summary));
    for (auto& [name, info] : dependents) store.dependents.insert_or_assign(name, std::move(info));
    // full_at_ms stays as it was, so incremental runs do not put off the next full one.
    if (complete) store.synced_at_ms = now_ms;
  }

  if (cache_path) {
    std::string text;
    // Must come before the summaries are moved into the results, or the file would be written
    // without them.
    write_summary_store(store, text);
    (void)context.blocking
        ->spawn([path = std::move(*cache_path), text = std::move(text)] {
          return catalog::write_brotli_cache_file(path, text, catalog::replace_cache_entry);
        })
        .join();
  }

  VpmmResults results;
  for (const auto& [name, info] : store.dependents) {
    for (const std::string& url : info.user_repos) results.repo_packages[url].push_back(name);
  }
  results.summaries = std::move(store.packages);
  return results;
}

}  // namespace orvandel::commands::environment::vpmm
