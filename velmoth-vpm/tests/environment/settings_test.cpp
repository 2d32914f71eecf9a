/*
 * Checks how a settings record is loaded from and saved to three files below one root folder:
 * settings.json, its copy velmoth/zur-settings-backup.json, and the program's own flags in
 * velmoth/settings.json. The load and save tests put files in a fresh temporary folder, run
 * Settings::load or Settings::save through a DefaultEnvironmentIo on it, and compare the result
 * with the file texts, modes or inodes. A load takes the copy when settings.json is missing or
 * blank, and notices are read from a CaptureSink made before the load. A save goes through the
 * files in the order given above and stops at the first one that fails, so the expected results
 * depend on that order.
 */
#include <velmoth_vpm/environment/settings.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <support/log/log.hpp>

#include "../support/temp_dir.hpp"

namespace fs = std::filesystem;
using support::error::ErrorKind;
using support::log::CaptureSink;
using support::log::Level;
using velmoth_vpm::environment::AsJson;
using velmoth_vpm::environment::Settings;
using velmoth_vpm::environment::VelmothSettings;
using velmoth_vpm::io::DefaultEnvironmentIo;
using velmoth_vpm::testing::listing;
using velmoth_vpm::testing::read_file;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::write_file;

namespace settings_test {

// ORVANDEL_FIXTURES has to be defined at compile time as a text that a path can be built from. The
// golden files default.json, carried.json and carried.saved.json are looked up in its settings
// folder.
const fs::path fixtures = fs::path(ORVANDEL_FIXTURES) / "settings";

// This text and the next one are compared whole with the logged message, so a change of wording in
// the program has to be made here as well.
const std::string recovered =
    "Recovered settings from a velmoth backup because the ZUR configuration file was missing or "
    "corrupted. Some changes made in ZUR may have been lost.";
const std::string experimental = "velmoth specific settings file is experimental feature!";

// Filtering by level lets the tests count warnings without being upset by records of other levels.
// The sink's order is kept, so an index into the result follows the order of logging.
std::vector<support::log::Record> warnings(const CaptureSink& logs) {
  std::vector<support::log::Record> out;
  for (const auto& r : logs.records()) {
    if (r.level == Level::Warn) out.push_back(r);
  }
  return out;
}

TEST(SettingsLoad, FallsBackToTheBackupOnlyForAMissingOrBlankFile) {
  // An empty optional and an empty string mean different things here: a backup of nullopt makes no
  // file, while "" makes a file of zero bytes. An expected_exe of "" is a load that succeeds with
  // the default value.
  struct Case {
    const char* name;
    std::optional<std::string> settings;  // settings.json; none: no file
    std::optional<std::string> backup;    // velmoth/zur-settings-backup.json
    std::optional<std::string> expected_exe;  // none: the load fails
    bool toast;
  };
  // The two texts differ in their value, so the path that comes out of the load tells which file
  // it was read from.
  const std::string main = R"({"pathToUnityExe": "main"})";
  const std::string copy = R"({"pathToUnityExe": "backup"})";
  // Missing, all NUL bytes and all spaces count as having no settings, and the backup is tried.
  // Text that starts as JSON and breaks off does not: the load fails although a good backup is
  // there. The NUL case needs the counted std::string constructor, because a plain literal would
  // end at its first NUL.
  const Case cases[] = {
      {"both missing: defaults", std::nullopt, std::nullopt, "", false},
      {"settings present", main, copy, "main", false},
      {"settings missing", std::nullopt, copy, "backup", true},
      {"settings of NUL bytes", std::string(8, '\0'), copy, "backup", true},
      {"settings blank, backup blank", "  ", "", "", false},
      {"settings broken, backup fine", "{\"pathToUnityExe\": ", copy, std::nullopt, false},
      {"settings missing, backup broken", std::nullopt, "[", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.settings) write_file(dir / "settings.json", *c.settings);
    if (c.backup) write_file(dir / "velmoth" / "zur-settings-backup.json", *c.backup);
    // The sink has to exist before the load runs, or the warning would be logged with nothing
    // there to keep it.
    CaptureSink logs;
    auto loaded = Settings::load(DefaultEnvironmentIo(dir.path()));
    if (!c.expected_exe) {
      // An ASSERT leaves the whole test, so a failure here also drops the later cases. It is
      // needed because the next lines read error(), which requires a failed result.
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().kind, ErrorKind::InvalidData);
      // The message must name the file that was at fault. With broken settings.json that is the
      // main file; with no settings.json the load went on to the backup, so the backup is named.
      const std::string file = c.settings ? "settings.json" : "velmoth/zur-settings-backup.json";
      EXPECT_TRUE(loaded.error().to_string().starts_with("syntax error loading " + file + ": "))
          << loaded.error().to_string();
      // A broken backup recovers nothing, so the failed load must not announce a recovery either.
      EXPECT_TRUE(warnings(logs).empty());
      continue;
    }
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ(loaded->vpm.as_json.path_to_unity_exe, *c.expected_exe);
    // No case writes velmoth/settings.json, so both flags have to come out as false whichever file
    // supplied the rest.
    EXPECT_FALSE(loaded->ignore_official_repository);
    EXPECT_FALSE(loaded->ignore_curated_repository);
    const auto warned = warnings(logs);
    if (c.toast) {
      // The size is asserted first because the lines below index element 0.
      ASSERT_EQ(warned.size(), 1u);
      EXPECT_EQ(warned[0].target, "velmoth_vpm::environment::settings");
      EXPECT_EQ(warned[0].message, recovered);
      EXPECT_EQ(warned[0].gui_toast, std::optional<bool>(true));
    } else {
      // With both files blank the defaults are used silently, since no value was taken from the
      // backup.
      EXPECT_TRUE(warned.empty());
    }
    // the recovered values are not written back by a load
    EXPECT_EQ(fs::exists(dir / "settings.json"), c.settings.has_value());
  }
}

