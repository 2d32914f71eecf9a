// The parent collections: their file, what a load makes of it, and the
// commands on boxes, their groups and their order, through the dispatcher.

#include <orvandel/commands/parent_collections/store.hpp>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/log/log.hpp>

#include "collections_fixture.hpp"

namespace parent_collections_test {

using namespace collections_fixture;
namespace parents = orvandel::commands::parent_collections;
using parents::ParentCollection;
using Ids = std::vector<std::string>;

// Both times are fixed at 2, which lets a test tell an untouched record from one stamped by the
// clock at start_millis.
ParentCollection box(std::string id, std::string name, Ids groups = {}, bool favorites = false) {
  return ParentCollection{.id = std::move(id),
                          .name = std::move(name),
                          .cover_path = std::nullopt,
                          .group_ids = std::move(groups),
                          .is_favorites = favorites,
                          .created_at = 2,
                          .updated_at = 2};
}

// Adds access to the boxes' file in two ways: directly, to set up and inspect what is on disk, and
// through the list command, which runs the load with its repairs.
class ParentCollections : public CollectionsFixture {
 public:
  [[nodiscard]] fs::path parents_file() const { return env_root / "velmoth" / "parent-collections.json"; }
  [[nodiscard]] std::string parents_text() const { return orvandel::testing::read_file(parents_file()); }
  // Takes raw text, so a test can write damaged lists or a layout the writer would not produce;
  // seed_parents goes through the real writer instead.
  void write_parents(std::string_view text) const { orvandel::testing::write_file(parents_file(), text); }
  void seed_parents(const std::vector<ParentCollection>& list) const {
    write_parents(parents::parent_collections_file_text(list));
  }
  // Reads the disk without running a load, so looking at the file does not change it. Text that
  // fails to parse gives an empty list here, the same as "[]", so tests that care about the
  // difference compare the text.
  [[nodiscard]] std::vector<ParentCollection> stored_parents() const {
    return parents::parse_parent_collections(parents_text()).value_or(std::vector<ParentCollection>{});
  }
  /// The listed boxes as records.
  std::vector<ParentCollection> listed() {
    // Not a pure read: this load may create the favourites box or write a repair back. The answer
    // is parsed with the file's own parser, so it has to keep the file's shape.
    const json::Value v = ok("parent_collections_list");
    return parents::parse_parent_collections(json::to_compact(v)).value_or(std::vector<ParentCollection>{});
  }
};

// The two boxes cover both forms of the optional parts: a cover and a null one, a filled list and
// an empty one. The layout is pinned byte for byte, with no line break after the closing bracket,
// which the rewrite check further down relies on.
TEST(ParentCollectionsFile, WritesTheSevenKeysInOrder) {
  ParentCollection first = box("p1", "Favorites", {"g1", "g2"}, true);
  first.cover_path = "/c.png";
  const ParentCollection second = box("p2", "Empty");
  EXPECT_EQ(parents::parent_collections_file_text({first, second}), R"([
  {
    "id": "p1",
    "name": "Favorites",
    "coverPath": "/c.png",
    "groupIds": [
      "g1",
      "g2"
    ],
    "isFavorites": true,
    "createdAt": 2,
    "updatedAt": 2
  },
  {
    "id": "p2",
    "name": "Empty",
    "coverPath": null,
    "groupIds": [],
    "isFavorites": false,
    "createdAt": 2,
    "updatedAt": 2
  }
])");
  EXPECT_EQ(parents::parent_collections_file_text({}), "[]");
  // The compact form has the same keys in the same order; the save command's answer is compared
  // with it.
  EXPECT_EQ(
      second.serialize(),
      R"({"id":"p2","name":"Empty","coverPath":null,"groupIds":[],"isFavorites":false,"createdAt":2,"updatedAt":2})");
  // Writing and parsing must return equal records, including the null cover and the empty list.
  EXPECT_EQ(parents::parse_parent_collections(parents::parent_collections_file_text({first, second})),
            (std::vector<ParentCollection>{first, second}));
}

