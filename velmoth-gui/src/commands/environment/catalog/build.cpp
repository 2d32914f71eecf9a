#include <orvandel/commands/environment/catalog/build.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include <support/fs/atomic_write.hpp>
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

constexpr std::string_view vpmm_source_key = "vpmm";

/// Merges `listed` into the first repository of the same key (its package
/// ids added), or appends it.
void add_repository(std::vector<CatalogRepo>& repositories, CatalogRepo listed) {
  const std::string key = repository_key(listed.url);
  auto same = std::find_if(repositories.begin(), repositories.end(),
                           [&](const CatalogRepo& r) { return repository_key(r.url) == key; });
  if (same == repositories.end()) {
    repositories.push_back(std::move(listed));
    return;
  }
  for (std::string& id : listed.package_ids) push_unique_text(same->package_ids, std::move(id));
}

/// What the failed source `key` gave the stored catalog: its key on each
/// package the other sources brought, and the stored package (with that key
/// alone) for each one none of them did.
void keep_failed_source(PackageMapBuilder& packages, const std::optional<CachedCatalog>& stored, std::string_view key) {
  if (!stored) return;
  for (const CatalogPackage& old : stored->catalog.packages) {
    if (std::find(old.sources.begin(), old.sources.end(), key) == old.sources.end()) continue;
    if (CatalogPackage* present = packages.find(old.id)) {
      push_unique_text(present->sources, std::string(key));
      continue;
    }
    CatalogPackage kept = old;
    kept.sources = {std::string(key)};
    packages.insert(std::move(kept));
  }
}

/// Whether the stored catalog holds a repository that came from the list:
/// one that is neither a custom database's nor named by the VPMM data.
bool stored_had_listed_repositories(const std::optional<CachedCatalog>& stored,
                                    const std::vector<orvandel::config::CustomDatabase>& databases,
                                    const std::map<std::string, std::vector<std::string>>& repo_packages) {
  if (!stored) return false;
  std::set<std::string> elsewhere;
  for (const orvandel::config::CustomDatabase& database : databases) elsewhere.insert(repository_key(database.url));
  for (const auto& [url, names] : repo_packages) elsewhere.insert(repository_key(url));
  return std::any_of(stored->catalog.repositories.begin(), stored->catalog.repositories.end(),
                     [&](const CatalogRepo& repo) { return !elsewhere.contains(repository_key(repo.url)); });
}

/// What is in flight of the cache stores, and the newest build stored.
struct StoreState {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t in_flight = 0;
  /// Stores of builds below this are dropped.
  std::uint64_t stored_build = 0;
  /// The last build number given out.
  std::uint64_t last_build = 0;
  /// The catalog JSON of the newest build whose store is in flight (empty
  /// when none is): what a load answers meanwhile.
  std::string newest_json;
  std::uint64_t newest_build = 0;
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
  std::string newest;
  {
    std::unique_lock lock(store_state().mutex);
    // A build whose store is still on its way is the newest catalog there is.
    if (!store_state().newest_json.empty()) {
      newest = store_state().newest_json;
    } else {
      store_state().idle.wait(lock, [] { return store_state().in_flight == 0 || !store_state().newest_json.empty(); });
      newest = store_state().newest_json;
    }
  }
  if (!newest.empty()) {
    auto parsed = blocking.spawn([text = std::move(newest)] { return read_catalog_json(text); }).join();
    if (parsed && *parsed) return CachedCatalog{std::move(**parsed), false};
  }
  auto read = blocking.spawn([now] { return read_catalog_cache(now); }).join();
  if (!read) return std::nullopt;
  return std::move(*read);
}

std::expected<void, support::error::IoError> replace_cache_entry(const fs::path& path, std::string_view compressed) {
  return support::fs::write_atomically(path, compressed, {.create_parent = true, .replace_entry = true});
}

std::uint64_t next_catalog_build_number() {
  using namespace catalog_build_detail;
  std::lock_guard lock(store_state().mutex);
  return ++store_state().last_build;
}

void drop_catalog_cache_file() {
  using namespace catalog_build_detail;
  StoreState& state = store_state();
  // A store writing now finishes first; every build begun so far stores nothing.
  std::lock_guard write(state.write);
  {
    std::lock_guard lock(state.mutex);
    state.stored_build = std::max(state.stored_build, state.last_build + 1);
    state.newest_json.clear();
    state.newest_build = 0;
  }
  auto path = catalog_cache_path();
  if (!path) return;
  std::error_code ec;
  fs::remove(*path, ec);
}

