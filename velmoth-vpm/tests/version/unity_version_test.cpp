/*
 * Checks which texts UnityVersion and PartialUnityVersion accept, the fields they yield, how they
 * print, and how full versions order and compare. The order and equality tests build their
 * operands from text through one helper, so they depend on the parsing that the earlier tests
 * check. Order and equality are tested apart because they differ: cmp passes over the China
 * increment while == counts it, and both treat channels f and c alike.
 */
#include <velmoth_vpm/version/unity_version.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

using namespace velmoth_vpm::version;
using Ch = UnityChannel;
using support::text::debug_string;
using support::text::DebugLayout;

namespace unity_version_test {

// A text that does not parse records a failure and yields a default value. ASSERT_TRUE would not
// compile here, because it returns without a value.
UnityVersion uv(std::string_view text) {
  auto parsed = UnityVersion::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(UnityVersion{});
}

TEST(UnityVersionParse, AcceptedTextsAndTheirTextForm) {
  struct Case {
    std::string text;
    // Braces below list major, minor, revision, channel, increment and China increment; the last
    // is 0 when the text has none.
    UnityVersion fields;
    std::string printed;  // empty: prints back unchanged
  };
  // A "c" right after the revision is the channel, as in 2019.4.3c1; after an increment it starts
  // the China increment, as in 2022.3.22f1c1. Leading zeros, one leading "+" and anything from a
  // "-" after the increments on are accepted but not kept, so 02019.04.031f01c0255 prints as
  // 2019.4.31f1c255.
  const Case cases[] = {
      {"2019.4.31f1", {2019, 4, 31, Ch::Final, 1, 0}, ""},
      {"2022.3.22f1c1", {2022, 3, 22, Ch::Final, 1, 1}, ""},
      {"6000.0.23f1-xyz", {6000, 0, 23, Ch::Final, 1, 0}, "6000.0.23f1"},
      {"2019.4.3c1", {2019, 4, 3, Ch::China, 1, 0}, ""},
      {"+2019.4.31f1", {2019, 4, 31, Ch::Final, 1, 0}, "2019.4.31f1"},
      {"02019.04.031f01c0255", {2019, 4, 31, Ch::Final, 1, 255}, "2019.4.31f1c255"},
      {"65535.255.255x255", {65535, 255, 255, Ch::Experimental, 255, 0}, ""},
      {"2023.1.0a26", {2023, 1, 0, Ch::Alpha, 26, 0}, ""},
      {"2023.1.0b3-", {2023, 1, 0, Ch::Beta, 3, 0}, "2023.1.0b3"},
      {"2019.4.40p2", {2019, 4, 40, Ch::Patch, 2, 0}, ""},
      {"2019.4.31f1c2-extra-c9", {2019, 4, 31, Ch::Final, 1, 2}, "2019.4.31f1c2"},
  };
  for (const auto& c : cases) {
    auto parsed = UnityVersion::parse(c.text);
    // Must be fatal: the lines below dereference parsed, which holds no value after a failure.
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->major, c.fields.major) << c.text;
    EXPECT_EQ(parsed->minor, c.fields.minor) << c.text;
    EXPECT_EQ(parsed->revision, c.fields.revision) << c.text;
    EXPECT_EQ(parsed->channel, c.fields.channel) << c.text;
    EXPECT_EQ(parsed->increment, c.fields.increment) << c.text;
    EXPECT_EQ(parsed->china_increment, c.fields.china_increment) << c.text;
    const std::string printed = c.printed.empty() ? c.text : c.printed;
    EXPECT_EQ(parsed->to_string(), printed);
    EXPECT_EQ(fmt::format("{}", *parsed), printed);
  }
}

TEST(UnityVersionParse, RejectedTexts) {
  // Major stops at 65535 and the other numbers at 255, so each has a row just or well past its
  // limit. A written China increment of 0 is refused, channel letters are case-sensitive, and
  // outer spaces are not trimmed, unlike in PartialUnityVersion.
  const std::string cases[] = {
      "", "2019", "2019.4", "2019.4.31", "2019.4.31f1x", "2019.4.31F1", "2019.4.f1",
      "2019.4.31f", "2019.4.31f1c0", "2019.4.31f1c", "2019.4.31fc1", "2019.4.300f1",
      "65536.1.1f1", "2019.256.1f1", "2019.4.31f256", "2019.4.31f1c256", " 2019.4.31f1",
      "2019.4.31f1 ", "2019 .4.31f1", "-2019.4.31f1", "++2019.4.31f1", "+.4.31f1", "2019..31f1",
      "2019.4.3.1f1", "2019.4.31-f1", "2019.4.3d1f1", "2019.4.31f-1",
  };
  for (const auto& text : cases) EXPECT_FALSE(UnityVersion::parse(text)) << text;
}