// A settings.json that exists but cannot be read is not the same as a missing one. The good backup
// must be left alone and the error of the read itself passed on, hence IsADirectory and not
// InvalidData.
TEST(SettingsLoad, AFileThatCannotBeReadFailsTheLoad) {
  TempDir dir;
  fs::create_directory(dir / "settings.json");  // opens, but cannot be read
  write_file(dir / "velmoth" / "zur-settings-backup.json", R"({"pathToUnityExe": "backup"})");
  auto loaded = Settings::load(DefaultEnvironmentIo(dir.path()));
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, ErrorKind::IsADirectory);
}

TEST(SettingsLoad, ReadsTheProgramsOwnFlags) {
  // In this table warned is true for the rows where at least one flag is read as true. A row with
  // an error expects no warning, even if its text sets a flag to true, as the repeated member
  // does.
  struct Case {
    const char* name;
    std::string content;
    bool official, curated;
    bool warned;
    // Holds the text that follows the file name in the message. It is matched as a beginning, so
    // the message may go on after it, for example with a position.
    std::optional<std::string> error;
  };
  // Zero bytes give the defaults, but two spaces are a syntax error at column 2, unlike
  // settings.json, where spaces count as blank. In the array form the place decides: [true, false]
  // sets the official flag to true and the curated one to false. Text after the closing brace is
  // ignored, while a repeated member fails even when both values agree.
  const Case cases[] = {
      {"zero bytes", "", false, false, false, std::nullopt},
      // The file the program itself writes: no experimental feature in use, nothing to tell.
      {"both off", "{\n  \"ignoreOfficialRepository\": false,\n  \"ignoreCuratedRepository\": false\n}", false, false,
       false, std::nullopt},
      {"official only", R"({"ignoreOfficialRepository": true})", true, false, true, std::nullopt},
      {"unknown member skipped",
       R"({"ignoreCuratedRepository": true, "other": [1, {"a": null}], "ignoreOfficialRepository": false})", false,
       true, true, std::nullopt},
      {"array form", "[true, false]", true, false, true, std::nullopt},
      {"byte order mark", "\xEF\xBB\xBF{\"ignoreCuratedRepository\": true}", false, true, true, std::nullopt},
      {"text after the object", "{\"ignoreOfficialRepository\": true} trailing", true, false, true, std::nullopt},
      {"two spaces", "  ", false, false, false, "EOF while parsing a value at line 1 column 2"},
      {"repeated member", R"({"ignoreOfficialRepository": true, "ignoreOfficialRepository": true})", false, false,
       false, "duplicate field `ignoreOfficialRepository`"},
      {"not a flag", R"({"ignoreCuratedRepository": 1})", false, false, false,
       "ignoreCuratedRepository: invalid type: integer `1`, expected a boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // With settings.json and its backup both absent, the main record loads as defaults without a
    // warning. Any warning counted below therefore comes from the flags file.
    write_file(dir / "velmoth" / "settings.json", c.content);
    CaptureSink logs;
    auto loaded = Settings::load(DefaultEnvironmentIo(dir.path()));
    // Taken before the branch on the error, so that the failing rows are checked for warnings too.
    const auto warned = warnings(logs);
    if (c.warned) {
      ASSERT_EQ(warned.size(), 1u);
      EXPECT_EQ(warned[0].target, "velmoth_vpm::environment::velmoth_settings");
      EXPECT_EQ(warned[0].message, experimental);
      // Unset and false are both accepted: this notice may be logged but must not ask for a toast,
      // unlike the recovery warning.
      EXPECT_FALSE(warned[0].gui_toast.value_or(false));
    } else {
      EXPECT_TRUE(warned.empty());
    }
    if (c.error) {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().kind, ErrorKind::InvalidData);
      EXPECT_TRUE(loaded.error().to_string().starts_with("syntax error loading velmoth/settings.json: " +
                                                         *c.error))
          << loaded.error().to_string();
      continue;
    }
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ(loaded->ignore_official_repository, c.official);
    EXPECT_EQ(loaded->ignore_curated_repository, c.curated);
    // Settings are read at every turn: the notice is told once for the folder.
    logs.clear();
    // The second load uses a new DefaultEnvironmentIo on the same path, so the memory of having
    // warned belongs to the folder and not to the io object. Each case has its own TempDir, which
    // is why the next case can expect the warning again.
    ASSERT_TRUE(Settings::load(DefaultEnvironmentIo(dir.path())));
    EXPECT_TRUE(warnings(logs).empty());
  }
}

