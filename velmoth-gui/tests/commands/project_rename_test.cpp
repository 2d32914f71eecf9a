// Renaming a project's folder and relocating a moved project: the folder-name
// rule, the outcomes on a temporary tree, a failure after the folder's
// rename leaving folder and record as they were, and the interface settings
// and log folder that follow the new path.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/error/error.hpp>
#include <support/testing/scoped_env.hpp>
#include <support/zip/archive.hpp>

#include <orvandel/commands/collections/arms.hpp>
#include <orvandel/commands/collections/store.hpp>

#include <orvandel/commands/environment/projects/config_keys.hpp>
#include <orvandel/commands/environment/projects/rename.hpp>
#include <orvandel/commands/project_logs/store.hpp>

#include "../support/config_text.hpp"
#include "project_list_fixture.hpp"

namespace project_rename_test {

using namespace project_list_fixture;
namespace json = support::json;
namespace logs = orvandel::commands::project_logs;
using orvandel::shell::PickedEntry;
using orvandel::shell::PickedUrl;
using orvandel::testing::read_file;
using orvandel::testing::stored;
using orvandel::testing::write_file;

// The rule looks at characters only. Windows device names such as "con", trailing dots and "..."
// pass, while "." and ".." are refused as whole names. The caller strips outer white space, so a
// trailing U+00A0 is no fault here.
TEST(FolderNameRule, RefusesEmptyDotsSeparatorsReservedAndControlCharacters) {
  // The split literals keep a hex escape from swallowing the next letter, since "\x1fb" would read
  // b as a hex digit. U+0080 and U+009F are the two ends of the second control range.
  for (std::string_view name : {"", ".", "..", "a\"b", "a*b", "a/b", "a:b", "a<b", "a>b", "a?b", "a\\b", "a|b", "a\tb",
                                "a\x1f" "b", "a\x7f" "b", "a\u0080b", "a\u009fb"}) {
    EXPECT_FALSE(projects::is_valid_folder_name(name)) << name;
  }
  // U+00A0 is the first character past that control range. "Über" begins with the bytes C3 9C in
  // UTF-8, and 9C taken alone lies between 80 and 9F, so a rule that tested bytes instead of code
  // points would refuse it.
  for (std::string_view name : {"New", "con", "name.", "a b", "...", "a\u00a0b", "a\u00a0", "Über"}) {
    EXPECT_TRUE(projects::is_valid_folder_name(name)) << name;
  }
}

/// A project "P/Old" with a record of every field, a log folder and
/// interface settings under its path, beside a folder "P/Other".
class PathChange : public ProjectListTest {
 protected:
  void SetUp() override {
    make_project(tree / "P/Old");
    fs::create_directories(tree / "P/Other");
    // Doubled braces are literal ones for fmt, and {0} puts the same path into both settings: once
    // as an object key and once as an array element. A path change has to rewrite both forms.
    manage(fmt::format(R"({{"projectStatusOverrides": {{"{0}": "done"}}, "projectCustomOrder": ["{0}"]}})", old_path));
    // Every field a path change must keep: display name, favourite, Unity
    // arguments and the creation date.
    const velmoth_litedb::bson::BsonArray unity_args{BsonValue("-batchmode"), BsonValue("-nographics")};
    store({doc({{"Path", BsonValue(old_path)},
                {"UnityVersion", BsonValue("2022.3.22f1")},
                {"CreatedAt", BsonValue(unix_ms(1'500'000'000'000))},
                {"Favorite", BsonValue(true)},
                {"velmoth", BsonValue(doc({{"display_name", BsonValue("My Game")},
                                           {"custom_unity_args", BsonValue(unity_args)}}))}})});
    // Logging one activity creates the log folder for the old path, which expect_state_under later
    // looks for under the new one.
    logs::append_auto_activity(*blocking, root.path(), old_path, "launch", "Launched Unity");
    // Taken after the store, as the text of the whole record. Tests compare against it to show
    // that no field but the path changed.
    before = text_of(records().at(0));
  }

  // Goes through the command by its name and waits for the answer, so argument parsing and the
  // JSON form of the outcome are tested too. Refusals such as InvalidName come back with ok set;
  // ok is false for errors such as an unknown project.
  orvandel::shell::FakeAnswer rename(std::string_view path, std::string_view name) {
    json::Object args;
    args.insert("projectPath", json::Value(path));
    args.insert("newName", json::Value(name));
    return fake.call("environment_rename_project_folder", json::Value(std::move(args))).wait();
  }
  // The command gets the old path only. The new folder comes from the folder dialog, so a test
  // must script the dialog's answer before it calls this.
  orvandel::shell::FakeAnswer relocate(std::string_view path) {
    json::Object args;
    args.insert("projectPath", json::Value(path));
    return fake.call("environment_relocate_project", json::Value(std::move(args))).wait();
  }
  // For calling the rename directly with replaced steps, which the command's arguments have no way
  // to pass.
  [[nodiscard]] projects::PathChangeContext context() const { return {io, *config, list->services(), *settings}; }

