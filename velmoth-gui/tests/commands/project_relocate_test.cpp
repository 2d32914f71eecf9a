// Projects whose folder was renamed outside the program: the relocation
// scenarios on one temporary tree, the move of the path-keyed interface
// settings (in memory and as one save of the file), the log folder moving
// with the project, and a list load that relocates and answers the new path.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include <orvandel/commands/environment/projects/config_keys.hpp>
#include <orvandel/commands/environment/projects/relocate.hpp>
#include <orvandel/commands/project_logs/store.hpp>
#include <orvandel/config/gui_config.hpp>

#include "../support/config_text.hpp"
#include "project_list_fixture.hpp"

namespace project_relocate_test {

using namespace project_list_fixture;
namespace json = support::json;
using orvandel::config::GuiConfig;
using orvandel::testing::read_file;
using orvandel::testing::stored;
using support::log::Level;

// The fixed end of the relocation message. moved() puts it after both paths, so the expected lines
// are complete messages and not just prefixes.
constexpr std::string_view kRenamed = "(folder appears to have been renamed outside the app)";

// Adds the two sides of the log comparison: the relocation messages that were logged, and the text
// expected for one move.
class Relocation : public ProjectListTest {
 protected:
  std::vector<std::string> relocation_lines() const {
    std::vector<std::string> out;
    for (const std::string& m : log.messages(Level::Info)) {
      // Other information messages are logged during the same calls, so the list is narrowed by
      // the beginning of the message.
      if (m.starts_with("auto-relocated")) out.push_back(m);
    }
    return out;
  }
  static std::string moved(const std::string& from, const std::string& to) {
    return fmt::format("auto-relocated project from {} to {} {}", from, to, kRenamed);
  }
};

TEST_F(Relocation, MovesARecordOnlyToTheOneUnknownProjectFolderBesideIt) {
  // Each case lives in its own folder, so the folders of one case are never candidates for
  // another. The entries of after belong to records by index, so both lists need the same length;
  // an equal entry means that the record stays.
  struct Case {
    std::string what;
    std::vector<std::string> records;  // below the case's folder P
    std::vector<std::string> projects;  // Unity projects below P
    std::vector<std::string> folders;   // plain folders below P
    std::vector<std::string> files;     // files below P
    std::string link;                   // a link below P to a project elsewhere
    std::vector<std::string> after;     // the records afterwards
  };
  // A missing project moves only when exactly one folder beside it is unknown to the list and
  // loads as a project. Backup is a second unknown folder, and that alone stops the move, though
  // it holds no project; files do not count. With Old1 and Old2 missing, the first takes New,
  // which is then known, so Old2 stays. Paths are compared as exact text: the stored "other" does
  // not make the folder "Other" known, so Old moves there.
  const std::vector<Case> cases = {
      {"one candidate", {"Old", "Other"}, {"New", "Other"}, {}, {}, "", {"New", "Other"}},
      {"an unrelated folder beside it", {"Old", "Other"}, {"New", "Other"}, {"Backup"}, {}, "", {"Old", "Other"}},
      {"the candidate is a link", {"Old"}, {}, {}, {}, "New", {"Old"}},
      {"the candidate does not load", {"Old"}, {}, {"New"}, {}, "", {"Old"}},
      {"files are no candidates", {"Old"}, {"New"}, {}, {"readme.txt", "New.zip"}, "", {"New"}},
      {"the parent is gone", {"gone/Old"}, {}, {}, {}, "", {"gone/Old"}},
      {"the folder became a file", {"Old"}, {"New"}, {}, {"Old"}, "", {"New"}},
      {"two missing projects, one new folder", {"Old1", "Old2"}, {"New"}, {}, {}, "", {"New", "Old2"}},
      {"a stored path in other letter case is not known", {"Old", "other"}, {"Other"}, {}, {}, "", {"Other", "other"}},
  };
  std::vector<BsonDocument> documents;
  std::vector<std::string> expected_paths;
  std::vector<std::string> expected_lines;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto p = tree / fmt::format("c{}", i);
    std::filesystem::create_directories(p);
    for (const auto& name : c.projects) make_project(p / name);
    for (const auto& name : c.folders) std::filesystem::create_directories(p / name);
    for (const auto& name : c.files) write_file(p / name, "a file");
    if (!c.link.empty()) {
      // The target lies outside the folder of the case, so the link is the only entry beside the
      // missing project, and being a link is the only ground for leaving it.
      make_project(tree / fmt::format("target{}", i));
      std::filesystem::create_directory_symlink(tree / fmt::format("target{}", i), p / c.link);
    }
    // Only the record is made here. Unless another list of the case creates the same name, the
    // path does not exist, which is what makes the project missing.
    for (const auto& name : c.records) documents.push_back(doc({{"Path", BsonValue((p / name).string())}}));
    // Filled in the order of the records, because the stored paths and the log lines are each
    // compared as a whole over all cases.
    for (std::size_t r = 0; r < c.records.size(); ++r) {
      expected_paths.push_back((p / c.after[r]).string());
      if (c.after[r] != c.records[r]) expected_lines.push_back(moved((p / c.records[r]).string(), (p / c.after[r]).string()));
    }
  }
  manage();
  store(std::move(documents));
  {
    auto db = connect();
    // One call handles the records of all cases. It changes the open database only; the save below
    // is the caller's part.
    projects::auto_relocate_missing_projects(db, *config, io, list->services());
    ASSERT_TRUE(db.save().has_value());
  }
  EXPECT_EQ(stored_paths(), expected_paths);
  EXPECT_EQ(relocation_lines(), expected_lines);
  // A record that finds no folder is an ordinary result and leaves no error behind.
  EXPECT_TRUE(log.messages(Level::Error).empty());
}