TEST(SettingsSave, DefaultsWriteTheGoldenFiles) {
  TempDir dir;
  // The root is a folder below the temporary one that has not been made yet, so the save has to
  // create it as well as velmoth inside it.
  const DefaultEnvironmentIo env(dir / "ZIZevoDudadirEzevavaru");
  ASSERT_TRUE(Settings{}.save(env));
  const std::string golden = read_file(fixtures / "default.json");
  // The comparison is byte for byte, so indentation, member order and the end of the text all
  // count. The backup must be an exact copy of the main file.
  EXPECT_EQ(read_file(env.root() / "settings.json"), golden);
  EXPECT_EQ(read_file(env.root() / "velmoth" / "zur-settings-backup.json"), golden);
  EXPECT_EQ(read_file(env.root() / "velmoth" / "settings.json"),
            "{\n  \"ignoreOfficialRepository\": false,\n  \"ignoreCuratedRepository\": false\n}");
  // Comparing the full listing shows that nothing besides the expected files remains, such as a
  // temporary file.
  EXPECT_EQ(listing(env.root()), "settings.json velmoth");
  EXPECT_EQ(listing(env.root() / "velmoth"), "settings.json zur-settings-backup.json");
}

// Members that the program does not know must survive a load and a save at their old places, even
// when a known member is changed in between.
TEST(SettingsSave, LoadThenSaveKeepsUnknownMembersInTheirOrder) {
  TempDir dir;
  fs::copy_file(fixtures / "carried.json", dir / "settings.json");
  const DefaultEnvironmentIo env(dir.path());
  auto loaded = Settings::load(env);
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  // The value set here ends up in the saved text, so it has to be changed together with
  // carried.saved.json.
  loaded->set_default_project_path("/home/me/Projects");
  ASSERT_TRUE(loaded->save(env));
  const std::string golden = read_file(fixtures / "carried.saved.json");
  EXPECT_EQ(read_file(dir / "settings.json"), golden);
  EXPECT_EQ(read_file(dir / "velmoth" / "zur-settings-backup.json"), golden);

  // what was saved loads back to the same record
  auto again = Settings::load(env);
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(again->vpm, loaded->vpm);
}

