#pragma once
// Every package the program knows, shared by all commands: the packages of
// the loaded repositories (official, curated and the user's, from their cache
// files) and of the user package folders, as one collection that stays in use
// for 300 seconds.
//
// Two ways to load. The plain mode downloads every remote repository again
// before it answers. The background mode answers from the cache files alone
// and starts a refresh task that, half a second later, downloads the
// repositories, then replaces the cached collection and sends the new list to
// the interface ("package-update-in-progress" true and false around the
// downloads, then "package-update-background" with the `GuiPackage` list).
//
// Loads never overlap: they take the lock, and a caller that waited for it
// takes the record the load before it stored. Every load that reads the
// repositories, and every `clear_cache`, increases the load counter; a refresh
// stores its result only when the counter still holds the value of the load
// that started it, so it never puts back a collection that a newer load or a
// cleared cache has made stale.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <support/error/error.hpp>
#include <support/http/client.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <support/tasks/published.hpp>
#include <velmoth_vpm/environment/package_collection.hpp>
#include <velmoth_vpm/environment/repo_holder.hpp>
#include <velmoth_vpm/environment/settings.hpp>
#include <velmoth_vpm/environment/user_package_collection.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/version/package_info.hpp>

#include <orvandel/shell/app.hpp>

namespace orvandel::state {

/// A loaded collection; never changes once made.
struct LoadedPackages {
  std::shared_ptr<const velmoth_vpm::environment::PackageCollection> collection;
  /// Every package version of `collection` (the repositories' versions, then
  /// the user packages), pointing into it.
  std::vector<velmoth_vpm::version::PackageInfo> packages;
  support::tasks::Clock::time_point loaded_at;
  /// Why the download made for this record missed some repositories (the
  /// holder's `refresh_failure`); none when it missed none or made none.
  std::optional<std::string> refresh_failure;
};

/// Where the packages come from; the program uses the environment's cache
/// files, downloads and user package folders.
struct PackageSources {
  std::function<std::expected<velmoth_vpm::environment::RepoHolder, support::error::IoError>(
      const velmoth_vpm::environment::Settings&, const velmoth_vpm::io::DefaultEnvironmentIo&)>
      load_repositories;
  /// Downloads the holder's remote repositories again; failures are logged
  /// by the environment, not returned.
  std::function<void(velmoth_vpm::environment::RepoHolder&, const velmoth_vpm::io::DefaultEnvironmentIo&,
                     const std::shared_ptr<const support::http::Client>&)>
      update_repositories;
  std::function<std::expected<velmoth_vpm::environment::UserPackageCollection, support::error::IoError>(
      const velmoth_vpm::environment::Settings&, const velmoth_vpm::io::DefaultEnvironmentIo&)>
      load_user_packages;

  /// The environment's sources, doing their file and network work on `pool`;
  /// the official and curated repositories come from `builtin` (the built-in
  /// addresses unless a test host names its own server).
  static PackageSources environment(support::tasks::Pool& pool, support::tasks::Clock clock,
                                    velmoth_vpm::environment::BuiltinRepositoryUrls builtin = {});
};

class PackagesState {
 public:
  using Record = std::shared_ptr<const LoadedPackages>;
  using LoadResult = std::expected<Record, support::error::IoError>;
  using HttpClient = std::shared_ptr<const support::http::Client>;

  /// Loads and refresh tasks run on `tasks`, which must outlive the state's
  /// refresh tasks (or stop them by being destroyed first).
  PackagesState(support::tasks::Pool& tasks, support::tasks::Clock clock, PackageSources sources);
  explicit PackagesState(support::tasks::Pool& tasks, support::tasks::Clock clock = {});
  PackagesState(const PackagesState&) = delete;
  PackagesState& operator=(const PackagesState&) = delete;

  /// A fresh record: the cached one without waiting, else loaded in the
  /// plain mode.
  [[nodiscard]] LoadResult get(const velmoth_vpm::environment::Settings& settings,
                               const velmoth_vpm::io::DefaultEnvironmentIo& io, const HttpClient& http_client);
  /// As `get`, but a load runs in the background mode and its refresh emits
  /// through `app`.
  [[nodiscard]] LoadResult get_with_settings(std::shared_ptr<shell::App> app,
                                             const velmoth_vpm::environment::Settings& settings,
                                             const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                             const HttpClient& http_client);
  /// Loads in the plain mode even when a fresh record is cached.
  [[nodiscard]] LoadResult reload(const velmoth_vpm::environment::Settings& settings,
                                  const velmoth_vpm::io::DefaultEnvironmentIo& io, const HttpClient& http_client);
  /// The load behind the three: the background mode with `app`, the plain
  /// mode without; `force` loads even when a fresh record is cached.
  [[nodiscard]] LoadResult load(std::shared_ptr<shell::App> app, const velmoth_vpm::environment::Settings& settings,
                                const velmoth_vpm::io::DefaultEnvironmentIo& io, const HttpClient& http_client,
                                bool force);

  /// Empties the cache (records handed out stay valid) and makes a refresh
  /// still running discard its result.
  void clear_cache();
  /// The cached record whatever its age, or null; never waits.
  [[nodiscard]] Record cached() const { return shared_->cache.load(); }
  [[nodiscard]] std::uint64_t load_counter() const { return shared_->load_counter.load(); }
  /// Callers waiting for a load now.
  [[nodiscard]] std::size_t lock_waiters() const { return shared_->cache.waiting(); }

  /// Waits for every refresh task started so far.
  void join_refreshes();

 private:
  struct Shared {
    /// The cached record; its writer permit is the lock that loads take.
    /// Refreshes and `clear_cache` store without it, ordered by the counter.
    support::tasks::Published<LoadedPackages> cache;
    std::atomic<std::uint64_t> load_counter = 0;
    /// Orders a refresh's test-and-store against the counter's increases, so
    /// a load that starts between the two is never overwritten by it.
    std::mutex store_mutex;
  };

  [[nodiscard]] bool is_fresh(const LoadedPackages& record) const;

  support::tasks::Pool* tasks_;
  support::tasks::Clock clock_;
  PackageSources sources_;
  std::shared_ptr<Shared> shared_;
  std::mutex refreshes_mutex_;
  std::vector<support::tasks::JoinHandle<void>> refreshes_;
};

/// A record of the collection made from these repositories and user packages,
/// stamped `loaded_at`.
std::shared_ptr<const LoadedPackages> make_loaded_packages(velmoth_vpm::environment::RepoHolder repositories,
                                                           velmoth_vpm::environment::UserPackageCollection user_packages,
                                                           support::tasks::Clock::time_point loaded_at);

}  // namespace orvandel::state