TEST(ParentCollectionsFile, FollowsTheReadingRules) {
  // These four keys must be present. coverPath, groupIds and isFavorites may be left out and then
  // take their defaults.
  const std::string required = R"("id": "p", "name": "n", "createdAt": 1, "updatedAt": 2)";
  // Appends further keys to a valid record; one(R"(, "other": [1])") gives a one-box list with an
  // extra key.
  auto one = [&](std::string extra) { return "[{" + required + extra + "}]"; };
  // An unknown key is ignored, but a repeated one is an error. Null is accepted for coverPath and
  // refused for groupIds and isFavorites, so for those two a missing key and a null differ. A
  // record given as a plain array, text after the list and a top-level object all fail.
  const std::vector<std::pair<std::string, bool>> cases = {
      {one(""), true},
      {one(R"(, "other": [1])"), true},
      {one(R"(, "coverPath": null)"), true},
      {one(R"(, "groupIds": null)"), false},
      {one(R"(, "isFavorites": null)"), false},
      {one(R"(, "name": "again")"), false},
      {R"([{"id": "p", "name": "n", "updatedAt": 2}])", false},
      {R"([{"id": "p", "createdAt": 1, "updatedAt": 2}])", false},
      {R"([["p", "n", null, [], false, 1, 2]])", false},
      {one("") + " x", false},
      {"{}", false},
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(parents::parse_parent_collections(text).has_value(), valid) << text;
  }
}

TEST_F(ParentCollections, LoadingFollowsItsEdgeCases) {
  Collection c1 = record("c1", "One");
  c1.favorite = true;
  Collection c3 = record("c3", "Three");
  c3.favorite = true;

  // No file: one favourites box of the favourite collections, in their order, saved.
  seed({c1, record("c2", "Two"), c3});
  // With no boxes file on disk, listing makes the favourites box itself. c2 is not a favourite, so
  // the box holds c1 and c3.
  const std::vector<ParentCollection> made = listed();
  ASSERT_EQ(made.size(), 1U);
  EXPECT_TRUE(std::regex_match(made[0].id, std::regex("[0-9a-f]{32}")));
  // The id is new on each run, so its form is checked separately and its value is copied into the
  // expected record.
  EXPECT_EQ(made[0], (ParentCollection{.id = made[0].id,
                                       .name = "Favorites",
                                       .cover_path = std::nullopt,
                                       .group_ids = {"c1", "c3"},
                                       .is_favorites = true,
                                       .created_at = start_millis,
                                       .updated_at = start_millis}));
  EXPECT_EQ(parents_text(), parents::parent_collections_file_text(made));
  // The clock moves 7 ms before the second listing. Equal records, id and times included, show
  // that the box came from the file and was not made a second time.
  micros = start_micros + 7000;
  EXPECT_EQ(listed(), made);

  struct Case {
    std::string what;
    std::string text;
    std::vector<ParentCollection> answer;
    std::optional<std::vector<ParentCollection>> rewritten;  // none: the file stays byte for byte
  };
  // Lacks coverPath, groupIds and isFavorites. The load fills them in, and because the name is
  // "Favorites" and no box is flagged, it also sets the flag, which is what gets written back.
  const std::string partial = R"([{"id": "p", "name": "Favorites", "createdAt": 1, "updatedAt": 2}])";
  ParentCollection repaired{.id = "p", .name = "Favorites", .created_at = 1, .updated_at = 2};
  repaired.is_favorites = true;
  // The flag is repaired only if no box has it, and then only on the first box named exactly
  // "Favorites". The repair leaves updated_at alone. A record without createdAt spoils the list:
  // the answer is empty, yet the file keeps its text.
  const std::vector<Case> cases = {
      {"an empty list stays empty", "[]", {}, std::nullopt},
      {"the first of two named Favorites gets the flag",
       parents::parent_collections_file_text({box("x", "Other"), box("f1", "Favorites"), box("f2", "Favorites")}),
       {box("x", "Other"), box("f1", "Favorites", {}, true), box("f2", "Favorites")},
       std::vector<ParentCollection>{box("x", "Other"), box("f1", "Favorites", {}, true), box("f2", "Favorites")}},
      {"other spellings do not count",
       parents::parent_collections_file_text({box("f1", "favorites"), box("f2", "Favorites ")}),
       {box("f1", "favorites"), box("f2", "Favorites ")},
       std::nullopt},
      {"a flagged box stops the repair",
       parents::parent_collections_file_text({box("f1", "Mine", {}, true), box("f2", "Favorites")}),
       {box("f1", "Mine", {}, true), box("f2", "Favorites")},
       std::nullopt},
      {"a record without createdAt", R"([{"id": "p", "name": "Favorites", "updatedAt": 2}])", {}, std::nullopt},
      {"missing keys are defaulted and written back whole",
       partial,
       {repaired},
       std::vector<ParentCollection>{repaired}},
  };
  for (const Case& c : cases) {
    write_parents(c.text);
    EXPECT_EQ(listed(), c.answer) << c.what;
    // Without a rewrite the text must be exactly what was put in, so the partial and broken texts
    // would show even a change of layout.
    EXPECT_EQ(parents_text(), c.rewritten ? parents::parent_collections_file_text(*c.rewritten) : c.text) << c.what;
  }
}