support::tasks::JoinHandle<void> store_catalog_cache(support::tasks::Pool& blocking, std::string json,
                                                     std::uint64_t build, CacheFileStore store) {
  using namespace catalog_build_detail;
  auto in_flight = std::make_shared<InFlight>();
  {
    StoreState& state = store_state();
    std::lock_guard lock(state.mutex);
    if (build >= state.stored_build && build > state.newest_build) {
      state.newest_json = json;
      state.newest_build = build;
    }
  }
  return blocking.spawn([in_flight, json = std::move(json), build, store = std::move(store)] {
    StoreState& state = store_state();
    // The text in memory serves loads until its store has ended.
    struct Forget {
      StoreState& state;
      std::uint64_t build;
      ~Forget() {
        std::lock_guard lock(state.mutex);
        if (state.newest_build == build) state.newest_json.clear();
      }
    } forget{state, build};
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
                                                      CatalogBuildTimings* timings,
                                                      std::vector<std::string>* unreachable) {
  using namespace catalog_build_detail;
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();

  // 1. The stored catalog: the repositories it may reuse, and what a source
  // that fails this time keeps.
  std::optional<CachedCatalog> stored = load_catalog_cache(*context.blocking, context.now);
  KnownRepositories kept;
  if (stored) {
    for (const CatalogRepo& repo : stored->catalog.repositories) {
      if (!repo.package_ids.empty()) kept.insert_or_assign(repository_key(repo.url), repo);
    }
  }
  KnownRepositories known;
  const auto marker = repositories_checked_path();
  if (reuse_checked_repositories && marker && marker_is_fresh(*marker, context.now)) known = kept;
  const bool marker_due = known.empty();

  // 2. Gathering.
  CatalogSources sources = fetch_catalog_sources(context, progress, known, databases, kept);
  const auto gathered = Clock::now();
  std::size_t silent = sources.silent_repositories;
  // An empty list where the stored catalog had repositories from one is a
  // list that failed to come, not one that was emptied.
  if (sources.repositories && sources.repositories->empty() &&
      stored_had_listed_repositories(stored, databases, sources.vpmm_results.repo_packages)) {
    sources.repositories =
        std::unexpected(CommandError::unrecoverable_message("catalog: repo dir listed no repository"));
  }

  // 3, 4. The marker counts only a check of a list that was given.
  progress.set_phase_str(4, 1.0F, "Finishing up");
  if (marker_due && marker && sources.repositories) write_marker(*marker);

  // 5. The catalog index.
  if (!sources.catalog_index) return std::unexpected(std::move(sources.catalog_index.error()));
  PackageMapBuilder packages(std::move(*sources.catalog_index));

  // 6. The repository list; without it, the stored repositories.
  std::vector<CatalogRepo> repositories;
  if (sources.repositories) {
    repositories = std::move(*sources.repositories);
  } else if (stored) {
    repositories = stored->catalog.repositories;
  }

  // 7. Custom databases.
  for (std::size_t i = 0; i < databases.size() && i < sources.custom_listings.size(); ++i) {
    auto& result = sources.custom_listings[i];
    if (!result) {
      support::log::warn(catalog_target, "catalog: custom database \"{}\" failed, continuing without it: {}",
                         databases[i].name, result.error().text());
      keep_failed_source(packages, stored, custom_source_key(databases[i]));
      if (auto found = kept.find(repository_key(databases[i].url)); found != kept.end()) {
        add_repository(repositories, catalog_repo_record_clone(found->second));
      }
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
    add_repository(repositories, std::move(result->repository));
  }

  // 8. The VPMM index.
  if (!sources.vpmm_index) {
    support::log::warn(catalog_target, "catalog: fetching VPMM index failed, continuing without it: {}",
                       sources.vpmm_index.error().text());
    keep_failed_source(packages, stored, vpmm_source_key);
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
    } else if (auto found = kept.find(repository_key(probe_urls[i])); found != kept.end()) {
      repositories.push_back(catalog_repo_record_clone(found->second));
      ++silent;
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
  if (unreachable != nullptr) {
    if (!sources.vpmm_index) unreachable->emplace_back("the VPMM index");
    if (!sources.repositories) unreachable->emplace_back("the repository list");
    for (std::size_t i = 0; i < databases.size() && i < sources.custom_listings.size(); ++i) {
      if (!sources.custom_listings[i]) unreachable->push_back(fmt::format("the database \"{}\"", databases[i].name));
    }
    if (silent == 1) unreachable->emplace_back("1 repository");
    if (silent > 1) unreachable->push_back(fmt::format("{} repositories", silent));
  }
  if (timings != nullptr) {
    timings->gathering = gathered - started;
    timings->merge = Clock::now() - gathered;
  }
  return catalog;
}

}  // namespace orvandel::commands::environment::catalog
