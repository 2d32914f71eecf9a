// The plugin item commands through the dispatcher over their edge cases.

#include <orvandel/commands/collections/plugin_items.hpp>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "collections_fixture.hpp"

namespace collections_plugin_items_test {

using namespace collections_fixture;
using orvandel::commands::PluginGroupItem;
using Items = std::vector<PluginGroupItem>;

// Runs the add, remove and move commands for plugin items against files on disk and compares the
// whole stored collections list after each call. The constructor prepares the paths; the table
// test seeds collections "a" and "b" anew for each case, issues one command, and checks the
// answer, both item lists and both update stamps. Two more tests cover the trimming of a label,
// which needs no files, and the order of the file check and the lock.
class CollectionsPluginItems : public CollectionsFixture {
 public:
  CollectionsPluginItems() {
    orvandel::testing::write_file(one, "1");
    orvandel::testing::write_file(upper, "2");
    fs::create_directories(folder);
    fs::create_symlink(one, link);
  }
  fs::path files = root / "files";
  // These strings are built from `files`, so `files` must stay declared above them: members are
  // initialised in declaration order, and the constructor body that uses them runs last.
  std::string one = (files / "one.blend").string();
  // Differs from `one` in letter case only. The table expects the two to count as different items,
  // so paths are compared exactly and not folded.
  std::string upper = (files / "ONE.blend").string();
  std::string folder = (files / "folder").string();
  // A link to `one`. An item added through it is expected to keep the path of the link and not
  // that of its target.
  std::string link = (files / "link.blend").string();
};

// The seeded and the expected collections are both built here, with the same name and the same
// stamps, so they can differ only in their items and in an `updated_at` set later.
Collection holding(std::string id, Items items) {
  Collection c = record(std::move(id), "N");
  c.plugin_items = std::move(items);
  return c;
}

TEST(PluginItemLabel, TrimsAndKeepsTwoHundredCodePoints) {
  const std::string two_byte = "\xC3\xA9";
  // 199 letters and 51 two-byte characters make 250 code points in 301 bytes. The label keeps 200
  // code points, which is 201 bytes; a cut at 200 bytes would split the last character in half.
  std::string long_name = std::string(199, 'x');
  for (int i = 0; i < 51; ++i) long_name += two_byte;
  EXPECT_EQ(collections::plugin_item_label(long_name), std::string(199, 'x') + two_byte);
  // The bytes C2 A0 are a no-break space, so trimming has to know Unicode white space and not just
  // the ASCII kind.
  EXPECT_EQ(collections::plugin_item_label(" \xC2\xA0Two\t"), "Two");
  // E3 80 80 is the ideographic space. A name with nothing but white space becomes an empty label,
  // not an error.
  EXPECT_EQ(collections::plugin_item_label("\xE3\x80\x80 \n"), "");
  // Exactly 200 code points is still within the limit and comes back unchanged.
  EXPECT_EQ(collections::plugin_item_label(std::string(200, 'y')), std::string(200, 'y'));
}

TEST_F(CollectionsPluginItems, FollowTheirEdgeCases) {
  const PluginGroupItem first{"p", one, "One"};
  struct Case {
    std::string what;
    std::string command;
    json::Value arguments;
    Items a_before, b_before;
    Items a_after, b_after;
    // Whether the command must set `updated_at` of that collection. This is separate from the
    // items: removing an absent item changes no list and still stamps.
    bool a_stamped, b_stamped;
    // An empty text means that the command must succeed with the answer null.
    std::string error;
  };
  auto add = [](std::string id, std::string plugin, std::string path, std::string name) {
    return args({{"id", id}, {"pluginId", plugin}, {"path", path}, {"name", name}});
  };
  auto move = [](std::string from, std::string to, std::string plugin, std::string path) {
    return args({{"fromId", from}, {"toId", to}, {"pluginId", plugin}, {"path", path}});
  };
  // Nothing creates this file, so the path fails the check for existence.
  const std::string missing = (files / "missing.blend").string();
  // An item's identity is its plugin id and path together; the name is not part of it when adding
  // or removing. A move compares the whole item at the target: `first` moved next to an equal
  // `first` leaves one, but next to the same path named "Renamed" both stay. The error cases for
  // adding use the unknown id "x" together with a bad path, so the message also shows that the
  // file is checked before the id is looked up.
  const std::vector<Case> cases = {
      {"the same item again keeps the first name",
       "collections_add_plugin_item",
       add("a", "p", one, "Other"),
       {first},
       {},
       {first},
       {},
       false,
       false,
       ""},
      {"the same path under another plugin",
       "collections_add_plugin_item",
       add("a", "q", one, "Q"),
       {first},
       {},
       {first, {"q", one, "Q"}},
       {},
       true,
       false,
       ""},
      {"the same file spelt in another case",
       "collections_add_plugin_item",
       add("a", "p", upper, "Up"),
       {first},
       {},
       {first, {"p", upper, "Up"}},
       {},
       true,
       false,
       ""},
      {"a framed name and an empty plugin id",
       "collections_add_plugin_item",
       add("a", "", link, "  Linked "),
       {},
       {},
       {{"", link, "Linked"}},
       {},
       true,
       false,
       ""},
      {"a name of white space only",
       "collections_add_plugin_item",
       add("a", "p", one, " \xC2\xA0 "),
       {},
       {},
       {{"p", one, ""}},
       {},
       true,
       false,
       ""},
      {"a folder, before the id is looked up",
       "collections_add_plugin_item",
       add("x", "p", folder, "F"),
       {},
       {},
       {},
       {},
       false,
       false,
       "that file doesn't exist"},
      {"an empty path",
       "collections_add_plugin_item",
       add("x", "p", "", "F"),
       {},
       {},
       {},
       {},
       false,
       false,
       "that file doesn't exist"},
      {"a missing file",
       "collections_add_plugin_item",
       add("x", "p", missing, "F"),
       {},
       {},
       {},
       {},
       false,
       false,
       "that file doesn't exist"},
      {"an unknown id",
       "collections_add_plugin_item",
       add("x", "p", one, "F"),
       {},
       {},
       {},
       {},
       false,
       false,
       "collection not found"},
      {"removing an absent item stamps",
       "collections_remove_plugin_item",
       args({{"id", "a"}, {"pluginId", "q"}, {"path", one}}),
       {first},
       {},
       {first},
       {},
       true,
       false,
       ""},
      {"removing takes every item of the identity",
       "collections_remove_plugin_item",
       args({{"id", "a"}, {"pluginId", "p"}, {"path", one}}),
       {first, {"q", one, "Q"}, {"p", one, "Again"}},
       {},
       {{"q", one, "Q"}},
       {},
       true,
       false,
       ""},
      {"removing from an unknown id",
       "collections_remove_plugin_item",
       args({{"id", "A"}, {"pluginId", "p"}, {"path", one}}),
       {first},
       {},
       {first},
       {},
       false,
       false,
       "collection not found"},
      {"a move to an unknown target takes nothing",
       "collections_move_plugin_item",
       move("a", "x", "p", one),
       {first},
       {},
       {first},
       {},
       false,
       false,
       "collection not found"},
      {"a move from an unknown source",
       "collections_move_plugin_item",
       move("x", "b", "p", one),
       {first},
       {},
       {first},
       {},
       false,
       false,
       "collection not found"},
      {"a move of an item the source lacks",
       "collections_move_plugin_item",
       move("a", "b", "q", one),
       {first},
       {},
       {first},
       {},
       false,
       false,
       ""},
      {"a move appends to the target",
       "collections_move_plugin_item",
       move("a", "b", "p", one),
       {first, {"q", one, "Q"}},
       {{"r", one, "R"}},
       {{"q", one, "Q"}},
       {{"r", one, "R"}, first},
       true,
       true,
       ""},
      {"a move into a collection with an equal item",
       "collections_move_plugin_item",
       move("a", "b", "p", one),
       {first},
       {first},
       {},
       {first},
       true,
       true,
       ""},
      {"a move next to an item of another name",
       "collections_move_plugin_item",
       move("a", "b", "p", one),
       {first},
       {{"p", one, "Renamed"}},
       {},
       {{"p", one, "Renamed"}, first},
       true,
       true,
       ""},
      {"a move within one collection goes to the end",
       "collections_move_plugin_item",
       move("a", "a", "p", one),
       {first, {"q", one, "Q"}},
       {},
       {{"q", one, "Q"}, first},
       {},
       true,
       false,
       ""},
  };
  for (const Case& c : cases) {
    // Seeding both collections again makes the cases independent of each other and of their order
    // in the table.
    seed({holding("a", c.a_before), holding("b", c.b_before)});
    // Taken after seeding and before the command, to be held against the file when nothing may
    // change.
    const std::string text = file_text();
    const auto answer = call(c.command, c.arguments);
    if (c.error.empty()) {
      EXPECT_EQ(answer.json, "null") << c.what;
    } else {
      EXPECT_FALSE(answer.ok) << c.what;
      EXPECT_EQ(message_of(answer), c.error) << c.what;
    }
    // The whole list is compared, so a command that touches the other collection or any other
    // field fails too.
    std::vector<Collection> expected = {holding("a", c.a_after), holding("b", c.b_after)};
    // A stamped collection must carry exactly `start_millis`; without the flag the seeded stamp
    // has to survive.
    if (c.a_stamped) expected[0].updated_at = start_millis;
    if (c.b_stamped) expected[1].updated_at = start_millis;
    EXPECT_EQ(stored(), expected) << c.what;
    // With no stamp expected, the file must even match in its text, which is stricter than reading
    // back as equal records. The repeated add and the move of a lacking item succeed and still
    // fall under this.
    if (!c.a_stamped && !c.b_stamped) {
      EXPECT_EQ(file_text(), text) << c.what;
    }
  }
}

TEST_F(CollectionsPluginItems, TheFileIsCheckedBeforeTheLock) {
  // The guard lives until the end of the test. A command that took the lock before looking at the
  // file would have to wait for it and could not answer here.
  const collections::CollectionsGuard guard = collections::lock_collections();
  EXPECT_EQ(
      failure("collections_add_plugin_item", args({{"id", "a"}, {"pluginId", "p"}, {"path", folder}, {"name", "F"}})),
      "that file doesn't exist");
}

}  // namespace collections_plugin_items_test