  /// The record, after the project list was loaded again, is the one of
  /// SetUp with only its `Path` changed to `path`; the settings list names
  /// `path` and not the old one.
  void expect_kept_after_list_load(const std::string& path) {
    auto listed = list_projects();
    ASSERT_TRUE(listed.ok) << listed.json;
    EXPECT_THAT(listed.json, ::testing::HasSubstr(path));
    ASSERT_EQ(stored_paths(), std::vector<std::string>{path});
    auto after = records().at(0);
    // Puts the old path back into a local copy of the record. If the path was the only change, the
    // text is then equal to the snapshot, with no need to compare field by field.
    ASSERT_TRUE(after.insert_string("Path", old_path));
    EXPECT_EQ(text_of(after), before);
    const std::string settings_text = read_file(root / "settings.json");
    // The quotes are part of the search, so a longer path that merely starts with this one does
    // not match.
    EXPECT_THAT(settings_text, ::testing::HasSubstr(fmt::format(R"("{}")", path)));
    // When a project is renamed to its own name the old path is also the current one, so it must
    // still be listed.
    if (path != old_path) {
      EXPECT_THAT(settings_text, ::testing::Not(::testing::HasSubstr(fmt::format(R"("{}")", old_path))));
    }
  }

  /// Whether the interface settings and the log are kept under `path`.
  void expect_state_under(const std::string& path) {
    const std::string text = read_file(root / "velmoth/gui-config.json");
    EXPECT_EQ(stored(text, "projectStatusOverrides"), fmt::format(R"({{"{}":"done"}})", path));
    EXPECT_EQ(stored(text, "projectCustomOrder"), fmt::format(R"(["{}"])", path));
    EXPECT_TRUE(logs::find_log_folder(*blocking, root.path(), path).has_value());
  }

  // Set while the fixture is constructed, after its base class, so SetUp can already use it.
  const std::string old_path = at("P/Old");
  std::string before;
};

TEST_F(PathChange, RenameOutcomes) {
  struct Case {
    std::string what;
    std::string name;
    std::string answer;       // "Successful" when the answer names `folder`
    std::string folder;       // where the project folder is afterwards, below P
  };
  // The same name and the case-only name must not answer AlreadyExists. On a file system that
  // ignores case, "P/old" is found to exist because it is the project's own folder.
  const std::vector<Case> cases = {
      {"a name with White_Space around it", " \u3000New\t", "Successful", "New"},
      {"nothing but White_Space", " \u2003 ", "\"InvalidName\"", "Old"},
      {"a refused character", "New:1", "\"InvalidName\"", "Old"},
      {"a folder that exists", "Other", "\"AlreadyExists\"", "Old"},
      {"the same name", "Old", "Successful", "Old"},
      {"a case-only rename", "old", "Successful", "old"},
  };
  list_in_settings({old_path});  // the settings list decides which records the commands keep
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the folder "P/Old" and its record.
    const std::string current = stored_paths().at(0);
    // Only a successful case that changed the path needs undoing. After the first case the record
    // says "P/New", so the next one moves folder, record, settings list, interface settings and
    // log folder back to "P/Old". Leaving one out would make a later case fail for a reason of its
    // own.
    if (current != old_path) {
      fs::rename(current, old_path);
      auto db = connect();
      auto found = velmoth_vpm::environment::find_project_by_path(db.db, current);
      ASSERT_TRUE(found && *found);
      ASSERT_TRUE((*found)->set_path(old_path));
      ASSERT_TRUE(velmoth_vpm::environment::update_project(db.db, **found));
      ASSERT_TRUE(db.save());
      list_in_settings({old_path});  // the settings list decides which records the commands keep
      ASSERT_TRUE(projects::migrate_project_config_keys(*config, current, old_path));
      logs::migrate_log_folder(*blocking, root.path(), current, old_path);
    }
    auto answer = rename(old_path, c.name);
    ASSERT_TRUE(answer.ok) << answer.json;
    // For a refused name the folder is "Old", so the checks below also show that a refusal left
    // the project in place.
    const std::string moved_to = at("P/" + c.folder);
    if (c.answer == "Successful") {
      EXPECT_EQ(answer.json, fmt::format(R"({{"Successful":{{"new_path":"{}"}}}})", moved_to));
      expect_state_under(moved_to);
    } else {
      EXPECT_EQ(answer.json, c.answer);
    }
    EXPECT_TRUE(fs::exists(fs::path(moved_to) / "ProjectSettings/ProjectVersion.txt"));
    // This folder is the target of the AlreadyExists case and must be neither replaced nor merged
    // into.
    EXPECT_TRUE(fs::is_directory(tree / "P/Other"));
    EXPECT_EQ(stored_paths(), std::vector<std::string>{moved_to});
    // Only `Path` ever changed, also after the next list load.
    expect_kept_after_list_load(moved_to);
  }
}