TEST_F(ParentCollections, ADamagedFileMakesNoBoxAndIsKeptAsideByTheFirstChange) {
  // The first record is valid and the trailing 5 is not. The list is refused as a whole, so "Kept"
  // is not listed.
  const std::string damaged = R"([{"id": "p", "name": "Kept", "createdAt": 1, "updatedAt": 2}, 5])";
  write_parents(damaged);
  EXPECT_TRUE(listed().empty());
  // Listing alone neither repairs nor moves a damaged file; only a command that is about to write
  // does.
  EXPECT_EQ(parents_text(), damaged);
  support::log::CaptureSink logs;
  (void)ok("parent_collections_save", args({{"name", "New"}, {"isFavorites", false}}));
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(parents_file().parent_path())) {
    // The rest of the copy's name is not fixed by this test, so it is found by its prefix. Exactly
    // one copy may exist.
    if (e.path().filename().string().starts_with("parent-collections.json.broken-")) kept.push_back(e.path());
  }
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_EQ(orvandel::testing::read_file(kept[0]), damaged);
  // The warning must give the full path of the copy, so a user can find the old data.
  EXPECT_THAT(logs.messages(support::log::Level::Warn), ::testing::Contains(::testing::HasSubstr(kept[0].string())));
  // The new file starts from an empty list: it holds the saved box only, with nothing taken over
  // from the damaged text and no favourites box added.
  ASSERT_EQ(stored_parents().size(), 1U);
  EXPECT_EQ(stored_parents()[0].name, "New");

  // A box that cannot be copied aside: the change fails and nothing is written.
  fs::remove(parents_file());
  // A folder now stands where the file belongs, so it can be neither read as a list nor copied
  // aside as a file.
  fs::create_directories(parents_file() / "inner");
  EXPECT_THAT(failure("parent_collections_save", args({{"name", "New"}, {"isFavorites", false}})),
              ::testing::HasSubstr("failed to keep the damaged velmoth/parent-collections.json aside"));
  // The folder and its content must survive the refused change.
  EXPECT_TRUE(fs::is_directory(parents_file() / "inner"));
}

TEST_F(ParentCollections, SaveAndDeleteFollowTheirEdgeCases) {
  Collection favourite = record("c1", "One");
  favourite.favorite = true;
  seed({favourite, record("c2", "Two")});
  const std::string collections_before = file_text();
  // The group id "old" is not among the favourite collections. That makes it visible whether a box
  // keeps its own ids or has them filled from the collections.
  ParentCollection old_favourites = box("f", "Favorites", {"old"}, true);
  old_favourites.cover_path = "/c.png";
  seed_parents({old_favourites});

  // Creating: the name trimmed, no ids, a new id, at the end.
  const json::Value created = ok("parent_collections_save", args({{"name", "  Worlds "}, {"isFavorites", false}}));
  std::vector<ParentCollection> list = stored_parents();
  ASSERT_EQ(list.size(), 2U);
  EXPECT_TRUE(std::regex_match(list[1].id, std::regex("[0-9a-f]{32}")));
  EXPECT_EQ(list[1], (ParentCollection{
                         .id = list[1].id, .name = "Worlds", .created_at = start_millis, .updated_at = start_millis}));
  // The answer is the record as stored, new id and times included, so a caller need not list
  // again.
  EXPECT_EQ(json::to_compact(created), list[1].serialize());

  // Creating a favourites box takes the flag; the old box keeps its ids.
  (void)ok("parent_collections_save", args({{"name", "\xC2\xA0 "}, {"isFavorites", true}, {"coverPath", "/f.png"}}));
  list = stored_parents();
  ASSERT_EQ(list.size(), 3U);
  // Only one box holds the flag: creating "list[2]" as favourites clears it on the old box but
  // leaves that box's ids in place.
  EXPECT_FALSE(list[0].is_favorites);
  EXPECT_EQ(list[0].group_ids, Ids{"old"});
  EXPECT_TRUE(list[2].is_favorites);
  // The name sent was a no-break space (C2 A0 in UTF-8) and a plain space. Trimming takes both,
  // and the empty name that remains is accepted.
  EXPECT_EQ(list[2].name, "");
  // A new favourites box is filled from the collections marked favourite, which is c1 alone; "old"
  // is not carried over from the previous box.
  EXPECT_EQ(list[2].group_ids, Ids{"c1"});
  EXPECT_EQ(list[2].cover_path, "/f.png");

  // Changing keeps the flag either way, the ids and createdAt; no cover removes it.
  micros = start_micros + 3000;
  // Box "f" lost its flag above, so sending true must not bring it back: isFavorites counts on
  // creation and is ignored when an id is given.
  for (const bool flag : {false, true}) {
    (void)ok("parent_collections_save", args({{"id", "f"}, {"name", " Renamed "}, {"isFavorites", flag}}));
    const ParentCollection changed = stored_parents()[0];
    // No coverPath is sent, so the earlier "/c.png" must be gone. created_at stays 2, while
    // updated_at follows the clock, now 3 ms on.
    EXPECT_EQ(changed, (ParentCollection{.id = "f",
                                         .name = "Renamed",
                                         .cover_path = std::nullopt,
                                         .group_ids = {"old"},
                                         .is_favorites = false,
                                         .created_at = 2,
                                         .updated_at = start_millis + 3}));
  }

  // Unknown ids change nothing.
  const std::string text = parents_text();
  // Ids are compared exactly: "F" differs by case and "f " by a trailing space. An unknown id is
  // an error and does not create a box.
  EXPECT_EQ(failure("parent_collections_save", args({{"id", "F"}, {"name", "x"}, {"isFavorites", false}})),
            "collection not found");
  EXPECT_EQ(failure("parent_collections_delete", args({{"id", "f "}})), "collection not found");
  EXPECT_EQ(parents_text(), text);

  // Deleting takes every box of the id and leaves the collections alone.
  seed_parents({box("s", "A", {"c1"}), box("t", "B"), box("s", "C")});
  EXPECT_EQ(ok("parent_collections_delete", args({{"id", "s"}})), json::Value());
  // Both boxes with the id "s" go. The one that stays keeps its updated_at of 2, so a deletion
  // does not stamp the others.
  EXPECT_EQ(stored_parents(), std::vector<ParentCollection>{box("t", "B")});
  EXPECT_EQ(file_text(), collections_before);
}

