// The five planning commands and clearing through real calls of the
// dispatcher, on small project folders and in-memory repositories: the
// replies, the failure order, what stays stored after a failure, the
// pre-release choice and the plan keeping its package collection alive.

#include <gtest/gtest.h>

#include <functional>

#include "planning_fixture.hpp"

namespace planning_test {

using namespace planning_fixture;
using support::log::Level;

/// The GuiPackageInfo of a bare manifest.
std::string info(std::string_view name, std::string_view version_json, std::string_view display_name = "null",
                 std::string_view vpm_dependencies = "[]") {
  // Doubled braces are fmt's way to write a single one. `name` is put between quotes as it stands,
  // while the other arguments are JSON text: a display name is passed with its own quotes, or as
  // null. The field order matters because replies are compared as text.
  return fmt::format(
      R"({{"name":"{}","display_name":{},"description":null,"keywords":[],"version":{},"unity":null,)"
      R"("changelog_url":null,"documentation_url":null,"url":null,"license":null,"dependencies":[],)"
      R"("vpm_dependencies":{},"legacy_packages":[],"is_yanked":false}})",
      name, display_name, version_json, vpm_dependencies);
}
constexpr std::string_view v100 = R"({"major":1,"minor":0,"patch":0,"pre":"","build":""})";

// `changes` and `conflicts` are comma-separated items, already sorted by name to match
// sorted_reply. The legacy lists are fixed as empty, so each comparison also checks that the plan
// removes no legacy files or folders.
std::string payload(std::uint32_t version, std::string_view changes, std::string_view conflicts = "") {
  return fmt::format(
      R"({{"changes_version":{},"package_changes":[{}],"remove_legacy_files":[],"remove_legacy_folders":[],)"
      R"("conflicts":[{}]}})",
      version, changes, conflicts);
}

std::string unrecoverable(std::string_view message) {
  return fmt::format(R"({{"type":"Unrecoverable","message":{}}})", json_text(message));
}

// Unlike an unrecoverable error, this one carries a body. `dependencies` is JSON text, an array of
// [name, range] pairs that repeats what the message says in words.
std::string missing(std::string_view message, std::string_view dependencies) {
  return fmt::format(
      R"({{"type":"Handleable","message":{},"body":{{"type":"MissingDependencies","dependencies":{}}}}})",
      json_text(message), dependencies);
}

// Gives each planning test the same repositories and the project Alpha. The package list is not
// loaded here: tests that look up packages call load_packages first, while the removal test relies
// on its absence.
class Planning : public PlanningTest {
 protected:
  Planning() {
    repositories = {
        {"com.example.repo",
         {pkg("com.a@1.0.0", {}, "A first"), pkg("com.a@1.1.0"), pkg("com.b@1.0.0", {{"com.c", ">=1.0.0"}}),
          pkg("com.c@1.0.0"), pkg("com.c@1.1.0-beta.1"), pkg("com.broken@1.0.0", {{"com.missing", "^1.0.0"}}),
          pkg("com.top@1.0.0", {{"com.base", "^1.0.0"}}), pkg("com.base@1.0.0")}},
        {"com.example.mirror", {pkg("com.a@1.0.0", {}, "A mirror"), pkg("com.a@1.0.0+mirror")}},
    };
    // com.top (a direct dependency) needs com.base; com.gone is locked but
    // neither installed nor offered any more.
    alpha = project("Alpha",
                    R"({"dependencies":{"com.top":{"version":"1.0.0"}},"locked":{)"
                    R"("com.top":{"version":"1.0.0","dependencies":{"com.base":"^1.0.0"}},)"
                    R"("com.base":{"version":"1.0.0"},"com.gone":{"version":"3.0.0"}}})",
                    {{"com.top", R"({"name":"com.top","version":"1.0.0","vpmDependencies":{"com.base":"^1.0.0"}})"},
                     {"com.base", R"({"name":"com.base","version":"1.0.0"})"}});
  }

