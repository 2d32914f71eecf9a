/*
 * Feeds short sequences of install, add_to_dependencies and remove calls to a
 * PendingProjectChangesBuilder and checks what it records or refuses. A finished plan comes either
 * from build, which is given a loaded project and works out unused packages, editor conflicts and
 * legacy assets, or from build_without_resolve, which is given none and accepts little more than
 * ranges. Finishing is done on an rvalue, so a named builder is moved and not used again. Plans
 * are mostly compared as the sorted lines that summary makes of them.
 */
#include <velmoth_vpm/unity_project/pending_project_changes.hpp>

#include <functional>

#include <gtest/gtest.h>

#include "planning_fixture.hpp"

using namespace velmoth_vpm::testing;
using velmoth_vpm::unity_project::PendingProjectChangesBuilder;
using velmoth_vpm::unity_project::PlanResult;
using velmoth_vpm::unity_project::RemoveReason;
using velmoth_vpm::version::PackageInfo;
using velmoth_vpm::version::PackageManifest;

namespace pending_project_changes_test {

struct Packages {
  // The manifests and the folder are members, and the test creates this object before any builder,
  // so whatever a PackageInfo refers to stays alive for the whole of each case.
  PackageManifest a1 = pkg("a@1.0.0");
  PackageManifest a2 = pkg("a@2.0.0-beta");
  PackageInfo info(const PackageManifest& m) const { return PackageInfo::local(m, folder); }
  std::filesystem::path folder = "/packages";
};

TEST(PendingProjectChangesBuilder, RecordsCombineOrAreRefused) {
  using Step = std::function<PlanResult<void>(PendingProjectChangesBuilder&, const Packages&)>;
  // The second argument of install chooses between a package to lock, printed as "locked", and one
  // printed as "existing". The third lets the call take the place of an install already recorded
  // for that name.
  const Step install_locked = [](auto& b, const Packages& p) { return b.install(p.info(p.a1), true, false); };
  const Step install_existing = [](auto& b, const Packages& p) { return b.install(p.info(p.a2), false, false); };
  const Step replace = [](auto& b, const Packages& p) { return b.install(p.info(p.a2), false, true); };
  const Step depend = [](auto& b, const Packages&) { return b.add_to_dependencies("a", range_of("^1")); };
  const Step requested = [](auto& b, const Packages&) { return b.remove("a", RemoveReason::Requested); };
  const Step legacy = [](auto& b, const Packages&) { return b.remove("a", RemoveReason::Legacy); };
  const Step unused = [](auto& b, const Packages&) { return b.remove_unused("a"); };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::string error = {};              // of the last step, when refused
    std::vector<std::string> plan = {};  // otherwise, the builder's changes
  };
  // A package and a range for one name merge into a single entry in either order, while an install
  // and a removal of one name exclude each other; a range alone already counts as installed there.
  // Repeating a removal with the same reason is accepted and a different reason is refused, but
  // remove_unused after a Legacy removal succeeds and leaves Legacy in place.
  const Case cases[] = {
      {"range then package", {depend, install_locked}, "", {"install a@1.0.0 locked dep=^1"}},
      {"package then range", {install_existing, depend}, "", {"install a@2.0.0-beta existing dep=^1"}},
      {"replace keeps the range", {depend, install_locked, replace}, "", {"install a@2.0.0-beta existing dep=^1"}},
      {"second install", {install_locked, install_existing}, "INTERNAL ERROR: already install: a (1.0.0 (to locked) => 2.0.0-beta (existing))", {}},
      {"second range", {depend, depend}, "INTERNAL ERROR: already add_to_dependencies: a", {}},
      {"install removed", {requested, install_locked}, "INTERNAL ERROR: install for removed: a", {}},
      {"range for removed", {legacy, depend}, "INTERNAL ERROR: add_to_dependencies for removed: a", {}},
      {"remove twice alike", {requested, requested}, "", {"remove a Requested"}},
      {"remove with another reason", {requested, legacy}, "INTERNAL ERROR: already remove: a", {}},
      {"remove installed", {depend, requested}, "INTERNAL ERROR: remove for installed: a", {}},
      {"unused keeps an earlier reason", {legacy, unused}, "", {"remove a Legacy"}},
      {"unused for installed", {depend, unused}, "INTERNAL ERROR: remove_unused for installed: a", {}},
  };
  const Packages p;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PendingProjectChangesBuilder b;
    PlanResult<void> last;
    for (const auto& step : c.steps) {
      last = step(b, p);
      // Leaving at the first refusal keeps its error in last; a later step that succeeds would
      // overwrite it.
      if (!last) break;
    }
    if (!c.error.empty()) {
      ASSERT_FALSE(last);
      EXPECT_EQ(last.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(last) << last.error().message;
    // The plan is put together by hand from the builder's own members, because build needs a
    // project and build_without_resolve would refuse each case that installs or removes a package.
    velmoth_vpm::unity_project::PendingProjectChanges plan{b.package_changes, {}, {}, b.conflicts};
    EXPECT_EQ(summary(plan), c.plan);
  }
}

TEST(PendingProjectChangesBuilder, ConflictsKeepRepeatsAndNamesAreExact) {
  PendingProjectChangesBuilder b;
  b.add_conflict("a", "b");
  // The same pair is recorded twice on purpose: repeats are not merged, so a ends up with {b, b}.
  b.add_conflict("a", "b");
  b.add_conflict("A", "c");
  ASSERT_TRUE(b.remove("a", RemoveReason::Requested));
  // If names were compared without regard to case, this range would be refused as one for the
  // removed a. It becomes a second entry instead, which gives the size of 2 below.
  ASSERT_TRUE(b.add_to_dependencies("A", range_of("1.0.0")));
  EXPECT_EQ(b.conflicts.at("a").packages, (std::vector<std::string>{"b", "b"}));
  EXPECT_EQ(b.package_changes.size(), 2u);
}

TEST(PendingProjectChangesBuilder, BuildWithoutResolveTakesOnlyRanges) {
  const Packages p;
  EXPECT_TRUE(PendingProjectChangesBuilder{}.build_without_resolve());
  {
    PendingProjectChangesBuilder b;
    ASSERT_TRUE(b.add_to_dependencies("x", range_of("1.0.0")));
    // A conflict does not need a resolve, so it passes into the plan unchanged beside the range.
    b.add_conflict("y", "x");
    auto plan = std::move(b).build_without_resolve();
    ASSERT_TRUE(plan);
    EXPECT_EQ(summary(*plan), (std::vector<std::string>{"conflict y: [x]", "install x dep=1.0.0"}));
  }
  {
    PendingProjectChangesBuilder b;
    // A range for x was accepted above, but as soon as an entry holds a package the builder can be
    // finished only with a project to resolve against.
    ASSERT_TRUE(b.install(p.info(p.a1), true, false));
    EXPECT_EQ(std::move(b).build_without_resolve().error().message, "INTERNAL ERROR: install package requires resolve");
  }
  {
    PendingProjectChangesBuilder b;
    ASSERT_TRUE(b.remove("a", RemoveReason::Unused));
    EXPECT_EQ(std::move(b).build_without_resolve().error().message, "INTERNAL ERROR: remove requires resolve");
  }
}

TEST(PendingProjectChangesBuild, UnusedSweep) {
  // Removing x frees d (only x needs it) but not s (the project asks for it)
  // nor u (an unlocked folder's manifest needs it); upgrading w to a version
  // without its dependency frees v; a cycle among locked entries ends.
  PlanProject p(vpm({{"s", "^1"}}, {{"x@1.0.0", {{"d", "^1"}, {"s", "^1"}, {"u", "^1"}}},
                                     {"d@1.0.0", {{"x", "^1"}}},
                                     {"s@1.0.0"},
                                     {"u@1.0.0"},
                                     {"w@1.0.0", {{"v", "^1"}}},
                                     {"v@1.0.0"}}),
                {{"folder", R"({"name": "folder", "version": "1.0.0", "vpmDependencies": {"u": "^1"}})"}});
  // Declared before the builder and the plan, so the manifest and folder outlive both; summary
  // still reads the version out of the plan at the end.
  const PackageManifest w2 = pkg("w@2.0.0");
  const std::filesystem::path folder = "/p";
  PendingProjectChangesBuilder b;
  ASSERT_TRUE(b.remove("x", RemoveReason::Requested));
  ASSERT_TRUE(b.install(PackageInfo::local(w2, folder), true, false));
  auto plan = std::move(b).build(p.project);
  ASSERT_TRUE(plan) << plan.error().message;
  // The removal that was asked for keeps its reason Requested, while those the sweep adds carry
  // Unused. The order is that of the text, not of the calls.
  EXPECT_EQ(summary(*plan),
            (std::vector<std::string>{"install w@2.0.0 locked", "remove d Unused", "remove v Unused",
                                      "remove x Requested"}));
}

TEST(PendingProjectChangesBuild, FlagsPackagesThatDoNotSuitTheEditor) {
  PlanProject p;
  // The fixture's editor is 2022.3, so a package asking for 2023.1 is too new for it, while one
  // asking for exactly 2022.3 still fits.
  const PackageManifest newer = with_unity(pkg("n@1.0.0"), 2023, 1);
  const PackageManifest fine = with_unity(pkg("f@1.0.0"), 2022, 3);
  const std::filesystem::path folder = "/p";
  PendingProjectChangesBuilder b;
  ASSERT_TRUE(b.install(PackageInfo::local(newer, folder), true, false));
  ASSERT_TRUE(b.install(PackageInfo::local(fine, folder), true, false));
  auto plan = std::move(b).build(p.project);
  ASSERT_TRUE(plan);
  // A package that does not suit the editor is reported but still planned: build succeeds and n
  // keeps its install line. The brackets are empty because no other package clashes with it.
  EXPECT_EQ(summary(*plan),
            (std::vector<std::string>{"conflict n: [] unity", "install f@1.0.0 locked", "install n@1.0.0 locked"}));
}

TEST(PendingProjectChangesBuild, CollectsLegacyAssetsOfPackagesToLockOnly) {
  PlanProject p;
  write_file(p.dir / "Assets/Old/file.cs", "x");
  write_file(p.dir / "Assets/Stale.cs", "x");
  PackageManifest locked = pkg("n@1.0.0");
  // No value is given beside the path, so the path alone has to lead to the folder on disk.
  locked.legacy_folders.emplace("Assets/Old", std::nullopt);
  PackageManifest existing = pkg("e@1.0.0");
  existing.legacy_files.emplace("Assets/Stale.cs", std::nullopt);
  const std::filesystem::path folder = "/p";
  PendingProjectChangesBuilder b;
  ASSERT_TRUE(b.install(PackageInfo::local(locked, folder), true, false));
  ASSERT_TRUE(b.install(PackageInfo::local(existing, folder), false, false));
  auto plan = std::move(b).build(p.project);
  ASSERT_TRUE(plan);
  // Both legacy assets exist on disk, so the difference lies in the install flag alone: n is to be
  // locked and gives up Assets/Old, while e is an existing entry and its Assets/Stale.cs is left
  // out.
  ASSERT_EQ(plan->remove_legacy_folders.size(), 1u);
  EXPECT_EQ(plan->remove_legacy_folders[0].path, "Assets/Old");
  EXPECT_EQ(plan->remove_legacy_folders[0].package_name, "n");
  EXPECT_TRUE(plan->remove_legacy_files.empty());
}

}  // namespace pending_project_changes_test
