// The editor and Unity Hub pickers on the fake shell: scripted dialog
// answers, fake editor scripts that count their runs, a real project
// database and real settings files in a temporary environment.

#include <orvandel/commands/environment/settings/editor_pickers.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/unity_management.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/settings_state.hpp>

#include "../../support/temp_dir.hpp"

namespace editor_pickers_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace shell = orvandel::shell;
namespace env = velmoth_vpm::environment;
namespace settings = orvandel::commands::environment::settings;
using namespace std::chrono_literals;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using velmoth_litedb::ProjectDatabase;
using velmoth_litedb::bson::BsonValue;

/// A record as "path version loaded_from_hub" (texts as they are, other
/// values in their debug form).
std::string describe(const env::UnityVersionRecord& record) {
  // A missing field and a stored null must stay apart here: a missing one reads "absent", while a
  // null goes through fmt() and reads "Null". A record stored without a version therefore shows as
  // "/some/path Null Boolean(true)".
  const auto text = [&](std::string_view field) {
    const BsonValue* v = record.document.get(field);
    if (v == nullptr) return std::string("absent");
    if (const auto* s = v->as_string()) return *s;
    return v->fmt();
  };
  return text("Path") + " " + text("Version") + " " + text("LoadedFromHub");
}

// Each test gets its own temporary environment, shell and dispatcher. A pick runs through the
// installed command handler like a call from the window, and its effects are then read back from
// disk.
class EditorPickers : public ::testing::Test {
 protected:
  // The dispatcher takes a reference to the worker pool in the initializer list, so `workers` has
  // to be declared above it.
  EditorPickers() : dispatcher(*workers) {
    fake.open_window("main");
    // The zero wait limit lets the test that holds the database get its refusal at once instead of
    // waiting for the holder to let go. The run limit is wide, so a slow machine does not cut a
    // fake editor short.
    settings::define_editor_picker_arms(dispatcher, *blocking,
                                        {.connect = {.wait_limit = 0ms, .poll = 1ms}, .run_limit = 10s});
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
    auto& state = fake.app()->state();
    // The commands find their environment through this state: `root` stands in for the user's
    // environment folder, so no real settings or database are touched.
    EXPECT_TRUE(state.manage(velmoth_vpm::io::DefaultEnvironmentIo(root.path())).has_value());
    EXPECT_TRUE(state.manage_shared(settings_state).has_value());
    (void)fake.script_dialogs();
  }
  // Members are destroyed in reverse order, which would end the dispatcher, the shell and the
  // settings state before the pools. Resetting the pools here makes them go while the things their
  // tasks may use still exist.
  ~EditorPickers() override {
    workers.reset();
    blocking.reset();
  }

