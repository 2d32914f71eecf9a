/*
 * Checks Version and its identifier parts: parsing into fields, the error kind of a bad text,
 * printing and debug forms, the storage behind identifier texts, and order with hashing.
 * Version::parse must use up the whole text, while Version::parse_from stops at the first
 * character that cannot continue the version and leaves the rest in the buffer. The order tests
 * make their values by parsing text, so they depend on it. Printing keeps build metadata, but
 * equality, order and hashing pass over it.
 */
#include <velmoth_vpm/version/version.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/testing/expected_matchers.hpp>

#include "../support/version_values.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

using support::testing::FailsWithKind;
using namespace velmoth_vpm::version;
using Kind = ParseVersionErrorKind;
using support::text::debug_string;
using support::text::DebugLayout;
using velmoth_vpm::testing::version;

namespace version_test {

// The expected parts of a version. The two texts exclude their leading "-" or "+" and are empty
// when the part is absent.
struct Fields {
  std::uint64_t major, minor, patch;
  std::string pre, build;
};

void expect_fields(const Version& v, const Fields& f, const std::string& text) {
  EXPECT_EQ(v.major, f.major) << text;
  EXPECT_EQ(v.minor, f.minor) << text;
  EXPECT_EQ(v.patch, f.patch) << text;
  EXPECT_EQ(v.pre.as_str(), f.pre) << text;
  EXPECT_EQ(v.build.as_str(), f.build) << text;
}


TEST(VersionParse, AcceptsFullVersionsAndPrintsThemBack) {
  struct Case {
    std::string text;
    Fields fields;
  };
  // The largest segment accepted is 9223372036854775807, which is 2^63 - 1, although the expected
  // fields are unsigned 64-bit. An identifier of digits alone keeps its leading zeros, so "01" and
  // "00" come back as written. After the first "-", further hyphens belong to the identifier:
  // 1.2.3-x-y+0-0 splits into "x-y" and "0-0".
  const Case cases[] = {
      {"0.0.0", {0, 0, 0, "", ""}},
      {"1.2.3", {1, 2, 3, "", ""}},
      {"9223372036854775807.0.0", {9223372036854775807u, 0, 0, "", ""}},
      {"1.2.3-alpha.1+build.5", {1, 2, 3, "alpha.1", "build.5"}},
      {"1.2.3-01", {1, 2, 3, "01", ""}},
      {"1.2.3-00.0.a0.-0", {1, 2, 3, "00.0.a0.-0", ""}},
      {"1.2.3+0a", {1, 2, 3, "", "0a"}},
      {"1.2.3+b-c", {1, 2, 3, "", "b-c"}},
      {"1.2.3-x-y+0-0", {1, 2, 3, "x-y", "0-0"}},
      {"10.20.30-A-Z", {10, 20, 30, "A-Z", ""}},
  };
  for (const auto& c : cases) {
    auto parsed = Version::parse(c.text);
    // Fatal, because the checks below dereference parsed.
    ASSERT_TRUE(parsed) << c.text;
    expect_fields(*parsed, c.fields, c.text);
    EXPECT_EQ(parsed->to_string(), c.text);
    EXPECT_EQ(fmt::format("{}", *parsed), c.text);
  }
}

TEST(VersionParse, RejectsWithTheKindOfTheFirstFault) {
  struct Case {
    std::string text;
    Kind kind;
  };
  // UnexpectedEnd is for a text that stops where an identifier is due, after "-", "+" or ".";
  // stopping among the three numbers, as in "1.2.", is Invalid. The too-big rows cover a value one
  // past the limit, one that no longer fits 64 bits (2^64), and a much longer one. In "1.2.3-0-1"
  // the identifier is "0-1", which starts with a zero and is not all digits, so it is refused.
  const Case cases[] = {
      {"", Kind::Invalid},
      {"00.1.2", Kind::Invalid},
      {"1.02.3", Kind::Invalid},
      {"1.2.03", Kind::Invalid},
      {"9223372036854775808.0.0", Kind::VersionSegmentTooBig},
      {"18446744073709551616.0.0", Kind::VersionSegmentTooBig},
      {"1.99999999999999999999999.0", Kind::VersionSegmentTooBig},
      {"1", Kind::Invalid},
      {"1.2", Kind::Invalid},
      {"1.2.", Kind::Invalid},
      {"1..2", Kind::Invalid},
      {"1-2.3", Kind::Invalid},
      {" 1.2.3", Kind::Invalid},
      {"1.2.3 ", Kind::Invalid},
      {"v1.2.3", Kind::Invalid},
      {"1.2.x", Kind::Invalid},
      {"1.2.3-", Kind::UnexpectedEnd},
      {"1.2.3+", Kind::UnexpectedEnd},
      {"1.2.3-alpha.", Kind::UnexpectedEnd},
      {"1.2.3+build.", Kind::UnexpectedEnd},
      {"1.2.3-alpha..1", Kind::Invalid},
      {"1.2.3-+build", Kind::Invalid},
      {"1.2.3-0a", Kind::Invalid},
      {"1.2.3-0-1", Kind::Invalid},
      {"1.2.3-alpha.0beta", Kind::Invalid},
      // the leading-zero rule is checked before the end after the "."
      {"1.2.3-0a.", Kind::Invalid},
      {"1.2.3+b+c", Kind::Invalid},
      {"1.2.3x", Kind::Invalid},
      {"1.2.3_a", Kind::Invalid},
      {"1.2.3-\xC3\xA9", Kind::Invalid},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Version::parse(c.text), FailsWithKind(c.kind)) << c.text;
  }
}

