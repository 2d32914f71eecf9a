// The package list commands through the dispatcher on the fake shell, over a
// package collection of two small repositories and two user packages that
// the test's sources hand out, counting the loads, on a manual clock.

#include <orvandel/commands/environment/packages/package_lists.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/catalog/arms.hpp>
#include <orvandel/commands/environment/packages/repository_check.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>
#include <orvandel/state/packages_state.hpp>
#include <orvandel/state/settings_state.hpp>

#include "../../../support/config_text.hpp"
#include "../../../support/temp_dir.hpp"

namespace package_lists_test {

namespace env = velmoth_vpm::environment;
namespace json = support::json;
namespace state = orvandel::state;
using namespace std::chrono_literals;
using velmoth_vpm::version::PackageManifest;

// Checks which package versions the list commands answer with and when the collection behind them
// is loaded again. A test makes a Harness, calls start to write the config files and register the
// states, then sends commands by name and turns the JSON answers into sortable lines with listed.
// The load callback given to PackagesState builds the same two repositories on each call and
// counts it. After a load, a refresh sleeps on the manual packages clock, so a test that checks
// its events or lets time pass first ends it with finish_refresh.
PackageManifest manifest(std::string name, std::string_view version, bool yanked = false) {
  PackageManifest m;
  m.name = std::move(name);
  m.version = *velmoth_vpm::version::Version::parse(version);
  if (yanked) m.velmoth.yanked.state = velmoth_vpm::version::YankState::NoReason{};
  return m;
}

// Takes flat manifests and nests them as name, then version, the shape the repository view keeps.
// The address has to parse, as the result is dereferenced without a check.
velmoth_vpm::repository::LocalCachedRepository repository(std::optional<std::string> id, std::string url,
                                                          std::optional<std::string> name,
                                                          const std::vector<PackageManifest>& manifests) {
  velmoth_vpm::repository::LocalCachedRepository repo;
  repo.repo.view.id = std::move(id);
  repo.repo.view.url = *support::url::Url::parse(url);
  repo.repo.view.name = std::move(name);
  // Grouped by name in first-appearance order, as a document lists them.
  std::vector<std::pair<std::string, velmoth_vpm::repository::PackageVersions>> grouped;
  // The five manifests of the first repository become three groups here: alpha with three
  // versions, then gone and shared with one each.
  for (const auto& m : manifests) {
    auto at = std::find_if(grouped.begin(), grouped.end(), [&](const auto& g) { return g.first == m.name; });
    // insert returns the place of the new element, so the iterator stays good even when the vector
    // grew and moved its storage.
    if (at == grouped.end()) at = grouped.insert(grouped.end(), {m.name, {}});
    // Two manifests with the same name and version leave one entry, the later one.
    at->second.versions.insert_or_assign(m.version, m);
  }
  // The groups are moved out one by one; grouped is not read again after this loop.
  for (auto& [name, versions] : grouped) repo.repo.view.packages.insert(name, std::move(versions));
  return repo;
}

/// One: alpha with a pre-release newest and a yanked greatest, a package
/// whose only version is yanked, and the shared name. Two (a different id
/// from its address): the shared name and beta.
env::RepoHolder two_repositories() {
  env::RepoHolder holder;
  holder.insert("Repos/one.json",
                env::RepoCacheEntry{env::RepoCacheEntry::Loaded{repository(
                    "com.example.one", "https://one.example/index.json", "One",
                    {manifest("com.example.alpha", "1.0.0"), manifest("com.example.alpha", "1.1.0-beta.1"),
                     manifest("com.example.alpha", "2.0.0", true), manifest("com.example.gone", "0.1.0", true),
                     manifest("com.example.shared", "1.0.0")})}});
  // This repository has no name, so its id stands in as the display name and the listing shows
  // com.example.two on both sides of the slash.
  holder.insert("Repos/two.json", env::RepoCacheEntry{env::RepoCacheEntry::Loaded{repository(
                                      "com.example.two", "https://two.example/", std::nullopt,
                                      {manifest("com.example.shared", "2.0.0"), manifest("com.example.beta", "1.0.0")})}});
  return holder;
}

// One environment on a temporary folder, with its pools, clocks, states, fake shell and
// dispatcher. The order of the members matters: the dispatcher is built from the worker pool, so
// the pool has to be declared before it.
class Harness {
 public:
  Harness() : dispatcher(*workers) { fake.open_window("main"); }
  // The source callbacks capture this, so a copy would go on counting into the harness it was made
  // from.
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;
  // The pool is ended in the body while the clock, the packages state and the counters are still
  // alive for its tasks. By member order alone those would be destroyed before the pool.
  ~Harness() {
    workers.reset();  // stops a refresh still waiting on the manual clock
  }

