/*
 * Parses range texts into sets of comparators and checks the result, then checks how ranges print,
 * read back, are built from versions and intersect. The table returned by accepted serves three
 * tests: one compares the parsed form through describe, one compares the text from to_string, and
 * one parses the printed text again and expects an equal range. describe walks the parsed fields
 * itself, so the structure is checked without relying on the printer. The later tests start from
 * versions or whole ranges and compare against parsed or printed text.
 */
#include <velmoth_vpm/version/range.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/testing/expected_matchers.hpp>

#include "../support/version_values.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

using support::testing::FailsWithKind;
using support::testing::Succeeded;
using namespace velmoth_vpm::version;
using Kind = ParseVersionErrorKind;
using support::text::debug_string;
using support::text::DebugLayout;

namespace range_test {

// The parsed structure written out independently of the text form: each
// segment as its number, "*", "X", "x" or "_" (not written).
std::string segment(Segment s) {
  // Numbers and the four markers share one type, so the number test comes first. What is left
  // after *, X and x is shown as _, so the text 1.x is described as 1.x._ with an unwritten patch.
  if (s.is_number()) return std::to_string(s.value);
  if (s == Segment::STAR) return "*";
  if (s == Segment::UPPER_X) return "X";
  if (s == Segment::LOWER_X) return "x";
  return "_";
}

std::string describe(const PartialVersion& p) {
  std::string out = segment(p.major) + "." + segment(p.minor) + "." + segment(p.patch);
  // The labels keep 1.2.3-01 and 1.2.3+01 apart and make a prerelease that is only a hyphen
  // visible, as pre=-.
  if (!p.pre.empty()) out += " pre=" + std::string(p.pre.as_str());
  if (!p.build.empty()) out += " build=" + std::string(p.build.as_str());
  return out;
}

std::string describe(const VersionRange& r) {
  std::string out;
  for (const auto& set : r.comparators) {
    // A set writes at least [], so a non-empty out means that a set came before, even an empty
    // one: || gives [] | [].
    if (!out.empty()) out += " | ";
    out += "[";
    for (std::size_t i = 0; i < set.comparators.size(); ++i) {
      const Comparator& c = set.comparators[i];
      if (i > 0) out += ", ";
      out += fmt::format("{}({}", kind_name(c.kind), describe(c.version));
      // Hyphen is the kind with two ends: 1.0-2.0 is described as Hyphen(1.0._, 2.0._). For the
      // other kinds upper is left out.
      if (c.kind == ComparatorKind::Hyphen) out += ", " + describe(c.upper);
      out += ")";
    }
    out += "]";
  }
  return out;
}

struct Accepted {
  std::string text;
  std::string structure;
  std::string printed;  // empty: prints back unchanged
};

// The accepted texts, with their structure and their text form.
const std::vector<Accepted>& accepted() {
  // What a hyphen means depends on what stands before it. Directly after a patch it opens a
  // prerelease, so 1.2.3-2.0.0 is one version with pre=2.0.0. After 1.0 there is no patch, so
  // 1.0-2.0 is a hyphen range, and a blank before the hyphen makes 1.2.3 -2.0.0 one as well.
  // 1.2.3- keeps the hyphen itself as its prerelease and prints as 1.2.3--. Text right after the
  // patch is a prerelease too: 1.2.x1 prints as 1.2.x-1, but x1 is two comparators, since its x is
  // the major.
  static const std::vector<Accepted> cases = {
      {"", "[]", ""},
      {"||", "[] | []", "||"},
      {"1.0.0||", "[Star(1.0.0)] | []", "1.0.0 ||"},
      {"||1.0.0", "[] | [Star(1.0.0)]", "|| 1.0.0"},
      {"1.0.0 |||| 2.0.0", "[Star(1.0.0)] | [] | [Star(2.0.0)]", ""},
      {"*", "[Star(*._._)]", ""},
      {"1.x", "[Star(1.x._)]", ""},
      {"1.X.*", "[Star(1.X.*)]", ""},
      {"v1.2.3", "[Star(1.2.3)]", "1.2.3"},
      {"^0.1", "[Caret(0.1._)]", ""},
      {"~1", "[Tilde(1._._)]", ""},
      {">= 1.0", "[GreaterThanOrEqual(1.0._)]", ">=1.0"},
      {"~ v1.2", "[Tilde(1.2._)]", "~1.2"},
      {">=1.0 <2.0 || 3.x", "[GreaterThanOrEqual(1.0._), LessThan(2.0._)] | [Star(3.x._)]", ""},
      {"  >=1.0   <2.0||3.x  ", "[GreaterThanOrEqual(1.0._), LessThan(2.0._)] | [Star(3.x._)]",
       ">=1.0 <2.0 || 3.x"},
      {">=1.0.0<2.0.0", "[GreaterThanOrEqual(1.0.0), LessThan(2.0.0)]", ">=1.0.0 <2.0.0"},
      {"<1 <=1 >1 >=1 =1 ^1 ~1",
       "[LessThan(1._._), LessThanOrEqual(1._._), GreaterThan(1._._), GreaterThanOrEqual(1._._), "
       "Exact(1._._), Caret(1._._), Tilde(1._._)]",
       ""},
      {"1.2.3 - 2.0.0", "[Hyphen(1.2.3, 2.0.0)]", ""},
      {"1.2.3 -2.0.0", "[Hyphen(1.2.3, 2.0.0)]", "1.2.3 - 2.0.0"},
      {"1.0-2.0", "[Hyphen(1.0._, 2.0._)]", "1.0 - 2.0"},
      {"1.2.3-a - v2", "[Hyphen(1.2.3 pre=a, 2._._)]", "1.2.3-a - 2"},
      {"1.2.3-2.0.0", "[Star(1.2.3 pre=2.0.0)]", ""},
      {"1.2.3-", "[Star(1.2.3 pre=-)]", "1.2.3--"},
      {"1.2.3-.a", "[Star(1.2.3 pre=-.a)]", "1.2.3--.a"},
      {"1.2.3--a", "[Star(1.2.3 pre=-a)]", ""},
      {"1.2.3-.x 2-3 4", "[Star(1.2.3 pre=-.x), Hyphen(2._._, 3._._), Star(4._._)]",
       "1.2.3--.x 2 - 3 4"},
      {"1.2.3beta", "[Star(1.2.3 pre=beta)]", "1.2.3-beta"},
      {"1.2.xbeta", "[Star(1.2.x pre=beta)]", "1.2.x-beta"},
      {"1.2.x1", "[Star(1.2.x pre=1)]", "1.2.x-1"},
      {"x1", "[Star(x._._), Star(1._._)]", "x 1"},
      {"1.2.3-01", "[Star(1.2.3 pre=01)]", ""},
      {"1.2.3+01", "[Star(1.2.3 build=01)]", ""},
      {"1.2.3-alpha.1+b-1.2", "[Star(1.2.3 pre=alpha.1 build=b-1.2)]", ""},
      {"=1.2.3", "[Exact(1.2.3)]", ""},
      {"1.2.3", "[Star(1.2.3)]", ""},
      {"9223372036854775807", "[Star(9223372036854775807._._)]", ""},
      // every Unicode White_Space character separates; U+3000 and U+00A0 here
      {"\xE3\x80\x80>=1.0\xC2\xA0<2.0\xE2\x80\xA8", "[GreaterThanOrEqual(1.0._), LessThan(2.0._)]",
       ">=1.0 <2.0"},
      {"\t1.0\xE2\x80\x8A-\xE1\x9A\x80 2.0\x0B", "[Hyphen(1.0._, 2.0._)]", "1.0 - 2.0"},
  };
  return cases;
}

TEST(RangeParse, AcceptedTextsGiveTheirStructure) {
  for (const auto& c : accepted()) {
    auto range = VersionRange::parse(c.text);
    // This has to be ASSERT, because the next line dereferences range and needs a parsed value.
    ASSERT_TRUE(range) << c.text;
    EXPECT_EQ(describe(*range), c.structure) << c.text;
  }
}

TEST(RangeParse, RejectsWithTheKindOfTheFirstFault) {
  struct Case {
    std::string text;
    Kind kind;
  };
  // Blanks alone are an error although the empty text is not, and the same holds beside ||:
  // 1.0.0|| has an empty last set, but with a blank after the || it is UnexpectedEnd. 1.0-beta is
  // Invalid because a hyphen after a version without a patch must lead to a second version.
  // Numbers stop at 9223372036854775807, so one more is VersionSegmentTooBig; in the last row the
  // leading zero of 01 comes first and makes the result Invalid.
  const Case cases[] = {
      {"   ", Kind::UnexpectedEnd},
      {"1.0.0 || ", Kind::UnexpectedEnd},
      {" ||1.0.0", Kind::UnexpectedEnd},
      {"\xC2\x85", Kind::UnexpectedEnd},
      {"1.2.3+", Kind::UnexpectedEnd},
      {"1.2.3-a.", Kind::UnexpectedEnd},
      {"1.2.3-.", Kind::UnexpectedEnd},
      {"9223372036854775808", Kind::VersionSegmentTooBig},
      {">=1.0 <1.99999999999999999999", Kind::VersionSegmentTooBig},
      {"V1", Kind::Invalid},
      {"vv1", Kind::Invalid},
      {"v 1", Kind::Invalid},
      {"~>1.0", Kind::Invalid},
      {"==1.0", Kind::Invalid},
      {"<", Kind::Invalid},
      {">= ", Kind::Invalid},
      {"1.2.3- 2.0.0", Kind::Invalid},
      {"1.2.3 -", Kind::Invalid},
      {"1.0-beta", Kind::Invalid},
      {"1.2.3+0a", Kind::Invalid},
      {"1.2.3-0a", Kind::Invalid},
      {"1.2.3-a..b", Kind::Invalid},
      {"1.2.3.4", Kind::Invalid},
      {"01", Kind::Invalid},
      {"1.02", Kind::Invalid},
      {"1.", Kind::Invalid},
      {">=1.0, <2.0", Kind::Invalid},
      {"1 && 2", Kind::Invalid},
      {"1 | 2", Kind::Invalid},
      // U+200B is not White_Space
      {"\xE2\x80\x8B" "1.0", Kind::Invalid},
      // the first fault decides, in text order
      {"01 || 9223372036854775808", Kind::Invalid},
  };
  for (const auto& c : cases) {
    const auto range = VersionRange::parse(c.text);
    // describe runs only if the text parsed after all, so the message shows what a wrongly
    // accepted text turned into.
    EXPECT_THAT(range, FailsWithKind(c.kind)) << c.text << (range ? " gave " + describe(*range) : "");
  }
}

TEST(RangeText, PrintsTheStructure) {
  for (const auto& c : accepted()) {
    auto range = VersionRange::parse(c.text);
    ASSERT_TRUE(range) << c.text;
    EXPECT_EQ(range->to_string(), c.printed.empty() ? c.text : c.printed) << c.text;
    EXPECT_EQ(fmt::format("{}", *range), range->to_string());
  }
}

// A saved range is read again from its text form: that must give the same
// range, also where a set is empty beside others.
TEST(RangeText, TextFormParsesBackToTheSameRange) {
  std::vector<std::string> texts;
  for (const auto& c : accepted()) texts.push_back(c.text);
  // Taken one, two and three at a time, the pieces add 5 + 25 + 125 = 155 texts, with empty sets
  // at the start, in the middle and at the end. The ends are delicate: a blank after a final ||
  // does not parse, so a range ending in an empty set has to print without one.
  const std::string pieces[] = {"", "1.0.0", ">=1 <2", "1.2.3-", "1.0 - 2.x"};
  for (const auto& a : pieces) {
    texts.push_back(a);
    for (const auto& b : pieces) {
      texts.push_back(a + "||" + b);
      for (const auto& c : pieces) texts.push_back(a + "||" + b + "||" + c);
    }
  }
  for (const auto& text : texts) {
    auto range = VersionRange::parse(text);
    ASSERT_TRUE(range) << text;
    const std::string printed = range->to_string();
    auto again = VersionRange::parse(printed);
    ASSERT_TRUE(again) << text << " printed as '" << printed << "'";
    // 1.2.3- is a telling case: it prints as 1.2.3--, which must be read as the same prerelease of
    // one hyphen, not of two.
    EXPECT_EQ(*again, *range) << text << " printed as '" << printed << "'";
    // Printing has to settle after one round, so that saving and loading a range again leaves its
    // text alone.
    EXPECT_EQ(again->to_string(), printed);
  }
}

TEST(RangeText, DebugForms) {
  EXPECT_EQ(debug_string(*VersionRange::parse("^1.2")),
            "VersionRange { comparators: [ComparatorSet([Caret(PartialVersion { major: Segment(1), "
            "minor: Segment(2), patch: Segment(NOT_EXISTS), pre: Prerelease(), build: "
            "BuildMetadata() })])] }");
  EXPECT_EQ(debug_string(*VersionRange::parse("||")),
            "VersionRange { comparators: [ComparatorSet([]), ComparatorSet([])] }");
  // Both ends of a hyphen are shown, and the unwritten patch of 1.0 stays distinct from the
  // written 0 in 2.0.0.
  EXPECT_EQ(debug_string(VersionRange::parse("1.0-2.0.0-rc+b")->comparators[0].comparators[0]),
            "Hyphen(PartialVersion { major: Segment(1), minor: Segment(0), patch: "
            "Segment(NOT_EXISTS), pre: Prerelease(), build: BuildMetadata() }, PartialVersion { "
            "major: Segment(2), minor: Segment(0), patch: Segment(0), pre: Prerelease(rc), build: "
            "BuildMetadata(b) })");
  const Segment segments[] = {Segment{0}, Segment::NOT_EXISTS, Segment::STAR, Segment::UPPER_X,
                              Segment::LOWER_X};
  const char* names[] = {"Segment(0)", "Segment(NOT_EXISTS)", "Segment(STAR)", "Segment(UPPER_X)",
                         "Segment(LOWER_X)"};
  // Segments and names are paired by index, so both arrays must keep the same order and length.
  for (std::size_t i = 0; i < std::size(segments); ++i) {
    EXPECT_EQ(debug_string(segments[i]), names[i]);
  }
  // This layout indents four blanks per level and puts a comma after the last element too.
  EXPECT_EQ(debug_string(*VersionRange::parse(">1"), DebugLayout::MultiLine),
            "VersionRange {\n"
            "    comparators: [\n"
            "        ComparatorSet(\n"
            "            [\n"
            "                GreaterThan(\n"
            "                    PartialVersion {\n"
            "                        major: Segment(1),\n"
            "                        minor: Segment(NOT_EXISTS),\n"
            "                        patch: Segment(NOT_EXISTS),\n"
            "                        pre: Prerelease(),\n"
            "                        build: BuildMetadata(),\n"
            "                    },\n"
            "                ),\n"
            "            ],\n"
            "        ),\n"
            "    ],\n"
            "}");
  // A dependency map and a (name, range) pair, as a manifest shows them.
  const std::vector<std::pair<std::string, VersionRange>> deps = {{"com.a", *VersionRange::parse("1")}};
  EXPECT_EQ(debug_string(deps[0]),
            "(\"com.a\", VersionRange { comparators: [ComparatorSet([Star(PartialVersion { major: "
            "Segment(1), minor: Segment(NOT_EXISTS), patch: Segment(NOT_EXISTS), pre: Prerelease(), "
            "build: BuildMetadata() })])] })");
}

using velmoth_vpm::testing::range;
using velmoth_vpm::testing::version;

TEST(RangeBuild, BuildersKeepTheWholeVersionAndRefuseSegmentsARangeCannotHold) {
  using Builder = std::expected<VersionRange, ParseVersionError> (*)(const Version&);
  struct Case {
    Builder build;
    Version v;
    std::string text;  // empty: VersionSegmentTooBig
  };
  // This is 2^63 = 9223372036854775808, one above the largest number a range accepts. A Version
  // can hold it, so the builders have to refuse it themselves; the failing rows put a number that
  // is too large in the major, the minor and the patch in turn.
  constexpr std::uint64_t above = std::uint64_t{1} << 63;
  const Case cases[] = {
      {&VersionRange::exact, version("1.2.3"), "=1.2.3"},
      {&VersionRange::exact, version("1.2.3-beta.1+b5"), "=1.2.3-beta.1+b5"},
      {&VersionRange::same_or_later, version("0.0.0-rc"), ">=0.0.0-rc"},
      {&VersionRange::from_bare_version, version("9223372036854775807.0.1+meta"), "9223372036854775807.0.1+meta"},
      {&VersionRange::exact, Version(above, 0, 0), ""},
      {&VersionRange::same_or_later, Version(0, above, 0), ""},
      {&VersionRange::from_bare_version, Version(0, 0, UINT64_MAX), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v.to_string());
    const auto built = c.build(c.v);
    if (c.text.empty()) {
      EXPECT_THAT(built, FailsWithKind(Kind::VersionSegmentTooBig));
      // A refused version leaves no range behind, and the checks below dereference built.
      continue;
    }
    ASSERT_THAT(built, Succeeded());
    EXPECT_EQ(built->to_string(), c.text);
    EXPECT_EQ(*built, range(c.text));  // the structure its text has
    // 0.0.0-rc passes under WhenNamed only because >=0.0.0-rc itself names a prerelease, so a
    // builder that dropped the prerelease would fail here.
    EXPECT_TRUE(built->matches(c.v, PrereleaseAcceptance::WhenNamed));
  }
}

TEST(RangeBuild, BareVersionsAndTheirSameOrLaterForm) {
  struct Case {
    std::string range;
    std::string bare;  // empty: not a bare version
    std::string same_or_later;
  };
  // A bare version is one set with one comparator that has no operator and all three numbers.
  // 1.2.3 1.2.3 does not count, since it has two comparators, even though they are equal. A range
  // that is not bare comes back from bare_to_same_or_later unchanged: 1.2 stays 1.2, while v1.2.3
  // becomes >=1.2.3.
  const Case cases[] = {
      {"1.2.3-a.1+b", "1.2.3-a.1+b", ">=1.2.3-a.1+b"},
      {"v1.2.3", "1.2.3", ">=1.2.3"},
      {"1.2", "", "1.2"},
      {"1.2.x", "", "1.2.x"},
      {"=1.2.3", "", "=1.2.3"},
      {"^1.2.3", "", "^1.2.3"},
      {"1.2.3 || 1.2.4", "", "1.2.3 || 1.2.4"},
      {"1.2.3 1.2.3", "", "1.2.3 1.2.3"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    const VersionRange r = range(c.range);
    const auto bare = r.as_bare_version();
    EXPECT_EQ(bare ? bare->to_string() : "", c.bare);
    if (bare) {
      EXPECT_EQ(bare->build.as_str(), version(c.bare).build.as_str());
    }
    EXPECT_EQ(r.bare_to_same_or_later().to_string(), c.same_or_later);
  }
  EXPECT_FALSE(VersionRange{}.as_bare_version());  // no sets at all
  // The result must stay without sets; gaining even an empty one would turn a range that matches
  // nothing into one that matches everything.
  EXPECT_TRUE(VersionRange{}.bare_to_same_or_later().comparators.empty());
}

TEST(RangeBuild, IntersectJoinsEverySetOfTheFirstWithEverySetOfTheSecond) {
  struct Case {
    std::string a, b;
    std::vector<std::string> sets;
  };
  // Two ranges of two sets give 2 x 2 = 4 sets, ordered by the first range and then by the second.
  // Joined sets that no version can meet, such as ^1 >=3.1, are kept. A set without comparators
  // adds nothing to its partner, so the empty text with >=1 leaves just >=1.
  const Case cases[] = {
      {">=1.0.0 || <0.5", "<2.0.0", {">=1.0.0 <2.0.0", "<0.5 <2.0.0"}},
      {"^1 || ^3", "1.2.x || >=3.1", {"^1 1.2.x", "^1 >=3.1", "^3 1.2.x", "^3 >=3.1"}},
      {"", ">=1", {">=1"}},  // the empty set holds for everything
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " and " + c.b);
    const VersionRange both = VersionRange::intersect(range(c.a), range(c.b));
    std::vector<std::string> sets;
    for (const auto& set : both.comparators) sets.push_back(set.to_string());
    EXPECT_EQ(sets, c.sets);
  }
  const VersionRange both = VersionRange::intersect(range(">=1.0.0 || <0.5"), range("<2.0.0"));
  // 0.4.0 gets in through <0.5 <2.0.0. 0.7.0 fits neither set, being below 1.0.0 but not below
  // 0.5, and 2.0.0 meets >=1.0.0 but is stopped by the <2.0.0 joined to it.
  for (const auto& [v, matches] : {std::pair{"1.5.0", true}, {"0.4.0", true}, {"2.0.0", false}, {"0.7.0", false}}) {
    EXPECT_EQ(both.matches(version(v), PrereleaseAcceptance::Never), matches) << v;
  }
  // a range without sets matches nothing, and so does every intersection with it
  EXPECT_TRUE(VersionRange::intersect(VersionRange{}, range(">=1")).comparators.empty());
  // Two sets paired with none give 2 x 0 = 0 sets, so the side without sets decides in either
  // order.
  EXPECT_TRUE(VersionRange::intersect(range(">=1 || <0"), VersionRange{}).comparators.empty());
  EXPECT_EQ(both.clone(), both);
}

}  // namespace range_test