TEST(VersionParse, ParseFromLeavesWhatCannotContinueTheVersion) {
  struct Case {
    std::string text;
    std::string version;
    std::string rest;
  };
  // Version::parse refuses "1.2.3x" and "1.2.3_a" in the test above; here the same texts succeed
  // and leave "x" and "_a". The stop may also fall inside a prerelease: "1.2.3-beta_1" yields
  // 1.2.3-beta and leaves "_1".
  const Case cases[] = {
      {"1.2.3x", "1.2.3", "x"},
      {"1.2.3_a", "1.2.3", "_a"},
      {"1.2.3-beta_1", "1.2.3-beta", "_1"},
      {"1.2.3+b.5 tail", "1.2.3+b.5", " tail"},
      {"1.2.3.4", "1.2.3", ".4"},
  };
  for (const auto& c : cases) {
    ParsingBuf buf(c.text);
    auto parsed = Version::parse_from(buf);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->to_string(), c.version);
    EXPECT_EQ(buf.rest(), c.rest);
  }
}

TEST(IdentifierParse, PrereleaseRejectsLeadingZerosBeforeLettersBuildDoesNot) {
  EXPECT_EQ(Prerelease::parse("alpha.01")->as_str(), "alpha.01");
  EXPECT_THAT(Prerelease::parse("0a"), FailsWithKind(Kind::Invalid));
  // An empty text ends too early, whereas the leading dot in ".a" below is a wrong character where
  // an identifier should start, hence the different kinds.
  EXPECT_THAT(Prerelease::parse(""), FailsWithKind(Kind::UnexpectedEnd));
  EXPECT_THAT(Prerelease::parse("a b"), FailsWithKind(Kind::Invalid));
  EXPECT_EQ(BuildMetadata::parse("0a.001")->as_str(), "0a.001");
  EXPECT_THAT(BuildMetadata::parse("a."), FailsWithKind(Kind::UnexpectedEnd));
  EXPECT_THAT(BuildMetadata::parse(".a"), FailsWithKind(Kind::Invalid));
}

TEST(IdentifierText, KeepsTextsEitherSideOfTheInlineLimitThroughCopiesAndMoves) {
  // Up to seven bytes sit in the word itself, longer texts in a block.
  const std::string long_text(300, 'x');
  // "beta.12" has seven bytes and "alpha.10" eight, so they sit on either side of the limit. The
  // list needs a single element type, which is why the long string is passed as c_str(); its owner
  // stays alive outside the loop.
  for (const std::string text : {"", "a", "rc.1", "beta.12", "alpha.10", "build.2024.05.17", long_text.c_str()}) {
    const IdentifierText original(text);
    EXPECT_EQ(original.view(), text);
    EXPECT_EQ(original.empty(), text.empty());
    // Holds for the empty text too: its view has length zero but still a non-null pointer.
    EXPECT_NE(original.view().data(), nullptr);

    IdentifierText copy(original);
    EXPECT_EQ(copy.view(), text);
    EXPECT_EQ(copy, original);
    IdentifierText moved(std::move(copy));
    EXPECT_EQ(moved.view(), text);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty

    // Assigning over a text of the other kind frees or keeps the right storage.
    IdentifierText target("a longer text than inline");
    // The target starts with a text too long for the word, so short originals make it give up a
    // block and long ones make it replace one.
    target = original;
    EXPECT_EQ(target.view(), text);
    IdentifierText small("x");
    // The reverse case: a target that starts inline takes over a text of either kind.
    small = std::move(moved);
    EXPECT_EQ(small.view(), text);
    const IdentifierText& same = small;
    // Self-assignment through an alias must keep the text. An assignment that freed its old block
    // before copying would read freed memory here.
    small = same;
    EXPECT_EQ(small.view(), text);
  }
  // Both texts fit inline and one is a prefix of the other, so a comparison that ignored length
  // could take them for equal.
  EXPECT_NE(IdentifierText("beta.1"), IdentifierText("beta.10"));
  EXPECT_EQ(Version::parse("1.0.0-alpha.100+build.2024.05.17")->to_string(), "1.0.0-alpha.100+build.2024.05.17");
}

