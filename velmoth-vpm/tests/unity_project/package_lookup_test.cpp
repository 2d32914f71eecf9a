/*
 * Checks how a package version is picked by name from repositories and user packages, and how the
 * version ranges used in such picks are built and combined. The lookup tests turn each answer into
 * a short text through found(), so a table row can state it plainly. The range tests compare the
 * printed form, which also fixes the order of the comparators.
 */
#include <velmoth_vpm/unity_project/package_lookup.hpp>

#include <gtest/gtest.h>

#include <velmoth_vpm/unity_project/range_builders.hpp>

#include "planning_fixture.hpp"

using namespace velmoth_vpm::testing;
using velmoth_vpm::environment::PackageCollection;
using velmoth_vpm::environment::UserPackage;
using velmoth_vpm::unity_project::find_package_by_name;
using velmoth_vpm::version::PackageInfo;
using velmoth_vpm::version::PrereleaseAcceptance;
using velmoth_vpm::version::UnityVersion;
using velmoth_vpm::version::Version;
using velmoth_vpm::version::VersionRange;
using velmoth_vpm::version::VersionSelector;
namespace ranges = velmoth_vpm::unity_project::ranges;

namespace package_lookup_test {

// Gives "none" when nothing matches, the version alone for a repository package, and the version
// with " local" for a user package, as in "1.0.0 local".
std::string found(const PackageCollection& c, std::string_view name, const VersionSelector& s) {
  auto info = find_package_by_name(c, name, s);
  if (!info) return "none";
  const bool local = std::holds_alternative<PackageInfo::Local>(info->source);
  return info->manifest().version.to_string() + (local ? " local" : "");
}

const auto kEditor = UnityVersion::parse("2022.3.22f1");

TEST(FindPackageByName, SelectorsOverOneRepository) {
  // The versions are chosen to trip a careless pick: 1.2.0 is yanked, 1.5.0 needs Unity 2099.0,
  // and b has the same version as the yanked a, so ignoring the name would show as 1.2.0.
  const PackageCollection c = collection_of({pkg("a@1.0.0"), pkg("a@1.9.0"), pkg("a@2.0.0-beta"), yanked(pkg("a@1.2.0")),
                                             with_unity(pkg("a@1.5.0"), 2099, 0), pkg("b@1.2.0")});
  const Version v120(1, 2, 0);
  // The ranges are named variables because VersionSelector::ranges is given their addresses; they
  // have to outlive the selectors in the table.
  const VersionRange any = range_of("*");
  const VersionRange from1 = range_of(">=1.0.0");
  const VersionRange below15 = range_of("<1.5.0");
  const VersionRange below16 = range_of("<1.6.0");
  const VersionRange only12 = range_of("1.2.0");
  struct Case {
    std::string name;
    VersionSelector selector;
    std::string expected;
  };
  // With >=1.0.0 and <1.6.0 both required, 1.9.0 is out and 1.5.0 wins when no editor is given.
  // With the 2022.3 editor 1.5.0 is out too, 1.2.0 is yanked, and 1.0.0 remains. An exact selector
  // still finds the yanked version. The range * names no prerelease, so WhenNamed passes over
  // 2.0.0-beta.
  const Case cases[] = {
      {"latest release", VersionSelector::latest(false, kEditor), "1.9.0"},
      {"latest with prereleases", VersionSelector::latest(true, kEditor), "2.0.0-beta"},
      {"latest without an editor", VersionSelector::latest(false, std::nullopt), "1.9.0"},
      {"exact finds a yanked version", VersionSelector::specific(v120), "1.2.0"},
      {"a range never finds a yanked one", VersionSelector::range(only12, PrereleaseAcceptance::Always, std::nullopt),
       "none"},
      {"without the editor 1.5.0 counts", VersionSelector::ranges({&from1, &below16}, PrereleaseAcceptance::Never, std::nullopt),
       "1.5.0"},
      {"the editor rules it out", VersionSelector::ranges({&from1, &below16}, PrereleaseAcceptance::Never, kEditor),
       "1.0.0"},
      {"both ranges", VersionSelector::ranges({&from1, &below15}, PrereleaseAcceptance::Never, std::nullopt), "1.0.0"},
      {"no ranges at all", VersionSelector::ranges({}, PrereleaseAcceptance::Always, kEditor), "2.0.0-beta"},
      {"named prereleases only", VersionSelector::range(any, PrereleaseAcceptance::WhenNamed, kEditor), "1.9.0"},
  };
  for (const auto& k : cases) EXPECT_EQ(found(c, "a", k.selector), k.expected) << k.name;
  // Names are matched with regard to case.
  EXPECT_EQ(found(c, "A", VersionSelector::latest(true, std::nullopt)), "none");
  EXPECT_EQ(found(c, "missing", VersionSelector::latest(true, std::nullopt)), "none");
}

// When versions are equal, the later repository wins over the earlier one, and a user package wins
// over both.
TEST(FindPackageByName, LaterSourcesWinTies) {
  std::vector<PackageCollection::RepositorySlot> slots;
  slots.emplace_back(repository_of("first", {pkg("a@1.0.0"), pkg("b@1.0.0")}));
  slots.emplace_back();  // a repository that did not load
  // Its 0.5.0 comes last of all but must lose to 1.0.0: position counts between equal versions,
  // not before the version itself.
  slots.emplace_back(repository_of("second", {pkg("b@1.0.0"), pkg("b@0.5.0")}));
  std::vector<UserPackage> user;
  user.push_back(UserPackage{"/user/a", pkg("a@1.0.0")});
  // The highest version of a, but yanked, so the latest selector must pass over it.
  user.push_back(UserPackage{"/user/a-yanked", yanked(pkg("a@3.0.0"))});
  const PackageCollection c(std::move(slots), std::move(user));
  EXPECT_EQ(found(c, "a", VersionSelector::latest(false, kEditor)), "1.0.0 local");
  auto b = find_package_by_name(c, "b", VersionSelector::latest(false, kEditor));
  ASSERT_TRUE(b);
  const auto& remote = std::get<PackageInfo::Remote>(b->source);
  // Both repositories offer b 1.0.0, so just the repository id tells which one was taken.
  EXPECT_EQ(remote.repository->repo.view.id, "second");
}

TEST(RangeBuilders, FormsAndIntersection) {
  const Version pre = Version::parse("1.2.3-beta.1+b5").value();
  EXPECT_EQ(ranges::exact(pre).to_string(), "=1.2.3-beta.1+b5");
  EXPECT_EQ(ranges::same_or_later(pre).to_string(), ">=1.2.3-beta.1+b5");
  EXPECT_EQ(ranges::from_bare_version(pre).to_string(), "1.2.3-beta.1+b5");
  // A major number too large for a signed 64-bit integer is capped at the largest such value.
  EXPECT_EQ(ranges::from_bare_version(Version(UINT64_MAX, 0, 0)).to_string(), "9223372036854775807.0.0");

  struct Bare {
    std::string_view range;
    std::optional<std::string> version;
  };
  // A bare version is a single full version without an operator. A partial version, an operator,
  // an alternative or a second comparator gives no result.
  const Bare bare[] = {{"1.2.3-rc+x", "1.2.3-rc+x"}, {"1.2", std::nullopt}, {"=1.2.3", std::nullopt},
                       {"1.2.3 || 1.2.4", std::nullopt}, {"1.2.3 1.2.4", std::nullopt}, {"^1.2.3", std::nullopt}};
  for (const auto& b : bare) {
    auto v = ranges::as_bare_version(range_of(b.range));
    EXPECT_EQ(v ? std::optional(v->to_string()) : std::nullopt, b.version) << b.range;
  }
  // Just a bare version is widened: 1.0.0 becomes >=1.0.0, while ~1.0 comes back unchanged.
  EXPECT_EQ(ranges::bare_to_same_or_later(range_of("1.0.0")).to_string(), ">=1.0.0");
  EXPECT_EQ(ranges::bare_to_same_or_later(range_of("~1.0")).to_string(), "~1.0");

  // The right-hand comparators are added to each alternative on the left, so <2.0.0 appears twice,
  // even beside <0.5 where it changes nothing.
  EXPECT_EQ(ranges::intersect(range_of(">=1.0.0 || <0.5"), range_of("<2.0.0")).to_string(),
            ">=1.0.0 <2.0.0 || <0.5 <2.0.0");
  // A range without alternatives stays empty whatever it is combined with.
  EXPECT_TRUE(ranges::intersect(VersionRange{}, range_of("1")).comparators.empty());

  // A prerelease counts in any place: as the upper end of a hyphen range, or in a later
  // alternative, even in the short form -0.
  EXPECT_TRUE(ranges::names_prerelease(range_of("1.0.0 - 2.0.0-rc")));
  EXPECT_TRUE(ranges::names_prerelease(range_of("^1 || >=2.0.0-0")));
  EXPECT_FALSE(ranges::names_prerelease(range_of(">=1.0.0 <2")));
}

}  // namespace package_lookup_test
