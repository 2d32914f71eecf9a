// The list and lifecycle commands through the dispatcher: their edge cases,
// their refused arguments and their lock.

#include <orvandel/commands/collections/lifecycle.hpp>

#include <algorithm>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collections_fixture.hpp"

namespace collections_lifecycle_test {

using namespace collections_fixture;
using orvandel::commands::PluginGroupItem;

// Adds nothing to the fixture but a suite name of its own. GoogleTest builds a new fixture object
// for each test, so the temporary root, the pools and the clock start afresh, and a test that
// moves `micros` does not disturb the next one.
class CollectionsLifecycle : public CollectionsFixture {};

// Keeps file order and repeats, so comparing the result checks the order of the records as well as
// their names.
std::vector<std::string> names_of(const std::vector<Collection>& list) {
  std::vector<std::string> names;
  names.reserve(list.size());
  for (const Collection& c : list) names.push_back(c.name);
  return names;
}

// A record with its optional fields filled, so that a copy which drops one of them no longer
// compares equal. Its stamps of 3 lie far from the fixture's clock, which makes a fresh stamp easy
// to tell from a carried-over one.
Collection art() {
  Collection c = record("art", "Art", 3);
  c.description = "drawings";
  c.banner_path = "/b.png";
  c.banner_focus_y = 40;
  c.cover_path = "/c.png";
  c.project_paths = {"/p/a", "/p/b"};
  c.blender_versions = {"4.2"};
  c.plugin_items = {PluginGroupItem{"plug", "/f/x", "X"}};
  c.category = "Work";
  c.tags = {"Avatar"};
  c.status = "wip";
  c.favorite = true;
  return c;
}

// The seeded record makes appending visible: the new one must come second, at `list[1]`.
TEST_F(CollectionsLifecycle, CreateFillsTheDefaultsAndAppends) {
  seed({record("first", "First")});
  const json::Value created = ok("collections_create", args({{"name", "Only"}}));
  const std::vector<Collection> list = stored();
  ASSERT_EQ(list.size(), 2U);
  const Collection& c = list[1];
  // The id differs from run to run, so only its shape is checked: `regex_match` needs the whole
  // text to be 32 lowercase hex digits. The next check then borrows the id for its expected
  // record.
  EXPECT_TRUE(std::regex_match(c.id, std::regex("[0-9a-f]{32}"))) << c.id;
  // Fields not named here keep their defaults, so equality also proves that create set nothing
  // else. The clock reads 1700000000123999 microseconds, and both stamps must be 1700000000123,
  // not ...124.
  EXPECT_EQ(c, (Collection{.id = c.id, .name = "Only", .created_at = start_millis, .updated_at = start_millis}));
  // Comparing text rather than values also pins the order of the members in the answer.
  EXPECT_EQ(json::to_compact(created), c.serialize());
  EXPECT_EQ(json::to_compact(ok("collections_list")), "[" + list[0].serialize() + "," + c.serialize() + "]");

  struct Case {
    std::string what;
    json::Value arguments;
    std::function<void(const Collection&)> check;
  };
  // The blank name holds a no-break space (the bytes C2 A0), so trimming has to cover more than
  // ASCII spaces and tabs.
  const std::vector<Case> cases = {
      {"a framed name is trimmed", args({{"name", "  Tools  "}}),
       [](const Collection& c) { EXPECT_EQ(c.name, "Tools"); }},
      {"a blank name is the empty text", args({{"name", "\xC2\xA0 \t"}}),
       [](const Collection& c) { EXPECT_EQ(c.name, ""); }},
      {"an empty description is kept, a blank category absent",
       args({{"name", "N"}, {"description", ""}, {"category", "   "}}),
       [](const Collection& c) {
         // The two texts are treated differently: a description is kept as given, even when empty,
         // while a category is trimmed and becomes absent if nothing remains.
         EXPECT_EQ(c.description, "");
         EXPECT_EQ(c.category, std::nullopt);
       }},
      {"the other arguments as given",
       args({{"name", "N"},
             {"description", " d "},
             {"coverPath", "/c.png"},
             {"bannerPath", " /b.png"},
             {"category", " Art "},
             {"projectPaths", texts({"/p", "/p", "rel"})},
             {"blenderVersions", texts({"4.2"})}}),
       [](const Collection& c) {
         EXPECT_EQ(c.description, " d ");
         EXPECT_EQ(c.cover_path, "/c.png");
         // The leading space survives, because paths are not trimmed the way names and categories
         // are.
         EXPECT_EQ(c.banner_path, " /b.png");
         EXPECT_EQ(c.category, "Art");
         EXPECT_EQ(c.project_paths, (std::vector<std::string>{"/p", "rel"}));  // each member once
         EXPECT_EQ(c.blender_versions, std::vector<std::string>{"4.2"});
         EXPECT_EQ(c.banner_focus_y, std::nullopt);
         EXPECT_TRUE(c.tags.empty());
       }},
      {"null lists are empty", args({{"name", "N"}, {"projectPaths", nullptr}, {"blenderVersions", nullptr}}),
       [](const Collection& c) { EXPECT_TRUE(c.project_paths.empty() && c.blender_versions.empty()); }},
  };
  // The file is not reset between rows, so it grows by one record each time. `back()` finds the
  // row's own record only because create appends.
  for (const Case& row : cases) {
    (void)ok("collections_create", row.arguments);
    row.check(stored().back());
  }
}

// Each row writes `before`, runs one command and compares the whole list with `after`, so a change
// to a neighbouring record or to the order fails too.
TEST_F(CollectionsLifecycle, ChangesFollowTheirEdgeCases) {
  struct Case {
    std::string what;
    std::vector<Collection> before;
    std::string command;
    json::Value arguments;
    std::vector<Collection> after;
  };
  Collection described = record("a", "Old");
  described.description = "text";
  described.category = "cat";
  // Only `updated_at` moves to the clock's reading; `created_at` stays at the 5 that `record` gave
  // it. Description and category are absent, unlike in `described`.
  Collection updated = record("a", "New");
  updated.updated_at = start_millis;
  Collection favourite = record("a", "A");
  favourite.favorite = true;
  Collection restamped = favourite;
  restamped.updated_at = start_millis;
  // Shares the id "a" but has its own name and stamps, so the rows show which of two records with
  // one id was changed, moved or removed.
  Collection twin = record("a", "Twin", 7);
  // Reorder puts the named records first, and the rest follow in file order. With a, b, c in the
  // file and the ids x, b, c, b, A: x and A match nothing, since case counts, b and c go to the
  // front, the second b has no effect, and a comes last, giving b, c, a.
  const std::vector<Case> cases = {
      {"update with only id and name clears the description and category",
       {described, record("b", "B")},
       "collections_update",
       args({{"id", "a"}, {"name", " New "}}),
       {updated, record("b", "B")}},
      {"update changes the first of a shared id",
       {record("a", "Old"), twin},
       "collections_update",
       args({{"id", "a"}, {"name", "New"}}),
       {updated, twin}},
      {"delete removes every record of the id",
       {record("a", "A"), record("b", "B"), twin},
       "collections_delete",
       args({{"id", "a"}}),
       {record("b", "B")}},
      {"set_favorite to the same value still stamps",
       {favourite},
       "collections_set_favorite",
       args({{"id", "a"}, {"favorite", true}}),
       {restamped}},
      {"reorder with an empty list keeps the order",
       {record("a", "A"), record("b", "B")},
       "collections_reorder",
       args({{"ids", texts({})}}),
       {record("a", "A"), record("b", "B")}},
      {"reorder with the last id only moves it to the front",
       {record("a", "A"), record("b", "B"), record("c", "C")},
       "collections_reorder",
       args({{"ids", texts({"c"})}}),
       {record("c", "C"), record("a", "A"), record("b", "B")}},
      {"reorder counts an id given twice once and ignores unknown ids",
       {record("a", "A"), record("b", "B"), record("c", "C")},
       "collections_reorder",
       args({{"ids", texts({"x", "b", "c", "b", "A"})}}),
       {record("b", "B"), record("c", "C"), record("a", "A")}},
      {"reorder keeps both records of a duplicated id",
       {record("a", "A"), record("b", "B"), twin},
       "collections_reorder",
       args({{"ids", texts({"b", "a"})}}),
       {record("b", "B"), record("a", "A"), twin}},
      {"reorder of a duplicated id named twice keeps the second where it was",
       {record("a", "A"), twin, record("b", "B")},
       "collections_reorder",
       args({{"ids", texts({"b", "a", "a"})}}),
       {record("b", "B"), record("a", "A"), twin}},
  };
  for (const Case& c : cases) {
    // A final line break the writer never writes: the rewrite shows.
    write_text(collections::collections_file_text(c.before) + "\n");
    // These commands answer with an empty value, unlike create and duplicate, which return the
    // record.
    EXPECT_EQ(ok(c.command, c.arguments), json::Value()) << c.what;
    EXPECT_EQ(stored(), c.after) << c.what;
    // The exact text shows that the file was saved again even where the records stay the same, as
    // in the reorder with an empty list.
    EXPECT_EQ(file_text(), collections::collections_file_text(c.after)) << c.what;
  }
  // Deleting the last collection leaves exactly "[]".
  seed({record("a", "A")});
  (void)ok("collections_delete", args({{"id", "a"}}));
  EXPECT_EQ(file_text(), "[]");
}

// The text is laid out by hand and carries a member the records do not know, so loading and saving
// it again would be likely to change its bytes.
TEST_F(CollectionsLifecycle, AnUnknownIdIsNotFoundAndLeavesTheFileByteForByte) {
  const std::string text = R"([{"id": "a", "name": "A", "unknown": 1, "createdAt": 1, "updatedAt": 2}])";
  // Near misses of the stored "a": another case, a trailing space, an empty text and a different
  // letter. Ids are matched exactly and, unlike names, are not trimmed.
  const std::vector<std::pair<std::string, json::Value>> calls = {
      {"collections_update", args({{"id", "A"}, {"name", "x"}})},
      {"collections_delete", args({{"id", "a "}})},
      {"collections_duplicate", args({{"id", ""}})},
      {"collections_set_favorite", args({{"id", "b"}, {"favorite", true}})},
  };
  for (const auto& [command, arguments] : calls) {
    write_text(text);
    EXPECT_EQ(failure(command, arguments), "collection not found") << command;
    EXPECT_EQ(file_text(), text) << command;
  }
  // With no file at all, nothing is created.
  fs::remove_all(env_root);
  EXPECT_EQ(failure("collections_update", args({{"id", "a"}, {"name", "x"}})), "collection not found");
  // The failed update must not create the environment folder on its way to finding no record.
  EXPECT_FALSE(fs::exists(env_root));
}

TEST_F(CollectionsLifecycle, DuplicateAppendsAStampedCopyWithANewId) {
  seed({art(), record("b", "B")});
  // A step of 1000 microseconds is one millisecond, so the copies must be stamped `start_millis +
  // 1`.
  micros = start_micros + 1000;
  const json::Value copy = ok("collections_duplicate", args({{"id", "art"}}));
  // Duplicates the copy, using the id from the first answer, so the suffix is added a second time.
  const json::Value second =
      ok("collections_duplicate", args({{"id", json::Value(copy.if_object()->find("id")->if_string()->str())}}));
  const std::vector<Collection> list = stored();
  ASSERT_EQ(list.size(), 4U);
  EXPECT_EQ(list[0], art());
  // Copies go to the end of the list, after "B", and not next to their source.
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"Art", "B", "Art (Copy)", "Art (Copy) (Copy)"}));
  // Id and name are taken from the copy because they are checked separately; everything else must
  // equal the source, apart from both stamps, which are new.
  for (const Collection* c : {&list[2], &list[3]}) {
    Collection expected = art();
    expected.id = c->id;
    expected.name = c->name;
    expected.created_at = start_millis + 1;
    expected.updated_at = start_millis + 1;
    EXPECT_EQ(*c, expected);
    EXPECT_TRUE(std::regex_match(c->id, std::regex("[0-9a-f]{32}")));
  }
  EXPECT_NE(list[2].id, list[3].id);
  EXPECT_EQ(json::to_compact(copy), list[2].serialize());
  EXPECT_EQ(json::to_compact(second), list[3].serialize());
}