TEST_F(Relocation, TheInterfaceSettingsAndTheLogFolderMoveWithTheRecord) {
  const std::string old_path = at("P/Old");
  const std::string new_path = at("P/New");
  make_project(tree / "P/New");
  json::Object overrides;
  overrides.insert(old_path, json::Value("done"));
  json::Object types;
  types.insert(old_path, json::Value("Avatar"));
  json::Object extras;
  extras.insert(old_path, *json::parse(R"({"subtitle": "Mine", "usageSeconds": 7})"));
  // An entry already lies under the new path. The one that moves must replace it whole, hence the
  // later check that "Stale" is gone.
  extras.insert(new_path, *json::parse(R"({"subtitle": "Stale"})"));
  json::Object sizes;
  sizes.insert(old_path, json::Value(10));
  json::Object file;
  file.insert("projectStatusOverrides", json::Value(std::move(overrides)));
  file.insert("projectTypeOverrides", json::Value(std::move(types)));
  file.insert("projectExtras", json::Value(std::move(extras)));
  // The old path stands in the order twice, and both places must change while "/x" keeps its
  // position between them.
  file.insert("projectCustomOrder", json::Value(json::Array{json::Value(old_path), json::Value("/x"), json::Value(old_path)}));
  // This map is keyed by path as well, but it is not among the settings that move; its entry is
  // expected under the old path afterwards.
  file.insert("unityProjectSizeCache", json::Value(std::move(sizes)));
  manage(json::to_compact(json::Value(std::move(file))));
  // Written before the relocation, so that there is a log folder for the old path that can move.
  orvandel::commands::project_logs::append_auto_activity(*blocking, root.path(), old_path, "launch", "Launched Unity");
  store({doc({{"Path", BsonValue(old_path)}})});

  {
    auto db = connect();
    projects::auto_relocate_missing_projects(db, *config, io, list->services());
  }  // closed unsaved: the record stays, what was moved stays moved

  // The database was closed without a save, so its record still names the old path. The settings
  // and the log folder are changed by the relocation itself and do not wait for the caller's save.
  EXPECT_EQ(stored_paths(), std::vector<std::string>{old_path});
  const std::string text = read_file(root / "velmoth/gui-config.json");
  // A missing key gives a text that matches no expected value, so the check fails with a readable
  // message instead of reading an empty optional.
  const auto key = [&](std::string_view k) { return stored(text, k).value_or("(absent)"); };
  EXPECT_EQ(key("projectStatusOverrides"), fmt::format(R"({{"{}":"done"}})", new_path));
  EXPECT_EQ(key("projectTypeOverrides"), fmt::format(R"({{"{}":"Avatar"}})", new_path));
  // Only the beginning of the entry is compared, because the record is written with more than its
  // subtitle.
  EXPECT_THAT(key("projectExtras"), ::testing::HasSubstr(fmt::format(R"("{}":{{"subtitle":"Mine")", new_path)));
  EXPECT_THAT(key("projectExtras"), ::testing::Not(::testing::HasSubstr("Stale")));
  // The quote after the path ties the search to the complete key.
  EXPECT_THAT(key("projectExtras"), ::testing::Not(::testing::HasSubstr(old_path + "\"")));
  EXPECT_EQ(key("projectCustomOrder"), fmt::format(R"(["{0}","/x","{0}"])", new_path));
  EXPECT_EQ(key("unityProjectSizeCache"), fmt::format(R"({{"{}":10}})", old_path));
  // The configuration in memory has to follow too, not just the file, or later readers would look
  // under the old path.
  EXPECT_EQ(config->get()->config.project_extras.at(new_path).subtitle, "Mine");

  namespace logs = orvandel::commands::project_logs;
  // Both lookups are needed: the old path must find nothing any more, which tells a move from a
  // copy.
  EXPECT_FALSE(logs::find_log_folder(*blocking, root.path(), old_path).has_value());
  const auto moved_log = logs::find_log_folder(*blocking, root.path(), new_path);
  ASSERT_TRUE(moved_log.has_value());
  const auto lines = logs::read_lines(*blocking, *moved_log / logs::log_file_name);
  // The single entry written above has come along, and the relocation adds no line of its own to
  // the log.
  ASSERT_EQ(lines.size(), 1u);
}