// The folder is a real project on disk but no record names it. That is an error, not one of the
// named outcomes, and the folder must keep its name.
TEST_F(PathChange, RenameOfAPathWithoutARecordChangesNothing) {
  make_project(tree / "P/Loose");
  auto answer = rename(at("P/Loose"), "Renamed");
  ASSERT_FALSE(answer.ok);
  EXPECT_THAT(answer.json, ::testing::HasSubstr("project not found"));
  EXPECT_TRUE(fs::exists(tree / "P/Loose"));
  EXPECT_FALSE(fs::exists(tree / "P/Renamed"));
}

TEST_F(PathChange, AFailureAfterTheFoldersRenameRenamesItBack) {
  // Replaces one step and leaves the other members of RecordSteps at their defaults, so the rename
  // runs normally up to this point.
  const auto fail_set_path = [] {
    projects::RecordSteps steps;
    steps.set_path = [](velmoth_vpm::environment::ProjectRecord&, std::string_view) -> velmoth_vpm::io::IoResult<void> {
      return std::unexpected(support::error::IoError(support::error::ErrorKind::InvalidInput, "injected set_path failure"));
    };
    return steps;
  };
  // Fails one step later than the other case: the path has been set on the record in memory, but
  // nothing has been written to the database.
  const auto fail_save = [] {
    projects::RecordSteps steps;
    steps.save = [](const projects::ProjectListServices&, const velmoth_litedb::ProjectDatabase&)
        -> std::expected<void, orvandel::commands::CommandError> {
      return std::unexpected(orvandel::commands::CommandError::unrecoverable_message("injected save failure"));
    };
    return steps;
  };
  // Both rounds use the same fixture without a reset. The second can only reach its own injected
  // failure if the first one left "P/Old" and its record in place.
  for (const auto& [what, steps] : {std::pair{"set_path", fail_set_path()}, std::pair{"save", fail_save()}}) {
    SCOPED_TRACE(what);
    auto renamed = projects::rename_project_folder(context(), old_path, "New", steps);
    ASSERT_FALSE(renamed.has_value());
    // Shows that the error returned is the injected one, and not one from an earlier check or from
    // the renaming back.
    EXPECT_THAT(std::string(renamed.error().text()), ::testing::HasSubstr("injected"));
    EXPECT_TRUE(fs::exists(tree / "P/Old/ProjectSettings/ProjectVersion.txt"));
    EXPECT_FALSE(fs::exists(tree / "P/New"));
    // Reads the stored record again, so a half-done change that reached the database would show up
    // here.
    EXPECT_EQ(text_of(records().at(0)), before);
    expect_state_under(old_path);
  }
}

TEST_F(PathChange, RenameAndRelocateSurviveTheNextListLoad) {
  // The list's load keeps only the records the settings list names.
  list_in_settings({old_path});
  auto renamed = rename(old_path, "New");
  ASSERT_TRUE(renamed.ok) << renamed.json;
  ASSERT_THAT(renamed.json, ::testing::HasSubstr("Successful"));
  expect_kept_after_list_load(at("P/New"));
  expect_state_under(at("P/New"));

  // A relocated project is one that already lies at the new place, so the folder must exist and
  // load as a project before the command runs.
  make_project(tree / "Q/Moved");
  fake.script_dialogs().answer({fs::path(at("Q/Moved"))});
  // Starts from the path the rename stored. A record or setting still under "P/Old" would break
  // this second step.
  auto relocated = relocate(at("P/New"));
  ASSERT_TRUE(relocated.ok) << relocated.json;
  EXPECT_EQ(relocated.json, R"("Successful")");
  expect_kept_after_list_load(at("Q/Moved"));
  expect_state_under(at("Q/Moved"));
}

