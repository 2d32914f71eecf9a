#include <velmoth_vpm/version/version_map.hpp>

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace version_map_test {

using velmoth_vpm::version::PackageManifest;
using velmoth_vpm::version::Version;
using velmoth_vpm::version::VersionMap;

Version v(std::string_view text) { return *Version::parse(text); }

PackageManifest manifest(std::string_view version, std::string description = "") {
  PackageManifest m;
  m.name = "com.example.package";
  m.version = v(version);
  if (!description.empty()) m.description = std::move(description);
  return m;
}

std::string description_of(const VersionMap& map, std::string_view version) {
  const auto at = map.find(v(version));
  if (at == map.end()) return "(absent)";
  return at->second.description.value_or("(none)");
}

TEST(VersionMap, KeysIgnoreBuildMetadataAndKeepTheirFirstSpelling) {
  VersionMap map;
  EXPECT_TRUE(map.try_emplace(v("1.0.0+a"), manifest("1.0.0+a", "first")).second);
  // try_emplace and emplace leave a present key's manifest; insert_or_assign replaces it.
  EXPECT_FALSE(map.try_emplace(v("1.0.0+b"), manifest("1.0.0+b", "second")).second);
  EXPECT_FALSE(map.emplace(v("1.0.0"), manifest("1.0.0", "third")).second);
  EXPECT_EQ(description_of(map, "1.0.0+zzz"), "first");
  const auto [at, added] = map.insert_or_assign(v("1.0.0+c"), manifest("1.0.0+c", "fourth"));
  EXPECT_FALSE(added);
  EXPECT_EQ(at->first.to_string(), "1.0.0+a");
  EXPECT_EQ(at->second.description, "fourth");
  // A prerelease is part of the key.
  EXPECT_TRUE(map.insert_or_assign(v("1.0.0-beta.1"), manifest("1.0.0-beta.1", "beta")).second);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_TRUE(map.contains(v("1.0.0-beta.1")));
  EXPECT_EQ(map.count(v("1.0.0-beta.2")), 0u);
}

TEST(VersionMap, LookupsHoldThroughGrowthAndRemovalsOnEitherSideOfTheIndex) {
  // From a few entries, searched linearly, to many, found through the index.
  for (const int count : {3, 8, 9, 200}) {
    SCOPED_TRACE(count);
    VersionMap map;
    for (int i = 0; i < count; ++i) {
      const std::string text = fmt::format("{}.{}.{}{}", i / 25, i % 5, i % 7, i % 3 == 0 ? "-rc.1" : "");
      ASSERT_TRUE(map.try_emplace(v(text), manifest(text, text)).second);
    }
    ASSERT_EQ(map.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const std::string text = fmt::format("{}.{}.{}{}", i / 25, i % 5, i % 7, i % 3 == 0 ? "-rc.1" : "");
      EXPECT_EQ(description_of(map, text), text);
    }
    // Removing every other entry moves later ones into the holes; the rest stay found.
    for (int i = 0; i < count; i += 2) {
      const std::string text = fmt::format("{}.{}.{}{}", i / 25, i % 5, i % 7, i % 3 == 0 ? "-rc.1" : "");
      EXPECT_EQ(map.erase(v(text)), 1u);
    }
    EXPECT_EQ(map.size(), static_cast<std::size_t>(count / 2));
    for (int i = 0; i < count; ++i) {
      const std::string text = fmt::format("{}.{}.{}{}", i / 25, i % 5, i % 7, i % 3 == 0 ? "-rc.1" : "");
      EXPECT_EQ(description_of(map, text), i % 2 == 0 ? "(absent)" : text);
    }
    EXPECT_EQ(map.erase(v("99.0.0")), 0u);
  }
}

TEST(VersionMap, EraseOfTheLastOrAnInnerEntryAnswersTheEntryInItsPlace) {
  VersionMap map{{v("1.0.0"), manifest("1.0.0", "a")}, {v("2.0.0"), manifest("2.0.0", "b")},
                 {v("3.0.0"), manifest("3.0.0", "c")}};
  auto at = map.erase(map.find(v("1.0.0")));
  ASSERT_NE(at, map.end());
  EXPECT_EQ(at->first, v("3.0.0"));
  EXPECT_EQ(at->second.description, "c");
  // Now 3.0.0 then 2.0.0: removing the last entry leaves nothing in its place.
  at = map.erase(map.find(v("2.0.0")));
  EXPECT_EQ(at, map.end());
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->second.description, "c");
}

TEST(VersionMap, CopiesAreDeepMovesEmptyTheSourceAndEqualityIgnoresOrder) {
  VersionMap a;
  for (int i = 0; i < 20; ++i) a.insert_or_assign(v(fmt::format("1.{}.0", i)), manifest(fmt::format("1.{}.0", i)));
  VersionMap b;
  for (int i = 19; i >= 0; --i) b.insert_or_assign(v(fmt::format("1.{}.0", i)), manifest(fmt::format("1.{}.0", i)));
  EXPECT_EQ(a, b);

  VersionMap copy = a;
  copy.insert_or_assign(v("1.3.0"), manifest("1.3.0", "changed"));
  EXPECT_EQ(description_of(a, "1.3.0"), "(none)");
  EXPECT_NE(copy, a);
  EXPECT_EQ(description_of(copy, "1.3.0"), "changed");
  EXPECT_EQ(description_of(copy, "1.19.0"), "(none)");  // the copied index finds the rest

  VersionMap moved = std::move(copy);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from map is empty
  EXPECT_EQ(copy.find(v("1.3.0")), copy.end());
  EXPECT_EQ(description_of(moved, "1.3.0"), "changed");
  copy = moved;
  EXPECT_EQ(copy, moved);
  moved = VersionMap{};
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(copy.size(), 20u);

  // The same keys with a different manifest, or a different size, differ.
  b.insert_or_assign(v("1.0.0"), manifest("1.0.0", "other"));
  EXPECT_NE(a, b);
  EXPECT_NE(a, VersionMap{});
}

TEST(VersionMap, AnEntryMayBeInsertedFromOneOfTheMapsOwnEntries) {
  // The new entry is built before the block grows, so a key or manifest of
  // the map itself is still there to copy.
  VersionMap map;
  map.reserve(4);
  for (int i = 0; i < 4; ++i) map.try_emplace(v(fmt::format("1.{}.0", i)), manifest(fmt::format("1.{}.0", i), "x"));
  const auto& first = *map.begin();
  ASSERT_TRUE(map.insert_or_assign(v("2.0.0"), first.second).second);
  EXPECT_EQ(description_of(map, "2.0.0"), "x");
  map.erase(map.find(v("2.0.0")));
  for (int i = 4; i < 8; ++i) map.try_emplace(v(fmt::format("1.{}.0", i)));  // fills the room again
  const auto [at, added] = map.try_emplace(v("3.0.0"), map.begin()->second);
  EXPECT_TRUE(added);
  EXPECT_EQ(at->second.version, v("1.0.0"));
  EXPECT_EQ(map.size(), 9u);
}

}  // namespace version_map_test