TEST(UnityVersionOrder, ChannelsRankAndTheChinaIncrementIsIgnored) {
  const std::vector<std::string> ascending = {
      "2018.4.36f1", "2019.3.0f1", "2019.4.0f1", "2019.4.31a1", "2019.4.31b5",
      "2019.4.31f1", "2019.4.31p1", "2019.4.31x1", "2019.4.32a1", "6000.0.23f1",
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      // List positions supply the expected answer for each pair in both directions: a1 at index 3
      // against b5 at index 4 must be less, and an entry against itself equivalent. The list must
      // therefore stay strictly ascending, with no two entries of the same rank.
      EXPECT_EQ(UnityVersion::cmp(uv(ascending[i]), uv(ascending[j])), i <=> j)
          << ascending[i] << " vs " << ascending[j];
    }
  }
  // Asks cmp, not ==: 2019.4.31f1 and 2019.4.31f1c1 share a place here, yet the next test expects
  // them to be unequal.
  const auto same_place = [](const char* a, const char* b) {
    return UnityVersion::cmp(uv(a), uv(b)) == std::weak_ordering::equivalent;
  };
  EXPECT_TRUE(same_place("2019.4.31f1", "2019.4.31c1"));
  EXPECT_TRUE(same_place("2019.4.31f1", "2019.4.31f1c1"));
  EXPECT_TRUE(same_place("2019.4.31f1c1", "2019.4.31f1c2"));
  // With f and c ranking alike, the increment still decides between them, whichever side it is on.
  EXPECT_EQ(UnityVersion::cmp(uv("2019.4.31f2"), uv("2019.4.31c1")), std::weak_ordering::greater);
  EXPECT_EQ(UnityVersion::cmp(uv("2019.4.31c1"), uv("2019.4.31f2")), std::weak_ordering::less);
}

// Equality is what the hash covers: f and c alike, but the China increment
// counts, so a hash set never holds two equal values under different hashes.
TEST(UnityVersionOrder, EqualityAgreesWithTheHash) {
  EXPECT_EQ(uv("2019.4.31f1"), uv("2019.4.31c1"));
  // Equal values must hash alike or set lookups would miss them. Hashes of unequal values are not
  // compared, since collisions are allowed.
  EXPECT_EQ(std::hash<UnityVersion>{}(uv("2019.4.31f1")), std::hash<UnityVersion>{}(uv("2019.4.31c1")));
  EXPECT_NE(uv("2019.4.31f1"), uv("2019.4.31f1c1"));
  EXPECT_NE(uv("2019.4.31f1c1"), uv("2019.4.31f1c2"));
  EXPECT_NE(uv("2019.4.31f1"), uv("2019.4.31p1"));

  // Six values collapse to three: f1, c1 and f1-x are one, f1c1 and c1c1 another, and f2 the
  // third.
  const std::unordered_set<UnityVersion> set = {
      uv("2019.4.31f1"), uv("2019.4.31c1"), uv("2019.4.31f1c1"), uv("2019.4.31c1c1"),
      uv("2019.4.31f1-x"), uv("2019.4.31f2"),
  };
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.contains(uv("2019.4.31c1-other")));
  EXPECT_FALSE(set.contains(uv("2019.4.31f1c2")));
}

TEST(PartialUnityVersionParse, MajorOrMajorMinorTrimmed) {
  struct Case {
    std::string text;
    std::optional<PartialUnityVersion> value;
  };
  // A missing minor reads as 0, so "2019" equals 2019.0, but a dot with nothing after it is
  // refused. White space is trimmed around each number, not inside one, hence "20 19" fails. The
  // last row's literal must stay split: a hex escape takes in every hex digit that follows, so
  // joining the halves would swallow 2019 into the escape.
  const Case cases[] = {
      {"2019", PartialUnityVersion{2019, 0}},
      {"2019.4", PartialUnityVersion{2019, 4}},
      {" 2019 . 4 ", PartialUnityVersion{2019, 4}},
      {"\xE3\x80\x80+2019\xC2\xA0.\t04\xE2\x80\xAF", PartialUnityVersion{2019, 4}},
      {"65535.255", PartialUnityVersion{65535, 255}},
      {"2019.4.1", std::nullopt},
      {"2019.", std::nullopt},
      {".4", std::nullopt},
      {"2019.x", std::nullopt},
      {"2019.256", std::nullopt},
      {"65536", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"20 19", std::nullopt},
      {"\xE2\x80\x8B" "2019", std::nullopt},  // U+200B is not White_Space
  };
  for (const auto& c : cases) EXPECT_EQ(PartialUnityVersion::parse(c.text), c.value) << c.text;
}

TEST(PartialUnityVersionParse, DebugForm) {
  EXPECT_EQ(debug_string(PartialUnityVersion{2019, 4}), "PartialUnityVersion(2019, 4)");
  // The multi-line form puts each value on its own line, indented by four spaces and ending in a
  // comma, the last one included.
  EXPECT_EQ(debug_string(PartialUnityVersion{2019, 4}, DebugLayout::MultiLine),
            "PartialUnityVersion(\n    2019,\n    4,\n)");
}

}  // namespace unity_version_test
