// The project-list attribute commands through real calls of the dispatcher
// on a temporary project database: the stored record afterwards, the
// project's own log for the favourite, and what an unknown project gets.

#include <orvandel/commands/environment/projects/attributes.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <platform/os/file_lock.hpp>

#include <orvandel/commands/project_logs/store.hpp>

#include "project/record_fixture.hpp"

namespace project_attributes_test {

using namespace record_fixture;
namespace logs = orvandel::commands::project_logs;
using support::log::Level;

class ProjectAttributes : public RecordCommandsTest {
 protected:
  // `more` is ready JSON for further members without a leading comma. "favorite":true gives
  // {"projectPath":"...","favorite":true}, and an empty text gives projectPath alone, which is how
  // a test leaves a key out. The doubled braces are fmt's escape for literal ones.
  static std::string args(std::string_view more, std::string_view path = kAlpha) {
    return fmt::format(R"({{"projectPath":{}{}{}}})", quoted(path), more.empty() ? "" : ",", more);
  }

  /// "kind|message|source|path" of every activity line in the project's log.
  std::vector<std::string> log_lines(std::string_view path = kAlpha) const {
    std::vector<std::string> out;
    // A project without a log folder yields no lines and no failure, so a test can compare with an
    // empty list to show that nothing was logged.
    const auto folder = logs::find_log_folder(*blocking, root.path(), path);
    if (!folder) return out;
    for (const logs::LogLine& line : logs::read_lines(*blocking, *folder / logs::log_file_name)) {
      // Lines of any other kind are skipped, so the counts in these tests are of activity lines
      // only.
      if (const auto* a = line.if_activity()) {
        out.push_back(fmt::format("{}|{}|{}|{}", a->kind, a->message, a->source, a->path.value_or("(none)")));
      }
    }
    return out;
  }
};

// Trimming goes by Unicode white space, not just ASCII: U+3000, U+00A0 and U+0085 are removed at
// the ends, while inner runs stay. A name with nothing left after trimming is treated like null or
// a missing key, and the stored field is removed.
TEST_F(ProjectAttributes, DisplayNameIsTrimmedAndAnEmptyOneClearsIt) {
  struct Case {
    const char* what;
    std::string value;  // JSON of displayName; empty: no key
    std::optional<std::string> stored;
  };
  const std::vector<Case> cases = {
      {"two spaces each side", R"("  My Game  ")", "My Game"},
      {"ideographic space, tab and line feed", "\"\u3000My Game\\t\\n\"", "My Game"},
      {"no-break space and next line", "\"\u00a0Game\u0085\"", "Game"},
      {"inner white space kept", R"(" a  b ")", "a  b"},
      {"only spaces and tabs", R"("  \t ")", std::nullopt},
      {"only an ideographic space", "\"\u3000\"", std::nullopt},
      {"empty", R"("")", std::nullopt},
      {"null", "null", std::nullopt},
      {"no key", "", std::nullopt},
  };
  auto path_of = [](std::size_t i) { return fmt::format("/home/u/Projects/P{}", i); };
  // Each project has a display name already, between two other fields.
  auto velmoth = [](std::optional<std::string> name) {
    // Called with "Old" this builds the sub-document before the call. Called without a name it is
    // also what a cleared record must look like, with unity_path and build_target still in this
    // order.
    BsonDocument d = doc({{"unity_path", "/u"}});
    if (name) (void)d.insert_full("display_name", BsonValue(*name));
    (void)d.insert_full("build_target", BsonValue("Android"));
    return d;
  };
  std::vector<BsonDocument> records;
  // Each case gets a record and a path of its own, so all of them share one database and no case
  // starts from what an earlier one left.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    records.push_back(
        doc({{"_id", static_cast<std::int32_t>(i + 1)}, {"Path", path_of(i)}, {"velmoth", velmoth("Old")}}));
  }
  store(std::move(records));

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const auto answer = call("environment_set_project_display_name",
                             args(c.value.empty() ? "" : fmt::format(R"("displayName":{})", c.value), path_of(i)));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, "null");
    // A new name takes the old one's place; a cleared one leaves the others in order.
    const BsonDocument expected_velmoth =
        c.stored ? doc({{"unity_path", "/u"}, {"display_name", *c.stored}, {"build_target", "Android"}})
                 : velmoth(std::nullopt);
    // The whole record is compared, not just the name, so a lost or moved neighbour such as
    // build_target would show as well.
    EXPECT_EQ(
        text_of(record(path_of(i))),
        text_of(doc({{"_id", static_cast<std::int32_t>(i + 1)}, {"Path", path_of(i)}, {"velmoth", expected_velmoth}})));
  }
  // Clearing a name is an ordinary success: none of the nine calls emits an event or logs an
  // error.
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(log.messages(Level::Error).empty());
}

