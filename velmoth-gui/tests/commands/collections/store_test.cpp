// The collections file: its two written forms, its reading rules, and what
// a missing or damaged file gives the commands.

#include <orvandel/commands/collections/store.hpp>

#include <sys/stat.h>

#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/log/log.hpp>

#include "collections_fixture.hpp"

namespace collections_store_test {

using namespace collections_fixture;
using orvandel::commands::PluginGroupItem;

// The exact text expected for a record with nothing optional set: absent values are written as
// null or an empty list and no key is left out. In a raw string the indentation and the missing
// final line break are part of the comparison.
constexpr std::string_view kBareRecordFile = R"([
  {
    "id": "a1",
    "name": "Art",
    "description": null,
    "bannerPath": null,
    "bannerFocusY": null,
    "coverPath": null,
    "projectPaths": [],
    "blenderVersions": [],
    "pluginItems": [],
    "category": null,
    "tags": [],
    "status": null,
    "favorite": false,
    "createdAt": 1700000000000,
    "updatedAt": -3
  }
])";

// Sets every field, with values that a careless writer or reader would alter. The store is
// expected to keep them all as given.
Collection full_record() {
  // The id has a quotation mark; the name has a backslash, a line break, the control character 01,
  // and letters of two and three bytes in UTF-8.
  Collection c = record("f\"1", "Na\\me\n\x01\xC3\x84rger \xE6\x97\xA5", 1);
  // An empty description is not the same as none: it has to come back as an empty text and not as
  // null.
  c.description = "";
  c.banner_path = "/pictures/banner.png";
  // The largest focus the reader accepts; 256 is refused in the reading cases.
  c.banner_focus_y = 255;
  c.cover_path = "/pictures/cover.png";
  // The repeated path is deliberate input: the file keeps duplicates and their order.
  c.project_paths = {"/p/one", "/p/one", "/p/two"};
  c.blender_versions = {"4.2"};
  c.plugin_items = {PluginGroupItem{"plug", "/files/a.blend", "A"}, PluginGroupItem{"plug", "/files/b", "B\t"}};
  c.category = "Tools";
  c.tags = {"Avatar", "Shader"};
  // The outer spaces have to survive, as the file form trims nothing.
  c.status = " wip ";
  c.favorite = true;
  c.updated_at = 9;
  return c;
}