  // Writes the two config files before any state is registered, so a test sets up its hidden and
  // disabled names through gui_config. Call it once, before the first command.
  void start(std::string_view gui_config = "{}") {
    orvandel::testing::write_file(root.path() / "settings.json", R"({"userRepos":[]})");
    orvandel::testing::write_file(root.path() / "velmoth/gui-config.json", gui_config);
    const velmoth_vpm::io::DefaultEnvironmentIo io(root.path());
    auto& registry = fake.app()->state();
    (void)registry.manage(io);
    (void)registry.manage_shared(std::make_shared<state::SettingsState>(settings_clock.clock()));
    (void)registry.manage_shared(std::make_shared<state::GuiConfigState>(io, *blocking));
    state::PackageSources sources;
    // Each call builds a new holder and cannot fail, so a failing command in these tests failed
    // for another reason than the load.
    sources.load_repositories = [this](const env::Settings&, const velmoth_vpm::io::DefaultEnvironmentIo&)
        -> std::expected<env::RepoHolder, support::error::IoError> {
      ++loads;
      return two_repositories();
    };
    // Leaves the holder as it is and fetches nothing, so a refresh ends without a network and the
    // repositories stay those of the load.
    sources.update_repositories = [this](env::RepoHolder&, const auto&, const auto&) { ++updates; };
    // The second user package has the name shared, which both repositories also carry, so that
    // name comes from three sources with versions 1.0.0, 2.0.0 and 3.0.0.
    sources.load_user_packages = [](const env::Settings&, const velmoth_vpm::io::DefaultEnvironmentIo&)
        -> std::expected<env::UserPackageCollection, support::error::IoError> {
      env::UserPackageCollection users;
      users.packages.push_back(env::UserPackage{"/home/u/local", manifest("com.user.local", "0.1.0")});
      users.packages.push_back(env::UserPackage{"/home/u/shared", manifest("com.example.shared", "3.0.0")});
      return users;
    };
    // The packages state has a clock of its own, so a test can age the collection without moving
    // the time of the settings. The pointer is also kept in the harness, because finish_refresh
    // has to join the refreshes.
    packages = std::make_shared<state::PackagesState>(*workers, packages_clock.clock(), std::move(sources));
    (void)registry.manage_shared(packages);
    (void)registry.manage(*state::new_http_client());
    // The catalog commands are defined next to the repository ones because one test switches a
    // package off through the catalog and then reads the list.
    orvandel::commands::environment::packages::define_repository_arms(dispatcher, *blocking);
    orvandel::commands::environment::catalog::define_catalog_arms(dispatcher, *blocking);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }

  // Blocks until the command has answered. A refresh that the command set off may still be
  // sleeping when this returns.
  orvandel::shell::FakeAnswer call(std::string name, std::string_view args = "{}") {
    return fake.call(std::move(name), orvandel::testing::j(args)).wait();
  }

  /// Lets the background refresh of the last load run to its end.
  void finish_refresh() {
    // Waiting for the sleeper comes first: were the clock moved before the refresh went to sleep,
    // the refresh would miss the step and the join would not end. Call this only after a load
    // whose refresh is still pending, otherwise no sleeper turns up and this line blocks.
    packages_clock.wait_for_sleepers(1);
    packages_clock.advance(1s);
    packages->join_refreshes();
  }

  [[nodiscard]] std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    // Only the progress event keeps its payload, since true and false tell its start from its end.
    // The other events are compared by name alone.
    for (const auto& e : fake.delivered("main")) out.push_back(e.name + (e.name == "package-update-in-progress" ? " " + e.payload_json : ""));
    return out;
  }

  // Declared first and so destroyed last: the folder stays until the members that were set up on
  // it are gone.
  orvandel::testing::TempDir root;
  // Held by pointer so that the destructor can end the pool before the other members go.
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 16});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  // No test here advances this clock, so the settings do not age while packages_clock moves.
  support::tasks::ManualClock settings_clock;
  support::tasks::ManualClock packages_clock;
  // Atomic because the callbacks may count on a pool thread while the test reads from its own.
  std::atomic<int> loads = 0;
  std::atomic<int> updates = 0;
  std::shared_ptr<state::PackagesState> packages;
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

