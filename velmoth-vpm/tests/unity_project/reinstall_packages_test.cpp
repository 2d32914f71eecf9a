/*
 * Checks that reinstall_packages plans the exact locked version of each named package, and how it
 * fails when a name is not installed or its version is not offered. Both tests run a table of name
 * lists against the same project, whose packages are locked but have no folders on disk, and vary
 * the repository.
 */
#include <velmoth_vpm/unity_project/reinstall_packages.hpp>

#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "planning_fixture.hpp"

namespace reinstall_packages_test {

using velmoth_vpm::testing::collection_of;
using velmoth_vpm::testing::pkg;
using velmoth_vpm::testing::PlanProject;
using velmoth_vpm::testing::summary;
using velmoth_vpm::testing::vpm;
using velmoth_vpm::testing::yanked;
using velmoth_vpm::unity_project::reinstall_packages;
using velmoth_vpm::unity_project::ReinstallPackagesError;

// a@1.0.0 (needing b) and b@1.0.0 locked, a a direct dependency; y locked at
// a version that is yanked now.
PlanProject locked_project() {
  // m and n serve the failing cases: the repository there offers m only at 1.1.0 and n not at all.
  return PlanProject(vpm({{"a", "^1.0.0"}}, {{"a@1.0.0", {{"b", "^1.0.0"}}}, {"b@1.0.0"}, {"y@1.0.0"}, {"m@1.0.0"}, {"n@2.0.0"}}));
}

TEST(ReinstallPackages, TheLockedVersionsAgainWithTheirLocksUnchanged) {
  const PlanProject p = locked_project();
  const auto collection = collection_of({pkg("a@1.0.0", {{"b", "^1.0.0"}}), pkg("a@1.2.0", {{"b", "^1.0.0"}}),
                                         pkg("b@1.0.0"), pkg("b@1.5.0"), yanked(pkg("y@1.0.0"))});
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> plan;
  };
  // Dependencies are not followed: a needs b, yet naming a alone plans a alone. A name given twice
  // yields one install, and no names yield an empty plan.
  const Case cases[] = {
      {{"a"}, {"install a@1.0.0 existing"}},
      {{"a", "b", "a"}, {"install a@1.0.0 existing", "install b@1.0.0 existing"}},
      {{"y"}, {"install y@1.0.0 existing"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.names, " ")));
    auto plan = reinstall_packages(p.project, collection, c.names);
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    EXPECT_EQ(summary(*plan), c.plan);
  }
}

TEST(ReinstallPackages, FailsForANameNotInstalledAtOnceAndForLockedVersionsNoLongerOffered) {
  const PlanProject p = locked_project();
  const auto collection = collection_of({pkg("a@1.0.0", {{"b", "^1.0.0"}}), pkg("b@1.0.0"), pkg("m@1.1.0")});
  struct Case {
    std::vector<std::string> names;
    bool not_installed;
    std::string message;
  };
  const Case cases[] = {
      {{"gone"}, true, "Package gone is not installed"},
      {{"gone", "m"}, true, "Package gone is not installed"},
      {{"m", "a", "gone"}, true, "Package gone is not installed"},
      {{"m", "a", "n"}, false, "Following dependencies are not found: m@=1.0.0, n@=2.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.names, " ")));
    auto plan = reinstall_packages(p.project, collection, c.names);
    ASSERT_FALSE(plan.has_value()) << fmt::format("{}", fmt::join(summary(*plan), "\n"));
    EXPECT_EQ(plan.error().message(), c.message);
    EXPECT_EQ(std::holds_alternative<ReinstallPackagesError::NotInstalled>(plan.error().error), c.not_installed);
  }
}

}  // namespace reinstall_packages_test