// Covers the commands on a box's groups and on the order of the boxes. Each case writes its own
// starting file, so the order of the cases does not matter.
TEST_F(ParentCollections, GroupsAndOrderFollowTheirEdgeCases) {
  struct Case {
    std::string what;
    std::string command;
    json::Value arguments;
    std::vector<ParentCollection> before;
    std::vector<ParentCollection> after;  // stamped records carry start_millis
    std::string error;
  };
  // Works on a copy and expects start_millis, because this test leaves the clock where the fixture
  // set it.
  auto stamped = [](ParentCollection p) {
    p.updated_at = start_millis;
    return p;
  };
  const std::string mismatch = "reorder list doesn't match the collection's current groups";
  // Group ids are not checked against the collections, so "nowhere" is stored. Reordering groups
  // follows the multiset rule and stamps the box, even for the same order. Reordering boxes is
  // lenient: r, x, q, r on p, q, r skips the unknown x, takes r once and puts the unnamed p last,
  // giving r, q, p with no stamps.
  const std::vector<Case> cases = {
      {"an id naming no collection is stored",
       "parent_collections_add_group",
       args({{"id", "p"}, {"groupId", "nowhere"}}),
       {box("p", "P", {"g"})},
       {stamped(box("p", "P", {"g", "nowhere"}))},
       ""},
      {"an id already there changes nothing",
       "parent_collections_add_group",
       args({{"id", "p"}, {"groupId", "g"}}),
       {box("p", "P", {"g"})},
       {box("p", "P", {"g"})},
       ""},
      {"adding to an unknown box",
       "parent_collections_add_group",
       args({{"id", "P"}, {"groupId", "g"}}),
       {box("p", "P")},
       {box("p", "P")},
       "collection not found"},
      {"removing takes every copy",
       "parent_collections_remove_group",
       args({{"id", "p"}, {"groupId", "g"}}),
       {box("p", "P", {"g", "h", "g"})},
       {stamped(box("p", "P", {"h"}))},
       ""},
      {"removing an absent id still stamps",
       "parent_collections_remove_group",
       args({{"id", "p"}, {"groupId", "x"}}),
       {box("p", "P", {"g"})},
       {stamped(box("p", "P", {"g"}))},
       ""},
      {"groups in the stored order",
       "parent_collections_reorder_groups",
       args({{"id", "p"}, {"groupIds", texts({"a", "b"})}}),
       {box("p", "P", {"a", "b"})},
       {stamped(box("p", "P", {"a", "b"}))},
       ""},
      {"groups in another order",
       "parent_collections_reorder_groups",
       args({{"id", "p"}, {"groupIds", texts({"b", "a"})}}),
       {box("p", "P", {"a", "b"})},
       {stamped(box("p", "P", {"b", "a"}))},
       ""},
      {"an id left out",
       "parent_collections_reorder_groups",
       args({{"id", "p"}, {"groupIds", texts({"a"})}}),
       {box("p", "P", {"a", "b"})},
       {box("p", "P", {"a", "b"})},
       mismatch},
      {"an id added",
       "parent_collections_reorder_groups",
       args({{"id", "p"}, {"groupIds", texts({"a", "b", "c"})}}),
       {box("p", "P", {"a", "b"})},
       {box("p", "P", {"a", "b"})},
       mismatch},
      {"an id swapped",
       "parent_collections_reorder_groups",
       args({{"id", "p"}, {"groupIds", texts({"a", "c"})}}),
       {box("p", "P", {"a", "b"})},
       {box("p", "P", {"a", "b"})},
       mismatch},
      {"other counts of the same ids",
       "parent_collections_reorder_groups",
       args({{"id", "p"}, {"groupIds", texts({"a", "b", "b"})}}),
       {box("p", "P", {"a", "a", "b"})},
       {box("p", "P", {"a", "a", "b"})},
       mismatch},
      {"empty with empty",
       "parent_collections_reorder_groups",
       args({{"id", "p"}, {"groupIds", texts({})}}),
       {box("p", "P")},
       {stamped(box("p", "P"))},
       ""},
      {"reorder with no ids keeps the order",
       "parent_collections_reorder",
       args({{"ids", texts({})}}),
       {box("p", "P"), box("q", "Q")},
       {box("p", "P"), box("q", "Q")},
       ""},
      {"reorder with some ids, unknown and repeated ones",
       "parent_collections_reorder",
       args({{"ids", texts({"r", "x", "q", "r"})}}),
       {box("p", "P"), box("q", "Q"), box("r", "R")},
       {box("r", "R"), box("q", "Q"), box("p", "P")},
       ""},
      {"reorder keeps a duplicated record",
       "parent_collections_reorder",
       args({{"ids", texts({"q", "p"})}}),
       {box("p", "P"), box("p", "Twin"), box("q", "Q")},
       {box("q", "Q"), box("p", "P"), box("p", "Twin")},
       ""},
  };
  for (const Case& c : cases) {
    // A final line break the writer never writes shows whether the file was rewritten.
    write_parents(parents::parent_collections_file_text(c.before) + "\n");
    // A stamp alone makes before and after differ, so removing an absent id counts as a change,
    // while adding a present one does not.
    const bool changes = c.error.empty() && c.before != c.after;
    const auto answer = call(c.command, c.arguments);
    if (c.error.empty()) {
      EXPECT_EQ(answer.json, "null") << c.what;
    } else {
      EXPECT_EQ(message_of(answer), c.error) << c.what;
    }
    EXPECT_EQ(stored_parents(), c.after) << c.what;
    // The writer ends without a line break, so the text can match only if the command replaced the
    // file with its added break.
    const bool rewritten = parents_text() == parents::parent_collections_file_text(c.after);
    // Reordering the boxes saves even if the order stays the same, as with an empty list of ids;
    // the other commands must leave the file alone when nothing changes.
    const bool always_written = c.command == "parent_collections_reorder";
    EXPECT_EQ(rewritten, changes || always_written) << c.what;
  }
}

// Two commands that each read, change and save the same file are in flight together. If one saved
// a list it had read before the other's save, a rename or a group would be lost.
TEST_F(ParentCollections, AGroupAddedWhileABoxIsRenamedBothLand) {
  seed_parents({box("p", "P")});
  for (int round = 0; round < 10; ++round) {
    const std::string name = "Name " + std::to_string(round);
    // Neither call is waited for until both have been started, which is what lets them overlap.
    // Several rounds give different timings a chance.
    auto renamed = fake.call("parent_collections_save", args({{"id", "p"}, {"name", name}, {"isFavorites", false}}));
    auto added = fake.call("parent_collections_add_group", args({{"id", "p"}, {"groupId", std::to_string(round)}}));
    EXPECT_TRUE(renamed.wait().ok);
    EXPECT_TRUE(added.wait().ok);
    const ParentCollection now = stored_parents()[0];
    EXPECT_EQ(now.name, name);
    // Each round adds one new id, so after round 0 there is one and after round 9 there are ten. A
    // group lost in an earlier round would keep the count short from then on.
    EXPECT_EQ(now.group_ids.size(), static_cast<std::size_t>(round + 1));
  }
}

}  // namespace parent_collections_test
