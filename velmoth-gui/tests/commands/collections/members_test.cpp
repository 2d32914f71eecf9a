// The member commands of both kinds through the dispatcher: their edge
// cases, the multiset rule of reordering and the activity lines they leave
// in the members' logs.

#include <orvandel/commands/collections/members.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/log/log.hpp>
#include <support/testing/small_disk.hpp>

#include <orvandel/commands/project_logs/log_line.hpp>
#include <orvandel/commands/project_logs/store.hpp>

#include "collections_fixture.hpp"

namespace collections_members_test {

using namespace collections_fixture;
namespace project_logs = orvandel::commands::project_logs;
using collections::MemberKind;
using Members = std::vector<std::string>;

// One row per member kind, so a test can loop over the rows and hold both kinds to the same
// expectations. The kind picks the list in the record; the strings are what goes over the
// dispatcher and what comes back.
struct KindNames {
  MemberKind kind;
  // member_key names the argument with a single member (add, remove, move), list_key the one with
  // the whole list (reorder). mismatch is the full error text of a reorder that fails the multiset
  // rule, which is worded differently for the two kinds.
  std::string add, remove, move, reorder, member_key, list_key, mismatch;
};

// Keep the order of the rows: the test of Blender folder names takes its row by index 1.
const KindNames kKinds[] = {
    {MemberKind::Project, "collections_add_project", "collections_remove_project", "collections_move_project",
     "collections_reorder_projects", "projectPath", "projectPaths",
     "reorder list doesn't match the collection's current projects"},
    {MemberKind::BlenderVersion, "collections_add_blender_version", "collections_remove_blender_version",
     "collections_move_blender_version", "collections_reorder_blender_versions", "folder", "blenderVersions",
     "reorder list doesn't match the collection's current Blender versions"},
};

// Adds a reader for the members' logs to the shared fixture. The log is found from the member's
// text, not from a collection's id, so one member's lines from several collections land together.
class CollectionsMembers : public CollectionsFixture {
 public:
  /// The activity lines of the member's log: (kind, message, path).
  std::vector<std::string> activity(std::string_view member) {
    // A member whose log was never written has to give an empty list here, since the cases that
    // expect no lines run on a freshly wiped folder.
    std::vector<std::string> out;
    const fs::path file = project_logs::log_file_path(*blocking, env_root, member);
    for (const project_logs::LogLine& line : project_logs::read_lines(*blocking, file)) {
      // Lines of other sorts are skipped. An activity becomes one string of source, kind, message
      // and path, with a missing path spelled null, as in "auto|group|Added to group Alpha|null",
      // so whole logs compare with a plain EXPECT_EQ.
      if (const auto* a = line.if_activity()) {
        out.push_back(a->source + "|" + a->kind + "|" + a->message + "|" + (a->path ? *a->path : "null"));
      }
    }
    return out;
  }
};

// Fills only the list that belongs to the kind and leaves the other as record() made it. Comparing
// whole records afterwards therefore also shows a command that wrote into the wrong list.
Collection with_members(const KindNames& k, std::string id, std::string name, Members members) {
  Collection c = record(std::move(id), std::move(name));
  (k.kind == MemberKind::Project ? c.project_paths : c.blender_versions) = std::move(members);
  return c;
}

// One table serves both kinds. Each case starts from freshly written files, runs one command, then
// checks the answer, both stored records and the member's log.
TEST_F(CollectionsMembers, FollowTheirEdgeCasesForBothKinds) {
  enum class Op { Add, Remove, Move, Reorder };
  struct Case {
    std::string what;
    Op op;
    std::string id;  // the collection, or the source of a move
    std::string to_id;
    std::string member;
    // Read by Reorder alone, as the list sent with the command; the other operations leave it
    // empty.
    Members proposed;
    // The complete lists expected afterwards, in order. A case that fails repeats the starting
    // lists here.
    Members a_after;
    Members b_after;
    // Whether updated_at moves to the time of the command. With neither flag set, the file's text
    // must also be the same as before.
    bool a_stamped;
    bool b_stamped;
    // The word "mismatch" is a placeholder for the kind's own reorder message and is swapped in at
    // the check; other texts are compared as they stand.
    std::string error;               // empty: success
    std::vector<std::string> lines;  // the member's activity lines afterwards
  };
  // Before every case: "a" (named Alpha) holds /p/One and /p/two, "b" (Beta) holds /p/two.
  const Members a0 = {"/p/One", "/p/two"};
  // /p/two is in both collections, so a move from "a" to "b" can meet a target that already holds
  // the member.
  const Members b0 = {"/p/two"};
  // The line carries the collection's name, Alpha, and not its id "a". Moves expect no such line
  // even though they stamp both collections.
  const std::string added = "auto|group|Added to group Alpha|null";
  const std::string removed = "auto|group|Removed from group Alpha|null";
  // Ids and members are matched exactly: "A" does not find "a", and /p/one and /p/One/ are both
  // new beside /p/One. Adding a present member is a silent no-op, whereas removing an absent one
  // still stamps and logs. In a move the source is looked up first, even when both ids are equal.
  const std::vector<Case> cases = {
      {"adding a present member changes nothing", Op::Add, "a", "", "/p/One", {}, a0, b0, false, false, "", {}},
      {"a path differing in case is added",
       Op::Add,
       "a",
       "",
       "/p/one",
       {},
       {"/p/One", "/p/two", "/p/one"},
       b0,
       true,
       false,
       "",
       {added}},
      {"a trailing separator makes another member",
       Op::Add,
       "a",
       "",
       "/p/One/",
       {},
       {"/p/One", "/p/two", "/p/One/"},
       b0,
       true,
       false,
       "",
       {added}},
      {"an empty member is added", Op::Add, "a", "", "", {}, {"/p/One", "/p/two", ""}, b0, true, false, "", {added}},
      {"adding to an unknown id", Op::Add, "A", "", "/p/x", {}, a0, b0, false, false, "collection not found", {}},
      {"removing an absent member still stamps and logs",
       Op::Remove,
       "a",
       "",
       "/p/x",
       {},
       a0,
       b0,
       true,
       false,
       "",
       {removed}},
      {"removing from an unknown id",
       Op::Remove,
       "c",
       "",
       "/p/One",
       {},
       a0,
       b0,
       false,
       false,
       "collection not found",
       {}},
      {"a move with equal ids changes nothing", Op::Move, "a", "a", "/p/x", {}, a0, b0, false, false, "", {}},
      {"a move with equal unknown ids",
       Op::Move,
       "c",
       "c",
       "/p/x",
       {},
       a0,
       b0,
       false,
       false,
       "source collection not found",
       {}},
      {"a move with neither id known names the source",
       Op::Move,
       "c",
       "d",
       "/p/x",
       {},
       a0,
       b0,
       false,
       false,
       "source collection not found",
       {}},
      {"a move to an unknown target leaves the source",
       Op::Move,
       "a",
       "d",
       "/p/One",
       {},
       a0,
       b0,
       false,
       false,
       "target collection not found",
       {}},
      {"a move takes the member out of the source",
       Op::Move,
       "a",
       "b",
       "/p/One",
       {},
       {"/p/two"},
       {"/p/two", "/p/One"},
       true,
       true,
       "",
       {}},
      {"a member the source lacks still lands in the target",
       Op::Move,
       "b",
       "a",
       "/p/x",
       {},
       {"/p/One", "/p/two", "/p/x"},
       b0,
       true,
       true,
       "",
       {}},
      {"a member the target holds leaves the source only",
       Op::Move,
       "a",
       "b",
       "/p/two",
       {},
       {"/p/One"},
       b0,
       true,
       true,
       "",
       {}},
      {"a reorder in the same order still stamps", Op::Reorder, "a", "", "", a0, a0, b0, true, false, "", {}},
      {"a reorder in another order",
       Op::Reorder,
       "a",
       "",
       "",
       {"/p/two", "/p/One"},
       {"/p/two", "/p/One"},
       b0,
       true,
       false,
       "",
       {}},
      {"a reorder leaving an entry out", Op::Reorder, "a", "", "", {"/p/two"}, a0, b0, false, false, "mismatch", {}},
      {"a reorder adding an entry",
       Op::Reorder,
       "a",
       "",
       "",
       {"/p/One", "/p/two", "/p/x"},
       a0,
       b0,
       false,
       false,
       "mismatch",
       {}},
      {"a reorder recasing an entry",
       Op::Reorder,
       "a",
       "",
       "",
       {"/p/one", "/p/two"},
       a0,
       b0,
       false,
       false,
       "mismatch",
       {}},
      {"a reorder of an unknown id", Op::Reorder, "c", "", "", {}, a0, b0, false, false, "collection not found", {}},
  };
  // A Blender version member is one folder name: "/p/One" becomes "p-One".
  const auto for_kind = [](const KindNames& k, Case c) {
    if (k.kind == MemberKind::Project) return c;
    // Maps a path to a folder name without separators while keeping different members different:
    // "/p/One" becomes "p-One", "/p/one" becomes "p-one" and "/p/One/" becomes "p-One+". An empty
    // text passes through, because ends_with fails before back() is reached.
    const auto name = [](std::string& m) {
      if (m.starts_with("/p/")) m = "p-" + m.substr(3);
      if (m.ends_with('/')) m.back() = '+';
    };
    name(c.member);
    // Sent and expected lists go through the same mapping as the member, so the case still means
    // the same for the other kind. Ids and expected log lines need no mapping.
    for (Members* list : {&c.proposed, &c.a_after, &c.b_after}) std::ranges::for_each(*list, name);
    return c;
  };
  for (const KindNames& k : kKinds) {
    for (const Case& given : cases) {
      const Case c = for_kind(k, given);
      const std::string what = k.add + ": " + c.what;
      // Leaves out the empty member for Blender versions, where adding it is an error and not a
      // success. Reorder has to be exempt from this test, as its cases carry no member and would
      // all be skipped.
      if (k.kind == MemberKind::BlenderVersion && c.op != Op::Remove && c.op != Op::Reorder && c.member.empty()) {
        continue;  // refused, below
      }
      // Removes the logs of earlier cases along with the collections file; otherwise the lines of
      // an earlier add of the same member would be counted in this case.
      fs::remove_all(env_root);
      // for_kind works on a whole Case, so a throwaway Case with just a_after set is used to
      // translate the starting lists.
      const std::vector<Collection> before = {with_members(k, "a", "Alpha", for_kind(k, Case{.a_after = a0}).a_after),
                                              with_members(k, "b", "Beta", for_kind(k, Case{.a_after = b0}).a_after)};
      seed(before);
      const std::string text = file_text();
      // Moves the clock 5000 microseconds on after seeding, so a stamp made by the command reads
      // start_millis + 5.
      micros = start_micros + 5000;
      json::Value arguments;
      std::string command;
      switch (c.op) {
        case Op::Add:
          command = k.add;
          arguments = args({{"id", c.id}, {k.member_key, c.member}});
          break;
        case Op::Remove:
          command = k.remove;
          arguments = args({{"id", c.id}, {k.member_key, c.member}});
          break;
        case Op::Move:
          command = k.move;
          arguments = args({{"fromId", c.id}, {"toId", c.to_id}, {k.member_key, c.member}});
          break;
        case Op::Reorder: {
          command = k.reorder;
          json::Array list;
          for (const std::string& m : c.proposed) list.push_back(json::Value(m));
          arguments = args({{"id", c.id}, {k.list_key, json::Value(std::move(list))}});
          break;
        }
      }
      const auto answer = call(command, arguments);
      if (c.error.empty()) {
        EXPECT_TRUE(answer.ok) << what << ": " << answer.json;
        EXPECT_EQ(answer.json, "null") << what;
      } else {
        EXPECT_FALSE(answer.ok) << what;
        // The short word from the table is replaced by the full text for this kind; for a project
        // that is "reorder list doesn't match the collection's current projects".
        EXPECT_EQ(message_of(answer), c.error == "mismatch" ? k.mismatch : c.error) << what;
      }
      // Builds the full records that should be stored, then moves only the stamps the case asks
      // for. A stamp on the wrong collection fails just as a wrong member list does.
      std::vector<Collection> expected = {with_members(k, "a", "Alpha", c.a_after),
                                          with_members(k, "b", "Beta", c.b_after)};
      if (c.a_stamped) expected[0].updated_at = start_millis + 5;
      if (c.b_stamped) expected[1].updated_at = start_millis + 5;
      EXPECT_EQ(stored(), expected) << what;
      if (!c.a_stamped && !c.b_stamped) {
        // Goes further than comparing records: the formatting must match the text taken after
        // seeding as well.
        EXPECT_EQ(file_text(), text) << what << " (rewritten)";
      }
      if (c.op != Op::Reorder) {
        EXPECT_EQ(activity(c.member), c.lines) << what;
      }
    }
  }
}

// Unlike a project path, a Blender version must be a single folder name. Empty text, the two dot
// names and anything with a slash or backslash are refused, also when the separator is only at the
// end, as in "4.2/".
TEST_F(CollectionsMembers, ABlenderVersionMemberIsOnePlainFolderName) {
  const KindNames& k = kKinds[1];
  // (A NUL byte is refused by the bridge before the command runs.)
  const std::vector<std::string> refused = {"", ".", "..", "/", "/opt/blender", "../velmoth", "a/b", "a\\b", "4.2/"};
  for (const std::string& member : refused) {
    SCOPED_TRACE(member);
    seed({with_members(k, "a", "Alpha", {"4.2"}), with_members(k, "b", "Beta", {})});
    const std::string text = file_text();
    // The message repeats the member as it was sent; for the empty member it ends after the colon
    // and the space.
    const std::string error = "invalid Blender version folder name: " + member;
    EXPECT_EQ(failure(k.add, args({{"id", "a"}, {k.member_key, member}})), error);
    EXPECT_EQ(failure(k.move, args({{"fromId", "a"}, {"toId", "b"}, {k.member_key, member}})), error);
    json::Array list;
    // A valid name goes first, so the error has to come from the second entry: one bad name
    // refuses the whole creation, and no collection with just "4.2" is left behind.
    list.push_back(json::Value("4.2"));
    list.push_back(json::Value(member));
    EXPECT_EQ(failure("collections_create", args({{"name", "New"}, {"blenderVersions", json::Value(std::move(list))}})),
              error);
    EXPECT_EQ(file_text(), text);
  }
  // Only "." and ".." are special among the dot names, so "..." and ".hidden" pass, as do spaces,
  // brackets and letters outside ASCII. The stored text must equal the sent one, without trimming
  // or other changes.
  for (const std::string member : {"4.2", "Blender 4.2 (Studio)", "...", ".hidden", "ブレンダー"}) {
    seed({with_members(k, "a", "Alpha", {})});
    (void)ok(k.add, args({{"id", "a"}, {k.member_key, member}}));
    EXPECT_EQ(stored()[0].blender_versions, Members{member});
  }
}

// Creation drops repeats and keeps the first place of each text: a, b, a, a/, b gives a, b, a/.
// The trailing separator counts as a difference here too.
TEST_F(CollectionsMembers, ACreatedGroupHoldsEachMemberOnce) {
  seed({});
  const json::Value created =
      ok("collections_create", args({{"name", "G"},
                                     {"projectPaths", texts({"/p/a", "/p/b", "/p/a", "/p/a/", "/p/b"})},
                                     {"blenderVersions", texts({"4.2", "4.2", "3.6"})}}));
  // Has to stop the test on failure, because the next lines index the first record.
  ASSERT_EQ(stored().size(), 1U);
  EXPECT_EQ(stored()[0].project_paths, (Members{"/p/a", "/p/b", "/p/a/"}));
  EXPECT_EQ(stored()[0].blender_versions, (Members{"4.2", "3.6"}));
  // The answer must show the list after the repeats were dropped: three paths out of the five
  // sent.
  EXPECT_EQ(created.if_object()->find("projectPaths")->if_array()->size(), 3U);
}

TEST_F(CollectionsMembers, ARemovalTakesEveryCopyAndAReorderKeepsTheMultiset) {
  for (const KindNames& k : kKinds) {
    // The repeated "x" is written straight into the file, since adding a present member changes
    // nothing and could not produce it.
    seed({with_members(k, "a", "Alpha", {"x", "y", "x"})});
    (void)ok(k.remove, args({{"id", "a"}, {k.member_key, "x"}}));
    Collection left = with_members(k, "a", "Alpha", {"y"});
    left.updated_at = start_millis;
    EXPECT_EQ(stored(), std::vector<Collection>{left});

    // Stored a, a, b may take another order of the same texts, never other counts.
    seed({with_members(k, "a", "Alpha", {"a", "a", "b"})});
    // Both lists have three entries and the same distinct texts, so neither a length check nor a
    // set comparison would notice the difference; only the counts do (two a and one b against one
    // a and two b).
    EXPECT_EQ(failure(k.reorder, args({{"id", "a"}, {k.list_key, texts({"a", "b", "b"})}})), k.mismatch);
    EXPECT_EQ(failure(k.reorder, args({{"id", "a"}, {k.list_key, texts({"a", "b"})}})), k.mismatch);
    (void)ok(k.reorder, args({{"id", "a"}, {k.list_key, texts({"b", "a", "a"})}}));
    EXPECT_EQ(collections::members_of(stored()[0], k.kind), (Members{"b", "a", "a"}));

    // Empty with empty is a reorder too: stamped and saved.
    micros = start_micros + 9000;
    seed({with_members(k, "a", "Alpha", {})});
    (void)ok(k.reorder, args({{"id", "a"}, {k.list_key, texts({})}}));
    // 9000 microseconds on the clock are 9 milliseconds in the stamp.
    EXPECT_EQ(stored()[0].updated_at, start_millis + 9);
    // The next kind's round expects its removal to be stamped with start_millis exactly, so the
    // clock goes back.
    micros = start_micros;
  }
}

// Calls the comparison directly, without files or commands. It covers order, counts on either
// side, letter case and the difference between an empty list and a list holding an empty text.
TEST(SameMembers, ComparesTheListsAsMultisets) {
  struct Case {
    Members stored, proposed;
    bool same;
  };
  const std::vector<Case> cases = {
      {{}, {}, true},
      {{"a", "b"}, {"b", "a"}, true},
      {{"a", "a", "b"}, {"a", "b", "a"}, true},
      {{"a", "a", "b"}, {"a", "b", "b"}, false},
      {{"a", "b"}, {"a", "b", "b"}, false},
      {{"a"}, {"A"}, false},
      {{""}, {""}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(collections::same_members(c.stored, c.proposed), c.same) << ::testing::PrintToString(c.proposed);
  }
}

TEST_F(CollectionsMembers, JoiningAndLeavingLeaveTwoLinesOfKindGroup) {
  seed({record("a", "Art Pieces")});
  (void)ok("collections_add_project", args({{"id", "a"}, {"projectPath", "/p/Avatar"}}));
  (void)ok("collections_remove_project", args({{"id", "a"}, {"projectPath", "/p/Avatar"}}));
  // Lines come back oldest first, so the join stands before the leave. Both lines remain readable
  // after the project has left the group.
  EXPECT_EQ(activity("/p/Avatar"), (std::vector<std::string>{"auto|group|Added to group Art Pieces|null",
                                                             "auto|group|Removed from group Art Pieces|null"}));
  // The log of a Blender version is keyed by its folder name.
  (void)ok("collections_add_blender_version", args({{"id", "a"}, {"folder", "4.2"}}));
  EXPECT_EQ(activity("4.2"), std::vector<std::string>{"auto|group|Added to group Art Pieces|null"});
}

TEST_F(CollectionsMembers, NoLineAfterAFailedSave) {
  // A disk too small for the new file: the save fails after the change.
  support::testing::SmallDisk disk(16 * 1024);
  // The collections go through this small disk's own io, while the logs are written through the
  // fixture's blocking io but under the same root. The log folder checked at the end is therefore
  // the one this command would have used.
  const velmoth_vpm::io::DefaultEnvironmentIo small(disk.path());
  orvandel::testing::write_file(disk / "velmoth/collections.json",
                                collections::collections_file_text({record("a", "Alpha")}));
  const std::string before = orvandel::testing::read_file(disk / "velmoth/collections.json");
  const std::string outcome = disk.run([&] {
    // A fixed clock is enough, as no stamp is looked at here.
    const collections::WallClock clock = [] { return std::chrono::system_clock::time_point(); };
    // The member alone is 32 KiB, twice the 16 KiB of the disk, so the new file cannot fit however
    // small the rest of it is. The command function is called directly because the dispatcher
    // works on the fixture's own folder.
    auto added = collections::collections_add_member(small, clock, collections::MemberLogs{blocking.get(), disk.path()},
                                                     MemberKind::Project, "a", std::string(32 * 1024, 'x'));
    return added ? std::string("saved") : std::string(added.error().text());
  });
  EXPECT_NE(outcome, "saved");
  // The failed save must leave the old file intact, with no cut-off text in its place.
  EXPECT_EQ(orvandel::testing::read_file(disk / "velmoth/collections.json"), before);
  // Not even the logs' base folder may appear: the activity line is written after a successful
  // save, never before it.
  EXPECT_FALSE(fs::exists(project_logs::logs_base_folder(disk.path())));
}

TEST_F(CollectionsMembers, AFailingLogLeavesTheAnswerAndTheSavedChange) {
  seed({record("a", "Alpha")});
  // A file where the logs' folder goes: no log can be written.
  orvandel::testing::write_file(env_root / "velmoth" / "gui-logs", "in the way");
  support::log::CaptureSink logs;
  // The log is secondary to the change: the answer is still null and the member is still saved
  // when the line cannot be written. The failure shows up only as a warning.
  EXPECT_EQ(ok("collections_add_project", args({{"id", "a"}, {"projectPath", "/p/x"}})), json::Value());
  // "/p/y" was never a member, but a removal logs regardless, so this also reaches the failing
  // log.
  EXPECT_EQ(ok("collections_remove_project", args({{"id", "a"}, {"projectPath", "/p/y"}})), json::Value());
  EXPECT_EQ(stored()[0].project_paths, Members{"/p/x"});
  EXPECT_THAT(logs.messages(support::log::Level::Warn),
              ::testing::Contains(::testing::HasSubstr("project_logs: failed to append auto activity entry")));
}

}  // namespace collections_members_test