TEST(SettingsSave, WritesTheThreeFilesInOrderAndStopsAtTheFirstFailure) {
  // A failure is injected at one step by putting a folder where that step's
  // file goes (the rename over it fails), or a file where its folder goes.
  struct Case {
    const char* name;
    const char* blocked_folder;  // a folder made at this path
    const char* blocked_file;    // a file made at this path
    // The files expected after the save. Each row is a leading part of the full order, because a
    // step that fails ends the save: if the backup fails, settings.json is there and the flags
    // file is not.
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"no failure", nullptr, nullptr,
       {"settings.json", "velmoth/zur-settings-backup.json", "velmoth/settings.json"}},
      {"settings.json fails", "settings.json/x", nullptr, {}},
      {"backup fails", "velmoth/zur-settings-backup.json/x", nullptr, {"settings.json"}},
      {"backup folder fails", nullptr, "velmoth", {"settings.json"}},
      {"own file fails", "velmoth/settings.json/x", nullptr,
       {"settings.json", "velmoth/zur-settings-backup.json"}},
  };
  // Kept in the order in which the save writes, the same order the rows above use.
  const std::vector<std::string> files = {"settings.json", "velmoth/zur-settings-backup.json",
                                          "velmoth/settings.json"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Making "settings.json/x" turns settings.json itself into a folder that is not empty, and a
    // file cannot be renamed over that.
    if (c.blocked_folder) fs::create_directories(dir / c.blocked_folder);
    // A plain file called velmoth stops the folder of that name from being made, so the backup
    // step fails after settings.json has been written.
    if (c.blocked_file) write_file(dir / c.blocked_file, "in the way");
    const DefaultEnvironmentIo env(dir.path());
    Settings settings;
    settings.vpm.as_json.path_to_unity_exe = "/opt/unity/Editor/Unity";
    settings.ignore_curated_repository = true;
    auto saved = settings.save(env);
    // Success is reported exactly when all three files were written; a row with two of three has
    // to return an error.
    EXPECT_EQ(saved.has_value(), c.written.size() == files.size());
    for (const auto& file : files) {
      const bool expect_written = std::find(c.written.begin(), c.written.end(), file) != c.written.end();
      // The check asks for a regular file because a blocking folder does exist at its path but
      // must not count as written.
      EXPECT_EQ(fs::is_regular_file(dir / file), expect_written) << file;
    }
    if (!c.written.empty()) {
      // A later failure does not undo the earlier step: settings.json already holds the new value
      // even though the save as a whole failed.
      EXPECT_NE(read_file(dir / "settings.json").find("/opt/unity/Editor/Unity"), std::string::npos);
    }
    // no step leaves a temporary file behind
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      EXPECT_EQ(e.path().filename().string().find(".temp."), std::string::npos) << e.path();
    }
  }
}

TEST(SettingsSave, FilesWithRequestHeadersAreReadableByTheirOwnerOnly) {
  // The umask belongs to the whole process, so the destructor puts the old one back even when an
  // ASSERT leaves the test early. The call in the initializer sets 022 and returns the previous
  // mask. With 022, a file created with 0666 ends up as 0644.
  struct RestoreUmask {
    ::mode_t saved;
    ~RestoreUmask() { ::umask(saved); }
  } restore{::umask(022)};
  TempDir dir;
  // an older save left them readable by everyone
  write_file(dir / "settings.json", "{}");
  write_file(dir / "velmoth" / "zur-settings-backup.json", "{}");
  // The wide mode is set explicitly so that a save which merely kept the mode of the old file
  // would show 0644 and fail the check.
  fs::permissions(dir / "settings.json", static_cast<fs::perms>(0644));
  fs::permissions(dir / "velmoth" / "zur-settings-backup.json", static_cast<fs::perms>(0644));
  const DefaultEnvironmentIo env(dir.path());
  // The order matters: the first pass saves over the files made above, and the second removes them
  // so that they are created anew.
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing files" : "new files");
    if (!existing) {
      fs::remove(dir / "settings.json");
      fs::remove(dir / "velmoth" / "zur-settings-backup.json");
    }
    Settings settings;
    settings.vpm.as_json.path_to_unity_exe = "/opt/unity/Editor/Unity";
    ASSERT_TRUE(settings.save(env));
    // Gives the permission bits as a number, so they can be compared with octal constants.
    const auto mode = [](const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions()); };
    EXPECT_EQ(mode(dir / "settings.json"), 0600u);
    EXPECT_EQ(mode(dir / "velmoth" / "zur-settings-backup.json"), 0600u);
    EXPECT_EQ(mode(dir / "velmoth" / "settings.json"), 0644u);  // the program's own flags hold no secret
  }
}

