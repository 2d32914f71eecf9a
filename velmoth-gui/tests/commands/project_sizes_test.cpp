// The project sizes: measured folders, the cache rebuilt whole after every
// call, `force`, a folder that cannot be listed answered 0 but not
// remembered, and records without a usable path left out.

#include <orvandel/commands/environment/projects/sizes.hpp>

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include <support/json/json.hpp>

#include "../support/config_text.hpp"
#include "project_list_fixture.hpp"

namespace project_sizes_test {

namespace fs = std::filesystem;
namespace json = support::json;
using orvandel::testing::read_file;
using orvandel::testing::write_file;
using project_list_fixture::BsonValue;
using project_list_fixture::doc;

class ProjectSizesTest : public project_list_fixture::ProjectListTest {
 protected:
  orvandel::shell::FakeAnswer sizes(bool force) {
    return fake.call("environment_unity_project_sizes", orvandel::testing::j(force ? R"({"force":true})" : R"({"force":false})"))
        .wait();
  }
  /// The stored cache, as compact JSON.
  std::string cache_file() const {
    return orvandel::testing::stored(read_file(root / "velmoth/gui-config.json"), "unityProjectSizeCache").value_or("(none)");
  }
  std::string row(std::string_view name, std::uint64_t size) const {
    return fmt::format(R"({{"name":"{}","path":{},"size_bytes":{}}})", name, json::to_compact(json::Value(at(name))), size);
  }
  std::string entry(std::string_view name, std::uint64_t size) const {
    return fmt::format("{}:{}", json::to_compact(json::Value(at(name))), size);
  }
};

TEST_F(ProjectSizesTest, MeasuresCachesAndRebuildsTheCacheWhole) {
  manage(fmt::format(R"({{"unityProjectSizeCache":{{{},{}}}}})", entry("Gone", 5), entry("B", 999)));
  write_file(tree / "A/Assets/a.bin", std::string(1000, 'a'));
  write_file(tree / "A/Library/deep/b.bin", std::string(24, 'b'));
  write_file(tree / "B/x.bin", std::string(10, 'x'));
  store({doc({{"Path", BsonValue(at("A"))}}), doc({{"Path", BsonValue(std::int32_t{3})}}), doc({{"Path", BsonValue("/")}}),
         doc({{"Path", BsonValue(at("B"))}}), doc({{"Path", BsonValue(at("Missing"))}})});

  // B answers from the cache; the entry of a project no longer listed goes,
  // and the missing folder is answered 0 without being remembered.
  auto first = sizes(false);
  ASSERT_TRUE(first.ok) << first.json;
  EXPECT_EQ(first.json, fmt::format("[{},{},{}]", row("A", 1024), row("B", 999), row("Missing", 0)));
  EXPECT_EQ(cache_file(), fmt::format("{{{},{}}}", entry("A", 1024), entry("B", 999)));

  write_file(tree / "A/more.bin", std::string(6, 'm'));
  write_file(tree / "Missing/now.bin", std::string(3, 'n'));
  auto cached = sizes(false);
  ASSERT_TRUE(cached.ok) << cached.json;
  EXPECT_EQ(cached.json, fmt::format("[{},{},{}]", row("A", 1024), row("B", 999), row("Missing", 3)));

  auto forced = sizes(true);
  ASSERT_TRUE(forced.ok) << forced.json;
  EXPECT_EQ(forced.json, fmt::format("[{},{},{}]", row("A", 1030), row("B", 10), row("Missing", 3)));
  EXPECT_EQ(cache_file(), fmt::format("{{{},{},{}}}", entry("A", 1030), entry("B", 10), entry("Missing", 3)));
}

TEST_F(ProjectSizesTest, NoProjectsGiveAnEmptyListAndAnEmptyCache) {
  manage(fmt::format(R"({{"unityProjectSizeCache":{{{}}}}})", entry("Old", 1)));
  auto answer = sizes(false);
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "[]");
  EXPECT_EQ(cache_file(), "{}");
}

}  // namespace project_sizes_test