/// "name version source" of each listed record; source "local", or the id
/// and display name of the repository.
std::vector<std::string> listed(const orvandel::shell::FakeAnswer& answer) {
  std::vector<std::string> out;
  // Kept in a local, because the array and object pointers below point into this value.
  const json::Value value = answer.value();
  EXPECT_TRUE(value.is_array()) << answer.json;
  // EXPECT_TRUE records the failure but goes on, and ASSERT_TRUE cannot be used in a function that
  // returns a value, so the early return keeps the loop off a null array.
  if (!value.is_array()) return out;
  for (const json::Value& p : *value.if_array()) {
    const json::Object& o = *p.if_object();
    const json::Object& v = *o.find("version")->if_object();
    // A version arrives as an object of parts: major 1, minor 1, patch 0 and pre "beta.1" become
    // 1.1.0-beta.1. An empty pre adds no dash.
    std::string version = fmt::format("{}.{}.{}", json::to_compact(*v.find("major")), json::to_compact(*v.find("minor")),
                                      json::to_compact(*v.find("patch")));
    if (!v.find("pre")->if_string()->view().empty()) version += "-" + v.find("pre")->if_string()->str();
    // The dash stays when a record has no source key, as in the answers of
    // environment_repository_packages.
    std::string source = "-";
    if (const json::Value* s = o.find("source")) {
      // A plain string stands for a user package, whatever its text; otherwise the value has to be
      // an object with a Remote entry.
      source = s->if_string() ? "local"
                              : fmt::format("{}/{}", s->if_object()->find("Remote")->if_object()->find("id")->if_string()->view(),
                                            s->if_object()->find("Remote")->if_object()->find("display_name")->if_string()->view());
    }
    // A missing or non-boolean is_yanked reads as false. A yanked record gets the word between
    // version and source, as in "com.example.gone 0.1.0 yanked com.example.one/One".
    out.push_back(fmt::format("{} {}{} {}", o.find("name")->if_string()->view(), version,
                              o.find("is_yanked")->as_bool().value_or(false) ? " yanked" : "", source));
  }
  std::sort(out.begin(), out.end());  // the versions of one package come in no fixed order
  return out;
}

// Disabled names are compared exactly. Of the nine records the second case loses the three called
// shared, while com.user.local stays although its upper-case form is in the list, and the name
// that matches nothing has no effect.
TEST(PackageLists, EveryVersionOfEverySourceLessTheDisabledNames) {
  struct Case {
    const char* config;
    std::vector<std::string> expected;
  };
  // Written in sorted order, because listed sorts its lines before they are compared.
  const std::vector<std::string> all = {
      "com.example.alpha 1.0.0 com.example.one/One",
      "com.example.alpha 1.1.0-beta.1 com.example.one/One",
      "com.example.alpha 2.0.0 yanked com.example.one/One",
      "com.example.beta 1.0.0 com.example.two/com.example.two",
      "com.example.gone 0.1.0 yanked com.example.one/One",
      "com.example.shared 1.0.0 com.example.one/One",
      "com.example.shared 2.0.0 com.example.two/com.example.two",
      "com.example.shared 3.0.0 local",
      "com.user.local 0.1.0 local",
  };
  const Case cases[] = {
      // Hidden repositories and hidden user packages are still listed.
      {R"({"guiHiddenRepositories":["com.example.two"],"hideLocalUserPackages":true})", all},
      {R"({"catalogDisabledPackageIds":["com.example.shared","COM.USER.LOCAL","com.example.nothing"]})",
       {"com.example.alpha 1.0.0 com.example.one/One", "com.example.alpha 1.1.0-beta.1 com.example.one/One",
        "com.example.alpha 2.0.0 yanked com.example.one/One", "com.example.beta 1.0.0 com.example.two/com.example.two",
        "com.example.gone 0.1.0 yanked com.example.one/One", "com.user.local 0.1.0 local"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    // A new harness for each case, as the config text goes in through start.
    Harness h;
    h.start(c.config);
    auto got = h.call("environment_packages");
    ASSERT_TRUE(got.ok) << got.json;
    EXPECT_EQ(listed(got), c.expected);
    h.finish_refresh();
  }
}

// The change made by one command has to show in the next read of the same running environment,
// with no restart and no explicit reload between them.
TEST(PackageLists, APackageSwitchedOffThroughTheCatalogLeavesTheList) {
  Harness h;
  h.start();
  const auto off =
      h.call("environment_catalog_set_packages_disabled", R"({"packageIds":["com.example.beta"],"disabled":true})");
  ASSERT_EQ(off.json, "null");
  auto got = h.call("environment_packages");
  ASSERT_TRUE(got.ok) << got.json;
  const auto names = listed(got);
  // Without this check an empty list would pass the loop below without testing anything.
  EXPECT_FALSE(names.empty());
  // The space after the name keeps the check to this one package; a longer name with the same
  // beginning would not match.
  for (const std::string& line : names) EXPECT_FALSE(line.starts_with("com.example.beta ")) << line;
  h.finish_refresh();
}

// Picks for each package the greatest version that is not yanked: alpha gives 1.1.0-beta.1 because
// 2.0.0 is yanked, and gone is left out since its only version is yanked. The disabled name shared
// is still listed here, unlike in environment_packages. The argument is compared as text, so
// neither the display name nor an address with an upper-case host finds a repository, and the
// answer is then an empty list, not an error.
TEST(PackageLists, TheNewestVersionsOfOneRepositoryByIdOrAddressText) {
  Harness h;
  h.start(R"({"catalogDisabledPackageIds":["com.example.shared"]})");
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"com.example.one", {"com.example.alpha 1.1.0-beta.1 -", "com.example.shared 1.0.0 -"}},
      {"https://two.example/", {"com.example.beta 1.0.0 -", "com.example.shared 2.0.0 -"}},
      {"https://one.example/index.json", {"com.example.alpha 1.1.0-beta.1 -", "com.example.shared 1.0.0 -"}},
      {"com.example.unknown", {}},
      {"https://TWO.example/", {}},
      {"One", {}},
  };
  for (const auto& [id, expected] : cases) {
    auto got = h.call("environment_repository_packages", fmt::format(R"({{"repoId":"{}"}})", id));
    ASSERT_TRUE(got.ok) << got.json;
    EXPECT_EQ(listed(got), expected) << id;
  }
  // The document's order, not sorted.
  auto one = h.call("environment_repository_packages", R"({"repoId":"com.example.one"})").value();
  EXPECT_EQ((*one.if_array())[0].if_object()->find("name")->if_string()->view(), "com.example.alpha");
  EXPECT_EQ((*one.if_array())[1].if_object()->find("name")->if_string()->view(), "com.example.shared");
  // The six calls of the loop and the one after it share a single load. The clock has not moved,
  // so its refresh is still asleep.
  EXPECT_EQ(h.loads, 1);
  // The argument repoId is required; leaving it out is refused and does not read as an unknown
  // repository.
  auto refused = h.call("environment_repository_packages", "{}");
  EXPECT_FALSE(refused.ok);
}