  /// A fake editor at `path` that counts its runs, then runs `body`.
  fs::path editor(const fs::path& path, std::string_view body = "printf '2022.3.22f1\\n'") const {
    // Each run appends one line to `runs` in `dir`, whichever editor it was, so the count covers
    // all the fake editors of a test. The line is written before `body`, so a run that then fails
    // is counted too. In the default body the shell gets a backslash and an n, which its printf
    // turns into a newline.
    write_file(path, fmt::format("#!/bin/sh\necho run >> '{}'\n{}\n", (dir / "runs").string(), body));
    // The file needs its execute bit before it can be started as a program.
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  std::size_t runs() const {
    // One newline is one run. Tests that expect 0 depend on read_file giving empty text when no
    // editor has created the file.
    const std::string text = read_file(dir / "runs");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  // The answer is queued before the command is sent, because the dialog takes it while the call is
  // running. With nullopt nothing is queued, and the dialog then counts as cancelled.
  shell::FakeAnswer pick(std::string command, std::optional<fs::path> chosen) {
    if (chosen) fake.script_dialogs().answer({*chosen});
    return fake.call(std::move(command), json::Object{}).wait();
  }
  shell::FakeAnswer pick_unity(std::optional<fs::path> chosen) { return pick("environment_pick_unity", chosen); }
  shell::FakeAnswer pick_hub(std::optional<fs::path> chosen) { return pick("environment_pick_unity_hub", chosen); }

  // A fresh connection reads what was saved to disk rather than anything a command holds in
  // memory. It closes on return, so a later pick can open the database. ASSERT_TRUE cannot be used
  // in a function that returns a value, hence the EXPECT and the early return.
  std::vector<std::string> records() const {
    auto db = ProjectDatabase::connect(root.path());
    EXPECT_TRUE(db.has_value());
    std::vector<std::string> out;
    if (!db) return out;
    for (const auto& r : env::get_unity_installations(db->db)) out.push_back(describe(r));
    return out;
  }
  // Puts a record in place without running an editor: no version and the hub flag set, which
  // describe() shows as "Null Boolean(true)". Without save() the record would not reach the file
  // that the next connection reads. A failed ASSERT leaves this helper, not the test that called
  // it.
  void store(std::string_view path) const {
    auto db = ProjectDatabase::connect(root.path());
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(env::add_unity_installation(db->db, path, std::nullopt, true).has_value());
    ASSERT_TRUE(db->save().has_value());
  }
  // The results in parentheses cannot be mistaken for a stored path. A `pathToUnityHub` that is
  // not a string also gives "(absent)".
  std::string hub_in_settings() const {
    auto parsed = json::parse(read_file(root / "settings.json"));
    if (!parsed || !parsed->is_object()) return "(unreadable)";
    const json::Value* hub = parsed->if_object()->find("pathToUnityHub");
    return hub && hub->is_string() ? std::string(hub->if_string()->view()) : "(absent)";
  }

  // `root` holds settings.json and zur.liteDb, `dir` the picked files and the run counter, so
  // checks on the environment are not disturbed by the fake editors.
  TempDir root;
  TempDir dir;
  support::log::CaptureSink log;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 4});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  std::shared_ptr<orvandel::state::SettingsState> settings_state = std::make_shared<orvandel::state::SettingsState>();
  shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

TEST_F(EditorPickers, CancelledDialogs) {
  auto unity = pick_unity(std::nullopt);
  ASSERT_TRUE(unity.ok) << unity.json;
  // The Unity command answers with a bare string and the Hub command with an object that has a
  // `type`; the two shapes are not interchangeable for the caller.
  EXPECT_EQ(unity.json, R"("NoFolderSelected")");
  auto hub = pick_hub(std::nullopt);
  ASSERT_TRUE(hub.ok) << hub.json;
  EXPECT_EQ(hub.json, R"({"type":"NoFolderSelected"})");

  const auto asked = fake.script_dialogs().asked();
  ASSERT_EQ(asked.size(), 2u);
  for (const auto& ask : asked) {
    EXPECT_EQ(ask.kind, "pick_files");
    EXPECT_EQ(ask.window, "main");
    EXPECT_EQ(ask.options.title, "");
    EXPECT_FALSE(ask.options.multiple);
    ASSERT_EQ(ask.options.filters.size(), 1u);
    EXPECT_EQ(ask.options.filters[0].name, "Executable");
    // With `pathToUnityHub` empty the Hub dialog has no start either.
    EXPECT_EQ(ask.options.start_folder, std::nullopt);
    EXPECT_EQ(ask.options.file_name, "");
  }
  // A cancelled pick ends before the database is opened for writing, so no file appears.
  EXPECT_FALSE(fs::exists(root / "zur.liteDb"));
}

TEST_F(EditorPickers, AnEditorIsRunOnceThenRecorded) {
  const fs::path unity = editor(dir / "2022.3.22f1/Editor/Unity");
  auto first = pick_unity(unity);
  ASSERT_TRUE(first.ok) << first.json;
  EXPECT_EQ(first.json, R"("Successful")");
  // One run is enough to learn the version that goes into the record.
  EXPECT_EQ(runs(), 1u);
  EXPECT_EQ(records(), std::vector<std::string>{unity.string() + " 2022.3.22f1 Boolean(false)"});

  // The same path text again: run once more, then refused.
  auto again = pick_unity(unity);
  ASSERT_TRUE(again.ok) << again.json;
  EXPECT_EQ(again.json, R"("AlreadyAdded")");
  // The count rises from 1 to 2 although nothing is added: the check for a known path comes after
  // the run, not before it.
  EXPECT_EQ(runs(), 2u);
  EXPECT_EQ(records().size(), 1u);
}

TEST_F(EditorPickers, OnlyTheExactPathTextCountsAsRecorded) {
  const fs::path unity = editor(dir / "Editor/Unity");
  // Turns ".../Unity" into ".../UnitY", and `doubled` below adds a second slash that the file
  // system ignores. Both are near matches that a comparison by normalized path or letter case
  // would take for the picked editor.
  std::string other_case = unity.string();
  other_case.back() = 'Y';
  const std::string doubled = (dir.path().string() + "//Editor/Unity");
  store(other_case);
  store(doubled);
  auto answer = pick_unity(unity);
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"("Successful")");
  // The new record comes after the two stored ones, which keep their missing version and hub flag.
  EXPECT_EQ(records(), (std::vector<std::string>{other_case + " Null Boolean(true)", doubled + " Null Boolean(true)",
                                                 unity.string() + " 2022.3.22f1 Boolean(false)"}));
}