TEST_F(ProjectAttributes, FavouriteIsStoredThenLoggedWhileTheDatabaseIsStillLocked) {
  // "Favorite" of another kind is overwritten in its place.
  store({doc({{"_id", 1}, {"Path", std::string(kAlpha)}, {"Favorite", 1}, {"Z", "keep"}})});
  // Whether the database lock is still held when the log line has landed.
  std::vector<std::string> lock_at_append;
  // The listener looks at the lock at the moment the log's change event arrives. If the command
  // let go of the database before writing the log line, "free" would be recorded here.
  fake.app()->listen(std::string(logs::log_changed_event), [&](const orvandel::shell::Event&) {
    auto locked = platform::os::is_file_locked(velmoth_litedb::database_lock_file(root.path()));
    // The lock query can itself fail. Its error text then goes into the list, where the comparison
    // with "locked" shows it.
    lock_at_append.push_back(locked ? (*locked ? "locked" : "free") : locked.error().to_string());
  });

  // The second "false" changes nothing in the record, yet it must add its own log line and event:
  // three calls give three of each.
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"true", "Starred as favorite"}, {"false", "Unstarred"}, {"false", "Unstarred"}};
  std::vector<std::string> expected_lines;
  for (const auto& [value, message] : steps) {
    SCOPED_TRACE(value);
    const auto answer = call("environment_set_favorite_project", args(fmt::format(R"("favorite":{})", value)));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, "null");
    // Favorite starts as the number 1 and becomes a boolean between Path and Z. A setter that
    // removed the field and appended it again would put it after Z and fail here.
    EXPECT_EQ(text_of(record(kAlpha)),
              text_of(doc({{"_id", 1}, {"Path", std::string(kAlpha)}, {"Favorite", value == "true"}, {"Z", "keep"}})));
    expected_lines.push_back(fmt::format("favorite|{}|auto|(none)", message));
    EXPECT_EQ(log_lines(), expected_lines);
  }
  EXPECT_EQ(lock_at_append, (std::vector<std::string>{"locked", "locked", "locked"}));
  const std::string changed = fmt::format("project-log-changed {}", quoted(kAlpha));
  EXPECT_EQ(events(), (std::vector<std::string>{changed, changed, changed}));

  // A favourite given as text is refused before anything changes.
  const auto refused = call("environment_set_favorite_project", args(R"("favorite":"true")"));
  EXPECT_FALSE(refused.ok);
  // The error answer is itself a JSON string, hence the escaped quote at its start. Only the
  // beginning is compared, up to the name of the argument.
  EXPECT_TRUE(refused.json.starts_with("\"invalid args `favorite`")) << refused.json;
  EXPECT_EQ(log_lines().size(), 3u);
}