TEST_F(PathChange, GroupsFollowARenameAndARelocateAndTheirBackupsHoldTheProject) {
  // While this object lives, LOCALAPPDATA names a folder in the temporary tree, so code that reads
  // the variable stays inside the tree.
  const support::testing::ScopedEnv local{"LOCALAPPDATA", (tree / "local").string()};
  orvandel::commands::collections::define_collections_arms(dispatcher, *blocking);
  namespace collections = orvandel::commands::collections;
  collections::Collection art;
  art.id = "art";
  art.name = "Art";
  // The trailing separator is deliberate: a group that writes the project's path in this form must
  // still follow the rename.
  art.project_paths = {at("P/Other"), old_path + "/"};
  collections::Collection both;  // names the old path and the new one
  both.id = "both";
  both.name = "Both";
  // Renaming "P/Old" to "P/New" would list "P/New" twice here. The expected result is {New,
  // Other}: the renamed entry keeps the first place and the later duplicate goes.
  both.project_paths = {old_path, at("P/Other"), at("P/New")};
  write_file(root / "velmoth/collections.json", collections::collections_file_text({art, both}));
  // Asks the command for the groups instead of reading the file, and returns the paths of each
  // group in order, because the expectations depend on that order.
  const auto members = [&] {
    std::vector<std::vector<std::string>> out;
    const auto listed = fake.call("collections_list", json::Object{}).wait();
    EXPECT_TRUE(listed.ok) << listed.json;
    const json::Value value = listed.value();
    for (const json::Value& c : *value.if_array()) {
      std::vector<std::string> paths;
      for (const json::Value& p : *c.if_object()->find("projectPaths")->if_array())
        paths.push_back(p.if_string()->str());
      out.push_back(std::move(paths));
    }
    return out;
  };
  // Runs a real backup of one group and returns the entry names of the archive it wrote. A group
  // still holding a stale path would have no project files to put in it.
  const auto backed_up = [&](std::string_view id) {
    json::Object args;
    args.insert("id", json::Value(id));
    const auto written = fake.call("collections_backup", json::Value(std::move(args))).wait();
    EXPECT_TRUE(written.ok) << written.json;
    std::vector<std::string> names;
    auto zip = support::zip::ZipArchive::open_file(written.value().if_object()->find("path")->if_string()->str());
    EXPECT_TRUE(zip.has_value());
    if (zip) {
      for (const auto& e : zip->entries()) names.push_back(e.raw_name);
    }
    return names;
  };

  auto renamed = rename(old_path, "New");
  ASSERT_THAT(renamed.json, ::testing::HasSubstr("Successful"));
  EXPECT_EQ(members(),
            (std::vector<std::vector<std::string>>{{at("P/Other"), at("P/New")}, {at("P/New"), at("P/Other")}}));
  EXPECT_THAT(backed_up("art"), ::testing::Contains("projects/New/ProjectSettings/ProjectVersion.txt"));

  make_project(tree / "Q/Moved");
  fake.script_dialogs().answer({fs::path(at("Q/Moved"))});
  auto relocated = relocate(at("P/New"));
  ASSERT_EQ(relocated.json, R"("Successful")");
  // The duplicate removed by the rename must not come back: "both" now holds {Moved, Other}, and
  // "art" still has the project in second place.
  EXPECT_EQ(members(),
            (std::vector<std::vector<std::string>>{{at("P/Other"), at("Q/Moved")}, {at("Q/Moved"), at("P/Other")}}));
  // The folder inside the archive is named after the last part of the path, so "Q/Moved" is stored
  // under "projects/Moved".
  EXPECT_THAT(backed_up("both"), ::testing::Contains("projects/Moved/ProjectSettings/ProjectVersion.txt"));
}

TEST_F(PathChange, RenameThroughALinkAndDotDotRenamesTheRecordsFolder) {
  // "L/../Old" is "P/Old" as text, but the system resolves it through the
  // link to "Elsewhere/Old", which is not the project.
  make_project(tree / "Elsewhere/Old");
  fs::create_directories(tree / "Elsewhere/Deep");
  // With "P/L" pointing at "Elsewhere/Deep", the system takes "P/L/.." to be "Elsewhere". A decoy
  // project at "Elsewhere/Old" makes a wrong resolution visible.
  fs::create_directory_symlink(tree / "Elsewhere/Deep", tree / "P/L");
  list_in_settings({old_path});
  auto renamed = rename(at("P/L/../Old"), "New");
  ASSERT_TRUE(renamed.ok) << renamed.json;
  // The new path is built from the record's folder, not from the text passed in, so neither the
  // link nor the ".." appears in it.
  EXPECT_EQ(renamed.json, fmt::format(R"({{"Successful":{{"new_path":"{}"}}}})", at("P/New")));
  EXPECT_TRUE(fs::exists(tree / "P/New/ProjectSettings/ProjectVersion.txt"));
  EXPECT_FALSE(fs::exists(tree / "P/Old"));
  EXPECT_TRUE(fs::exists(tree / "Elsewhere/Old/ProjectSettings/ProjectVersion.txt"));
  EXPECT_FALSE(fs::exists(tree / "Elsewhere/New"));
  expect_kept_after_list_load(at("P/New"));
  expect_state_under(at("P/New"));
}

