#include <orvandel/commands/environment/catalog/build.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <support/log/log.hpp>
#include <support/text/case.hpp>

namespace orvandel::commands::environment::catalog {

namespace fs = std::filesystem;

namespace {
namespace catalog_build_detail {

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

/// Whether the marker at `path` was written less than 24 hours before `now`
/// (and not after it).
bool marker_is_fresh(const fs::path& path, const WallClock& now) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const auto written = std::chrono::duration_cast<Ticks>(std::chrono::seconds(st.st_mtim.tv_sec)) +
                       std::chrono::duration_cast<Ticks>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  const auto current = std::chrono::floor<Ticks>(now().time_since_epoch());
  return current >= written && current - written < repositories_reuse_age;
}

void write_marker(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << '1';
}

/// The packages in the order they were first merged, found by id.
class PackageMapBuilder {
 public:
  explicit PackageMapBuilder(PackageMap packages) : packages_(std::move(packages)) {
    index_.reserve(packages_.size());
    for (std::size_t i = 0; i < packages_.size(); ++i) index_.insert_or_assign(packages_[i].id, i);
  }
  CatalogPackage* find(const std::string& id) {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &packages_[it->second];
  }
  void insert(CatalogPackage package) {
    index_.insert_or_assign(package.id, packages_.size());
    packages_.push_back(std::move(package));
  }
  PackageMap take() && { return std::move(packages_); }

 private:
  PackageMap packages_;
  std::unordered_map<std::string, std::size_t> index_;
};

std::string first_source(const CatalogPackage& package) {
  return package.sources.empty() ? std::string() : package.sources.front();
}

/// What is in flight of the cache stores, and the newest build stored.
struct StoreState {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t in_flight = 0;
  std::uint64_t stored_build = 0;
  /// One store writes at a time.
  std::mutex write;
};

StoreState& store_state() {
  // Never destroyed: a store task may still finish while the process ends.
  static auto* state = new StoreState();
  return *state;
}

/// Counts a store as in flight from its making until its task ends or is dropped.
struct InFlight {
  InFlight() {
    std::lock_guard lock(store_state().mutex);
    ++store_state().in_flight;
  }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  ~InFlight() {
    {
      std::lock_guard lock(store_state().mutex);
      --store_state().in_flight;
    }
    store_state().idle.notify_all();
  }
};

}  // namespace catalog_build_detail
}  // namespace

std::expected<fs::path, support::error::IoError> repositories_checked_path() {
  auto cache = catalog_cache_path();
  if (!cache) return std::unexpected(std::move(cache.error()));
  return cache->parent_path() / repositories_checked_name;
}