TEST(CollectionsFileForm, WritesEveryKeyInOrderWithTwoSpacesAndNoFinalLineBreak) {
  Collection bare = record("a1", "Art", 1700000000000);
  // Stamps are signed, so a negative one is written like any other.
  bare.updated_at = -3;
  EXPECT_EQ(collections::collections_file_text({bare}), kBareRecordFile);
  EXPECT_EQ(collections::collections_file_text({}), "[]");
  EXPECT_EQ(bare.serialize(),
            R"({"id":"a1","name":"Art","description":null,"bannerPath":null,"bannerFocusY":null,"coverPath":null,)"
            R"("projectPaths":[],"blenderVersions":[],"pluginItems":[],"category":null,"tags":[],"status":null,)"
            R"("favorite":false,"createdAt":1700000000000,"updatedAt":-3})");

  // Only the quotation mark, the backslash and control characters are
  // escaped; non-ASCII letters stay as they are.
  const std::string text = collections::collections_file_text({full_record()});
  EXPECT_THAT(text, ::testing::HasSubstr(R"("id": "f\"1",)"));
  EXPECT_THAT(text, ::testing::HasSubstr("\"name\": \"Na\\\\me\\n\\u0001\xC3\x84rger \xE6\x97\xA5\","));
  EXPECT_THAT(text, ::testing::HasSubstr(R"("name": "B\t")"));
  // Each level adds two spaces: the key of a record stands at four, an item's brace at six and the
  // item's keys at eight.
  EXPECT_THAT(text, ::testing::HasSubstr("    \"pluginItems\": [\n      {\n        \"pluginId\": \"plug\",\n"
                                         "        \"path\": \"/files/a.blend\",\n        \"name\": \"A\"\n      },\n"));
}

TEST(CollectionsFileForm, WhatIsWrittenReadsBackEqual) {
  const std::vector<Collection> list = {full_record(), record("b", "", 0)};
  // The parser's result compares unequal to any list when it holds no value, so this also fails if
  // the text cannot be read.
  EXPECT_EQ(collections::parse_collections(collections::collections_file_text(list)), list);
  // The interface form is the same record, compact.
  const std::string compact = "[" + list[0].serialize() + "," + list[1].serialize() + "]";
  EXPECT_EQ(collections::parse_collections(compact), list);
}

// One record made of these members.
std::string one(std::string_view members) { return "[{" + std::string(members) + "}]"; }
// The four keys without which a record is refused; the cases below leave out one at a time.
constexpr std::string_view kRequired = R"("id": "a", "name": "n", "createdAt": 1, "updatedAt": 2)";
// Adds a member behind the required ones, so a case states only what it is about.
std::string with(std::string_view member) { return one(std::string(kRequired) + ", " + std::string(member)); }

TEST(CollectionsFileReading, FollowsTheReadingRules) {
  struct Case {
    std::string what;
    std::string text;
    bool valid;
    // Empty for cases that only ask whether the text is accepted; the loop tests it before
    // calling.
    std::function<void(const Collection&)> check = {};
  };
  // The array form has no keys, so the values stand in the order in which the keys are written,
  // from the id to `updatedAt`. The plugin item inside is an array as well: plugin id, path, name.
  // All fifteen are needed; fourteen or sixteen are refused.
  const std::string fifteen =
      R"(["a", "n", "d", null, 7, null, ["/p"], [], [["plug", "/f", "F"]], null, ["t"], "s", true, 1, 2])";
  const std::vector<Case> cases = {
      {"the required keys alone give the defaults", one(kRequired), true,
       [](const Collection& c) {
         // Members not named here keep their defaults, so the comparison covers every optional
         // field at once.
         EXPECT_EQ(c, (Collection{.id = "a", .name = "n", .created_at = 1, .updated_at = 2}));
       }},
      {"an extra key is skipped with its value", with(R"("extra": {"deep": [1, {"x": null}]})"), true},
      {"a missing description, tags and favorite", with(R"("coverPath": "/c")"), true,
       [](const Collection& c) {
         EXPECT_EQ(c.description, std::nullopt);
         EXPECT_TRUE(c.tags.empty());
         EXPECT_FALSE(c.favorite);
         EXPECT_EQ(c.cover_path, "/c");
       }},
      {"no id", one(R"("name": "n", "createdAt": 1, "updatedAt": 2)"), false},
      {"no name", one(R"("id": "a", "createdAt": 1, "updatedAt": 2)"), false},
      {"no createdAt", one(R"("id": "a", "name": "n", "updatedAt": 2)"), false},
      {"no updatedAt", one(R"("id": "a", "name": "n", "createdAt": 1)"), false},
      {"the key Name is not name", one(R"("id": "a", "Name": "n", "createdAt": 1, "updatedAt": 2)"), false},
      {"a key twice", with(R"("tags": [], "tags": [])"), false},
      {"a key twice in a plugin item",
       with(R"("pluginItems": [{"pluginId": "p", "path": "/f", "name": "F", "path": "/g"}])"), false},
      {"null for a list", with(R"("projectPaths": null)"), false},
      {"null for the plugin items", with(R"("pluginItems": null)"), false},
      {"null for favorite", with(R"("favorite": null)"), false},
      {"null for an optional text and the focus", with(R"("status": null, "bannerFocusY": null)"), true,
       [](const Collection& c) {
         EXPECT_EQ(c.status, std::nullopt);
         EXPECT_EQ(c.banner_focus_y, std::nullopt);
       }},
      {"bannerFocusY 255", with(R"("bannerFocusY": 255)"), true,
       [](const Collection& c) { EXPECT_EQ(c.banner_focus_y, 255); }},
      {"bannerFocusY 256", with(R"("bannerFocusY": 256)"), false},
      {"bannerFocusY -1", with(R"("bannerFocusY": -1)"), false},
      {"bannerFocusY 1.0", with(R"("bannerFocusY": 1.0)"), false},
      {"createdAt 1e2", one(R"("id": "a", "name": "n", "createdAt": 1e2, "updatedAt": 2)"), false},
      {"updatedAt 1.0", one(R"("id": "a", "name": "n", "createdAt": 1, "updatedAt": 1.0)"), false},
      {"stamps at the ends of the signed range",
       one(R"("id": "a", "name": "n", "createdAt": -9223372036854775808, "updatedAt": 9223372036854775807)"), true,
       [](const Collection& c) {
         // Both ends must come back exactly. A reader that went through a double would lose the
         // upper one, as a double cannot hold 9223372036854775807.
         EXPECT_EQ(c.created_at, std::numeric_limits<std::int64_t>::min());
         EXPECT_EQ(c.updated_at, std::numeric_limits<std::int64_t>::max());
       }},
      {"a stamp beyond the signed range",
       one(R"("id": "a", "name": "n", "createdAt": 9223372036854775808, "updatedAt": 2)"), false},
      {"a text where a list goes", with(R"("tags": "Avatar")"), false},
      {"the array form of a record and of a plugin item", "[" + fifteen + "]", true,
       [](const Collection& c) {
         EXPECT_EQ(c.description, "d");
         EXPECT_EQ(c.banner_focus_y, 7);
         EXPECT_EQ(c.project_paths, std::vector<std::string>{"/p"});
         EXPECT_EQ(c.plugin_items, (std::vector<PluginGroupItem>{{"plug", "/f", "F"}}));
         EXPECT_EQ(c.status, "s");
         EXPECT_TRUE(c.favorite);
         // The last of the fifteen values; reading it as 2 shows that no earlier position has
         // slipped.
         EXPECT_EQ(c.updated_at, 2);
       }},
      {"an array form of fourteen values",
       R"([["a", "n", null, null, null, null, [], [], [], null, [], null, false, 1]])", false},
      {"an array form of sixteen values", "[" + fifteen.substr(0, fifteen.size() - 1) + ", 3]]", false},
      {"a plugin item without its name", with(R"("pluginItems": [{"pluginId": "p", "path": "/f"}])"), false},
      {"white space around the array", " \t\r\n" + one(kRequired) + "\n\t ", true},
      {"trailing characters", one(kRequired) + " x", false},
      {"a second array", one(kRequired) + "[]", false},
      {"a top level that is an object", "{" + std::string(kRequired) + "}", false},
      {"a top level that is a text", R"("[]")", false},
      {"an empty file", "", false},
      {"a cut file", one(kRequired).substr(0, 20), false},
  };
  for (const Case& c : cases) {
    const auto parsed = collections::parse_collections(c.text);
    EXPECT_EQ(parsed.has_value(), c.valid) << c.what;
    // Both conditions are needed: a text accepted by mistake is already reported above and is not
    // to be examined further.
    if (parsed && c.valid) {
      ASSERT_EQ(parsed->size(), 1U) << c.what;
      if (c.check) c.check(parsed->front());
    }
  }
  // An empty array is a valid file with no records, whereas an empty file is refused.
  EXPECT_EQ(collections::parse_collections("[]"), std::vector<Collection>{});
}

class CollectionsFile : public CollectionsFixture {};

TEST_F(CollectionsFile, AMissingFileListsEmptyAndTheFirstChangeCreatesIt) {
  EXPECT_EQ(ok("collections_list").if_array()->size(), 0U);
  // Listing must not create the folder; only a change does.
  EXPECT_FALSE(fs::exists(env_root / "velmoth"));
  const json::Value created = ok("collections_create", args({{"name", "Art"}}));
  const std::vector<Collection> list = stored();
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(list[0].name, "Art");
  EXPECT_EQ(file_text(), collections::collections_file_text(list));
  // The command answers the very record it stored, with the same id and stamps.
  EXPECT_EQ(json::to_compact(created), list[0].serialize());
  // A missing file does not count as damaged, so nothing is kept aside.
  EXPECT_TRUE(kept_copies().empty());
}

TEST_F(CollectionsFile, AnExtraKeyIsGoneAfterTheNextSave) {
  // The reader skips "later" and the writer knows only its own keys, so the next save drops it.
  // The lists and optional values missing here are written out with their defaults.
  write_text(R"([{"id": "a", "name": "n", "later": [1, 2], "createdAt": 1, "updatedAt": 2}])");
  (void)ok("collections_set_favorite", args({{"id", "a"}, {"favorite", true}}));
  Collection expected = record("a", "n", 1);
  expected.favorite = true;
  expected.updated_at = start_millis;
  EXPECT_EQ(file_text(), collections::collections_file_text({expected}));
}

TEST_F(CollectionsFile, ADamagedFileListsEmptyAndIsKeptAsideByTheNextChange) {
  // The second record lacks its required keys, which makes the whole file unreadable; the sound
  // first record is not listed on its own.
  const std::string damaged = R"([{"id": "a", "name": "Kept", "createdAt": 1, "updatedAt": 2}, {"id": "b"}])";
  write_text(damaged);
  EXPECT_EQ(ok("collections_list").if_array()->size(), 0U);
  // Reading leaves the damaged file untouched. It is copied aside only when a change is about to
  // replace it.
  EXPECT_EQ(file_text(), damaged);

  // Starts after the listing, so the single warning counted below belongs to the change.
  support::log::CaptureSink logs;
  (void)ok("collections_create", args({{"name", "New"}}));
  const std::vector<fs::path> kept = kept_copies();
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_TRUE(std::regex_match(kept[0].filename().string(), std::regex(R"(collections\.json\.broken-\d+)")));
  // The copy holds the damaged text byte for byte, so the user can still recover "Kept" from it.
  EXPECT_EQ(orvandel::testing::read_file(kept[0]), damaged);
  const std::vector<std::string> warnings = logs.messages(support::log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_THAT(warnings[0], ::testing::HasSubstr(kept[0].string()));
  // The user has to be told as well: at least one warning must be marked to be shown as a toast.
  bool toast = false;
  for (const auto& r : logs.records()) toast = toast || (r.level == support::log::Level::Warn && r.gui_toast == true);
  EXPECT_TRUE(toast);

  // The new file starts from the empty list, so it holds the new collection alone.
  ASSERT_EQ(stored().size(), 1U);
  EXPECT_EQ(stored()[0].name, "New");
  // The file reads whole now: the next change keeps nothing aside.
  (void)ok("collections_create", args({{"name", "Next"}}));
  EXPECT_EQ(kept_copies().size(), 1U);
  EXPECT_EQ(stored().size(), 2U);
}

// If the old content cannot be kept, the change has to be given up, as saving would replace
// something of which there is no copy.
TEST_F(CollectionsFile, AChangeFailsAndWritesNothingWhenTheDamagedFileCannotBeCopied) {
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> plant;
  };
  const std::vector<Case> cases = {
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "inner"); }},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    // Removes what the previous case planted. The parent folder is then made again, because
    // neither planting function can rely on it otherwise.
    fs::remove_all(env_root);
    fs::create_directories(collections_file().parent_path());
    c.plant(collections_file());
    // Read without waiting: the list is empty.
    EXPECT_EQ(ok("collections_list").if_array()->size(), 0U) << c.what;
    const std::string message = failure("collections_create", args({{"name", "New"}}));
    EXPECT_THAT(message, ::testing::HasSubstr("failed to keep the damaged velmoth/collections.json aside")) << c.what;
    EXPECT_TRUE(kept_copies().empty()) << c.what;
    // Together with the next check this shows that the planted object is still there and that no
    // collections file has taken its place.
    EXPECT_FALSE(fs::is_regular_file(collections_file())) << c.what;
    EXPECT_TRUE(fs::exists(collections_file())) << c.what;
  }
}

}  // namespace collections_store_test