  // `more` comes without a leading comma, which is added only when there is something to separate:
  // args() gives just {"projectPath":...}. An empty path stands for Alpha.
  std::string args(std::string_view more = "", std::string_view path = {}) const {
    return fmt::format(R"({{"projectPath":{}{}{}}})", json_text(path.empty() ? alpha : path), more.empty() ? "" : ",",
                       more);
  }

  /// Calls and expects success; the reply with its lists sorted.
  std::string planned(std::string name, std::string_view arguments) {
    auto answer = call(std::move(name), arguments);
    // ASSERT cannot be used in a function that returns a value. After a failure the error text is
    // returned, so the caller's comparison fails as well.
    EXPECT_TRUE(answer.ok) << answer.json;
    return sorted_reply(answer.json);
  }

  std::string alpha;
};

TEST_F(Planning, InstallPlanIsStoredAndAnsweredFromVersionZero) {
  load_packages();
  // com.a@1.0.0 is offered by both repositories: the first one's is taken.
  EXPECT_EQ(planned("project_install_packages", args(R"("installs":[["com.a","1.0.0"]])")),
            payload(0, fmt::format(R"(["com.a",{{"InstallNew":{}}}])", info("com.a", v100, R"("A first")"))));
  // take() hands the plan over, and the state no longer keeps it. The numbering still goes on: the
  // next plan gets version 1, not 0.
  auto held = changes->take();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->version, 0u);
  EXPECT_TRUE(held->made_for(alpha));
  // Compares pointers: the plan shares the cached collection instead of holding a copy.
  EXPECT_EQ(held->collection, packages->cached()->collection);

  // The next plan, of another project, replaces it with the next version.
  const std::string beta = project("Beta", R"({"dependencies":{},"locked":{}})");
  // Build metadata selects the exact version. Only the mirror has 1.0.0+mirror, and its manifest
  // has no display name, so null is expected.
  EXPECT_EQ(planned("project_install_packages", args(R"("installs":[["com.a","1.0.0+mirror"]])", beta)),
            payload(1, fmt::format(R"(["com.a",{{"InstallNew":{}}}])",
                                   info("com.a", R"({"major":1,"minor":0,"patch":0,"pre":"","build":"mirror"})"))));
  EXPECT_TRUE(changes->take()->made_for(beta));
}

