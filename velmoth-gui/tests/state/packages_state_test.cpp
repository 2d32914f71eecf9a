// The shared package collection: the 300-second cache on a manual clock, one
// load for a burst of callers, the background refresh with its events, and a
// refresh that must not store once a newer load or a cleared cache made it
// stale, on repository sources the tests hold back and release.

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/packages_state.hpp>
#include <support/json/writer.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>

namespace packages_state_test {

namespace env = velmoth_vpm::environment;
namespace json = support::json;
using namespace std::chrono_literals;
using orvandel::state::PackageSources;
using orvandel::state::PackagesState;
using velmoth_vpm::io::DefaultEnvironmentIo;

// The version text must parse, because the result is dereferenced at once.
velmoth_vpm::version::PackageManifest manifest(std::string name, std::string_view version) {
  velmoth_vpm::version::PackageManifest m;
  m.name = std::move(name);
  m.version = *velmoth_vpm::version::Version::parse(version);
  return m;
}

// Builds a holder with one loaded repository in which each manifest becomes a package with a
// single version; the tests pass distinct names. The id and name set here come back in the
// "source" field of the event payload.
env::RepoHolder holder_of(const std::vector<velmoth_vpm::version::PackageManifest>& manifests) {
  velmoth_vpm::repository::LocalCachedRepository repo;
  repo.repo.view.id = "com.example.repo";
  repo.repo.view.name = "Example";
  for (const auto& m : manifests) {
    velmoth_vpm::repository::PackageVersions versions;
    versions.versions.insert_or_assign(m.version, m);
    repo.repo.view.packages.insert(m.name, std::move(versions));
  }
  env::RepoHolder holder;
  holder.insert("Repos/example.json", env::RepoCacheEntry{env::RepoCacheEntry::Loaded{std::move(repo)}});
  return holder;
}

// A step the test may hold back: callers block in `pass` while it is held.
class Gate {
 public:
  void hold() {
    std::lock_guard l(m_);
    held_ = true;
  }
  void release() {
    {
      // The inner scope gives the mutex back before the notification, so woken threads do not run
      // straight into it.
      std::lock_guard l(m_);
      held_ = false;
    }
    cv_.notify_all();
  }
  // Counts itself and notifies before blocking, which is how wait_for_waiters learns that a caller
  // has arrived. With the gate open the wait ends at once and the call just passes through.
  void pass() {
    std::unique_lock l(m_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait(l, [&] { return !held_; });
    --waiting_;
  }
  // Meaningful only after hold(): with the gate open a caller is counted just for a moment and may
  // be missed. Both kinds of waiting share one condition variable, which is why the notifications
  // go to all.
  void wait_for_waiters(int n) {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return waiting_ >= n; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
  int waiting_ = 0;
};

// Stands in for the repository cache files, the downloads and the user packages. The counters and
// flags are atomic because loads and refreshes run on other threads than the test that reads them.
struct FakeRepositories {
  std::atomic<int> loads = 0;
  std::atomic<int> updates = 0;
  std::atomic<bool> fail_loads = false;
  Gate load_gate;
  // Only the next download waits at the gate; later ones pass.
  std::atomic<bool> gate_next_update = false;
  Gate update_gate;
  // What the cache files hold, and what a download brings.
  std::vector<velmoth_vpm::version::PackageManifest> cached{manifest("com.a", "1.0.0")};
  std::vector<velmoth_vpm::version::PackageManifest> remote{manifest("com.a", "1.0.0"), manifest("com.a.extra", "2.0.0")};

  // The first two functions capture this object, so it must outlive the state that uses them; the
  // fixture declares it before the state for that reason.
  PackageSources sources() {
    return PackageSources{
        .load_repositories = [this](const env::Settings&, const DefaultEnvironmentIo&)
            -> std::expected<env::RepoHolder, support::error::IoError> {
          // Counted before the gate, so a load that is still held back already shows.
          ++loads;
          load_gate.pass();
          if (fail_loads) return std::unexpected(support::error::IoError(support::error::ErrorKind::Other, "no Repos folder"));
          return holder_of(cached);
        },
        .update_repositories =
            [this](env::RepoHolder& holder, const DefaultEnvironmentIo&, const PackagesState::HttpClient&) {
              ++updates;
              // The exchange lets exactly one download take the flag. In the overtaken-refresh
              // test the background download blocks here, while the reload on the test's own
              // thread must pass, as it runs before the gate is released.
              if (gate_next_update.exchange(false)) update_gate.pass();
              holder = holder_of(remote);
            },
        .load_user_packages = [](const env::Settings&, const DefaultEnvironmentIo&)
            -> std::expected<env::UserPackageCollection, support::error::IoError> {
          env::UserPackageCollection users;
          users.packages.push_back(env::UserPackage{"/home/u/pkg", manifest("com.user", "0.1.0")});
          return users;
        },
    };
  }
};

class PackagesStateTest : public ::testing::Test {
 protected:
  PackagesStateTest() : state_(pool_, clock_.clock(), fake_.sources()) { window_ = shell_.open_window("main"); }
  // The shell is declared after the state and so destroyed before it; a refresh still running then
  // would send its events to a shell that is gone.
  ~PackagesStateTest() override { state_.join_refreshes(); }

  PackagesState::LoadResult get() { return state_.get(settings_, io_, nullptr); }
  PackagesState::LoadResult get_background() { return state_.get_with_settings(shell_.app(), settings_, io_, nullptr); }

  // The names and payloads of the package events the page received.
  std::vector<std::string> events() const {
    // Keeps the order of delivery and filters by prefix, so other events sent to the window do not
    // disturb the comparisons.
    std::vector<std::string> out;
    for (const auto& e : shell_.delivered("main")) {
      if (e.name.rfind("package-update", 0) == 0) out.push_back(e.name + " " + e.payload_json);
    }
    return out;
  }
  // Lets a started refresh past its half-second wait.
  void pass_refresh_delay() {
    // The refresh has to be asleep before the clock moves. Advancing earlier would use up the 500
    // ms before its wait began, and nothing would wake it afterwards.
    clock_.wait_for_sleepers(1);
    clock_.advance(500ms);
  }

  support::tasks::Pool pool_;
  support::tasks::ManualClock clock_;
  FakeRepositories fake_;
  PackagesState state_;
  orvandel::shell::FakeShell shell_;
  std::optional<orvandel::shell::Window> window_;
  env::Settings settings_;
  // The root need not exist, because the fake sources ignore this argument.
  DefaultEnvironmentIo io_{"/nonexistent-root"};
};

TEST_F(PackagesStateTest, ARecordServesForUnder300Seconds) {
  auto first = get();
  ASSERT_TRUE(first);
  EXPECT_EQ(fake_.loads, 1);
  EXPECT_EQ(fake_.updates, 1);  // the plain mode downloads before it answers
  // Two remote packages and one user package; the cache files alone would have given two in all.
  ASSERT_EQ((*first)->packages.size(), 3u);  // both remote versions, then the user package
  EXPECT_EQ((*first)->packages.back().manifest().name, "com.user");

  clock_.advance(299s);
  // Compares addresses: at 299 s the very same record is served, not an equal one loaded again.
  EXPECT_EQ(get()->get(), first->get());
  EXPECT_EQ(fake_.loads, 1);
  // Now exactly 300 s old, which already counts as stale.
  clock_.advance(1s);
  auto second = get();
  ASSERT_TRUE(second);
  EXPECT_NE(second->get(), first->get());
  EXPECT_EQ(fake_.loads, 2);
  EXPECT_EQ(state_.load_counter(), 2u);

  clock_.advance(1s);
  // The record is only one second old here, so the new one shows that reload does not consult the
  // cache's age.
  auto forced = state_.reload(settings_, io_, nullptr);
  ASSERT_TRUE(forced);
  EXPECT_NE(forced->get(), second->get());
  EXPECT_EQ(state_.load_counter(), 3u);
}

TEST_F(PackagesStateTest, CallersArrivingDuringALoadShareIt) {
  fake_.load_gate.hold();
  auto a = std::async(std::launch::async, [&] { return get(); });
  // The first caller is now inside the load and holds the state's lock; the second is started only
  // then and must be seen waiting before the gate opens. Otherwise it could arrive after the load
  // and merely find a fresh record.
  fake_.load_gate.wait_for_waiters(1);
  auto b = std::async(std::launch::async, [&] { return get(); });
  while (state_.lock_waiters() < 1) std::this_thread::yield();
  fake_.load_gate.release();
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(ra->get(), rb->get());
  EXPECT_EQ(fake_.loads, 1);
  EXPECT_EQ(state_.load_counter(), 1u);
}

TEST_F(PackagesStateTest, BackgroundModeAnswersFromTheCacheThenRefreshes) {
  auto record = get_background();
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)->packages.size(), 2u);  // the cached version and the user package
  // Cannot race with the refresh, which sleeps on the manual clock until the test moves it.
  EXPECT_EQ(fake_.updates, 0);
  pass_refresh_delay();
  // After the join the new record is stored and its events are sent, so the checks below need no
  // waiting.
  state_.join_refreshes();
  EXPECT_EQ(fake_.updates, 1);