void push_unique_text(std::vector<std::string>& list, std::string text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

std::optional<CachedCatalog> load_catalog_cache(support::tasks::Pool& blocking, const WallClock& now) {
  using namespace catalog_build_detail;
  {
    std::unique_lock lock(store_state().mutex);
    store_state().idle.wait(lock, [] { return store_state().in_flight == 0; });
  }
  auto read = blocking.spawn([now] { return read_catalog_cache(now); }).join();
  if (!read) return std::nullopt;
  return std::move(*read);
}

std::uint64_t next_catalog_build_number() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

support::tasks::JoinHandle<void> store_catalog_cache(support::tasks::Pool& blocking, std::string json,
                                                     std::uint64_t build, CacheFileStore store) {
  using namespace catalog_build_detail;
  auto in_flight = std::make_shared<InFlight>();
  return blocking.spawn([in_flight, json = std::move(json), build, store = std::move(store)] {
    StoreState& state = store_state();
    std::lock_guard write(state.write);
    {
      std::lock_guard lock(state.mutex);
      if (build < state.stored_build) return;
    }
    auto path = catalog_cache_path();
    if (!path) {
      support::log::warn(catalog_target, "catalog: could not write cache: {}", path.error().to_string());
      return;
    }
    auto written = write_brotli_cache_file(*path, json, store);
    if (!written) {
      support::log::warn(catalog_target, "catalog: could not write cache: {}", written.error().to_string());
      return;
    }
    std::lock_guard lock(state.mutex);
    state.stored_build = std::max(state.stored_build, build);
  });
}

std::expected<GuiCatalog, CommandError> build_catalog(const CatalogSourcesContext& context,
                                                      const std::vector<orvandel::config::CustomDatabase>& databases,
                                                      CatalogSyncProgress& progress, bool reuse_checked_repositories,
                                                      CatalogBuildTimings* timings) {
  using namespace catalog_build_detail;
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();

  // 1. Known repositories.
  KnownRepositories known;
  const auto marker = repositories_checked_path();
  if (reuse_checked_repositories && marker && marker_is_fresh(*marker, context.now)) {
    if (auto stored = load_catalog_cache(*context.blocking, context.now)) {
      for (CatalogRepo& repo : stored->catalog.repositories) {
        if (repo.package_ids.empty()) continue;
        std::string key = repository_key(repo.url);
        known.insert_or_assign(std::move(key), std::move(repo));
      }
    }
  }
  const bool marker_due = known.empty();

  // 2. Gathering.
  CatalogSources sources = fetch_catalog_sources(context, progress, known, databases);
  const auto gathered = Clock::now();

  // 3, 4. The marker counts only a check of a list that was given.
  progress.set_phase_str(4, 1.0F, "Finishing up");
  if (marker_due && marker && sources.repositories) write_marker(*marker);

  // 5. The catalog index.
  if (!sources.catalog_index) return std::unexpected(std::move(sources.catalog_index.error()));
  PackageMapBuilder packages(std::move(*sources.catalog_index));

  // 6. The repository list.
  std::vector<CatalogRepo> repositories;
  if (sources.repositories) repositories = std::move(*sources.repositories);

  // 7. Custom databases.
  for (std::size_t i = 0; i < databases.size() && i < sources.custom_listings.size(); ++i) {
    auto& result = sources.custom_listings[i];
    if (!result) {
      support::log::warn(catalog_target, "catalog: custom database \"{}\" failed, continuing without it: {}",
                         databases[i].name, result.error().text());
      continue;
    }
    for (CatalogPackage& fresh : result->packages) {
      CatalogPackage* present = packages.find(fresh.id);
      if (present == nullptr) {
        packages.insert(std::move(fresh));
        continue;
      }
      std::string source = first_source(fresh);
      if (present->latest_version.empty() && !fresh.latest_version.empty()) {
        fresh.sources = std::move(present->sources);
        *present = std::move(fresh);
      }
      push_unique_text(present->sources, std::move(source));
    }
    CatalogRepo& listed = result->repository;
    const std::string key = repository_key(listed.url);
    auto same = std::find_if(repositories.begin(), repositories.end(),
                             [&](const CatalogRepo& r) { return repository_key(r.url) == key; });
    if (same == repositories.end()) {
      repositories.push_back(std::move(listed));
    } else {
      for (std::string& id : listed.package_ids) push_unique_text(same->package_ids, std::move(id));
    }
  }

  // 8. The VPMM index.
  if (!sources.vpmm_index) {
    support::log::warn(catalog_target, "catalog: fetching VPMM index failed, continuing without it: {}",
                       sources.vpmm_index.error().text());
  } else {
    for (CatalogPackage& entry : *sources.vpmm_index) {
      if (CatalogPackage* present = packages.find(entry.id)) {
        push_unique_text(present->sources, "vpmm");
      } else {
        packages.insert(std::move(entry));
      }
    }
  }

  // 9. The VPMM summaries.
  PackageMap merged = std::move(packages).take();
  for (CatalogPackage& package : merged) {
    if (sources.vpmm_results.summaries.contains(package.id)) push_unique_text(package.sources, "vpmm");
  }

  // 10. Repositories named by the VPMM data alone.
  std::set<std::string> seen;
  for (const CatalogRepo& repo : repositories) seen.insert(repository_key(repo.url));
  std::vector<std::string> probe_urls;
  std::vector<std::vector<std::string>*> probe_names;
  for (auto& [url, names] : sources.vpmm_results.repo_packages) {
    std::string key = repository_key(url);
    if (!seen.insert(key).second) continue;
    if (auto stored = known.find(key); stored != known.end()) {
      repositories.push_back(catalog_repo_record_clone(stored->second));
      continue;
    }
    probe_urls.push_back(url);
    probe_names.push_back(&names);
  }
  auto probes = probe_repositories(context, probe_urls);
  for (std::size_t i = 0; i < probe_urls.size(); ++i) {
    if (std::optional<RepositoryProbe>& probe = probes[i]; probe.has_value()) {
      repositories.push_back(CatalogRepo{probe_urls[i], probe->title, probe->title, std::move(probe->package_names)});
    } else {
      std::string label = repository_label_from_url(probe_urls[i]);
      repositories.push_back(CatalogRepo{probe_urls[i], label, label, std::move(*probe_names[i])});
    }
  }

  // 11. The packages by lower-cased display name.
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(merged.size());
  for (std::size_t i = 0; i < merged.size(); ++i)
    order.emplace_back(support::text::to_lower(merged[i].display_name), i);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  GuiCatalog catalog;
  catalog.packages.reserve(merged.size());
  for (const auto& [key, i] : order) catalog.packages.push_back(std::move(merged[i]));
  catalog.repositories = std::move(repositories);
  if (timings != nullptr) {
    timings->gathering = gathered - started;
    timings->merge = Clock::now() - gathered;
  }
  return catalog;
}

}  // namespace orvandel::commands::environment::catalog