// Checks the order of the planning steps by giving most calls more than one fault: the error that
// comes back shows which step ran first. After each failure the plan stored before it must still
// be there.
TEST_F(Planning, FailuresComeInTheirOrderAndLeaveTheStoredPlan) {
  struct Case {
    const char* what;
    // Runs after the package list is loaded and the earlier plan is stored, so it can undo part of
    // that state. An empty function is skipped.
    std::function<void(Planning&)> setup;
    std::string command;
    std::string more;     // arguments besides projectPath
    std::string project;  // empty: Alpha
    std::string expected;  // the whole error, or its start when `prefix`
    bool prefix = false;
  };
  const std::string nowhere = (root / "nowhere").string();
  // The rows follow the steps: settings, package list, version texts, lookup, project, removals,
  // dependencies. In the third row "1.0" is reported although com.none 9.0.0 comes before it and
  // is not offered, so all versions are parsed before the first lookup. The row with com.broken
  // and com.none together shows that removals are checked before dependencies are resolved.
  const std::vector<Case> cases = {
      {"settings first", [](Planning& t) { t.settings_fail = true; }, "project_install_packages",
       R"("installs":[["com.a","1.0"]])", nowhere, unrecoverable("settings unreadable")},
      {"no package list yet", [](Planning& t) { t.packages->clear_cache(); }, "project_install_packages",
       R"("installs":[["com.a","1.0"]])", nowhere, unrecoverable("Internal Error: environment version mismatch")},
      {"a version that does not parse", {}, "project_change_packages",
       R"("installs":[["com.none","9.0.0"],["com.a","1.0"]],"removes":["com.none"])", nowhere,
       unrecoverable("bad version file")},
      {"a version nobody offers", {}, "project_install_packages", R"("installs":[["com.a","9.9.9"]])", nowhere,
       unrecoverable("some packages not found")},
      {"build metadata must match too", {}, "project_install_packages", R"("installs":[["com.a","1.1.0+x"]])", "",
       unrecoverable("some packages not found")},
      {"a project that does not load", {}, "project_change_packages",
       R"("installs":[["com.a","1.0.0"]],"removes":["com.none"])", nowhere,
       R"({"type":"Unrecoverable","message":"Error opening ProjectVersion.txt: )", true},
      {"removing what is not installed", {}, "project_change_packages",
       R"("installs":[["com.broken","1.0.0"]],"removes":["com.none","com.top","com.none"])", "",
       unrecoverable("the following packages are not installed: com.none, com.none")},
      {"a dependency nobody offers", {}, "project_install_packages", R"("installs":[["com.broken","1.0.0"]])", "",
       missing("Following dependencies are not found: com.missing@^1.0.0", R"([["com.missing","^1.0.0"]])")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first row leaves the flag set. It is cleared and the clock moved before loading, or
    // load_packages could fail on the settings.
    settings_fail = false;
    clock.advance(std::chrono::seconds(2));
    load_packages();
    // A marker plan for a project that no row uses; its version tells it apart from a plan the
    // failing command might store.
    const std::uint32_t earlier = changes->store(nullptr, {}, "/elsewhere");
    if (c.setup) c.setup(*this);
    // load_packages has just read good settings. This second move makes the command read them
    // again, so that the first row's failure is seen.
    clock.advance(std::chrono::seconds(2));
    auto answer = call(c.command, args(c.more, c.project));
    EXPECT_FALSE(answer.ok);
    // For the project that does not load only the start of the message is fixed; the rest is the
    // reason it could not be opened.
    if (c.prefix) {
      EXPECT_TRUE(answer.json.starts_with(c.expected)) << answer.json;
    } else {
      EXPECT_EQ(answer.json, c.expected);
    }
    // The earlier plan is still the one an apply would take.
    auto held = changes->take();
    ASSERT_NE(held, nullptr);
    // The same version means that the failed command neither dropped the plan nor stored a new one
    // over it.
    EXPECT_EQ(held->version, earlier);
    EXPECT_EQ(held->project, "/elsewhere");
  }
}

// Sends one full and one empty request. Both are logged and both store a plan, so an empty request
// still replaces the earlier plan and uses up a version.
TEST_F(Planning, ChangeLogsItsRequestAlsoWhenEmpty) {
  load_packages();
  EXPECT_EQ(planned("project_change_packages", args(R"("installs":[["com.a","1.1.0"]],"removes":["com.top"])")),
            payload(0, fmt::format(R"(["com.a",{{"InstallNew":{}}}],["com.base",{{"Remove":"Unused"}}],)"
                                   R"(["com.top",{{"Remove":"Requested"}}])",
                                   info("com.a", R"({"major":1,"minor":1,"patch":0,"pre":"","build":""})"))));
  EXPECT_EQ(planned("project_change_packages", args(R"("installs":[],"removes":[])")), payload(1, ""));
  // The whole list is compared, so the two requests are the only messages on this target. With
  // nothing to join, the names simply stay empty, which leaves "install , remove " with its
  // spaces.
  EXPECT_EQ(logged("orvandel::commands::project"),
            (std::vector<std::string>{fmt::format("Changing packages in {}: install com.a@1.1.0, remove com.top", alpha),
                                      fmt::format("Changing packages in {}: install , remove ", alpha)}));
  EXPECT_EQ(changes->take()->version, 1u);
}

// Pre-releases are allowed when either the argument or the setting says so. The last row is the
// telling one: "false" does not switch off a setting that is on.
TEST_F(Planning, PrereleaseByArgumentOrSetting) {
  load_packages();
  struct Case {
    std::string force;  // the argument text; empty: no key
    bool setting;
    bool prerelease;
  };
  const std::vector<Case> cases = {
      {"", false, false}, {"null", false, false}, {"false", false, false}, {"true", false, true},
      {"", true, true},   {"false", true, true},
  };
  // Beta asks for com.c in a range that both versions meet and has nothing locked, so resolving
  // has to choose: 1.0.0 normally, 1.1.0-beta.1 when pre-releases count.
  const std::string beta = project("Beta", R"({"dependencies":{"com.c":{"version":">=1.0.0"}},"locked":{}})");
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("forcePrerelease {} showPrereleasePackages {}", c.force, c.setting));
    show_prerelease(c.setting);
    // Starts with a comma to follow the "installs" argument. For the resolve call it is the only
    // extra argument, so substr(1) cuts the comma off, and the empty case is handled apart because
    // substr(1) on an empty string throws.
    const std::string force = c.force.empty() ? "" : fmt::format(R"(,"forcePrerelease":{})", c.force);
    const std::string chosen = c.prerelease ? "1.1.0-beta.1" : "1.0.0";
    const std::string install = planned("project_install_packages", args(R"("installs":[["com.b","1.0.0"]])" + force));
    // com.b is the package asked for, but the version of its dependency com.c is what changes. The
    // text searched for stops after "pre", for example at "minor":1,"patch":0,"pre":"beta.1".
    EXPECT_NE(install.find(fmt::format(R"("name":"com.c","display_name":null,"description":null,"keywords":[],)"
                                       R"("version":{{"major":1,"minor":{},"patch":0,"pre":"{}")",
                                       c.prerelease ? 1 : 0, c.prerelease ? "beta.1" : "")),
              std::string::npos)
        << install << " " << chosen;
    const std::string resolve = planned("project_resolve", args(force.empty() ? "" : force.substr(1), beta));
    EXPECT_NE(resolve.find(fmt::format(R"("pre":"{}")", c.prerelease ? "beta.1" : "")), std::string::npos) << resolve;
  }
}

