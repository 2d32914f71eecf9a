/*
 * Checks the plan that add_packages draws up for adding, upgrading, downgrading and removing
 * packages, without applying it. Each scenario describes a project on disk, a repository and a
 * request; run() writes the project, loads it, looks up the requested versions, plans, and
 * compares either the summary lines or the exact error message. The tests take the modes first,
 * then removal, legacy packages and unlocked folders, and after that how versions are chosen for
 * dependencies and how cycles end. No state passes from one scenario to the next, as each gets its
 * own temporary folder.
 */
#include <velmoth_vpm/unity_project/add_package.hpp>

#include <gtest/gtest.h>

#include <support/log/log.hpp>
#include <velmoth_vpm/unity_project/package_lookup.hpp>

#include "planning_fixture.hpp"

using namespace velmoth_vpm::testing;
using velmoth_vpm::environment::PackageCollection;
using velmoth_vpm::unity_project::add_packages;
using velmoth_vpm::unity_project::AddPackageMode;
using velmoth_vpm::unity_project::find_package_by_name;
using velmoth_vpm::version::PackageInfo;
using velmoth_vpm::version::PackageManifest;
using velmoth_vpm::version::Version;
using velmoth_vpm::version::VersionSelector;

namespace add_package_test {

// Every member has a default, so a row names just what it needs. Designated initializers must
// follow the order of declaration: a new member has to be placed where the existing rows can still
// list theirs in order.
struct Scenario {
  std::string name = {};
  std::string vpm_manifest = {};                  // empty: no file
  // What the planner may pick from. A version that is locked in the manifest but absent here
  // cannot be requested.
  std::vector<PackageManifest> repository = {};
  std::vector<std::string> requested = {};        // "name@version" found exactly in the repository
  // Names without a version; repeating one is allowed and gives a single removal.
  std::vector<std::string> remove = {};
  // Rows that leave the mode out run as AutoDetect, which most of the later tests count on.
  AddPackageMode mode = AddPackageMode::AutoDetect;
  bool allow_prerelease = false;
  std::vector<std::string> plan = {};             // the summary, when planning succeeds
  std::string error = {};                         // the message, when it fails
  // The folder need not carry the package's name: "u-folder" holds package u in one scenario.
  std::vector<std::pair<std::string_view, std::string_view>> folders = {};  // Packages/<folder>/package.json
};

// Runs one scenario from start to end. A failed ASSERT returns from this function alone, so the
// caller's loop still runs the remaining scenarios.
void run(const Scenario& s) {
  // Adds the scenario's name to each failure reported below, which would otherwise show the same
  // line for every row.
  SCOPED_TRACE(s.name);
  TempDir dir;
  // All scenarios use this editor version. It is what makes a package that needs Unity 2099.1
  // incompatible, while packages without a Unity requirement fit.
  write_file(dir / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
  if (!s.vpm_manifest.empty()) write_file(dir / "Packages/vpm-manifest.json", s.vpm_manifest);
  for (const auto& [folder, json] : s.folders) write_file(dir / "Packages" / folder / "package.json", json);
  // Loading reads the folder, so it has to come after every file is written.
  auto project = velmoth_vpm::unity_project::UnityProject::load(dir.path());
  ASSERT_TRUE(project) << project.error().to_string();

  const PackageCollection collection = collection_of(s.repository);
  std::vector<Version> versions;
  // With the full count reserved, push_back does not move the earlier versions, so a reference to
  // one of them stays valid through the loop.
  versions.reserve(s.requested.size());
  std::vector<PackageInfo> requested;
  for (const auto& id : s.requested) {
    const auto at = id.find('@');
    versions.push_back(Version::parse(id.substr(at + 1)).value());
    auto found = find_package_by_name(collection, id.substr(0, at), VersionSelector::specific(versions.back()));
    // Stops a scenario whose request is not in its own repository, before it can be mistaken for a
    // planning failure.
    ASSERT_TRUE(found) << id;
    requested.push_back(*found);
  }
  // The last argument is the same 1000 that the error message of the contradicting cycle names.
  auto plan = add_packages(*project, collection, requested, s.remove, s.mode, s.allow_prerelease, 1000);
  // An expected error text is what marks a scenario as one that must fail. A row with neither a
  // plan nor an error expects success with an empty plan.
  if (!s.error.empty()) {
    // If planning succeeds against expectation, the message prints the plan; *plan is read in that
    // case alone.
    ASSERT_FALSE(plan) << fmt::format("{}", fmt::join(summary(*plan), "\n"));
    EXPECT_EQ(plan.error().message(), s.error);
    return;
  }
  ASSERT_TRUE(plan) << plan.error().message();
  // The order of lines counts. Expected lines stand in alphabetical order: conflicts, then
  // installs, then removals, each by package name.
  EXPECT_EQ(summary(*plan), s.plan);
}

// A manifest with no direct dependencies (first argument) and no locked packages (second). It is
// not an empty string, so run() does write the file.
const std::string kNothing = vpm({}, {});

// In this mode the requested package also becomes a direct dependency, shown as "dep=", while the
// packages it pulls in are just locked.
TEST(AddPackages, AddAsDependency) {
  const std::vector<PackageManifest> repo = {
      pkg("a@1.0.0", {{"b", "^1.0.0"}}), pkg("a@1.4.0"), pkg("b@1.0.0"), pkg("b@1.1.0"), pkg("b@2.0.0"),
  };
  // In the first row b ^1.0.0 takes 1.1.0, as 2.0.0 lies outside the range. In the second, the
  // bare 1.5.0 is newer than the requested 1.4.0 and is kept, so the plan conflicts with the
  // project itself and the list of conflicting packages is empty. A range such as ^1.0.0 is
  // overwritten by the bare version even though it accepts it. A version that is already locked is
  // not installed again: "install a dep=1.4.0" has no "locked".
  const Scenario cases[] = {
      {.name = "new package with a dependency",
       .vpm_manifest = kNothing,
       .repository = repo,
       .requested = {"a@1.0.0"},
       .mode = AddPackageMode::AddAsDependency,
       .plan = {"install a@1.0.0 locked dep=1.0.0", "install b@1.1.0 locked"}},
      {.name = "a newer bare direct dependency stays",
       .vpm_manifest = vpm({{"a", "1.5.0"}}, {}),
       .repository = repo,
       .requested = {"a@1.4.0"},
       .mode = AddPackageMode::AddAsDependency,
       .plan = {"conflict a: []", "install a@1.4.0 locked"}},
      {.name = "a range direct dependency becomes the bare version",
       .vpm_manifest = vpm({{"a", "^1.0.0"}}, {}),
       .repository = repo,
       .requested = {"a@1.4.0"},
       .mode = AddPackageMode::AddAsDependency,
       .plan = {"install a@1.4.0 locked dep=1.4.0"}},
      {.name = "the locked version again only writes the dependency",
       .vpm_manifest = vpm({}, {{"a@1.4.0"}}),
       .repository = repo,
       .requested = {"a@1.4.0"},
       .mode = AddPackageMode::AddAsDependency,
       .plan = {"install a dep=1.4.0"}},
      {.name = "nothing asked",
       .vpm_manifest = kNothing,
       .repository = repo,
       .mode = AddPackageMode::AddAsDependency,
       .plan = {}},
  };
  for (const auto& c : cases) run(c);
}

// Upgrading changes the lock and leaves the direct dependencies alone, so no line has "dep=". A
// package that is not locked is an error, but asking for an older version than the locked one
// simply plans nothing.
TEST(AddPackages, UpgradeLocked) {
  const std::vector<PackageManifest> repo = {pkg("a@1.0.0"), pkg("a@1.1.0"), pkg("a@0.9.0")};
  const std::string locked = vpm({}, {{"a@1.0.0"}});
  const Scenario cases[] = {
      {.name = "not locked",
       .vpm_manifest = kNothing,
       .repository = repo,
       .requested = {"a@1.1.0"},
       .mode = AddPackageMode::UpgradeLocked,
       .error = "Package a is not locked, so it cannot be upgraded"},
      {.name = "newer",
       .vpm_manifest = locked,
       .repository = repo,
       .requested = {"a@1.1.0"},
       .mode = AddPackageMode::UpgradeLocked,
       .plan = {"install a@1.1.0 locked"}},
      {.name = "older is left alone",
       .vpm_manifest = locked,
       .repository = repo,
       .requested = {"a@0.9.0"},
       .mode = AddPackageMode::UpgradeLocked,
       .plan = {}},
  };
  for (const auto& c : cases) run(c);
}

// Stricter than upgrading: a version newer than the locked one is an error here, not an empty
// plan. The locked version itself is accepted and installed again.
TEST(AddPackages, DowngradeLocked) {
  const std::vector<PackageManifest> repo = {pkg("a@1.0.0"), pkg("a@1.2.0"), pkg("a@1.3.0"), pkg("a@1.1.0")};
  // The direct dependency is rewritten when it would refuse the new version: ">=1.3.0" refuses
  // 1.2.0 and becomes 1.2.0. "^1.0.0" accepts 1.2.0 and stays. A bare 1.1.0 stays too, since a
  // bare version is met by newer ones.
  const Scenario cases[] = {
      {.name = "not locked",
       .vpm_manifest = kNothing,
       .repository = repo,
       .requested = {"a@1.0.0"},
       .mode = AddPackageMode::DowngradeLocked,
       .error = "Package a is not locked, so it cannot be downgraded"},
      {.name = "newer than locked",
       .vpm_manifest = vpm({}, {{"a@1.2.0"}}),
       .repository = repo,
       .requested = {"a@1.3.0"},
       .mode = AddPackageMode::DowngradeLocked,
       .error = "Package a is locked, so it cannot be downgraded"},
      {.name = "exactly the locked version",
       .vpm_manifest = vpm({{"a", "^1.0.0"}}, {{"a@1.2.0"}}),
       .repository = repo,
       .requested = {"a@1.2.0"},
       .mode = AddPackageMode::DowngradeLocked,
       .plan = {"install a@1.2.0 locked"}},
      {.name = "a range that refuses the version is lowered",
       .vpm_manifest = vpm({{"a", ">=1.3.0"}}, {{"a@1.3.0"}}),
       .repository = repo,
       .requested = {"a@1.2.0"},
       .mode = AddPackageMode::DowngradeLocked,
       .plan = {"install a@1.2.0 locked dep=1.2.0"}},
      {.name = "an older bare dependency stays",
       .vpm_manifest = vpm({{"a", "1.1.0"}}, {{"a@1.3.0"}}),
       .repository = repo,
       .requested = {"a@1.2.0"},
       .mode = AddPackageMode::DowngradeLocked,
       .plan = {"install a@1.2.0 locked"}},
  };
  for (const auto& c : cases) run(c);
}

// No row sets a mode; the lock decides. An unlocked package is added with a direct dependency, a
// locked one is upgraded, reinstalled or downgraded depending on how the two versions compare.
TEST(AddPackages, AutoDetect) {
  const std::vector<PackageManifest> repo = {pkg("a@1.0.0"), pkg("a@1.1.0"), pkg("a@2.0.0", {{"b", "^1"}}),
                                             pkg("b@1.0.0")};
  // With a bare dependency on 1.1.0, going down to 1.0.0 has to lower the dependency as well, or
  // the result would conflict with it. Going up from 1.0.0 to 1.1.0 needs no such change.
  const Scenario cases[] = {
      {.name = "new",
       .vpm_manifest = kNothing,
       .repository = repo,
       .requested = {"a@2.0.0"},
       .plan = {"install a@2.0.0 locked dep=2.0.0", "install b@1.0.0 locked"}},
      {.name = "upgrade keeps the direct dependency",
       .vpm_manifest = vpm({{"a", "1.0.0"}}, {{"a@1.0.0"}}),
       .repository = repo,
       .requested = {"a@1.1.0"},
       .plan = {"install a@1.1.0 locked"}},
      {.name = "reinstall",
       .vpm_manifest = vpm({{"a", "1.1.0"}}, {{"a@1.1.0"}}),
       .repository = repo,
       .requested = {"a@1.1.0"},
       .plan = {"install a@1.1.0 locked"}},
      {.name = "downgrade lowers a newer bare dependency",
       .vpm_manifest = vpm({{"a", "1.1.0"}}, {{"a@1.1.0"}}),
       .repository = repo,
       .requested = {"a@1.0.0"},
       .plan = {"install a@1.0.0 locked dep=1.0.0"}},
  };
  for (const auto& c : cases) run(c);
}

// Removal looks at what stays behind: kept packages that still need the removed one, and
// dependencies that nobody needs any more.
TEST(AddPackages, Removal) {
  const std::vector<PackageManifest> repo = {pkg("x@1.0.0", {{"d", "^1"}}), pkg("d@1.0.0"),
                                             with_legacy(pkg("k@1.0.0"), {"x"})};
  // One unknown name fails the whole request, so x is not removed either. In the second row y
  // still needs x and is listed as the conflict, while d was needed by x alone and goes as Unused.
  // A direct dependency of the project keeps d in the third. The last two rows show that a name
  // cannot be removed and planned in the same run, whether it is asked for directly or pulled in:
  // x needs d ^1, which the locked 0.5.0 does not meet.
  const Scenario cases[] = {
      {.name = "only the names that are not locked are reported",
       .vpm_manifest = vpm({}, {{"x@1.0.0"}}),
       .repository = repo,
       .remove = {"x", "ghost"},
       .error = "the following packages are not installed: ghost"},
      {.name = "a kept package that needs it conflicts; its own dependency becomes unused",
       .vpm_manifest = vpm({}, {{"x@1.0.0", {{"d", "^1"}}}, {"d@1.0.0"}, {"y@1.0.0", {{"x", "^1"}}}}),
       .repository = repo,
       .remove = {"x"},
       .plan = {"conflict x: [y]", "remove d Unused", "remove x Requested"}},
      {.name = "a dependency the project still asks for stays",
       .vpm_manifest = vpm({{"d", "^1"}}, {{"x@1.0.0", {{"d", "^1"}}}, {"d@1.0.0"}}),
       .repository = repo,
       .remove = {"x", "x"},
       .plan = {"remove x Requested"}},
      {.name = "a package that a kept installed package replaces raises no conflict",
       .vpm_manifest = vpm({}, {{"x@1.0.0"}, {"k@1.0.0", {{"x", "^1"}}}}),
       .repository = repo,
       .remove = {"x"},
       .plan = {"remove x Requested"},
       .folders = {{"k", R"({"name": "k", "version": "1.0.0", "legacyPackages": ["x"]})"}}},
      {.name = "the same name added and removed",
       .vpm_manifest = vpm({}, {{"x@1.0.0"}}),
       .repository = repo,
       .requested = {"x@1.0.0"},
       .remove = {"x"},
       .mode = AddPackageMode::AddAsDependency,
       .error = "INTERNAL ERROR: add_to_dependencies for removed: x"},
      {.name = "a removed package that a new one needs at another version",
       .vpm_manifest = vpm({}, {{"d@0.5.0"}}),
       .repository = repo,
       .requested = {"x@1.0.0"},
       .remove = {"d"},
       .error = "INTERNAL ERROR: install for removed: d"},
  };
  for (const auto& c : cases) run(c);
}

// A legacy package is one that another package declares it replaces. Unlocked means a folder under
// Packages whose package is not in the lock.
TEST(AddPackages, LegacyPackagesAndUnlockedFolders) {
  const std::vector<PackageManifest> repo = {with_legacy(pkg("n@1.0.0", {{"old", "^1"}, {"u", "^1"}}), {"old", "gone"}),
                                             pkg("old@1.0.0"), pkg("u@1.0.0"), pkg("f@1.0.0")};
  // n both needs and replaces "old", and replacing wins: old is removed and not installed again.
  // "gone" is not in the project and leaves no trace in the plan. u is present as an unlocked
  // folder, so no install is planned for it. f is different because it is requested by name: it is
  // installed, and the folder it displaces is reported as a conflict.
  const Scenario cases[] = {
      {.name = "a locked legacy package is removed; an unlocked dependency is left to its folder",
       .vpm_manifest = vpm({}, {{"old@1.0.0"}}),
       .repository = repo,
       .requested = {"n@1.0.0"},
       .plan = {"install n@1.0.0 locked dep=1.0.0", "remove old Legacy"},
       .folders = {{"u-folder", R"({"name": "u", "version": "1.0.0"})"}}},
      {.name = "a new package takes the place of an unlocked folder of its name",
       .vpm_manifest = kNothing,
       .repository = repo,
       .requested = {"f@1.0.0"},
       .plan = {"conflict f: [] unlocked=[f]", "install f@1.0.0 locked dep=1.0.0"},
       .folders = {{"f", R"({"name": "f", "version": "0.1.0"})"}}},
  };
  for (const auto& c : cases) run(c);
}

// Dependencies that cannot be found are collected and reported together in one message, not one at
// a time.
TEST(AddPackages, MissingDependencies) {
  // Package pre exists solely as 1.1.0-beta, so each scenario turns on whether a prerelease may be
  // taken.
  const std::vector<PackageManifest> repo = {
      pkg("p@1.0.0", {{"m", ">=1.0.0"}, {"pre", ">=1.0.0"}}), pkg("q@1.0.0", {{"m", "<2.0.0"}}),
      pkg("pre@1.1.0-beta"), pkg("r@1.0.0", {{"pre", ">=1.1.0-alpha"}}), pkg("s@1.0.0-rc", {{"pre", ">=1.0.0"}})};
  // p asks for m >=1.0.0 and q for m <2.0.0, which gives the single entry ">=1.0.0 <2.0.0". For s,
  // itself a prerelease, the lookup may take 1.1.0-beta, but the conflict check afterwards still
  // applies >=1.0.0 strictly and reports s. With allow_prerelease set, the check accepts the beta
  // as well and there is no conflict.
  const Scenario cases[] = {
      {.name = "one entry with the intersection; a prerelease is not taken for a release range",
       .vpm_manifest = kNothing,
       .repository = repo,
       .requested = {"p@1.0.0", "q@1.0.0"},
       .error = "Following dependencies are not found: m@>=1.0.0 <2.0.0, pre@>=1.0.0"},
      {.name = "a prerelease package finds a prerelease dependency, which fails its range without the flag",
       .vpm_manifest = kNothing,
       .repository = repo,
       .requested = {"s@1.0.0-rc"},
       .plan = {"conflict pre: [s]", "install pre@1.1.0-beta locked", "install s@1.0.0-rc locked dep=1.0.0-rc"}},
      {.name = "a range naming a prerelease finds it",
       .vpm_manifest = kNothing,
       .repository = repo,
       .requested = {"r@1.0.0"},
       .plan = {"install pre@1.1.0-beta locked", "install r@1.0.0 locked dep=1.0.0"}},
      {.name = "the run's flag finds it",
       .vpm_manifest = kNothing,
       .repository = {pkg("t@1.0.0", {{"pre", "^1"}}), pkg("pre@1.1.0-beta")},
       .requested = {"t@1.0.0"},
       .allow_prerelease = true,
       .plan = {"install pre@1.1.0-beta locked", "install t@1.0.0 locked dep=1.0.0"}},
  };
  for (const auto& c : cases) run(c);
}

// The order of choice for a dependency is a compatible release, then a compatible prerelease where
// prereleases are allowed, and last an incompatible version. The number decides within one such
// group, not across them.
TEST(AddPackages, VersionChoiceCascade) {
  // First row: d 1.5.0 is newer, but it needs Unity 2099.1 and the project has 2022.3, so 1.0.0
  // wins. The pending rows depend on order: a's ^1 first picks d 1.9.0, then e is read. Its
  // >=1.0.0 accepts 1.9.0, which stays; its ~1.0.0 refuses it, so d becomes 1.0.0, which a's range
  // accepts too. In the last row nothing can satisfy both sides, so the new range wins and the old
  // dependent is reported.
  const Scenario cases[] = {
      {.name = "a compatible release before a newer incompatible one",
       .vpm_manifest = kNothing,
       .repository = {pkg("a@1.0.0", {{"d", "^1"}}), pkg("d@1.0.0"), with_unity(pkg("d@1.5.0"), 2099, 1)},
       .requested = {"a@1.0.0"},
       .plan = {"install a@1.0.0 locked dep=1.0.0", "install d@1.0.0 locked"}},
      {.name = "only an incompatible one: chosen, and flagged",
       .vpm_manifest = kNothing,
       .repository = {pkg("a@1.0.0", {{"d", "^1"}}), with_unity(pkg("d@1.5.0"), 2099, 1)},
       .requested = {"a@1.0.0"},
       .plan = {"conflict d: [] unity", "install a@1.0.0 locked dep=1.0.0", "install d@1.5.0 locked"}},
      {.name = "a compatible prerelease before an incompatible release, from a prerelease",
       .vpm_manifest = kNothing,
       .repository = {pkg("a@1.0.0-pre", {{"d", ">=1.0.0"}}), pkg("d@1.1.0-beta"),
                      with_unity(pkg("d@1.0.0"), 2099, 1)},
       .requested = {"a@1.0.0-pre"},
       .plan = {"conflict d: [a]", "install a@1.0.0-pre locked dep=1.0.0-pre", "install d@1.1.0-beta locked"}},
      {.name = "a release before a prerelease, even from a prerelease",
       .vpm_manifest = kNothing,
       .repository = {pkg("a@1.0.0-pre", {{"d", ">=1.0.0-beta"}}), pkg("d@1.0.0"), pkg("d@1.1.0-beta")},
       .requested = {"a@1.0.0-pre"},
       .plan = {"install a@1.0.0-pre locked dep=1.0.0-pre", "install d@1.0.0 locked"}},
      {.name = "yanked versions are never chosen",
       .vpm_manifest = kNothing,
       .repository = {pkg("a@1.0.0", {{"d", "^1"}}), pkg("d@1.0.0"), yanked(pkg("d@1.2.0"))},
       .requested = {"a@1.0.0"},
       .plan = {"install a@1.0.0 locked dep=1.0.0", "install d@1.0.0 locked"}},
      {.name = "a pending version that matches is not looked up again",
       .vpm_manifest = kNothing,
       .repository = {pkg("a@1.0.0", {{"d", "^1"}, {"e", "^1"}}), pkg("e@1.0.0", {{"d", ">=1.0.0"}}),
                      pkg("d@1.0.0"), pkg("d@1.9.0")},
       .requested = {"a@1.0.0"},
       .plan = {"install a@1.0.0 locked dep=1.0.0", "install d@1.9.0 locked", "install e@1.0.0 locked"}},
      {.name = "a pending version that fails is replaced",
       .vpm_manifest = kNothing,
       .repository = {pkg("a@1.0.0", {{"d", "^1"}, {"e", "^1"}}), pkg("e@1.0.0", {{"d", "~1.0.0"}}),
                      pkg("d@1.0.0"), pkg("d@1.9.0")},
       .requested = {"a@1.0.0"},
       .plan = {"install a@1.0.0 locked dep=1.0.0", "install d@1.0.0 locked", "install e@1.0.0 locked"}},
      {.name = "a locked version that fails a new range is replaced, and the old dependent conflicts",
       .vpm_manifest = vpm({}, {{"d@1.0.0"}, {"old@1.0.0", {{"d", "~1.0.0"}}}}),
       .repository = {pkg("a@1.0.0", {{"d", ">=1.5.0"}}), pkg("d@1.0.0"), pkg("d@1.6.0")},
       .requested = {"a@1.0.0"},
       .plan = {"conflict d: [old]", "install a@1.0.0 locked dep=1.0.0", "install d@1.6.0 locked"}},
  };
  for (const auto& c : cases) run(c);
}

TEST(AddPackages, CyclesEnd) {
  // Ranges that agree end when each version is in place; ranges that keep
  // replacing each other are stopped with a clear error.
  run({.name = "agreeing cycle",
       .vpm_manifest = kNothing,
       .repository = {pkg("a@1.0.0", {{"b", "^1"}}), pkg("b@1.0.0", {{"a", "^1"}})},
       .requested = {"a@1.0.0"},
       .plan = {"install a@1.0.0 locked dep=1.0.0", "install b@1.0.0 locked"}});
  // The ranges chase each other: a 1.0.0 wants b 1.0.0, which wants a 2.0.0, which wants b 2.0.0,
  // which wants a 1.0.0 again. Without a limit on passes the planner would never return.
  run({.name = "contradicting cycle",
       .vpm_manifest = kNothing,
       .repository = {pkg("a@1.0.0", {{"b", "=1.0.0"}}), pkg("b@1.0.0", {{"a", "=2.0.0"}}),
                      pkg("a@2.0.0", {{"b", "=2.0.0"}}), pkg("b@2.0.0", {{"a", "=1.0.0"}})},
       .requested = {"a@1.0.0"},
       .error = "dependency resolution did not settle after 1000 passes: the package versions require each "
                "other in a cycle that never ends"});
}

// Pins the log text of a request that changes nothing: 1.5.0 is already locked and already the
// direct dependency, so the plan is empty.
TEST(AddPackages, LogsTheValidationSteps) {
  // Has to exist before run() is called, so that the records made during planning reach it.
  support::log::CaptureSink capture;
  run({.name = "log",
       .vpm_manifest = vpm({{"a", "1.5.0"}}, {{"a@1.5.0"}}),
       .repository = {pkg("a@1.4.0"), pkg("a@1.5.0")},
       .requested = {"a@1.5.0"},
       .mode = AddPackageMode::AddAsDependency,
       .plan = {}});
  std::vector<std::string> lines;
  for (const auto& r : capture.records()) {
    // Keeps the planner's own messages, so that log lines from other parts, such as loading the
    // project, cannot break the comparison.
    if (r.target == "velmoth_vpm::unity_project::add_package") lines.push_back(r.message);
  }
  // The second line says "newer than 1.5.0: version 1.5.0" because an equal locked version takes
  // the same path as a newer one.
  const std::vector<std::string> expected = {
      "Validating Package: a",
      "Package a is already locked at newer version than 1.5.0: version 1.5.0",
      "Validation finished",
      "No new packages to add, returning early",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace add_package_test
