/*
 * Parses range texts and checks which versions they accept, then checks the bounds that a partial
 * version such as 1.2 stands for. Two of the tests are tables run by check, which parses a range
 * and asks matches about the versions listed beside it under one PrereleaseAcceptance. The first
 * table uses Always, so the bounds alone decide; the later tables run under all three modes and
 * show what acceptance takes away. The last test calls the bound functions directly.
 */
#include <velmoth_vpm/version/range.hpp>

#include <gtest/gtest.h>

#include "../support/version_values.hpp"

#include <limits>
#include <string>
#include <vector>

using namespace velmoth_vpm::version;
using PA = PrereleaseAcceptance;

namespace range_match_test {

using velmoth_vpm::testing::partial;
using velmoth_vpm::testing::range;
using velmoth_vpm::testing::version;

// Either list may be empty, and then that side is not tested: >* has no accepted versions and *
// has no rejected ones.
struct Case {
  std::string range;
  std::vector<std::string> accepted;
  std::vector<std::string> rejected;
};

// The checks are EXPECT, so a wrong row does not hide the rows after it. The message names the
// range and the version because the failing line is the same for the whole table.
void check(const std::vector<Case>& cases, PA acceptance) {
  for (const auto& c : cases) {
    const VersionRange r = range(c.range);
    for (const auto& v : c.accepted) {
      EXPECT_TRUE(r.matches(version(v), acceptance)) << c.range << " should accept " << v;
    }
    for (const auto& v : c.rejected) {
      EXPECT_FALSE(r.matches(version(v), acceptance)) << c.range << " should reject " << v;
    }
  }
}

// What each comparator accepts by its bounds, prereleases taken like any
// other version.
TEST(RangeMatch, ComparatorsByTheirBounds) {
  // A partial version starts at its first prerelease: 1.2 runs from 1.2.0-0 up to, but not
  // including, 1.3.0-0. Hence >1.2 starts at 1.3.0-0 and rejects 1.2.99, while <1.2 already
  // rejects 1.2.0-0. Tilde and caret start at the release instead, so ~1.2 rejects 1.2.0-beta; a
  // written prerelease moves that start down, as in ~1.2.3-beta. Build metadata plays no part:
  // =1.0.0+b accepts 1.0.0+a.
  check(
      {
          {">1.2", {"1.3.0-0", "1.3.0-alpha", "1.3.0", "2.0.0"}, {"1.2.0", "1.2.99", "1.2.5-rc"}},
          {">1.2.3", {"1.2.4-0", "1.2.4"}, {"1.2.3", "1.2.3+b", "1.2.3-rc"}},
          {">1.2.3-rc", {"1.2.3-rc.1", "1.2.3"}, {"1.2.3-rc", "1.2.3-beta"}},
          {">*", {}, {"0.0.0", "99.0.0"}},
          {"<1.2", {"1.1.99", "1.1.99-rc", "0.0.0"}, {"1.2.0-0", "1.2.0-alpha", "1.2.0", "1.2.5"}},
          {"<1.2.3", {"1.2.3-rc", "1.2.2"}, {"1.2.3", "1.2.3+b"}},
          {"<=1.2", {"1.2.0-0", "1.2.9", "1.2.9-rc", "0.5.0"}, {"1.3.0-0", "1.3.0"}},
          {"<=1.2.3-rc", {"1.2.3-rc", "1.2.3-beta"}, {"1.2.3-rc.1", "1.2.3"}},
          {">=1.2", {"1.2.0-0", "1.2.0-beta", "1.2.0", "5.0.0"}, {"1.1.99"}},
          {">=1.2.3", {"1.2.3", "1.2.3+b"}, {"1.2.3-rc", "1.2.2"}},
          {"1.2.x", {"1.2.0-0", "1.2.0", "1.2.99", "1.2.5-beta"}, {"1.3.0-0", "1.1.9"}},
          {"=1.2", {"1.2.0-0", "1.2.99"}, {"1.3.0-0", "1.1.9"}},
          {"1.2", {"1.2.0-0", "1.2.99"}, {"1.3.0-0", "1.1.9"}},
          {"1", {"1.0.0-0", "1.99.99"}, {"2.0.0-0", "0.99.0"}},
          {"*", {"0.0.0-0", "0.0.0", "5.6.7", "9223372036854775807.9223372036854775807.0"}, {}},
          {"1.x.3", {"1.0.3-0", "1.0.3", "1.5.0"}, {"1.0.2", "2.0.0-0"}},
          {"=1.2.3", {"1.2.3", "1.2.3+b"}, {"1.2.3-rc", "1.2.4"}},
          {"1.2.3-rc", {"1.2.3-rc", "1.2.3-rc+b"}, {"1.2.3", "1.2.3-rc.1"}},
          {"1.0.0 - 2.0.0", {"1.0.0", "2.0.0", "1.5.0-rc"}, {"0.9.9", "1.0.0-rc", "2.0.1", "2.0.1-0"}},
          {"1.0 - 2", {"1.0.0-0", "2.99.0"}, {"0.99.0", "3.0.0-0"}},
          {"~1.2.3", {"1.2.3", "1.2.9"}, {"1.2.2", "1.2.3-rc", "1.3.0"}},
          {"~1.2", {"1.2.0", "1.2.9"}, {"1.2.0-beta", "1.3.0"}},
          {"~1", {"1.0.0", "1.9.9"}, {"1.0.0-0", "2.0.0", "0.9.9"}},
          {"~1.2.3-beta", {"1.2.3-beta", "1.2.3-beta.2", "1.2.9"}, {"1.2.3-alpha", "1.3.0"}},
          {"~*", {"0.0.0", "0.5.0"}, {"1.0.0"}},
          {"^0.0.3", {"0.0.3", "0.0.3+build"}, {"0.0.4", "0.0.2", "0.1.0"}},
          {"^0.2", {"0.2.0", "0.2.9"}, {"0.2.0-rc", "0.3.0", "0.1.9"}},
          {"^0.0", {"0.0.0", "0.0.9"}, {"0.1.0"}},
          {"^1.2", {"1.2.0", "1.9.0"}, {"1.1.9", "2.0.0"}},
          {"^1.2.3-rc", {"1.2.3-rc", "1.2.3", "1.9.0"}, {"1.2.3-beta", "2.0.0"}},
          {"^*", {"0.0.0", "5.0.0"}, {"0.0.0-0"}},
          {">=1.0.0 <2.0.0 || >=3.0.0", {"1.5.0", "3.1.0"}, {"2.5.0", "0.1.0"}},
          {"=1.0.0+b", {"1.0.0+a", "1.0.0"}, {"1.0.1+b"}},
      },
      PA::Always);
}

TEST(RangeMatch, EmptyRangeMatchesNothingAndEmptySetEverything) {
  // Without sets there is no alternative that could hold, whereas the empty text parses to one set
  // without comparators, which nothing can fail.
  const VersionRange none{};
  const VersionRange all = range("");
  for (const PA a : {PA::Never, PA::Always, PA::WhenNamed}) {
    for (const char* v : {"0.0.0", "1.0.0-beta"}) {
      EXPECT_FALSE(none.matches(version(v), a)) << v;
      EXPECT_TRUE(all.matches(version(v), a)) << v;
    }
    // 1.0.0-beta fails >=2 but is taken by the empty set after ||, even under Never, since
    // acceptance is asked of comparators and that set has none.
    EXPECT_TRUE(range(">=2 ||").matches(version("1.0.0-beta"), a));
  }
}

TEST(RangeMatch, PrereleaseAcceptanceAppliesToEveryComparator) {
  const Case never[] = {
      {">=0.9", {"1.0.0", "1.0.0+b"}, {"1.0.0-beta"}},
      {">=1.0.0-alpha", {"1.0.0"}, {"1.0.0-beta"}},
      {"1.0.0-beta", {}, {"1.0.0-beta"}},
  };
  const Case always[] = {
      {">=0.9", {"1.0.0-beta", "1.0.0"}, {}},
      {">=1.0.0-beta <2.0.0", {"1.5.0-beta"}, {}},
  };
  // 1.5.0-beta lies within >=1.0.0-beta <2.0.0, but <2.0.0 names no prerelease and so refuses it.
  // The added || >=1.0.0-beta is a set whose only comparator names one.
  const Case when_named[] = {
      {">=0.9", {"1.0.0"}, {"1.0.0-beta"}},
      {">=1.0.0-alpha", {"1.0.0-beta", "1.0.0"}, {}},
      // one comparator that names no prerelease fails the set
      {">=1.0.0-beta <2.0.0", {"1.5.0"}, {"1.5.0-beta"}},
      {">=1.0.0-beta <2.0.0 || >=1.0.0-beta", {"1.5.0-beta"}, {}},
      // a hyphen passes when either end names one
      {"1.0.0-alpha - 2.0.0", {"1.5.0-rc"}, {}},
      {"1.0.0 - 2.0.0-rc", {"1.5.0-rc"}, {"2.0.0-rc.1"}},
      {"1.0.0 - 2.0.0", {"1.5.0"}, {"1.5.0-rc"}},
      // named anywhere, not only on the same major.minor.patch
      {">=0.1.0-0", {"3.0.0-rc"}, {}},
  };
  check({std::begin(never), std::end(never)}, PA::Never);
  check({std::begin(always), std::end(always)}, PA::Always);
  check({std::begin(when_named), std::end(when_named)}, PA::WhenNamed);
}

TEST(RangeMatch, BoundsOfPartialVersions) {
  struct Case {
    std::string partial;
    std::string lower;
    std::string upper;
    // False when the bound is the first prerelease of the next number, which lies outside; true
    // for a full version, which is its own upper bound.
    bool inclusive;
  };
  const Case cases[] = {
      {"1.2", "1.2.0-0", "1.3.0-0", false},
      {"1", "1.0.0-0", "2.0.0-0", false},
      {"1.x.3", "1.0.3-0", "2.0.0-0", false},
      {"1.2.*", "1.2.0-0", "1.3.0-0", false},
      {"1.2.3", "1.2.3-0", "1.2.3", true},
      {"1.2.3-rc+b", "1.2.3-rc+b", "1.2.3-rc+b", true},
      {"9223372036854775807.9223372036854775807", "9223372036854775807.9223372036854775807.0-0",
       "9223372036854775807.9223372036854775808.0-0", false},
  };
  for (const auto& c : cases) {
    const PartialVersion p = partial(c.partial);
    EXPECT_EQ(p.lower_bound().to_string(), c.lower) << c.partial;
    const UpperBound u = p.upper_bound();
    EXPECT_EQ(u.version.to_string(), c.upper) << c.partial;
    EXPECT_EQ(u.inclusive, c.inclusive) << c.partial;
  }
  // For * there is no next number to stop at, so the bound takes the largest value in all three
  // places.
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  const UpperBound open = partial("*").upper_bound();
  EXPECT_EQ(open.version, Version(max, max, max));
  EXPECT_FALSE(open.inclusive);

  EXPECT_TRUE(Version::at_least(version("1.2.0-0"), partial("1.2")));
  // The lower bound of 1.2.3 is 1.2.3-0, which sorts before 1.2.3-rc, yet at_least says no: a full
  // version is compared as itself, not by that bound.
  EXPECT_FALSE(Version::at_least(version("1.2.3-rc"), partial("1.2.3")));
  EXPECT_TRUE(Version::at_most(version("1.2.99"), partial("1.2")));
  EXPECT_FALSE(Version::at_most(version("1.3.0-0"), partial("1.2")));
  EXPECT_TRUE(Version::at_most(version("1.2.3+z"), partial("1.2.3+a")));
}

}  // namespace range_match_test