// Both commands write the same field, but one answers null and the other true. Unlike a display
// name, the target is stored untrimmed: "" and " Windows " read back as given, and only null or a
// missing key clears it.
TEST_F(ProjectAttributes, BothBuildTargetSettersWriteTheOneField) {
  store({tool_record(1, kAlpha)});
  struct Step {
    std::string command;
    std::string value;  // JSON of buildTarget; empty: no key
    std::string answer;
    std::string reads;  // project_get_build_target afterwards
  };
  const std::vector<Step> steps = {
      {"environment_set_project_build_target", R"("Android")", "null", R"("Android")"},
      {"project_set_build_target", R"("iOS")", "true", R"("iOS")"},
      {"environment_set_project_build_target", R"("")", "null", R"("")"},
      {"environment_set_project_build_target", R"(" Windows ")", "null", R"(" Windows ")"},
      {"environment_set_project_build_target", "null", "null", "null"},
      {"project_set_build_target", R"("Android")", "true", R"("Android")"},
      {"environment_set_project_build_target", "", "null", "null"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command + " " + s.value);
    const auto answer = call(s.command, args(s.value.empty() ? "" : fmt::format(R"("buildTarget":{})", s.value)));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, s.answer);
    // Reading back after every step checks that each setter replaces what the other one wrote
    // before it.
    EXPECT_EQ(call("project_get_build_target", args("")).json, s.reads);
  }
  // Only the sub-document was added; nothing else of the record moved.
  EXPECT_EQ(text_of(record(kAlpha)), text_of([] {
              // The last step cleared the target, but the sub-document made by the first step
              // stays behind, empty, at the end of the record.
              BsonDocument d = tool_record(1, kAlpha);
              (void)d.insert_full("velmoth", BsonValue(doc({})));
              return d;
            }()));
}

// The database holds only kBeta, while args() names kAlpha by default, so all three commands look
// for a path that has no record.
TEST_F(ProjectAttributes, UnknownProjectFailsAndWritesNothing) {
  store({tool_record(1, kBeta)});
  const auto file = database_file();
  for (const auto& [command, value] : std::vector<std::pair<std::string, std::string>>{
           {"environment_set_project_build_target", R"("buildTarget":"Android")"},
           {"environment_set_project_display_name", R"("displayName":"Shown")"},
           {"environment_set_favorite_project", R"("favorite":true)"}}) {
    SCOPED_TRACE(command);
    const auto answer = call(command, args(value));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, R"({"type":"Unrecoverable","message":"project not found"})");
  }
  // The state taken before the calls must still match after three failures. A command that saved
  // the database without a change would be caught here.
  EXPECT_EQ(database_file(), file);  // not rewritten
  EXPECT_TRUE(log_lines().empty());
  EXPECT_TRUE(events().empty());
  // Each failed call logs its error once, so three commands give three equal lines.
  EXPECT_EQ(log.messages(Level::Error),
            (std::vector<std::string>{"project not found", "project not found", "project not found"}));
}

TEST_F(ProjectAttributes, VelmothOfAnotherKindIsReplacedInPlace) {
  store({doc({{"_id", 1}, {"Path", std::string(kAlpha)}, {"velmoth", "legacy"}, {"Favorite", true}, {"Z", 1}}),
         doc({{"_id", 2}, {"Path", std::string(kBeta)}, {"Favorite", false}})});

  // The text "legacy" cannot hold fields, so it gives way to a new sub-document at the same
  // position, before Favorite, and its old value is lost.
  EXPECT_TRUE(call("environment_set_project_display_name", args(R"("displayName":" Shown ")")).ok);
  EXPECT_EQ(text_of(record(kAlpha)), text_of(doc({{"_id", 1},
                                                  {"Path", std::string(kAlpha)},
                                                  {"velmoth", doc({{"display_name", "Shown"}})},
                                                  {"Favorite", true},
                                                  {"Z", 1}})));

  // Clearing on a record without the sub-document changes nothing, yet the
  // file is written.
  const auto file = database_file();
  EXPECT_TRUE(call("environment_set_project_display_name", args(R"("displayName":null)", kBeta)).ok);
  EXPECT_EQ(text_of(record(kBeta)), text_of(doc({{"_id", 2}, {"Path", std::string(kBeta)}, {"Favorite", false}})));
  // The record is equal before and after, so only the second part of the file's state can show
  // that a write took place.
  EXPECT_NE(database_file().second, file.second);
}

}  // namespace project_attributes_test