  auto refreshed = state_.cached();
  ASSERT_NE(refreshed, nullptr);
  EXPECT_NE(refreshed.get(), record->get());
  EXPECT_EQ(refreshed->packages.size(), 3u);
  // The progress flag goes off before the list is sent, so the package list is the last event.
  auto seen = events();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "package-update-in-progress true");
  EXPECT_EQ(seen[1], "package-update-in-progress false");
  EXPECT_EQ(seen[2].rfind("package-update-background [", 0), 0u);
  auto payload = shell_.delivered("main").back().payload();
  ASSERT_TRUE(payload.is_array());
  ASSERT_EQ(payload.if_array()->size(), 3u);
  // User packages come after the repository ones, and their source is a plain string, whereas the
  // source of a remote package is an object naming its repository.
  EXPECT_EQ(json::to_compact(payload.if_array()->back()),
            R"({"name":"com.user","display_name":null,"description":null,"keywords":[],)"
            R"("version":{"major":0,"minor":1,"patch":0,"pre":"","build":""},"unity":null,)"
            R"("changelog_url":null,"documentation_url":null,"url":null,"license":null,"dependencies":[],)"
            R"("vpm_dependencies":[],"legacy_packages":[],"is_yanked":false,"source":"LocalUser"})");
  EXPECT_EQ(json::to_compact(*payload.if_array()->front().if_object()->find("source")),
            R"({"Remote":{"id":"com.example.repo","display_name":"Example"}})");

