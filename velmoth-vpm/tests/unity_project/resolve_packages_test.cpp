/*
 * Runs resolve_packages over whole projects described as data. run writes a Scenario to a
 * temporary folder, loads it, resolves it against an in-memory repository and compares either the
 * plan's summary or the error message. The scenarios go from locked packages through direct
 * dependencies without a lock entry to what the manifests of unlocked folders ask for.
 */
#include <velmoth_vpm/unity_project/resolve_packages.hpp>

#include <gtest/gtest.h>

#include "planning_fixture.hpp"

using namespace velmoth_vpm::testing;
using velmoth_vpm::unity_project::resolve_packages;
using velmoth_vpm::version::PackageManifest;

namespace resolve_packages_test {

// Each member but the name has a default, so a scenario names just what it needs. Designated
// initialisers have to follow the declaration order, which matters when a member is added or
// moved.
struct Scenario {
  std::string name;
  std::string vpm_manifest = {};
  std::vector<std::pair<std::string_view, std::string_view>> folders = {};
  std::vector<PackageManifest> repository = {};
  bool allow_prerelease = false;
  std::vector<std::string> plan = {};
  std::string error = {};
  std::string error_other_order = {};  // when the folder listing's order shows in the message
};

// The ASSERT macros return from the function they stand in, so it must return void; a scenario
// that fails ends its own run and the next one still starts.
void run(const Scenario& s) {
  SCOPED_TRACE(s.name);
  TempDir dir;
  // The folder is written here and not by PlanProject, whose constructor takes an initializer_list
  // that cannot be made from a vector. This way a load error is also reported as a test failure
  // and does not abort.
  write_file(dir / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
  if (!s.vpm_manifest.empty()) write_file(dir / "Packages/vpm-manifest.json", s.vpm_manifest);
  for (const auto& [folder, json] : s.folders) write_file(dir / "Packages" / folder / "package.json", json);
  auto project = velmoth_vpm::unity_project::UnityProject::load(dir.path());
  ASSERT_TRUE(project) << project.error().to_string();
  const auto collection = collection_of(s.repository);
  auto plan = resolve_packages(*project, collection, s.allow_prerelease, 1000);
  if (!s.error.empty()) {
    ASSERT_FALSE(plan) << fmt::format("{}", fmt::join(summary(*plan), "\n"));
    const auto message = plan.error().message();
    if (s.error_other_order.empty()) {
      EXPECT_EQ(message, s.error);
    } else {
      // The ranges of several folders are joined in the order in which the folders are listed, and
      // a file system promises no such order, so either message is right.
      EXPECT_TRUE(message == s.error || message == s.error_other_order) << message;
    }
    return;
  }
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(summary(*plan), s.plan);
}

TEST(ResolvePackages, LockedPackagesAreReinstalledAsLocked) {
  run({.name = "all locked and available, none on disk",
       .vpm_manifest = vpm({{"a", "1.0.0"}}, {{"a@1.0.0", {{"b", "^1"}}}, {"b@1.0.0"}}),
       .repository = {pkg("a@1.0.0", {{"b", "^1"}}), pkg("b@1.0.0"), pkg("b@1.5.0"), pkg("a@2.0.0")},
       .plan = {"install a@1.0.0 existing", "install b@1.0.0 existing"}});
  run({.name = "a yanked locked version is still found",
       .vpm_manifest = vpm({}, {{"y@1.0.0"}}),
       .repository = {yanked(pkg("y@1.0.0"))},
       .plan = {"install y@1.0.0 existing"}});
  run({.name = "a locked version gone from every repository, and a dependency nobody has",
       .vpm_manifest = vpm({{"other", "^2"}}, {{"gone@1.0.0"}}),
       .repository = {pkg("gone@1.1.0"), pkg("other@1.0.0")},
       .error = "Following dependencies are not found: gone@=1.0.0, other@^2"});
}

TEST(ResolvePackages, DirectDependenciesThatAreNotLocked) {
  // For a direct dependency the bare "1.0.0" has no upper bound, so 2.0.0 is taken, which ^1.0.0
  // would refuse. The range is then rewritten to the chosen version. e comes in through d and is
  // locked without becoming a direct dependency, hence no dep=.
  run({.name = "a bare version resolves to the highest at or above it and is rewritten",
       .vpm_manifest = vpm({{"d", "1.0.0"}}, {}),
       .repository = {pkg("d@1.0.0"), pkg("d@2.0.0", {{"e", "^1"}}), pkg("e@1.0.0")},
       .plan = {"install d@2.0.0 locked dep=2.0.0", "install e@1.0.0 locked"}});
  // This scenario and the next differ in the package name alone: same range, same offered
  // prerelease, same setting, opposite outcome.
  run({.name = "the SDK's own packages may be prereleases",
       .vpm_manifest = vpm({{"com.viroze.x", "^1"}}, {}),
       .repository = {pkg("com.viroze.x@1.1.0-beta")},
       .plan = {"install com.viroze.x@1.1.0-beta locked dep=1.1.0-beta"}});
  run({.name = "other packages may not",
       .vpm_manifest = vpm({{"org.x", "^1"}}, {}),
       .repository = {pkg("org.x@1.1.0-beta")},
       .error = "Following dependencies are not found: org.x@^1"});
  run({.name = "unless prereleases are allowed",
       .vpm_manifest = vpm({{"org.x", "^1"}}, {}),
       .repository = {pkg("org.x@1.1.0-beta")},
       .allow_prerelease = true,
       .plan = {"install org.x@1.1.0-beta locked dep=1.1.0-beta"}});
  // n needs s at 1.2.0 or above, which moves s from 1.0.0 to 1.2.0 and out of l's ~1.0.0, which
  // ends below 1.1.0. The plan still succeeds and records the clash as a conflict on s that names
  // l. The raised s is locked anew, while l keeps its entry.
  run({.name = "a locked package whose dependency the walk upgrades",
       .vpm_manifest = vpm({{"n", "^1"}}, {{"l@1.0.0", {{"s", "~1.0.0"}}}, {"s@1.0.0"}}),
       .repository = {pkg("n@1.0.0", {{"s", ">=1.2.0"}}), pkg("l@1.0.0", {{"s", "~1.0.0"}}), pkg("s@1.0.0"),
                      pkg("s@1.2.0")},
       .plan = {"conflict s: [l]", "install l@1.0.0 existing", "install n@1.0.0 locked dep=1.0.0",
                "install s@1.2.0 locked"}});
}

TEST(ResolvePackages, DependenciesOfUnlockedFolders) {
  run({.name = "resolved unless locked or unlocked themselves",
       .vpm_manifest = vpm({}, {{"l@1.0.0"}}),
       .folders = {{"u", R"({"name": "u", "version": "1.0.0", "vpmDependencies": {"m": "^1", "v": "^1", "l": "^1"}})"},
                   {"v", R"({"name": "v", "version": "1.0.0"})"}},
       .repository = {pkg("l@1.0.0"), pkg("m@1.0.0", {{"k", "^1"}}), pkg("m@1.3.0"), pkg("v@1.0.0"), pkg("k@1.0.0")},
       .plan = {"install l@1.0.0 existing", "install m@1.3.0 locked"}});
  // Both folders' ranges become one request for mm: 0.5.0 meets only the second and 1.5.0 only the
  // first, so nothing is found although each folder alone could be served.
  run({.name = "two ranges that nothing satisfies together",
       .folders = {{"u1", R"({"name": "u1", "version": "1.0.0", "vpmDependencies": {"mm": ">=1.0.0"}})"},
                   {"u2", R"({"name": "u2", "version": "1.0.0", "vpmDependencies": {"mm": "<1.0.0"}})"}},
       .repository = {pkg("mm@0.5.0"), pkg("mm@1.5.0")},
       .error = "Following dependencies are not found: mm@>=1.0.0 <1.0.0",
       .error_other_order = "Following dependencies are not found: mm@<1.0.0 >=1.0.0"});
  // With neither a VPM manifest nor package folders, resolving succeeds and plans nothing.
  run({.name = "an empty project", .plan = {}});
}

}  // namespace resolve_packages_test