TEST_F(Relocation, AFailedSaveOfTheSettingsIsLoggedAndTheRecordStillMoves) {
  make_project(tree / "P/New");
  manage();
  store({doc({{"Path", BsonValue(at("P/Old"))}})});
  // The configuration file cannot be replaced: a folder holds its place.
  std::filesystem::remove(root / "velmoth/gui-config.json");
  // Creates a folder under the name of the configuration file. With a file inside it is not empty,
  // so a file cannot be renamed over it.
  write_file(root / "velmoth/gui-config.json/blocker", "");
  {
    auto db = connect();
    projects::auto_relocate_missing_projects(db, *config, io, list->services());
    ASSERT_TRUE(db.save().has_value());
  }
  // The record moves although the settings could not be saved: that failure is logged and does not
  // stop the relocation.
  EXPECT_EQ(stored_paths(), std::vector<std::string>{at("P/New")});
  const auto errors = log.messages(Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  // Only the beginning is compared, since the rest depends on the error of the system.
  EXPECT_THAT(errors[0], ::testing::StartsWith("failed to migrate project config keys after auto-relocate: "));
}

// The interval of zero keeps the background refresh out, whose messages carry the same target and
// would end up in the compared lines.
TEST_F(Relocation, TheListLoadRelocatesAndAnswersTheNewPathAndMirrorsTheSettings) {
  make_project(tree / "P/New");
  make_project(tree / "P/Kept");
  manage(R"({"projectSyncIntervalSecs": 0})");
  store({doc({{"Path", BsonValue(at("P/Old"))}}), doc({{"Path", BsonValue(at("P/Kept"))}})});
  // The settings still name the old path, as the database does. Taking projects over from this
  // file must not add a second record for it, so two rows are expected.
  write_file(root / "settings.json", fmt::format(R"({{"userProjects": ["{}", "{}"]}})", at("P/Old"), at("P/Kept")));

  auto answer = list_projects();
  ASSERT_TRUE(answer.ok) << answer.json;
  const json::Value rows = answer.value();
  std::vector<std::string> paths;
  for (const json::Value& row : *rows.if_array()) paths.emplace_back(row.if_object()->find("path")->if_string()->view());
  EXPECT_EQ(paths, (std::vector<std::string>{at("P/New"), at("P/Kept")}));
  // The list in the settings is written again from the relocated records, in their order.
  EXPECT_EQ(stored(read_file(root / "settings.json"), "userProjects"),
            fmt::format(R"(["{}","{}"])", at("P/New"), at("P/Kept")));
  std::vector<std::string> lines;
  for (const auto& r : log.records()) {
    if (r.target == projects::projects_target) lines.push_back(r.message);
  }
  // The order explains the answer: relocation comes after the migration from the settings and
  // before the projects are fetched, so the rows already carry the new path.
  EXPECT_EQ(lines, (std::vector<std::string>{"migrating projects from settings.json", moved(at("P/Old"), at("P/New")),
                                             "fetching projects"}));
}

// ---- the path-keyed settings ----

TEST(ProjectConfigKeys, MoveTheFourEntriesByExactPathText) {
  // The four texts in after are matched by position, so their order must be that of the keys in
  // the loop below.
  struct Case {
    std::string what;
    std::string before;  // the configuration's JSON
    std::string old_path;
    std::string new_path;
    // compact JSON after: status, type, extras, order
    std::vector<std::string> after;
  };
  const std::string all =
      R"({"projectStatusOverrides": {"/p/A": "done"}, "projectTypeOverrides": {"/p/A": "World"},)"
      R"( "projectExtras": {"/p/A": {"subtitle": "a"}}, "projectCustomOrder": ["/p/A", "/q", "/p/A"],)"
      R"( "unityProjectSizeCache": {"/p/A": 5}, "watchedProjectFolders": ["/p/A"]})";
  // Moving onto the same path must not lose the entry, and a path that differs in case or by a
  // trailing separator finds nothing. In the last case the extras "a" of the old path replace "b",
  // while the type under the new path stays, because the old path has none to put there. The order
  // ["/p/B", "/p/A"] becomes ["/p/B", "/p/B"]: duplicates are kept.
  const std::vector<Case> cases = {
      {"every entry moves", all, "/p/A", "/p/B",
       {R"({"/p/B":"done"})", R"({"/p/B":"World"})", R"({"/p/B":{"subtitle":"a"}})", R"(["/p/B","/q","/p/B"])"}},
      {"the same path", all, "/p/A", "/p/A",
       {R"({"/p/A":"done"})", R"({"/p/A":"World"})", R"({"/p/A":{"subtitle":"a"}})", R"(["/p/A","/q","/p/A"])"}},
      {"other letter case matches nothing", all, "/p/a", "/p/B",
       {R"({"/p/A":"done"})", R"({"/p/A":"World"})", R"({"/p/A":{"subtitle":"a"}})", R"(["/p/A","/q","/p/A"])"}},
      {"a trailing separator matches nothing", all, "/p/A/", "/p/B",
       {R"({"/p/A":"done"})", R"({"/p/A":"World"})", R"({"/p/A":{"subtitle":"a"}})", R"(["/p/A","/q","/p/A"])"}},
      {"an entry under the new path is replaced, or kept when the old path has none",
       R"({"projectTypeOverrides": {"/p/B": "Avatar"}, "projectExtras": {"/p/A": {"subtitle": "a"}, "/p/B": {"subtitle": "b"}},)"
       R"( "projectCustomOrder": ["/p/B", "/p/A"]})",
       "/p/A", "/p/B", {"{}", R"({"/p/B":"Avatar"})", R"({"/p/B":{"subtitle":"a"}})", R"(["/p/B","/p/B"])"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Parsed anew for each case, so no move shows in the next one.
    auto config = GuiConfig::parse(c.before);
    ASSERT_TRUE(config.has_value());
    projects::move_project_config_keys(*config, c.old_path, c.new_path);
    const std::string text = *config->to_pretty_json();
    std::vector<std::string> after;
    for (const char* key : {"projectStatusOverrides", "projectTypeOverrides", "projectExtras", "projectCustomOrder"}) {
      std::string value = stored(text, key).value_or("(absent)");
      // The extras record is written whole; its subtitle tells which it is.
      if (std::string_view(key) == "projectExtras") {
        // Rebuilds the extras with nothing but the subtitle of each path, so the expected text
        // does not depend on the other fields of the record. Each entry used here has a subtitle,
        // which the lookup below relies on.
        auto parsed = json::parse(value);
        json::Object shown;
        for (const json::Member& member : *parsed->if_object()) {
          json::Object entry;
          entry.insert("subtitle", *member.value.if_object()->find("subtitle"));
          shown.insert(member.key.view(), json::Value(std::move(entry)));
        }
        value = json::to_compact(json::Value(std::move(shown)));
      }
      after.push_back(value);
    }
    EXPECT_EQ(after, c.after);
    // Keys of other owners never move.
    if (c.before == all) {
      // Both keys hold the old path too, one as a map key and one as a list entry. The last case
      // is left out because its configuration has neither.
      EXPECT_EQ(stored(text, "unityProjectSizeCache"), R"({"/p/A":5})");
      EXPECT_EQ(stored(text, "watchedProjectFolders"), R"(["/p/A"])");
    }
  }
}

}  // namespace project_relocate_test