TEST_F(PathChange, RenameOntoThePathOfARecordWhoseFolderIsGoneIsRefused) {
  // Two records of one path would be merged by the next load, the dead one's fields on the live project.
  store({doc({{"Path", BsonValue(at("P/Gone"))}})});
  list_in_settings({old_path, at("P/Gone")});
  // The second name becomes "Gone" once its white space is stripped, so the comparison with the
  // records has to use the stripped name.
  for (std::string_view written : {"Gone", "Gone "}) {
    SCOPED_TRACE(written);
    auto answer = rename(old_path, written);
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, R"("AlreadyExists")");
    EXPECT_TRUE(fs::exists(tree / "P/Old/ProjectSettings/ProjectVersion.txt"));
    // There is no such folder, so a check of the disk alone would have let the rename through. The
    // refusal comes from the record.
    EXPECT_FALSE(fs::exists(tree / "P/Gone"));
    EXPECT_EQ(stored_paths(), (std::vector<std::string>{old_path, at("P/Gone")}));
    EXPECT_EQ(text_of(records().at(0)), before);
  }
}

TEST_F(PathChange, RelocateOutcomes) {
  make_project(tree / "Q/Moved");
  fs::create_directories(tree / "Q/NotAProject");
  store({doc({{"Path", BsonValue(at("Q/Tracked"))}})});
  make_project(tree / "Q/Tracked");
  auto& script = fake.script_dialogs();
  struct Case {
    std::string what;
    std::vector<PickedEntry> picked;
    std::string answer;
  };
  // Each case but the last leaves the record at the old path, which lets all of them call with
  // that path. The successful one must stay last, since it changes the record.
  const std::vector<Case> cases = {
      {"cancelled", {}, "NoFolderSelected"},
      {"a bad URL", {PickedUrl{"http://x/Moved"}}, "InvalidSelection"},
      {"an entry that is not UTF-8", {fs::path(at("Q/\xff"))}, "InvalidSelection"},
      {"a folder that does not load", {fs::path(at("Q/NotAProject"))}, "InvalidSelection"},
      {"a folder another record has", {fs::path(at("Q/Tracked"))}, "AlreadyTracked"},
      {"that folder with a trailing separator", {fs::path(at("Q/Tracked") + "/")}, "AlreadyTracked"},
      {"that folder as a file URL with a trailing separator",
       {PickedUrl{"file://" + at("Q/Tracked") + "/"}},
       "AlreadyTracked"},
      {"the project's own path", {fs::path(old_path)}, "AlreadyTracked"},
      {"the moved folder, as a file URL", {PickedUrl{"file://" + at("Q/Moved")}}, "Successful"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty list stands for a cancelled dialog. The answer has to be set before each call,
    // because each relocation asks anew.
    script.answer(c.picked);
    auto answer = relocate(old_path);
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "\"" + c.answer + "\"");
    const bool moved = c.answer == "Successful";
    // The relocated record keeps its place before the tracked one, and a refusal leaves both paths
    // as they were.
    EXPECT_EQ(stored_paths(), (std::vector<std::string>{moved ? at("Q/Moved") : old_path, at("Q/Tracked")}));
  }
  expect_state_under(at("Q/Moved"));
  EXPECT_TRUE(fs::exists(tree / "P/Old"));  // nothing moves on disk
  // The command relocates one project, so the dialog must not offer to pick several folders.
  for (const auto& ask : script.asked()) EXPECT_FALSE(ask.options.multiple);

  // A stale path without a record.
  make_project(tree / "Q/Fresh");
  script.answer({fs::path(at("Q/Fresh"))});
  // No record has this path, so the call fails with an error even though a valid project folder
  // was scripted as the answer.
  auto stale = relocate(at("P/Gone"));
  ASSERT_FALSE(stale.ok);
  EXPECT_THAT(stale.json, ::testing::HasSubstr("project not found"));
}

}  // namespace project_rename_test