TEST_F(EditorPickers, SelectionsThatAreNotRunOrRecorded) {
  editor(dir / "Unity");
  // This is a working executable, so its refusal comes from the name: the byte 0xff cannot occur
  // in UTF-8 text. The other two selections are refused as relative paths.
  const fs::path not_utf8 = editor(dir / "Unity\xff");
  for (const fs::path& chosen : {not_utf8, fs::path("Unity"), fs::path("bin/../Unity")}) {
    auto answer = pick_unity(chosen);
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, R"("InvalidSelection")") << chosen;
  }
  EXPECT_EQ(runs(), 0u);
  EXPECT_FALSE(fs::exists(root / "zur.liteDb"));
}

TEST_F(EditorPickers, FailedRunsRecordNothing) {
  struct Case {
    std::string_view body;
    std::string_view message;
  };
  // The three bodies fail in turn by exit code, by printing nothing, and by printing something
  // that is no version. Of "hello world" just the first word reaches the message, so the output is
  // cut at the space before it is parsed.
  const Case cases[] = {
      {"exit 3", "Unity exists with non zero value: exit code: 3"},
      {"true", "invalid version: "},
      {"printf 'hello world'", "invalid version: hello"},
  };
  for (const Case& c : cases) {
    auto answer = pick_unity(editor(dir / "Unity", c.body));
    ASSERT_FALSE(answer.ok) << c.body;
    EXPECT_EQ(answer.json, fmt::format(R"({{"type":"Unrecoverable","message":"{}"}})", c.message)) << c.body;
  }
  // This file is written without editor(), so it gets neither a shell line nor the execute
  // permission, and the failure comes from starting it.
  write_file(dir / "text", "not a program");
  auto not_program = pick_unity(dir / "text");
  ASSERT_FALSE(not_program.ok);
  EXPECT_NE(not_program.json.find("failed to start"), std::string::npos) << not_program.json;
  EXPECT_FALSE(fs::exists(root / "zur.liteDb"));
  // Three failing bodies and the text file make four logged errors, one for each failed pick.
  EXPECT_EQ(log.messages(support::log::Level::Error).size(), 4u);
}

