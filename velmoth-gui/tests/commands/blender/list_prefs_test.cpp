// The Blender page's preferences on the fake shell: the getters on a file
// with and without their keys, the plain setters storing exactly what they
// are sent, the two folder setters with the folder they answer and a failed
// save, opening the library folders, and each version's launch settings.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>

#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/blender/arms.hpp>

#include "../util/util_fixture.hpp"
#include "blender_fixture.hpp"

namespace orvandel::blender_list_prefs_test {

namespace {

namespace fs = std::filesystem;
namespace json = support::json;
using orvandel::testing::j;
using orvandel::testing::read_file;
using orvandel::testing::stored;
using orvandel::testing::write_file;
using Texts = std::vector<std::string>;

// Runs the commands by name with JSON arguments, as the page would, and checks three places: the
// answer, the config file on disk and the log.
class BlenderListPrefs : public testing::BlenderCommandsFixture {
 protected:
  fs::path config_file() const { return dir / "velmoth/gui-config.json"; }
  // Tells a key that is not in the file ("absent") from one stored as null, which comes back as
  // the text null.
  std::string stored_key(std::string_view key) const {
    return stored(read_file(config_file()), key).value_or("absent");
  }
  // For commands that have nothing to return: success is the answer null, so a refusal or an error
  // shows up as a different text. The check does not stop the test.
  void set(const std::string& command, std::string_view args) {
    const auto answer = call(command, args);
    EXPECT_EQ(answer.json, "null") << command << " " << args;
  }
  /// The records written on the change-record target.
  std::size_t settings_records() const {
    // Records are told apart by their target alone, whatever their level or message.
    std::size_t n = 0;
    for (const auto& r : log.records()) n += r.target == "orvandel::settings" ? 1 : 0;
    return n;
  }
  /// The answer of a folder setter, as the text it carries.
  std::string folder_answer(const std::string& command, std::string_view args) {
    const auto answer = call(command, args);
    EXPECT_TRUE(answer.ok) << command << " " << args << ": " << answer.json;
    const json::Value v = answer.value();
    // A JSON string is unwrapped to plain text. Anything else is returned as raw JSON, so that a
    // failed comparison shows what came back.
    return v.if_string() ? std::string(*v.if_string()) : answer.json;
  }