TEST(VersionForms, DebugFormsAndErrorTexts) {
  // A missing part still appears, as a type name with empty parentheses.
  EXPECT_EQ(debug_string(version("1.2.3-alpha.1")),
            "Version { major: 1, minor: 2, patch: 3, pre: Prerelease(alpha.1), build: BuildMetadata() }");
  EXPECT_EQ(debug_string(version("1.2.3+b.5"), DebugLayout::MultiLine),
            "Version {\n    major: 1,\n    minor: 2,\n    patch: 3,\n    pre: Prerelease(),\n"
            "    build: BuildMetadata(b.5),\n}");

  struct Case {
    Kind kind;
    std::string message, debug;
  };
  const Case cases[] = {
      {Kind::VersionSegmentTooBig, "version segment too big",
       "ParseVersionError { inner: VersionSegmentTooBig }"},
      {Kind::UnexpectedEnd, "unexpected end of version segment",
       "ParseVersionError { inner: UnexpectedEnd }"},
      {Kind::Invalid, "invalid version or version range", "ParseVersionError { inner: Invalid }"},
  };
  for (const auto& c : cases) {
    // The kind alone decides both texts: the formatted one is a plain sentence, the debug one
    // shows the kind under "inner".
    const ParseVersionError e{c.kind};
    EXPECT_EQ(fmt::format("{}", e), c.message);
    EXPECT_EQ(debug_string(e), c.debug);
  }
  EXPECT_EQ(debug_string(ParseVersionError{Kind::Invalid}, DebugLayout::MultiLine),
            "ParseVersionError {\n    inner: Invalid,\n}");
}

TEST(VersionOrder, PrereleaseOrderIdentifierByIdentifier) {
  // Each text ranks strictly below the next.
  const std::vector<std::string> ascending = {
      "0", "1", "9", "01", "10", "99", "000",        // digits: longer is greater, then bytes
      "-", "0-0", "A", "Z", "a", "alpha",            // others: byte order, prefix first
      "alpha.0", "alpha.1", "alpha.01", "alpha.a",   // a numeric identifier below an alphanumeric
      "alpha.a.b", "alpha0", "b", "beta.2", "beta.11", "rc.1",
      "",                                            // the release ranks above every prerelease
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      // List positions give the expected result for each pair, in both directions and against
      // itself. For example, "beta.2" comes before "beta.11" because one digit is shorter than
      // two, and "alpha.1" before "alpha.01" for the same reason, although both spell the number
      // one.
      EXPECT_EQ(compare_prerelease(ascending[i], ascending[j]), i <=> j)
          << '"' << ascending[i] << "\" vs \"" << ascending[j] << '"';
    }
  }
}

TEST(VersionOrder, NumbersThenPrereleaseAndBuildNeverCounts) {
  const std::vector<std::string> ascending = {
      "0.0.0-0", "0.0.0", "0.0.1", "0.1.0", "0.10.0", "1.0.0-1", "1.0.0-alpha",
      "1.0.0-alpha.1", "1.0.0-beta", "1.0.0", "1.0.1", "2.0.0", "9223372036854775807.0.0",
  };
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    // Neighbours alone are compared here; the sort below then checks that the whole list comes out
    // in this order.
    EXPECT_LT(version(ascending[i]), version(ascending[i + 1])) << ascending[i];
  }
  std::vector<Version> shuffled;
  // Filled from greatest to least, so the sort cannot pass by leaving its input as it was.
  for (auto it = ascending.rbegin(); it != ascending.rend(); ++it) shuffled.push_back(version(*it));
  std::sort(shuffled.begin(), shuffled.end());
  for (std::size_t i = 0; i < ascending.size(); ++i) EXPECT_EQ(shuffled[i].to_string(), ascending[i]);

  // Build metadata takes no part: equal, equivalent and one hash key.
  EXPECT_EQ(version("1.0.0+a"), version("1.0.0+b"));
  // Equivalent does not mean identical: the two values still print differently.
  EXPECT_EQ(version("1.0.0-rc+a") <=> version("1.0.0-rc"), std::weak_ordering::equivalent);
  // Leading zeros in a prerelease count, so "01" and "1" are different versions even though the
  // number is the same.
  EXPECT_NE(version("1.0.0-01"), version("1.0.0-1"));
  // Four values leave two keys: the three spellings of the 1.0.0 release fall together, and
  // 1.0.0-1 stands apart.
  const std::unordered_set<Version> keys = {version("1.0.0+a"), version("1.0.0+b"), version("1.0.0"), version("1.0.0-1")};
  EXPECT_EQ(keys.size(), 2u);
}

}  // namespace version_test