  // The refreshed record is fresh: no new load within 300 s.
  EXPECT_EQ(get_background()->get(), refreshed.get());
  // Still the one load from the start: the refresh downloads into the repositories already loaded
  // instead of reading the cache files again.
  EXPECT_EQ(fake_.loads, 1);
}

TEST_F(PackagesStateTest, ARefreshOvertakenByANewerLoadOrAClearStoresNothing) {
  for (bool by_clear : {false, true}) {
    SCOPED_TRACE(by_clear ? "clear_cache" : "reload");
    // The record left by the reload round would still be fresh, and get_background would then
    // answer from it without starting a refresh.
    state_.clear_cache();
    shell_.clear_delivered();
    ASSERT_TRUE(get_background());
    // Closed before the clock moves, so the refresh cannot get through its download before the
    // test overtakes it.
    fake_.update_gate.hold();
    fake_.gate_next_update = true;
    pass_refresh_delay();
    fake_.update_gate.wait_for_waiters(1);  // the refresh is downloading

    // Stays null in the clear case, where the cache must still be empty after the refresh ends.
    PackagesState::Record newer;
    if (by_clear) {
      state_.clear_cache();
    } else {
      auto r = state_.reload(settings_, io_, nullptr);
      ASSERT_TRUE(r);
      newer = *r;
    }
    fake_.update_gate.release();
    state_.join_refreshes();
    EXPECT_EQ(state_.cached(), newer);
    // The progress flag is switched off even for a stale refresh, so the page does not stay in the
    // updating state; only the list event is left out.
    EXPECT_EQ(events(), (std::vector<std::string>{"package-update-in-progress true", "package-update-in-progress false"}));
  }
}

TEST_F(PackagesStateTest, AFailedBackgroundLoadStartsNoRefresh) {
  ASSERT_TRUE(get());
  auto before = state_.cached();
  fake_.fail_loads = true;
  // Calls load directly, because the record from the first get is still fresh and get_background
  // would answer from it without reaching the failing source.
  auto failed = state_.load(shell_.app(), settings_, io_, nullptr, true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no Repos folder");
  // The clock has not been moved since the failure, so no refresh is let past its delay here.
  state_.join_refreshes();
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(state_.cached(), before);
  // A failed load counts too: one for the get and one for this attempt.
  EXPECT_EQ(state_.load_counter(), 2u);
}

TEST_F(PackagesStateTest, ClearingTheCacheMakesTheNextGetLoad) {
  ASSERT_TRUE(get());
  state_.clear_cache();
  EXPECT_EQ(state_.cached(), nullptr);
  // Far below 300 s, so the second load can come only from the clearing.
  clock_.advance(5s);
  ASSERT_TRUE(get());
  EXPECT_EQ(fake_.loads, 2);
  EXPECT_NE(state_.cached(), nullptr);
}

TEST_F(PackagesStateTest, AnEmptyCollectionRefreshesToAnEmptyList) {
  fake_.cached.clear();
  fake_.remote.clear();
  PackageSources sources = fake_.sources();
  // Replaces all three sources, so neither a repository nor the fake's user package reaches the
  // collection.
  sources.load_repositories = [](const env::Settings&, const DefaultEnvironmentIo&)
      -> std::expected<env::RepoHolder, support::error::IoError> { return env::RepoHolder{}; };
  sources.update_repositories = [](env::RepoHolder&, const DefaultEnvironmentIo&, const PackagesState::HttpClient&) {};
  sources.load_user_packages = [](const env::Settings&, const DefaultEnvironmentIo&)
      -> std::expected<env::UserPackageCollection, support::error::IoError> { return env::UserPackageCollection{}; };
  PackagesState empty(pool_, clock_.clock(), std::move(sources));
  ASSERT_TRUE(empty.get_with_settings(shell_.app(), settings_, io_, nullptr));
  pass_refresh_delay();
  // This state is local and ends with the test body, so its refresh has to finish here; the
  // fixture's destructor joins only its own state.
  empty.join_refreshes();
  // An empty collection still sends its event, with an empty array as payload, so the page can
  // tell that the refresh brought nothing.
  EXPECT_EQ(events().back(), "package-update-background []");
}

}  // namespace