TEST_F(EditorPickers, ADatabaseHeldElsewhereFailsAfterTheRun) {
  store("/elsewhere/Unity");
  const std::string before = read_file(root / "zur.liteDb");
  {
    // The connection stays open until the end of the block, so the pick meets a database that is
    // in use.
    auto held = ProjectDatabase::connect(root.path());
    ASSERT_TRUE(held.has_value());
    auto answer = pick_unity(editor(dir / "Unity"));
    ASSERT_FALSE(answer.ok);
    EXPECT_NE(answer.json.find(velmoth_litedb::DATABASE_IN_USE), std::string::npos) << answer.json;
  }
  // The editor has already run when the database is refused; the byte comparison below shows that
  // the refused pick left the file as it was.
  EXPECT_EQ(runs(), 1u);
  EXPECT_EQ(read_file(root / "zur.liteDb"), before);
}

TEST_F(EditorPickers, UnityHubStartsAtTheStoredHubAndStoresAnyFile) {
  // The `other` key is unknown to the picker and has to survive the rewrite of the file, as
  // checked further down.
  write_file(root / "settings.json", R"({"pathToUnityHub": "/opt/unityhub/unityhub", "other": [1]})");
  write_file(dir / "notes.txt", "not Unity Hub");
  auto answer = pick_hub(dir / "notes.txt");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"({"type":"Successful"})");
  // The choice is stored without being run or examined: a text file is accepted as the Hub.
  EXPECT_EQ(hub_in_settings(), (dir / "notes.txt").string());
  EXPECT_NE(read_file(root / "settings.json").find("\"other\""), std::string::npos);

  const auto asked = fake.script_dialogs().asked();
  // `asked` was taken before the second pick below, so it holds one dialog. The stored path is
  // split into its folder and its last part.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].options.start_folder, fs::path("/opt/unityhub"));
  EXPECT_EQ(asked[0].options.file_name, "unityhub");

  // A path that is not UTF-8 changes nothing.
  auto invalid = pick_hub(dir / "Unity Hub\xff");
  ASSERT_TRUE(invalid.ok) << invalid.json;
  EXPECT_EQ(invalid.json, R"({"type":"InvalidSelection"})");
  EXPECT_EQ(hub_in_settings(), (dir / "notes.txt").string());
}

TEST_F(EditorPickers, UnreadableSettingsShowNoHubDialog) {
  write_file(root / "settings.json", R"({"pathToUnityHub": 5})");
  // The queued answer is never used. The settings are read first to find the start folder, and the
  // number 5 in place of a string stops the command before a dialog opens.
  auto answer = pick_hub(dir / "hub");
  ASSERT_FALSE(answer.ok);
  EXPECT_NE(answer.json.find("Unrecoverable"), std::string::npos) << answer.json;
  EXPECT_TRUE(fake.script_dialogs().asked().empty());
}

TEST(UnityHubDialogOptions, StartFolderAndFileName) {
  struct Case {
    std::string_view hub;
    std::optional<fs::path> start;
    std::string_view name;
  };
  // A trailing slash is dropped before the split, so "/opt/unityhub/" gives "/opt" and "unityhub".
  // A path ending in ".." has no file name but keeps its folder, a bare name has no folder, and
  // "/" gives neither. In the last case the stray byte becomes U+FFFD, the three bytes EF BF BD.
  const Case cases[] = {
      {"", std::nullopt, ""},
      {"/", std::nullopt, ""},
      {"/opt/unityhub/unityhub", fs::path("/opt/unityhub"), "unityhub"},
      {"/opt/unityhub/", fs::path("/opt"), "unityhub"},
      {"/opt/hub/..", fs::path("/opt/hub"), ""},
      {"/unityhub", fs::path("/"), "unityhub"},
      {"unityhub", std::nullopt, "unityhub"},
      {"/opt/Unity Hub\xff.AppImage", fs::path("/opt"), "Unity Hub\xEF\xBF\xBD.AppImage"},
  };
  for (const Case& c : cases) {
    const auto options = settings::unity_hub_dialog_options(c.hub);
    EXPECT_EQ(options.start_folder, c.start) << c.hub;
    EXPECT_EQ(options.file_name, c.name) << c.hub;
  }
}

}  // namespace editor_pickers_test