TEST_F(Planning, Removals) {
  // Nothing is loaded: a removal needs no package list.
  // Names that are not installed are all listed, a repeated one twice; the
  // request is logged first.
  auto refused = call("project_remove_packages", args(R"("names":["com.x","com.top","com.y","com.x"])"));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, unrecoverable("the following packages are not installed: com.x, com.y, com.x"));
  std::vector<std::string> order;
  // logged() takes one exact target. Here the request and the error may come from different
  // targets below orvandel::commands, and their order relative to each other is what is checked.
  for (const auto& r : log.records()) {
    if (r.target.starts_with("orvandel::commands")) order.push_back(r.message);
  }
  const std::vector<std::string> expected_order = {
      fmt::format("Removing com.x, com.top, com.y, com.x from {}", alpha),
      "the following packages are not installed: com.x, com.y, com.x"};
  EXPECT_EQ(order, expected_order);
  // com.top is installed, yet nothing was stored for it: one unknown name refuses the whole
  // request.
  EXPECT_EQ(changes->take(), nullptr);

  // A name given twice is removed once; the package that needs it is its conflict.
  EXPECT_EQ(planned("project_remove_packages", args(R"("names":["com.base","com.base"])")),
            payload(0, R"(["com.base",{"Remove":"Requested"}])",
                    R"(["com.base",{"packages":["com.top"],"unity_conflict":false,"unlocked_names":[]}])"));
  auto held = changes->take();
  ASSERT_NE(held, nullptr);
  // Without a loaded package list the plan still gets a collection, an empty one rather than a
  // null pointer.
  ASSERT_NE(held->collection, nullptr);
  EXPECT_TRUE(held->collection->all_packages().empty());

  // What only the removed package needed goes with it.
  EXPECT_EQ(planned("project_remove_packages", args(R"("names":["com.top"])")),
            payload(1, R"(["com.base",{"Remove":"Unused"}],["com.top",{"Remove":"Requested"}])"));
  // No names: the build step's plan alone, stored under a new version.
  EXPECT_EQ(planned("project_remove_packages", args(R"("names":[])")), payload(2, ""));
  // The refused call used no version: the three successful removals got 0, 1 and 2.
  EXPECT_EQ(changes->take()->version, 2u);
}