// 1000999 microseconds give 1000 and 1001000 give 1001. The negative reading shows the direction
// of the cut: -1500 is -1.5 ms and becomes -1, towards zero, where rounding down would give -2.
TEST_F(CollectionsLifecycle, StampsAreWholeMillisecondsCutNotRounded) {
  seed({record("a", "A")});
  const std::vector<std::pair<std::int64_t, std::int64_t>> readings = {
      {1'000'999, 1'000}, {1'001'000, 1'001}, {-1'500, -1}};
  for (const auto& [reading, stamp] : readings) {
    micros = reading;
    (void)ok("collections_set_favorite", args({{"id", "a"}, {"favorite", false}}));
    EXPECT_EQ(stored()[0].updated_at, stamp) << reading;
  }
}

TEST_F(CollectionsLifecycle, ArgumentsAreRefusedBeforeTheLockIsTaken) {
  seed({record("a", "A")});
  const std::string before = file_text();
  struct Case {
    std::string command;
    json::Value arguments;
    std::string message;
  };
  // The messages name the argument by the key the page sends, such as `projectPaths`, also when
  // only one element of a list is wrong. The path with a NUL is built with an explicit length of
  // 4, since a plain literal would end at the NUL.
  const std::vector<Case> cases = {
      {"collections_create", args({}),
       "invalid args `name` for command `collections_create`: command collections_create missing required key name"},
      {"collections_create", args({{"name", 5}}),
       "invalid args `name` for command `collections_create`: invalid type: integer `5`, expected a string"},
      {"collections_create", args({{"name", "n"}, {"projectPaths", "/p"}}),
       "invalid args `projectPaths` for command `collections_create`: invalid type: string \"/p\", expected a "
       "sequence"},
      {"collections_create", args({{"name", "n"}, {"blenderVersions", json::Value(json::Array{json::Value(1)})}}),
       "invalid args `blenderVersions` for command `collections_create`: invalid type: integer `1`, expected a string"},
      {"collections_create", args({{"name", "n"}, {"projectPaths", texts({std::string_view("/p\0x", 4)})}}),
       "invalid args `projectPaths` for command `collections_create`: a path or file name holding a NUL byte"},
      {"collections_update", args({{"id", "a"}}),
       "invalid args `name` for command `collections_update`: command collections_update missing required key name"},
      {"collections_update", args({{"id", "a"}, {"name", "n"}, {"category", false}}),
       "invalid args `category` for command `collections_update`: invalid type: boolean `false`, expected a string"},
      {"collections_delete", args({{"id", nullptr}}),
       "invalid args `id` for command `collections_delete`: invalid type: null, expected a string"},
      {"collections_reorder", args({{"ids", nullptr}}),
       "invalid args `ids` for command `collections_reorder`: invalid type: null, expected a sequence"},
      {"collections_set_favorite", args({{"id", "a"}, {"favorite", "yes"}}),
       "invalid args `favorite` for command `collections_set_favorite`: invalid type: string \"yes\", expected a "
       "boolean"},
  };
  // The lock is held throughout: a refused call must answer without it.
  const collections::CollectionsGuard guard = collections::lock_collections();
  // `call` waits for the answer, so a command that took the lock before checking its arguments
  // would hang here instead of failing an expectation.
  for (const Case& c : cases) {
    const auto answer = call(c.command, c.arguments);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(message_of(answer), c.message) << c.command;
  }
  EXPECT_EQ(file_text(), before);
}

TEST_F(CollectionsLifecycle, ChangesWaitWhileTheLockIsHeld) {
  // Held in an optional so that the lock can be released in the middle of the test.
  auto guard = std::make_optional(collections::lock_collections());
  auto first = fake.call("collections_create", args({{"name", "first"}}));
  auto second = fake.call("collections_create", args({{"name", "second"}}));
  // Looks for an answer without waiting; a `wait()` before the guard is released would never
  // return.
  EXPECT_FALSE(first.answer_if_any().has_value());
  EXPECT_FALSE(second.answer_if_any().has_value());
  // Nothing was seeded, so a missing file means that neither create has saved yet.
  EXPECT_FALSE(fs::exists(collections_file()));
  guard.reset();
  EXPECT_TRUE(first.wait().ok);
  EXPECT_TRUE(second.wait().ok);
  // Which create goes first is left open. Two records mean that the later one built on the list
  // the earlier one had saved.
  EXPECT_EQ(stored().size(), 2U);
}

// Each create adds its record to the stored list. If two of them worked from the same list, the
// later save would drop the other's record and fewer than 50 would remain.
TEST_F(CollectionsLifecycle, FiftyCreatesStartedTogetherAllLand) {
  std::vector<orvandel::shell::FakeCall> calls;
  calls.reserve(50);
  for (int i = 0; i < 50; ++i) calls.push_back(fake.call("collections_create", args({{"name", std::to_string(i)}})));
  for (const auto& c : calls) EXPECT_TRUE(c.wait().ok);
  const std::vector<Collection> list = stored();
  std::set<std::string> names;
  std::set<std::string> ids;
  for (const Collection& c : list) {
    names.insert(c.name);
    ids.insert(c.id);
  }
  EXPECT_EQ(list.size(), 50U);
  // Together with the size, 50 distinct names mean that each call landed exactly once.
  EXPECT_EQ(names.size(), 50U);
  EXPECT_EQ(ids.size(), 50U);
}

// Creates and favourite changes run while the list is read, so listings can fall between saves or
// overlap one.
TEST_F(CollectionsLifecycle, AListingDuringChangesSeesAWholeFile) {
  seed({record("a", "A")});
  std::vector<orvandel::shell::FakeCall> changes;
  changes.reserve(40);
  for (int i = 0; i < 20; ++i) {
    changes.push_back(fake.call("collections_create", args({{"name", std::to_string(i)}})));
    // Adds no record; the value alternates, so the file is rewritten with changed content as well
    // as with a longer list.
    changes.push_back(fake.call("collections_set_favorite", args({{"id", "a"}, {"favorite", i % 2 == 0}})));
  }
  // The seeded record is there from the start, so even the first listing must hold at least one.
  std::size_t last = 1;
  for (int i = 0; i < 40; ++i) {
    const json::Value listed = ok("collections_list");
    const std::size_t size = listed.if_array()->size();
    // A partly written file would read as damaged: an empty list.
    EXPECT_GE(size, last);
    last = size;
  }
  for (const auto& c : changes) EXPECT_TRUE(c.wait().ok);
  // The seeded record plus 20 creates; the 20 favourite changes add none.
  EXPECT_EQ(stored().size(), 21U);
}

}  // namespace collections_lifecycle_test
