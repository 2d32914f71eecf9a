// `unity_versions_available` and `unity_modules_for_version` through the
// dispatcher on the fake shell, against a fake release service on 127.0.0.1,
// with the release list aged by a manual clock.

#include <orvandel/commands/unity_versions/release_list.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/json/json.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/unity_versions/arms.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>

#include "../../support/config_text.hpp"
#include "../../support/temp_dir.hpp"
#include "fake_release_service.hpp"

namespace release_list_test {

namespace json = support::json;
namespace uv = orvandel::commands::unity_versions;
using namespace std::chrono_literals;
using release_fixture::Answer;
using release_fixture::Catalogue;
using release_fixture::FakeReleaseService;
using release_fixture::Query;
using release_fixture::release;
using ::testing::ElementsAre;

// Fixed dates in descending order, shared by the catalogue and the expected order.
constexpr const char* kNewest = "2025-05-01T00:00:00Z";
// Carried by several releases at once, so that the order among equal dates gets tested.
constexpr const char* kMiddle = "2025-03-01T00:00:00Z";
// Midnight UTC of that day, which appears in the replies as 1711065600 Unix seconds.
constexpr const char* kOlder = "2024-03-22T00:00:00Z";

// The expected wording follows the platform the test is built for, with every non-Windows build
// taking the Linux text.
std::string no_installer(std::string_view version) {
#ifdef _WIN32
  return fmt::format("Unity {} has no Windows installer listed", version);
#else
  return fmt::format("Unity {} has no Linux installer listed", version);
#endif
}

/// The commands on a fake shell whose release service is `fake`.
class Harness {
 public:
  // The HTTP client and the fake's services go into the app's state before the commands are
  // defined. Tests declare the fake before the harness, so the harness is destroyed first and the
  // service outlives the commands that talk to it.
  explicit Harness(const FakeReleaseService& fake) : dispatcher(*workers) {
    shell.open_window("main");
    auto& registry = shell.app()->state();
    (void)registry.manage(*orvandel::state::new_http_client());
    (void)registry.manage(fake.services());
    // The manual clock replaces real time for the age of the list, so tests move it forward with
    // h.clock.advance() instead of sleeping.
    uv::define_unity_versions_arms(dispatcher, *blocking, {.clock = clock.clock()});
    orvandel::commands::install_command_handler(*shell.app(), dispatcher);
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;
  // The worker pool has to end while the dispatcher, shell and clock that its commands use still
  // exist; the default reverse order would destroy the dispatcher and shell before it.
  ~Harness() { workers.reset(); }

  // Takes the arguments as JSON text and blocks until the answer is there. A test that needs two
  // calls under way at once must use shell.call directly.
  orvandel::shell::FakeAnswer call(std::string name, std::string_view args) {
    return shell.call(std::move(name), orvandel::testing::j(args)).wait();
  }
  /// The reply of a successful `unity_versions_available`, compact.
  std::string available(bool force = false) {
    // force is sent even when false, because the command refuses a call without it.
    auto answer = call("unity_versions_available", force ? R"({"force":true})" : R"({"force":false})");
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed call is recorded
    // here and its error text is returned to the caller.
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.json;
  }

  // Declared first, so it is built before the constructor hands it to the commands and destroyed
  // after everything else.
  support::tasks::ManualClock clock;
  std::unique_ptr<support::tasks::Pool> blocking = std::make_unique<support::tasks::Pool>();
  std::unique_ptr<support::tasks::Pool> workers = std::make_unique<support::tasks::Pool>();
  orvandel::shell::FakeShell shell;
  orvandel::commands::Dispatcher dispatcher;
};

std::vector<std::string> listed_versions(const std::string& reply) {
  std::vector<std::string> out;
  auto v = json::parse(reply);
  // A reply that is no array gives an empty list, which fails the caller's comparison instead of
  // crashing. Array elements are not checked: each must be an object with a text "version".
  if (!v || !v->is_array()) return out;
  for (const json::Value& r : *v->if_array()) out.push_back(r.if_object()->find("version")->if_string()->str());
  return out;
}

// Gives one release of the reply as compact JSON, or "" when the version is not listed. The reply
// must already be known to be an array, since it is dereferenced unchecked.
std::string entry(const std::string& reply, std::string_view version) {
  auto v = json::parse(reply);
  for (const json::Value& r : *v->if_array()) {
    if (r.if_object()->find("version")->if_string()->view() == version) return json::to_compact(r);
  }
  return "";
}

/// Eight releases from the four streams and one single-version lookup; every
/// stream fits in one page, so a refresh asks 7 times.
Catalogue small_catalogue() {
  Catalogue c;
  // The text before each list is the stream's total and matches the list's length, here "3" for
  // three releases. The undated release shows where a missing date sorts.
  c.streams["LTS"] = {"3", {release("2022.3.22f1", kOlder, "LTS"), release("2022.3.30f1", kMiddle, "LTS"),
                            release("2021.3.1f1", std::nullopt, "LTS")}};
  c.streams["SUPPORTED"] = {"1", {release("6000.1.1f1", kMiddle, "SUPPORTED")}};
  c.streams["BETA"] = {"2", {release("6000.2.1b1", kNewest, "BETA"), release("6000.2.0b1", kMiddle, "BETA")}};
  c.streams["ALPHA"] = {"1", {release("6000.3.0a1", kMiddle, "ALPHA")}};
  // Delivered by the LTS stream already: this lookup's record is dropped.
  c.versions["2022.3.22f1"] = release("2022.3.22f1", kNewest, "LOOKUP");
  // In no stream, so the single-version lookup is its one way into the list. 2019.4.31f1 is looked
  // up as well but has no record here, which leaves the list at 3 + 1 + 2 + 1 + 1 = 8.
  c.versions["6000.0.67f1"] = release("6000.0.67f1", kMiddle, "LTS");
  return c;
}

TEST(ReleaseListCommand, StreamsThenMissingCreatorVersionsSortedNewestFirst) {
  FakeReleaseService fake(small_catalogue());
  Harness h(fake);
  const std::string reply = h.available();

  // The date decides the order, not the version number: 2022.3.30f1 stands before 6000.1.1f1
  // because both carry the same date and the LTS stream comes first among equals.
  EXPECT_THAT(listed_versions(reply), ElementsAre("6000.2.1b1",  // newest
                                                  // equal dates: LTS, SUPPORTED, BETA, ALPHA, then the lookup
                                                  "2022.3.30f1", "6000.1.1f1", "6000.2.0b1", "6000.3.0a1", "6000.0.67f1",
                                                  "2022.3.22f1",  // older
                                                  "2021.3.1f1"));  // no date
  // The date 1711065600 and the stream "LTS" belong to the stream's record. Had the lookup's
  // duplicate won, the stream would read "LOOKUP" and the date would be the newest one.
  EXPECT_EQ(entry(reply, "2022.3.22f1"),
            R"({"version":"2022.3.22f1","stream":"LTS","releaseDate":1711065600,"recommended":false,"viroze":true,)"
            R"("deepLink":"unityhub://2022.3.22f1/abc","size":1000,"androidModuleSize":20,"iosModuleSize":null})");
  EXPECT_EQ(entry(reply, "2021.3.1f1"),
            R"({"version":"2021.3.1f1","stream":"LTS","releaseDate":null,"recommended":false,"viroze":false,)"
            R"("deepLink":"unityhub://2021.3.1f1/abc","size":1000,"androidModuleSize":20,"iosModuleSize":null})");
  // viroze is true here and for 2022.3.22f1, both of which are also asked for by number, and false
  // for 2021.3.1f1.
  EXPECT_THAT(entry(reply, "6000.0.67f1"), ::testing::HasSubstr(R"("viroze":true)"));
  // Compared as a multiset, so the order in which requests arrive does not matter but a repeated
  // one would show. "LTS@0" is a stream with its offset and "v:" marks a single-version lookup: 4
  // + 3 = 7 requests.
  EXPECT_EQ(fake.keys(), (std::multiset<std::string>{"ALPHA@0", "BETA@0", "LTS@0", "SUPPORTED@0", "v:2019.4.31f1",
                                                     "v:2022.3.22f1", "v:6000.0.67f1"}));
  for (const std::string& target : fake.targets()) {
    // The closing "&" makes the platform value match as a whole, not as the beginning of a longer
    // one.
    EXPECT_THAT(target, ::testing::HasSubstr("&platform=" + uv::InstallerPlatform::for_build().platform + "&"));
  }
}

TEST(ReleaseListCommand, LargeStreamsArePagedAndPrereleaseStreamsCapped) {
  Catalogue c;
  // Pages hold 25 releases, so 120 take five requests, at offsets 0, 25, 50, 75 and 100.
  c.streams["LTS"] = {"120", release_fixture::numbered("LTS", 120)};
  // One release more than a page holds, which forces a second request for a single entry.
  c.streams["SUPPORTED"] = {"26", release_fixture::numbered("SUPPORTED", 26)};
  c.streams["BETA"] = {"120", release_fixture::numbered("BETA", 120)};
  c.streams["ALPHA"] = {"120", release_fixture::numbered("ALPHA", 120)};
  FakeReleaseService fake(c);
  Harness h(fake);
  // LTS and SUPPORTED arrive whole, while BETA and ALPHA stop after two pages of 25 each: 120 + 26
  // + 50 + 50 = 246. The three lookups add nothing because this catalogue has no single versions.
  EXPECT_EQ(listed_versions(h.available()).size(), 120u + 26 + 50 + 50);
  // 5 + 2 + 2 + 2 stream pages and 3 lookups make 14 requests. An offset of 50 for BETA or ALPHA
  // would mean the cap was missed.
  EXPECT_EQ(fake.keys(), (std::multiset<std::string>{"ALPHA@0", "ALPHA@25", "BETA@0", "BETA@25", "LTS@0", "LTS@100",
                                                     "LTS@25", "LTS@50", "LTS@75", "SUPPORTED@0", "SUPPORTED@25",
                                                     "v:2019.4.31f1", "v:2022.3.22f1", "v:6000.0.67f1"}));
}

TEST(ReleaseListCommand, KeptForTenMinutesUnlessForced) {
  FakeReleaseService fake(small_catalogue());
  Harness h(fake);
  const std::string first = h.available();
  // The catalogue does not change during this test, so the reply text cannot show whether a
  // refresh ran. The request count can: it rises by 7 with each one.
  ASSERT_EQ(fake.request_count(), 7u);

  h.clock.advance(599s);
  EXPECT_EQ(h.available(), first);
  EXPECT_EQ(fake.request_count(), 7u);

  h.clock.advance(1s);  // 600 s: stale
  // At exactly 600 s the list no longer counts as fresh, so the limit is exclusive: 599 s is
  // served from memory and 600 s asks again.
  EXPECT_EQ(h.available(), first);
  EXPECT_EQ(fake.request_count(), 14u);

  // The list was refreshed a moment ago and its age is 0, yet force still asks the service: 14 + 7
  // = 21.
  EXPECT_EQ(h.available(/*force=*/true), first);
  EXPECT_EQ(fake.request_count(), 21u);
  h.clock.advance(599s);  // counted from the forced refresh
  EXPECT_EQ(h.available(), first);
  EXPECT_EQ(fake.request_count(), 21u);
}

TEST(ReleaseListCommand, CallsDuringARefreshWaitForItsList) {
  FakeReleaseService fake(small_catalogue());
  Harness h(fake);
  // Must come before the first call, or the refresh could finish before the second call is made.
  fake.hold_everything();
  // Goes to the shell directly because h.call() would wait for an answer that cannot come while
  // the requests are held.
  auto first = h.shell.call("unity_versions_available", orvandel::testing::j(R"({"force":false})"));
  // Seven held requests show that the first refresh is under way with everything asked, so the
  // second call is made in the middle of it.
  ASSERT_TRUE(fake.wait_for_held(7));
  auto second = h.shell.call("unity_versions_available", orvandel::testing::j(R"({"force":false})"));
  // Has to precede both waits; with the requests still held, first.wait() would not return.
  fake.release_all();
  const auto a = first.wait();
  const auto b = second.wait();
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.json, b.json);
  EXPECT_EQ(listed_versions(a.json).size(), 8u);
  // Still the 7 requests of one refresh, so the second call took the first one's list and started
  // none of its own.
  EXPECT_EQ(fake.request_count(), 7u);
}

TEST(ReleaseListCommand, ARefreshThatBroughtNothingIsNotKept) {
  // Switched by the test and read inside the service's handler, hence atomic. The handler captures
  // this and the catalogue by reference, so both are declared before the fake.
  std::atomic<bool> up = false;
  const Catalogue catalogue = small_catalogue();
  FakeReleaseService fake([&](const Query& q) {
    return up ? release_fixture::serve(catalogue, q) : Answer{500, "<html>down</html>"};
  });
  Harness h(fake);
  // An outage is not an error to the caller: available() expects a successful answer, and that
  // answer is an empty list.
  EXPECT_EQ(h.available(), "[]");
  EXPECT_EQ(h.available(), "[]");
  EXPECT_EQ(fake.request_count(), 14u);  // asked again at once

  up = true;
  const std::string listed = h.available();
  EXPECT_EQ(listed_versions(listed).size(), 8u);
  // A forced refresh during an outage drops the list, so the next call asks again.
  up = false;
  // The good list is still fresh at this point, but the forced refresh replaces it with nothing
  // instead of falling back to it.
  EXPECT_EQ(h.available(true), "[]");
  up = true;
  EXPECT_EQ(h.available(), listed);
  // Five calls, each of which had to refresh, make 5 × 7 = 35. A failing service is still asked
  // the full seven times, without retries.
  EXPECT_EQ(fake.request_count(), 35u);
}

TEST(ReleaseListCommand, ArgumentsAndStates) {
  FakeReleaseService fake(small_catalogue());
  Harness h(fake);
  auto missing = h.call("unity_versions_available", "{}");
  EXPECT_FALSE(missing.ok);
  // The error is itself a JSON string, which is why the raw literal has quotes inside its
  // parentheses.
  EXPECT_EQ(missing.json,
            R"("invalid args `force` for command `unity_versions_available`: command unity_versions_available missing required key force")");
  // Argument types are not converted: the text "yes" is no boolean, and below the number 6000 is
  // no version text.
  EXPECT_FALSE(h.call("unity_versions_available", R"({"force":"yes"})").ok);
  EXPECT_FALSE(h.call("unity_modules_for_version", R"({"version":6000})").ok);
  // Bad arguments are turned down before anything is sent to the service.
  EXPECT_EQ(fake.request_count(), 0u);
}

// ---- modules ----

std::string with_modules(std::string_view version, std::string_view modules) {
  // Takes the platform from the build, so the record offers a matching installer wherever the test
  // runs.
  const uv::InstallerPlatform p = uv::InstallerPlatform::for_build();
  // Doubled braces are fmt's escape for literal ones. `modules` goes in directly after the type,
  // so it must start with a comma; an empty text gives an installer entry without a modules
  // member. The entry uses the last accepted installer type, showing that a type need not be the
  // first to match.
  return fmt::format(R"({{"version":"{}","unityHubDeepLink":"d","downloads":[{{"platform":"{}","type":"{}"{}}}]}})",
                     version, p.platform, p.installer_types.back(), modules);
}

TEST(ModulesForVersionCommand, TheFlatModuleListOrTheLookupsError) {
  const uv::InstallerPlatform p = uv::InstallerPlatform::for_build();
  const std::string type = p.installer_types.front();
  Catalogue c;
  c.versions["2022.3.22f1"] = with_modules(
      "2022.3.22f1",
      fmt::format(R"(,"modules":[{{"id":"android","name":"Android Build Support","category":"PLATFORM","type":"{0}",)"
                  R"("downloadSize":{{"value":5}},"installedSize":{{"value":1.5e3}},)"
                  R"("subModules":[{{"id":"android-open-jdk","name":"OpenJDK","category":"PLATFORM","type":"{0}","installedSize":{{"value":-4}}}}]}},)"
                  R"({{"id":"language-ja","name":"Japanese","category":"LANGUAGE_PACK","type":"{0}"}}])",
                  type));
  c.versions["2021.3.1f1"] = with_modules("2021.3.1f1", "");
  // Has a download, but for a platform that neither a Windows nor a Linux build accepts.
  c.versions["2020.1.1f1"] = R"({"version":"2020.1.1f1","unityHubDeepLink":"d","downloads":[{"platform":"MAC_OS","type":"PKG"}]})";
  FakeReleaseService fake(c);
  Harness h(fake);

  auto listed = h.call("unity_modules_for_version", R"({"version":"2022.3.22f1"})");
  ASSERT_TRUE(listed.ok) << listed.json;
  // Shows the conversions together: 1.5e3 becomes 1500, an installed size of -4 becomes 0, and an
  // absent download size becomes null. The sub-module follows its parent and names it, and the
  // language pack is left out because of its category.
  EXPECT_EQ(listed.json,
            R"([{"id":"android","name":"Android Build Support","downloadSize":5,"installedSize":1500,"parent":null},)"
            R"({"id":"android-open-jdk","name":"OpenJDK","downloadSize":null,"installedSize":0,"parent":"android"}])");

  auto none = h.call("unity_modules_for_version", R"({"version":"2021.3.1f1"})");
  EXPECT_TRUE(none.ok);
  // An installer without modules is a success with an empty list, unlike a version that has no
  // installer for this platform.
  EXPECT_EQ(none.json, "[]");

  // A version without a fitting installer and one the service does not know end in the same error.
  for (std::string_view version : {"2020.1.1f1", "9999.1.1f1"}) {
    auto failed = h.call("unity_modules_for_version", fmt::format(R"({{"version":"{}"}})", version));
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.json, fmt::format(R"({{"type":"Unrecoverable","message":"{}"}})", no_installer(version)));
  }
}

TEST(ModulesForVersionCommand, TheConfigurationCanCorrectThePlatformGuess) {
  Catalogue c;
  c.versions["2022.3.22f1"] =
      R"({"version":"2022.3.22f1","unityHubDeepLink":"d","downloads":[)"
      R"({"platform":"LINUX","type":"TAR_XZ","modules":[{"id":"a","name":"A","category":"PLATFORM","type":"TAR_XZ"}]},)"
      R"({"platform":"WINDOWS","type":"EXE","modules":[{"id":"w","name":"W","category":"PLATFORM","type":"EXE"}]}]})";
  FakeReleaseService fake(c);
  Harness h(fake);
  // The state is registered after the harness has defined the commands, so the configuration has
  // to be picked up when the command runs.
  orvandel::testing::TempDir root;
  orvandel::testing::write_file(root.path() / "velmoth/gui-config.json",
                                R"({"unityReleasePlatform":"WINDOWS","unityInstallerTypes":["EXE"]})");
  (void)h.shell.app()->state().manage_shared(
      std::make_shared<orvandel::state::GuiConfigState>(velmoth_vpm::io::DefaultEnvironmentIo(root.path()), *h.blocking));

  auto listed = h.call("unity_modules_for_version", R"({"version":"2022.3.22f1"})");
  EXPECT_EQ(listed.json, R"([{"id":"w","name":"W","downloadSize":null,"installedSize":null,"parent":null}])");
  // The platform from the configuration goes into the query as well as into the choice of
  // download. ElementsAre with one matcher also checks that there was exactly one request.
  EXPECT_THAT(fake.targets(), ElementsAre(::testing::HasSubstr("&platform=WINDOWS&")));
}

TEST(ModulesForVersionCommand, ConfigurationOverridesOfEveryShape) {
  const uv::InstallerPlatform build = uv::InstallerPlatform::for_build();
  struct Case {
    std::string text;
    uv::InstallerPlatform platform;
  };
  // The two settings are read independently, and one that is absent or of the wrong type keeps the
  // build's value. A list counts as a whole: in ["EXE",1] the number spoils it and "EXE" is not
  // kept. Text that is empty, not JSON or not an object changes nothing.
  const Case cases[] = {
      {"", build},
      {"not json", build},
      {"[]", build},
      {R"({"unityReleasePlatform":"WINDOWS"})", {"WINDOWS", build.installer_types}},
      {R"({"unityInstallerTypes":["EXE","MSI"]})", {build.platform, {"EXE", "MSI"}}},
      {R"({"unityReleasePlatform":7,"unityInstallerTypes":["EXE",1]})", build},
      {R"({"unityReleasePlatform":null,"unityInstallerTypes":"EXE"})", build},
  };
  for (const Case& c : cases) EXPECT_EQ(uv::installer_platform_from_config(c.text), c.platform) << c.text;
}

}  // namespace release_list_test