// Follows the load count through reads, forced reloads and the passing of time: 1 after the first
// read, 3 after the two reload commands, 4 once the collection has become too old.
TEST(PackageLists, ReadsReuseAFreshCollectionAndReloadsAlwaysLoad) {
  Harness h;
  h.start();
  ASSERT_TRUE(h.call("environment_packages").ok);
  h.finish_refresh();
  ASSERT_TRUE(h.call("environment_packages").ok);
  ASSERT_TRUE(h.call("environment_repository_packages", R"({"repoId":"com.example.one"})").ok);
  EXPECT_EQ(h.loads, 1);
  EXPECT_EQ(h.event_names(), (std::vector<std::string>{"package-update-in-progress true", "package-update-in-progress false",
                                                       "package-update-background"}));

  // Forgets the events of the first load, so the next comparison covers just the two reload
  // commands.
  h.fake.clear_delivered();
  for (const char* command : {"environment_refetch_packages", "packages_reload"}) {
    const int before = h.loads;
    auto got = h.call(command);
    ASSERT_TRUE(got.ok) << got.json;
    EXPECT_EQ(got.json, "null");
    EXPECT_EQ(h.loads, before + 1) << command;
    // Ends the refresh of this command before the next one starts, which keeps the two rounds of
    // three events apart.
    h.finish_refresh();
  }
  EXPECT_EQ(h.event_names(), (std::vector<std::string>{"package-update-in-progress true", "package-update-in-progress false",
                                                       "package-update-background", "package-update-in-progress true",
                                                       "package-update-in-progress false", "package-update-background"}));
  // The refresh brought the collection it stored; a read now reuses it.
  ASSERT_TRUE(h.call("environment_packages").ok);
  EXPECT_EQ(h.loads, 3);
  // Only the packages clock moves. The read before this step reused the stored collection, the one
  // after it has to load.
  h.packages_clock.advance(301s);
  ASSERT_TRUE(h.call("environment_packages").ok);
  EXPECT_EQ(h.loads, 4);
  h.finish_refresh();
}

TEST(PackageLists, AnUnreadableSettingsFileFailsEveryCommand) {
  Harness h;
  h.start();
  // Comes after start, since start itself writes a valid settings file and would replace the
  // broken one.
  orvandel::testing::write_file(h.root.path() / "settings.json", "{");
  for (const char* command : {"environment_packages", "environment_repository_packages", "environment_refetch_packages",
                              "packages_reload"}) {
    // All four commands get the same arguments. Those that do not need repoId still fail on the
    // settings, not on the extra key.
    auto got = h.call(command, R"({"repoId":"com.example.one"})");
    EXPECT_FALSE(got.ok) << command;
    EXPECT_TRUE(got.json.starts_with(R"({"type":"Unrecoverable","message":"syntax error loading )")) << got.json;
  }
  // The settings are read before the sources are asked, so a broken file costs no load.
  EXPECT_EQ(h.loads, 0);
}

}  // namespace package_lists_test