// Reinstalling takes manifests from the loaded package list, so a package can be locked in the
// project and still fail because its version is no longer offered.
TEST_F(Planning, Reinstalls) {
  load_packages();
  // A repeated name is reinstalled once, at its locked version.
  EXPECT_EQ(planned("project_reinstall_packages", args(R"("packageIds":["com.top","com.top"])")),
            payload(0, fmt::format(R"(["com.top",{{"InstallNew":{}}}])",
                                   info("com.top", v100, "null", R"(["com.base"])"))));
  // A name that is not installed fails at once, before a version that is gone.
  EXPECT_EQ(call("project_reinstall_packages", args(R"("packageIds":["com.x","com.gone"])")).json,
            unrecoverable("Package com.x is not installed"));
  // com.gone has no folder but is locked, which is enough to get past the "not installed" check
  // that stops com.x. Its locked version becomes the exact range =3.0.0, which no repository can
  // meet.
  EXPECT_EQ(call("project_reinstall_packages", args(R"("packageIds":["com.gone","com.top"])")).json,
            missing("Following dependencies are not found: com.gone@=3.0.0", R"([["com.gone","=3.0.0"]])"));
  // The plan of the first reinstall is still stored after both failures.
  EXPECT_EQ(changes->take()->version, 0u);
}

TEST_F(Planning, ResolveStoresEvenAnEmptyPlanAndNamesWhatIsMissing) {
  load_packages();
  const std::string settled = project("Settled", R"({"dependencies":{},"locked":{}})");
  // Settled has nothing to resolve, and the empty plan is stored under version 0 all the same.
  EXPECT_EQ(planned("project_resolve", args("", settled)), payload(0, ""));
  const std::string gamma = project("Gamma", R"({"dependencies":{"com.missing":{"version":"^1.0.0"}},"locked":{}})");
  // A null forcePrerelease is accepted like a missing one, so the error is about the dependency
  // and not about the argument.
  EXPECT_EQ(call("project_resolve", args(R"("forcePrerelease":null)", gamma)).json,
            missing("Following dependencies are not found: com.missing@^1.0.0", R"([["com.missing","^1.0.0"]])"));
  // Still version 0: the failed resolve of Gamma left the plan of Settled in place.
  EXPECT_EQ(changes->take()->version, 0u);
}

TEST_F(Planning, StoredPlanKeepsItsCollectionAfterThePackageListChanges) {
  load_packages();
  // A weak pointer watches the first collection without keeping it alive, so the test can tell
  // when its last owner lets go.
  const std::weak_ptr<const env::PackageCollection> first = packages->cached()->collection;
  ASSERT_TRUE(call("project_install_packages", args(R"("installs":[["com.a","1.0.0"]])")).ok);
  // Replacing the repositories alone changes nothing; clearing the cache drops the state's hold on
  // the old collection, and the load builds another.
  repositories = {{"com.example.other", {pkg("com.z@1.0.0")}}};
  packages->clear_cache();
  load_packages();
  ASSERT_NE(packages->cached()->collection, first.lock());
  auto held = changes->take();
  ASSERT_NE(held, nullptr);
  // Now the plan alone keeps the first collection alive, as the package state has moved on to the
  // new one.
  EXPECT_FALSE(first.expired());
  const auto& install = held->changes.package_changes.at("com.a");
  ASSERT_NE(install.if_install(), nullptr);
  // com.a is not in the new repositories, so this name can only come from the manifest of the
  // first list.
  EXPECT_EQ(install.if_install()->package->manifest().display_name, "A first");
  held.reset();
  // Nothing else held on to the collection: it goes together with the plan.
  EXPECT_TRUE(first.expired());
}

TEST_F(Planning, ClearingDropsThePlan) {
  (void)changes->store(nullptr, {}, alpha);
  EXPECT_EQ(call("project_clear_pending_changes", "{}").json, "null");
  EXPECT_EQ(changes->take(), nullptr);
  // Clearing when no plan is stored is no error and gives the same null.
  EXPECT_EQ(call("project_clear_pending_changes", "{}").json, "null");
}

}  // namespace planning_test
