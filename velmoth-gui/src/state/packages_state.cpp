/*
 * Builds package records from three replaceable source functions and caches the latest. `get` and
 * `get_with_settings` look at the cache without locking and fall back to `load`, where `reload`
 * goes directly. `load` takes the cache lock, draws a load number, reads both sources side by side
 * and stores one record. Given an app, it also spawns a task that downloads into its own copies
 * and stores a second record, provided the number still stands. That task co-owns `Shared` and
 * captures no `this`.
 */
#include <orvandel/state/packages_state.hpp>

#include <chrono>
#include <optional>
#include <utility>

#include <orvandel/records/events.hpp>
#include <orvandel/records/package_info.hpp>

namespace orvandel::state {

namespace env = velmoth_vpm::environment;
using support::tasks::Clock;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace {

// The comparison is strict: a record aged 299 s is served from the cache, one aged exactly 300 s
// is loaded again.
constexpr auto kFreshFor = std::chrono::seconds(300);
constexpr auto kRefreshDelay = std::chrono::milliseconds(500);

}  // namespace

// The repository functions keep `pool` by reference, so it must outlive them and the copy that
// each refresh task takes; `clock` and `builtin` are held by value.
PackageSources PackageSources::environment(support::tasks::Pool& pool, Clock clock,
                                           env::BuiltinRepositoryUrls builtin) {
  return PackageSources{
      .load_repositories =
          [&pool, builtin = std::move(builtin)](const env::Settings& settings, const DefaultEnvironmentIo& io) {
            return env::RepoHolder::load_from_cache(settings, io, pool, builtin);
          },
      .update_repositories =
          [&pool, clock](env::RepoHolder& holder, const DefaultEnvironmentIo& io,
                         const std::shared_ptr<const support::http::Client>& client) {
            if (client) holder.update_from_remote(*client, io, pool, clock);
          },
      .load_user_packages = [](const env::Settings& settings, const DefaultEnvironmentIo& io)
          -> std::expected<env::UserPackageCollection, support::error::IoError> {
        return env::UserPackageCollection::load(settings, io);
      },
  };
}

std::shared_ptr<const LoadedPackages> make_loaded_packages(env::RepoHolder repositories,
                                                           env::UserPackageCollection user_packages,
                                                           Clock::time_point loaded_at) {
  // Read first, because the move below hands the holder's contents to the collection.
  std::optional<std::string> refresh_failure = repositories.refresh_failure();
  auto collection = std::make_shared<const env::PackageCollection>(
      env::PackageCollection::from(std::move(repositories), std::move(user_packages)));
  // These entries point into the heap-held collection, so moving its shared pointer into the
  // record leaves them valid.
  auto packages = collection->all_packages();
  return std::make_shared<const LoadedPackages>(
      LoadedPackages{std::move(collection), std::move(packages), loaded_at, std::move(refresh_failure)});
}

PackagesState::PackagesState(support::tasks::Pool& tasks, Clock clock, PackageSources sources)
    : tasks_(&tasks), clock_(std::move(clock)), sources_(std::move(sources)), shared_(std::make_shared<Shared>()) {}

PackagesState::PackagesState(support::tasks::Pool& tasks, Clock clock)
    : PackagesState(tasks, clock, PackageSources::environment(tasks, clock)) {}

bool PackagesState::is_fresh(const LoadedPackages& record) const {
  // A negative age counts as zero.
  return clock_.now() - record.loaded_at < kFreshFor;
}

PackagesState::LoadResult PackagesState::get(const env::Settings& settings, const DefaultEnvironmentIo& io,
                                             const HttpClient& http_client) {
  if (Record cached = shared_->cache.load(); cached && is_fresh(*cached)) return cached;
  return load(nullptr, settings, io, http_client, false);
}

PackagesState::LoadResult PackagesState::get_with_settings(std::shared_ptr<shell::App> app, const env::Settings& settings,
                                                           const DefaultEnvironmentIo& io, const HttpClient& http_client) {
  if (Record cached = shared_->cache.load(); cached && is_fresh(*cached)) return cached;
  return load(std::move(app), settings, io, http_client, false);
}

PackagesState::LoadResult PackagesState::reload(const env::Settings& settings, const DefaultEnvironmentIo& io,
                                                const HttpClient& http_client) {
  return load(nullptr, settings, io, http_client, true);
}

PackagesState::LoadResult PackagesState::load(std::shared_ptr<shell::App> app, const env::Settings& settings,
                                              const DefaultEnvironmentIo& io, const HttpClient& http_client, bool force) {
  auto lock = shared_->cache.lock();
  if (!force) {
    // The look before the lock may be out of date after the wait. A forced load skips this one, so
    // two queued reloads each read the sources.
    if (Record cached = lock.current(); cached && is_fresh(*cached)) return cached;
  }
  std::uint64_t number = 0;
  {
    std::lock_guard store(shared_->store_mutex);
    // The number is drawn even if this load later fails, so an older refresh is discarded either
    // way. Example: load 1 starts a refresh, a reload raises the counter to 2, and that refresh
    // finds 2 instead of 1 and stores nothing.
    number = ++shared_->load_counter;
  }
  const bool background = app != nullptr;

  // The user packages load beside the repositories.
  auto users_task = tasks_->spawn([this, &settings, &io] { return sources_.load_user_packages(settings, io); });
  auto repositories = sources_.load_repositories(settings, io);
  if (repositories && !background) sources_.update_repositories(*repositories, io, http_client);
  auto users_joined = users_task.join();
  // Errors are looked at only after the join; when both sources fail, the repositories' error is
  // the one returned.
  if (!repositories) return std::unexpected(std::move(repositories.error()));
  // There are two layers: the outer error comes from the task itself, the inner one from loading
  // the user packages.
  if (!users_joined) return std::unexpected(users_joined.error().to_io_error());
  if (!*users_joined) return std::unexpected(std::move(users_joined->error()));
  env::UserPackageCollection users = std::move(**users_joined);

  // The refresh gets copies; the record is in place before it starts, so its
  // result can only ever replace this one.
  std::optional<env::RepoHolder> refresh_holder;
  std::optional<env::UserPackageCollection> refresh_users;
  if (background) {
    refresh_holder = *repositories;
    refresh_users = users;
  }
  Record record = make_loaded_packages(std::move(*repositories), std::move(users), clock_.now());
  // Reached only when both sources loaded, so a failed load leaves the earlier record in the
  // cache.
  lock.store(record);

  if (background) {
    auto task = [app = std::move(app), holder = std::move(*refresh_holder), users = std::move(*refresh_users), io, http_client, shared = shared_, number,
                 clock = clock_, update = sources_.update_repositories](std::stop_token stop) mutable {
      (void)records::emit_flag_event(*app, "package-update-in-progress", true);
      if (!clock.sleep_for(kRefreshDelay, stop)) return;
      update(holder, io, http_client);
      (void)records::emit_flag_event(*app, "package-update-in-progress", false);
      Record refreshed;
      {
        std::lock_guard store(shared->store_mutex);
        if (shared->load_counter.load() != number) return;
        // Stamped after the downloads, so the 300 seconds start anew from here.
        refreshed = make_loaded_packages(std::move(holder), std::move(users), clock.now());
        shared->cache.store(refreshed);
      }
      const auto sent =
          app->emit_json("package-update-background", records::gui_package_list_text(refreshed->packages));
      (void)sent;
    };
    std::lock_guard guard(refreshes_mutex_);
    std::erase_if(refreshes_, [](const auto& h) { return h.is_finished(); });
    refreshes_.push_back(tasks_->spawn(std::move(task)));
  }

  return record;
}

void PackagesState::clear_cache() {
  std::lock_guard store(shared_->store_mutex);
  ++shared_->load_counter;
  shared_->cache.store(nullptr);
}

void PackagesState::join_refreshes() {
  std::vector<support::tasks::JoinHandle<void>> handles;
  {
    // The handles are taken out under the mutex but joined without it, so a load can still
    // register a refresh meanwhile; one added after the swap is not waited for.
    std::lock_guard guard(refreshes_mutex_);
    handles.swap(refreshes_);
  }
  for (auto& h : handles) (void)h.join();
}

}  // namespace orvandel::state