  // Shared with the opener given to the app, so a test can read what was opened and change the
  // result while the app is running.
  std::shared_ptr<util_fixture::OpenerLog> opener = std::make_shared<util_fixture::OpenerLog>();
};

TEST_F(BlenderListPrefs, GettersAnswerTheDefaultsAndWhatIsStored) {
  // Each row pairs a getter with its answer when the key is not in the file.
  const struct {
    std::string_view command, absent;
  } getters[] = {
      {"blender_versions_get_category_tab", "null"},
      {"blender_versions_get_sorting", R"("custom")"},
      {"blender_versions_get_custom_order", "[]"},
      {"blender_project_status_overrides", "{}"},
      {"blender_addons_get", "[]"},
  };
  // The file exists and has an unrelated key, so the defaults are tested for missing keys and not
  // for a missing file.
  start(R"({"lastProjectTab":"x"})");
  for (const auto& g : getters) EXPECT_EQ(call(std::string(g.command)).json, g.absent) << g.command;
  {
    // Changes go through the guard, and save consumes it. The surrounding block ends the guard
    // before the getters are called again.
    auto guard = fake.app()->try_state<state::GuiConfigState>()->load_mut();
    guard.config.last_blender_category_tab = "Work";
    guard.config.blender_version_sorting = "name";
    // The repeated b checks that the getter neither removes duplicates nor sorts.
    guard.config.blender_version_order = {"b", "a", "b"};
    guard.config.blender_project_status_overrides = {{"4.2", "wip"}, {"3.6", ""}};
    guard.config.blender_addon_ids = {"node_wrangler", "bool_tool"};
    ASSERT_TRUE(std::move(guard).save().has_value());
  }
  // Matched to getters by index, so both tables must keep the same order. The status overrides
  // hold an empty value for 3.6, which has to come back as it is.
  const std::string_view now[] = {R"("Work")", R"("name")", R"(["b","a","b"])", R"({"3.6":"","4.2":"wip"})",
                                  R"(["node_wrangler","bool_tool"])"};
  for (std::size_t i = 0; i < std::size(getters); ++i) {
    EXPECT_EQ(call(std::string(getters[i].command)).value(), j(now[i])) << getters[i].command;
  }
  // Neither reading the preferences nor saving them through the guard writes a change record.
  EXPECT_EQ(settings_records(), 0U);
}

TEST_F(BlenderListPrefs, PlainSettersStoreExactlyWhatTheyAreSent) {
  start();
  // The sorting rows show that text is neither trimmed nor checked against known names. After an
  // empty string the getter answers the empty string and not "custom", since that default is only
  // for a missing key.
  const struct {
    std::string_view command, args, key, stored, answer_of;
  } steps[] = {
      {"blender_versions_set_sorting", R"({"sorting":""})", "blenderVersionSorting", R"("")",
       "blender_versions_get_sorting"},
      {"blender_versions_set_sorting", R"({"sorting":" Name "})", "blenderVersionSorting", R"(" Name ")",
       "blender_versions_get_sorting"},
      {"blender_versions_set_category_tab", R"({"tab":""})", "lastBlenderCategoryTab", R"("")",
       "blender_versions_get_category_tab"},
      {"blender_versions_set_custom_order", R"({"order":["4.2","x","4.2"]})", "blenderVersionOrder",
       R"(["4.2","x","4.2"])", "blender_versions_get_custom_order"},
      {"blender_versions_set_custom_order", R"({"order":[]})", "blenderVersionOrder", "[]",
       "blender_versions_get_custom_order"},
  };
  for (const auto& s : steps) {
    set(std::string(s.command), s.args);
    // The file and the getter are checked separately, so a value that reaches only the memory or
    // only the disk is noticed.
    EXPECT_EQ(stored_key(s.key), s.stored) << s.args;
    EXPECT_EQ(call(std::string(s.answer_of)).json, s.stored) << s.args;
  }
  // A missing member, null and a wrong type are all refused; unlike the folder setters, this one
  // does not take null as a reset.
  for (std::string_view bad : {R"({})", R"({"sorting":null})", R"({"sorting":3})"}) {
    EXPECT_FALSE(call("blender_versions_set_sorting", bad).ok) << bad;
  }
  // One item of the wrong type refuses the whole list.
  EXPECT_FALSE(call("blender_versions_set_custom_order", R"({"order":["a",1]})").ok);
  EXPECT_EQ(settings_records(), 0U) << "no change record";
}

TEST_F(BlenderListPrefs, FolderSettersTrimAndFallBackToTheDefaultFolders) {
  start();
  // The launcher's default is written out from the fixture's home folder, while the default
  // versions folder is asked from versions_dir() below.
  const fs::path launcher_default = home / ".local/share/Blender Launcher";
  // A folder that does not exist, to show that the setters accept such a path and do not create
  // it.
  const std::string elsewhere = (dir / "not/made").string();
  const struct {
    std::string sent;                   // the `dir` member as JSON
    std::optional<std::string> stored;  // none: null
  } cases[] = {
      {"null", std::nullopt},
      {R"("")", std::nullopt},
      {R"(" \t\n")", std::nullopt},
      {json::to_compact(json::Value("  " + elsewhere + " \n")), elsewhere},
      {json::to_compact(json::Value(elsewhere)), elsewhere},
  };
  // The last case leaves both overrides on elsewhere, and the checks after the loop rely on that.
  for (const auto& c : cases) {
    // Doubled braces are fmt's escape for literal ones: with null sent, this gives {"dir":null}.
    const std::string args = fmt::format(R"({{"dir":{}}})", c.sent);
    const std::string stored_json = c.stored ? json::to_compact(json::Value(*c.stored)) : "null";
    // The answer is the folder now in effect, not the text sent. Two spaces, the path and a space
    // with a line break give the bare path; null, empty or blank text gives the default folder.
    EXPECT_EQ(folder_answer("blender_set_launcher_dir", args), c.stored.value_or(launcher_default.string())) << args;
    // Falling back to the default stores null under the key and does not remove it.
    EXPECT_EQ(stored_key("blenderLauncherDirOverride"), stored_json) << args;
    EXPECT_EQ(call("blender_launcher_dir_get").value(), json::Value(c.stored.value_or(launcher_default.string())));
    const std::string versions_folder = folder_answer("blender_set_versions_dir", args);
    EXPECT_EQ(stored_key("blenderVersionsDirOverride"), stored_json) << args;
    EXPECT_EQ(call("blender_versions_dir_get").value(), json::Value(versions_folder)) << args;
    // Unset: the "Blender" folder of the environment.
    EXPECT_EQ(orvandel::blender::versions_dir_override(), c.stored) << args;
    // value_or evaluates its argument even when an override is set, so versions_dir() must have a
    // value in every case here.
    EXPECT_EQ(versions_folder, c.stored.value_or(orvandel::blender::versions_dir()->string())) << args;
    EXPECT_TRUE(versions_folder.ends_with("/Blender") || c.stored) << versions_folder;
  }
  EXPECT_FALSE(fs::exists(elsewhere)) << "nothing is created";
  // The versions override still points at elsewhere, and a folder that cannot be listed is an
  // empty list and not an error.
  EXPECT_EQ(call("blender_versions_installed").json, "[]") << "a versions folder that is not there";
  // The installed list is the new folder's.
  testing::write_blender_program(dir / "other/4.1");
  (void)folder_answer("blender_set_versions_dir",
                      json::to_compact(j(fmt::format(R"({{"dir":"{}"}})", (dir / "other").string()))));
  EXPECT_EQ(call("blender_versions_installed").json, R"(["4.1"])");
  EXPECT_FALSE(call("blender_set_versions_dir", R"({"dir":3})").ok);
  // Without a home there is no default launcher folder: refused, nothing stored.
  env.clear();
  // The whole file is kept for comparison, so that a refusal which still saved something would be
  // noticed.
  const std::string before = read_file(config_file());
  const auto refused = call("blender_set_launcher_dir", R"({"dir":null})");
  EXPECT_EQ(refused.value(), j(R"({"type":"Unrecoverable","message":"Failed to get home directory"})"));
  // This is the launcher folder from the last case of the loop; setting the versions folder in
  // between did not touch it.
  EXPECT_EQ(call("blender_launcher_dir_get").value(), json::Value(elsewhere)) << "the choice before stays";
  EXPECT_EQ(read_file(config_file()), before);
}

TEST_F(BlenderListPrefs, AFailedSaveOfTheVersionsFolderChangesNothing) {
  start();
  const std::string chosen = (dir / "chosen").string();
  ASSERT_EQ(folder_answer("blender_set_versions_dir", json::to_compact(j(fmt::format(R"({{"dir":"{}"}})", chosen)))),
            chosen);
  fs::remove(config_file());
  // A directory with something in it now stands where the config file belongs, so the save cannot
  // put a file there.
  fs::create_directories(config_file() / "inside");
  // Null would clear the override, so a change applied before the save failed would show in the
  // checks below.
  const auto failed = call("blender_set_versions_dir", R"({"dir":null})");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(orvandel::blender::versions_dir_override(), chosen) << "the override of this run";
  EXPECT_EQ(call("blender_versions_dir_get").value(), json::Value(chosen));
  // The config in memory must agree with the override and the getter, or a later successful save
  // would write the failed change after all.
  EXPECT_EQ(fake.app()->try_state<state::GuiConfigState>()->get()->config.blender_versions_dir_override, chosen);
  EXPECT_TRUE(fs::is_directory(config_file())) << "the file is left as it was";
}

TEST_F(BlenderListPrefs, OpensTheLibraryFoldersItKnows) {
  // With this opener in the app's state, opening a folder only notes its path and starts no file
  // manager.
  ASSERT_TRUE(fake.app()->state().manage(util_fixture::recording_opener(opener)).has_value());
  start();
  // Both libraries lie next to the versions folder, not inside it.
  const fs::path themes = versions.parent_path() / "BlenderThemes";
  const fs::path addons = versions.parent_path() / "BlenderAddons";
  set("blender_open_library_folder", R"({"kind":"themes"})");
  // The folder was not there before: the command creates it and then opens it.
  EXPECT_TRUE(fs::is_directory(themes));
  // taken() also empties the notes, which is why the add-ons check further down expects a single
  // entry.
  EXPECT_EQ(opener->taken(), Texts{"open:" + themes.string()});
  Texts infos;
  for (const auto& r : log.records()) {
    // Filtered by level and target, so records from other parts of the app do not disturb the
    // comparison.
    if (r.level == support::log::Level::Info && r.target == "orvandel::commands::blender") infos.push_back(r.message);
  }
  EXPECT_EQ(infos, Texts{"Opened Blender library folder: " + themes.string()});
  // Only the older name there: it becomes the library first.
  write_file(versions.parent_path() / "Blender Addons/a/__init__.py", "");
  set("blender_open_library_folder", R"({"kind":"addons"})");
  EXPECT_TRUE(fs::exists(addons / "a/__init__.py"));
  // The old folder is moved and not copied: its content is under the new name and the old name is
  // gone.
  EXPECT_FALSE(fs::exists(versions.parent_path() / "Blender Addons"));
  EXPECT_EQ(opener->taken(), Texts{"open:" + addons.string()});
  // Removed so that a refused kind which still created the folder would be seen.
  fs::remove_all(themes);
  // Near misses of the two accepted words: another case, the singular forms the library listing
  // uses as kinds, and empty text. The match is exact.
  for (std::string_view kind : {"Themes", "theme", "add-on", ""}) {
    const auto answer =
        call("blender_open_library_folder", json::to_compact(j(fmt::format(R"({{"kind":"{}"}})", kind))));
    EXPECT_EQ(answer.value(), j(R"({"type":"Unrecoverable","message":"Unknown folder kind"})")) << kind;
  }
  EXPECT_FALSE(fs::exists(themes)) << "nothing created for a refusal";
  EXPECT_TRUE(opener->taken().empty());
  // A failed hand-over is the command's failure.
  opener->open_result = [](std::string_view) -> util_fixture::IoResult {
    return std::unexpected(support::error::IoError({}, "no file manager"));
  };
  const auto failed = call("blender_open_library_folder", R"({"kind":"themes"})");
  EXPECT_FALSE(failed.ok);
  // The opener's own message must reach the caller, whatever text surrounds it.
  EXPECT_NE(failed.json.find("no file manager"), std::string::npos) << failed.json;
}

/// The version's entry of `blenderVersionMeta` in the file, or "absent".
std::string entry_of(const std::string& file_text, std::string_view key) {
  // A file without the map is read as an empty one, so a missing map and a missing entry both give
  // "absent".
  const json::Value meta = j(stored(file_text, "blenderVersionMeta").value_or("{}"));
  // The pointer leads into meta, so the entry is turned into text before meta goes out of scope.
  const json::Value* found = meta.if_object()->find(key);
  return found ? json::to_compact(*found) : "absent";
}

/// One field of that entry, as JSON.
std::string entry_field(const std::string& file_text, std::string_view key, std::string_view field) {
  // A field stored as null gives the text null, which differs from "absent" for a field that is
  // not there.
  const json::Value e = j(entry_of(file_text, key));
  const json::Value* found = e.is_object() ? e.if_object()->find(field) : nullptr;
  return found ? json::to_compact(*found) : "absent";
}

TEST_F(BlenderListPrefs, LaunchArgumentsAreTrimmedAndBlankIsNull) {
  start();
  // Only the ends are trimmed: the three spaces between --factory-startup and --debug stay, as do
  // the single ones in the -p row.
  const struct {
    std::string_view sent, stored;
  } cases[] = {
      {R"(" ")", "null"},
      {R"("\t\t")", "null"},
      {R"("\r\n \n")", "null"},
      {"null", "null"},
      {R"("  --factory-startup   --debug \n")", R"("--factory-startup   --debug")"},
      {R"("-p 0 0 800 600")", R"("-p 0 0 800 600")"},
  };
  // Every row writes to the same folder's entry, so each one must replace what the row before it
  // stored.
  for (const auto& c : cases) {
    set("blender_version_set_launch_args", fmt::format(R"({{"folder":"4.2","launchArgs":{}}})", c.sent));
    EXPECT_EQ(entry_field(read_file(config_file()), "4.2", "launchArgs"), c.stored) << c.sent;
  }
  // A key without an entry gets one, empty but for the arguments; a left-out
  // text counts as null.
  set("blender_version_set_launch_args", R"({"folder":"new one","launchArgs":"-d"})");
  // The entry is kept under a key made from the folder name: "new one" is stored as new-one. The
  // full text is compared to fix the defaults of a fresh entry.
  EXPECT_EQ(entry_of(read_file(config_file()), "new-one"),
            R"({"name":null,"subtitle":null,"category":null,"channel":null,"branch":null,"launchArgs":"-d",)"
            R"("startupScripts":[],"favorite":false,"bannerPath":null,"logoPath":null,"iconPath":null,)"
            R"("lastLaunched":null,"usageSeconds":0})");
  set("blender_version_set_launch_args", R"({"folder":"new one"})");
  // The field is set to null and stays in the entry, so the arguments saved just before are
  // cleared.
  EXPECT_EQ(entry_field(read_file(config_file()), "new-one", "launchArgs"), "null");
  EXPECT_FALSE(call("blender_version_set_launch_args", R"({"folder":"4.2","launchArgs":3})").ok);
  // The folder name is not trimmed as the arguments are: a leading space is refused.
  EXPECT_EQ(call("blender_version_set_launch_args", R"({"folder":" 4.2","launchArgs":"-d"})").value(),
            j(R"({"type":"Unrecoverable","message":"Folder name must start with a letter or number"})"));
}

TEST_F(BlenderListPrefs, StartupScriptsAreComparedAsExactText) {
  start();
  // One running sequence: each row starts from the list the row before it left, so rows cannot be
  // reordered or removed alone. Adding a path already there changes nothing, while another case, a
  // leading space or empty text counts as a different path.
  const struct {
    std::string_view command, path, list;  // the list answered and stored afterwards
  } steps[] = {
      {"blender_version_add_startup_script", "/s/a.py", R"(["/s/a.py"])"},
      {"blender_version_add_startup_script", "/s/b.py", R"(["/s/a.py","/s/b.py"])"},
      {"blender_version_add_startup_script", "/s/a.py", R"(["/s/a.py","/s/b.py"])"},
      {"blender_version_add_startup_script", "/S/A.py", R"(["/s/a.py","/s/b.py","/S/A.py"])"},
      {"blender_version_add_startup_script", "\\\\s\\\\a.py", R"(["/s/a.py","/s/b.py","/S/A.py","\\s\\a.py"])"},
      {"blender_version_add_startup_script", " /s/a.py", R"(["/s/a.py","/s/b.py","/S/A.py","\\s\\a.py"," /s/a.py"])"},
      {"blender_version_add_startup_script", "", R"(["/s/a.py","/s/b.py","/S/A.py","\\s\\a.py"," /s/a.py",""])"},
      {"blender_version_remove_startup_script", "/s/none.py",
       R"(["/s/a.py","/s/b.py","/S/A.py","\\s\\a.py"," /s/a.py",""])"},
      {"blender_version_remove_startup_script", "/s/a.py", R"(["/s/b.py","/S/A.py","\\s\\a.py"," /s/a.py",""])"},
      {"blender_version_remove_startup_script", "", R"(["/s/b.py","/S/A.py","\\s\\a.py"," /s/a.py"])"},
  };
  for (const auto& s : steps) {
    // Each call saves, also when the list stays as it was.
    fs::remove(config_file());
    // The path goes into the JSON text as it stands, so a backslash in the table is escaped for
    // C++ and again for JSON: four in the source are two in the JSON and one in the path.
    const auto answer = call(std::string(s.command), fmt::format(R"({{"folder":"4.2","path":"{}"}})", s.path));
    EXPECT_EQ(answer.json, s.list) << s.command << " " << s.path;
    EXPECT_EQ(entry_field(read_file(config_file()), "4.2", "startupScripts"), s.list) << s.command << " " << s.path;
  }
  // A list holding a path twice (as an import can leave it) loses both.
  {
    auto guard = fake.app()->try_state<state::GuiConfigState>()->load_mut();
    // Written straight to the config, because the add command would not accept the second /x.py.
    guard.config.blender_version_meta["4.2"].startup_scripts = {"/x.py", "/y.py", "/x.py"};
    ASSERT_TRUE(std::move(guard).save().has_value());
  }
  EXPECT_EQ(call("blender_version_remove_startup_script", R"({"folder":"4.2","path":"/x.py"})").json, R"(["/y.py"])");
  // Removing from a key without an entry creates it.
  EXPECT_EQ(call("blender_version_remove_startup_script", R"({"folder":"3.6","path":"/x.py"})").json, "[]");
  // The answer is an empty list in either case, so only the file shows that the entry was made.
  EXPECT_NE(entry_of(read_file(config_file()), "3.6"), "absent");
  EXPECT_FALSE(call("blender_version_add_startup_script", R"({"folder":"4.2"})").ok) << "path is required";
}

}  // namespace

}  // namespace orvandel::blender_list_prefs_test