// A rewrite is recognised by the inode. Writing goes through a new file renamed over the old one,
// which gives another inode, while a skipped file keeps the one it had.
TEST(SettingsSave, WritesOnlyTheFilesWhoseTextChanged) {
  struct RestoreUmask {
    ::mode_t saved;
    ~RestoreUmask() { ::umask(saved); }
  } restore{::umask(022)};
  const std::vector<std::string> files = {"settings.json", "velmoth/zur-settings-backup.json", "velmoth/settings.json"};
  // The change is applied between two saves and may touch the record or the files on disk. The
  // three values in written follow the order of the files list.
  struct Case {
    const char* name;
    std::function<void(Settings&, const fs::path&)> change;
    std::vector<bool> written;
  };
  // A changed Unity path alters the main file and its copy but not the flags file, giving true,
  // true, false. A hand-edited copy is repaired alone. A mode of 0644 forces a rewrite even though
  // the text is the same.
  const std::vector<Case> cases = {
      {"nothing changed", [](Settings&, const fs::path&) {}, {false, false, false}},
      {"a creator tool setting",
       [](Settings& s, const fs::path&) { s.vpm.as_json.path_to_unity_exe = "/u2"; },
       {true, true, false}},
      {"the program's own flag",
       [](Settings& s, const fs::path&) { s.ignore_official_repository = true; },
       {false, false, true}},
      {"the backup copy edited by hand",
       [](Settings&, const fs::path& dir) { write_file(dir / "velmoth/zur-settings-backup.json", "{}"); },
       {false, true, false}},
      {"the same text readable by everyone",
       [](Settings&, const fs::path& dir) { fs::permissions(dir / "settings.json", static_cast<fs::perms>(0644)); },
       {true, false, false}},
      {"the same text behind a link, one byte longer",
       [](Settings&, const fs::path& dir) {
         // The saved text of n bytes comes back through a symbolic link as n + 1 bytes, the last
         // one a space. The JSON value is still the same, so this row shows that the text is
         // compared and not the value.
         const std::string text = read_file(dir / "settings.json");
         fs::remove(dir / "settings.json");
         write_file(dir / "elsewhere.json", text + " ");
         // The mode is already the one a save leaves, so it cannot be the reason for the rewrite
         // expected here.
         fs::permissions(dir / "elsewhere.json", static_cast<fs::perms>(0600));
         fs::create_symlink(dir / "elsewhere.json", dir / "settings.json");
       },
       {true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const DefaultEnvironmentIo env(dir.path());
    Settings settings;
    settings.vpm.as_json.path_to_unity_exe = "/u1";
    ASSERT_TRUE(settings.save(env));
    c.change(settings, dir.path());
    std::vector<struct stat> before(files.size());
    // The inodes are taken after the change and before the second save, so that files replaced by
    // the change itself are not counted as written by the save. stat follows links, so in the link
    // row this is the inode of elsewhere.json.
    for (std::size_t i = 0; i < files.size(); ++i) ASSERT_EQ(::stat((dir / files[i]).c_str(), &before[i]), 0);
    ASSERT_TRUE(settings.save(env));
    for (std::size_t i = 0; i < files.size(); ++i) {
      struct stat after {};
      ASSERT_EQ(::stat((dir / files[i]).c_str(), &after), 0);
      EXPECT_EQ(after.st_ino != before[i].st_ino, c.written[i]) << files[i];
    }
    // Whatever was skipped or written, the files hold the value now.
    auto loaded = Settings::load(env);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->vpm.as_json.path_to_unity_exe, settings.vpm.as_json.path_to_unity_exe);
    EXPECT_EQ(loaded->ignore_official_repository, settings.ignore_official_repository);
    EXPECT_EQ(static_cast<unsigned>(fs::status(dir / "settings.json").permissions()), 0600u);
    // Holds in every row, including those where the copy was edited by hand or settings.json was
    // replaced by a link.
    EXPECT_EQ(read_file(dir / "velmoth/zur-settings-backup.json"), read_file(dir / "settings.json"));
  }
}

// Both members are written even when false, the official one first and with no newline at the end.
// Loading such a text with both flags off gives no notice.
TEST(VelmothSettings, IsAlwaysWrittenInFull) {
  EXPECT_EQ(VelmothSettings::serialize(false, false),
            "{\n  \"ignoreOfficialRepository\": false,\n  \"ignoreCuratedRepository\": false\n}");
  EXPECT_EQ(VelmothSettings::serialize(true, false),
            "{\n  \"ignoreOfficialRepository\": true,\n  \"ignoreCuratedRepository\": false\n}");
}

// A second call overwrites the first: after "/backups/a" and then "/backups/b" the record holds
// the latter. The setters change the record in memory, and a save is a separate step.
TEST(Settings, PathSettersReplaceTheValue) {
  Settings s;
  s.set_project_backup_path("/backups/a");
  s.set_project_backup_path("/backups/b");
  s.set_default_project_path("/projects");
  EXPECT_EQ(s.vpm.as_json.project_backup_path, std::optional<std::string>("/backups/b"));
  EXPECT_EQ(s.vpm.as_json.default_project_path, std::optional<std::string>("/projects"));
}

}  // namespace settings_test
