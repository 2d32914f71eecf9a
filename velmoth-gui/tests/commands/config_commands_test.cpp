// The preference commands through real calls of the dispatcher, on the
// interface configuration of a temporary data folder: argument refusals,
// defaults, every setter with its change record and save, a failing save,
// concurrent callers, and the first-run setup progress.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/environment/config/arms.hpp>
#include <orvandel/commands/environment/config/frame.hpp>
#include <orvandel/config/setup_pages.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/startup/setup_step.hpp>
#include <orvandel/state/gui_config_state.hpp>

#include "../support/config_text.hpp"
#include "../support/temp_dir.hpp"

namespace config_commands_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace commands = orvandel::commands;
namespace prefs = orvandel::commands::environment::config;
namespace shell = orvandel::shell;
using orvandel::config::GuiConfig;
using orvandel::state::GuiConfigState;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using support::log::Level;

using orvandel::testing::j;
using orvandel::testing::stored;

class ConfigCommands : public ::testing::Test {
 protected:
  ConfigCommands() : dispatcher(*workers) {
    // The language default comes from the locale variables.
    if (const char* old = std::getenv("LANGUAGE")) saved_language = old;
    ::setenv("LANGUAGE", "ja_JP:de_DE", 1);
    fake.open_window("main");
    prefs::define_config_arms(dispatcher);
    commands::install_command_handler(*fake.app(), dispatcher);
  }
  ~ConfigCommands() override {
    workers.reset();  // every task ends before the dispatcher and the state go
    if (saved_language) {
      ::setenv("LANGUAGE", saved_language->c_str(), 1);
    } else {
      ::unsetenv("LANGUAGE");
    }
  }

  fs::path file() const { return dir / "velmoth/gui-config.json"; }

  /// Loads the configuration (from `content` when given) and manages it.
  GuiConfigState& manage(std::optional<std::string_view> content = std::nullopt) {
    if (content) write_file(file(), *content);
    auto made = std::make_shared<GuiConfigState>(velmoth_vpm::io::DefaultEnvironmentIo(dir.path()), *blocking);
    EXPECT_TRUE(fake.app()->state().manage_shared(made).has_value());
    return *made;
  }

  shell::FakeAnswer call(std::string name, std::string_view args = "{}") { return fake.call(std::move(name), j(args)).wait(); }

  /// The change records written so far.
  std::vector<support::log::Record> change_records() const {
    std::vector<support::log::Record> out;
    for (auto& r : log.records()) {
      if (r.target == prefs::settings_target) out.push_back(r);
    }
    return out;
  }

  std::optional<std::string> saved_language;
  TempDir dir;
  support::log::CaptureSink log;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  commands::Dispatcher dispatcher;
};

TEST_F(ConfigCommands, WithoutTheStoreEveryCommandIsRefusedBeforeItsArguments) {
  for (const auto& [command, args] : std::vector<std::pair<std::string, std::string_view>>{
           {"environment_gui_compact", "{}"},
           {"environment_set_gui_compact", R"({"guiCompact": "yes"})"},
           {"environment_set_unity_hub_access_method", "{}"},
           {"environment_get_finished_setup_pages", "{}"},
           {"environment_finished_setup_page", R"({"page": 3})"},
       }) {
    auto answer = call(command, args);
    EXPECT_FALSE(answer.ok) << command;
    EXPECT_EQ(answer.value(), json::Value("state not managed for field `config` on command `" + command +
                                          "`. You must call `.manage()` before using this command"));
  }
  EXPECT_TRUE(log.records().empty());
}

TEST_F(ConfigCommands, RefusedArgumentsChangeNothing) {
  const std::string_view content = R"({"projectSorting": "name", "setupProcessProgress": 2})";
  auto& state = manage(content);
  const auto before = state.get();
  struct Case {
    std::string command;
    std::string key;
    std::string_view args;
    std::string reason;
  };
  const std::string pages = "one of `Appearance`, `UnityHub`, `UnityEditor`, `Blender`, `ProjectPath`, `Backups`, `SystemSetting`";
  const Case cases[] = {
      // boolean
      {"environment_set_background_repo_refresh", "enabled", R"({"enabled": null})", "invalid type: unit value, expected a boolean"},
      {"environment_set_background_repo_refresh", "enabled", R"({"enabled": "yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {"environment_set_background_repo_refresh", "enabled", R"({"enabled": 1})", "invalid type: integer `1`, expected a boolean"},
      // unsigned 32-bit
      {"environment_set_project_sync_interval", "intervalSecs", R"({"intervalSecs": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {"environment_set_project_sync_interval", "intervalSecs", R"({"intervalSecs": -1})", "invalid value: integer `-1`, expected u32"},
      {"environment_set_log_retention", "retention", R"({"retention": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      // unsigned 64-bit
      {"environment_set_max_concurrent_downloads", "maxConcurrentDownloads", R"({"maxConcurrentDownloads": -1})", "invalid value: integer `-1`, expected usize"},
      {"environment_set_max_concurrent_downloads", "maxConcurrentDownloads", R"({"maxConcurrentDownloads": 2.5})", "invalid type: floating point `2.5`, expected usize"},
      // text
      {"environment_set_project_sorting", "sorting", R"({"sorting": true})", "invalid type: boolean `true`, expected a string"},
      {"environment_set_language", "language", R"({"language": null})", "invalid type: unit value, expected a string"},
      {"environment_set_project_view_mode", "projectViewMode", R"({"projectViewMode": ["List"]})", "invalid type: sequence, expected a string"},
      // the Unity Hub access method
      {"environment_set_unity_hub_access_method", "unityHubAccessMethod", R"({"unityHubAccessMethod": {"CallHub": 1}})", "invalid type: integer `1`, expected unit"},
      {"environment_set_unity_hub_access_method", "unityHubAccessMethod", R"({"unityHubAccessMethod": {}})", "invalid value: map, expected map with a single key"},
      {"environment_set_unity_hub_access_method", "unityHubAccessMethod", R"({"unityHubAccessMethod": {"CallHub": null, "ReadConfig": null}})", "invalid value: map, expected map with a single key"},
      {"environment_set_unity_hub_access_method", "unityHubAccessMethod", R"({"unityHubAccessMethod": 3})", "invalid type: integer `3`, expected string or map"},
      {"environment_set_unity_hub_access_method", "unityHubAccessMethod", R"({"unityHubAccessMethod": null})", "invalid type: unit value, expected string or map"},
      {"environment_set_unity_hub_access_method", "unityHubAccessMethod", R"({"unityHubAccessMethod": "callhub"})", "unknown variant `callhub`, expected `ReadConfig` or `CallHub`"},
      // the setup page: the name is tested before the value
      {"environment_finished_setup_page", "page", R"({"page": "blender"})", "unknown variant `blender`, expected " + pages},
      {"environment_finished_setup_page", "page", R"({"page": {"nope": 1}})", "unknown variant `nope`, expected " + pages},
      {"environment_finished_setup_page", "page", R"({"page": {"Blender": null, "Backups": null}})", "invalid value: map, expected map with a single key"},
      {"environment_finished_setup_page", "page", R"({"page": {"Blender": {}}})", "invalid type: map, expected unit"},
      {"environment_finished_setup_page", "page", R"({"page": 3})", "invalid type: integer `3`, expected string or map"},
      {"environment_finished_setup_page", "page", R"({"page": []})", "invalid type: sequence, expected string or map"},
      // the key: exact name, letter case included; the payload must be an object
      {"environment_set_gui_compact", "guiCompact", "{}", "command environment_set_gui_compact missing required key guiCompact"},
      {"environment_set_gui_compact", "guiCompact", R"({"guicompact": true})", "command environment_set_gui_compact missing required key guiCompact"},
      {"environment_set_gui_compact", "guiCompact", R"({"enabled": true})", "command environment_set_gui_compact missing required key guiCompact"},
      {"environment_set_language", "language", R"(["en"])", "command environment_set_language missing required key language"},
  };
  for (const Case& c : cases) {
    auto answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.args;
    EXPECT_EQ(answer.value(), json::Value("invalid args `" + c.key + "` for command `" + c.command + "`: " + c.reason));
  }
  auto bytes = fake.call_bytes("environment_set_language", "en").wait();
  EXPECT_EQ(bytes.value(), json::Value("invalid args `language` for command `environment_set_language`: command "
                                       "environment_set_language expected a value for key language but the IPC call "
                                       "used a bytes payload"));

  EXPECT_TRUE(log.records().empty());
  EXPECT_EQ(read_file(file()), content);
  EXPECT_EQ(state.get(), before);
}

TEST_F(ConfigCommands, GettersAnswerTheDefaultsOfAbsentKeys) {
  const std::vector<std::pair<std::string, std::string>> defaults = {
      {"environment_background_repo_refresh", "false"},
      {"environment_skip_startup_checks", "false"},
      {"environment_project_sync_interval", "60"},
      {"environment_auto_backup_before_install", "false"},
      {"environment_log_retention", "30"},
      {"environment_max_concurrent_downloads", "8"},
      {"environment_catalog_risk_acknowledged", "false"},
      {"environment_pellix_mode_enabled", "false"},
      {"environment_library_mode_enabled", "true"},
      {"environment_disable_tooltips", "false"},
      {"environment_reduce_visual_effects", "false"},
      {"environment_gui_compact", "false"},
      {"environment_group_manage_packages", "true"},
      {"environment_split_projects", "true"},
      {"environment_default_package_grouping_mode", R"("status")"},
      {"environment_project_view_mode", R"("List")"},
      {"environment_get_project_sorting", R"("lastModified")"},
      {"environment_language", R"("ja")"},
      {"environment_get_finished_setup_pages", "[]"},
  };
  // No file, then a file without any of these keys: each in an application of its own.
  for (const std::optional<std::string_view> content : {std::optional<std::string_view>(), std::optional<std::string_view>(R"({"windowGlass": 10})")}) {
    shell::FakeShell program;
    program.open_window("main");
    commands::install_command_handler(*program.app(), dispatcher);
    if (content) write_file(file(), *content);
    auto state = std::make_shared<GuiConfigState>(velmoth_vpm::io::DefaultEnvironmentIo(dir.path()), *blocking);
    ASSERT_TRUE(program.app()->state().manage_shared(state).has_value());
    for (const auto& [getter, answer] : defaults) {
      auto got = program.call(getter, json::Object{}).wait();
      EXPECT_TRUE(got.ok) << getter;
      EXPECT_EQ(got.json, answer) << getter << (content ? " with a file" : " without a file");
    }
  }
  EXPECT_TRUE(log.records().empty());
}

TEST_F(ConfigCommands, GettersAnswerStoredValuesAsStoredFromTheCache) {
  // (A current version number: older files get the library mode switched on when loaded.)
  manage(R"({"configVersion": 3, "maxConcurrentDownloads": 100, "projectViewMode": "", "steam_layout_enabled": false,
             "language": "ko"})");
  // The getters read the cache: the file is not looked at again.
  fs::remove(file());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"environment_max_concurrent_downloads", "100"},  // only the setter clamps
      {"environment_project_view_mode", R"("")"},
      {"environment_library_mode_enabled", "false"},
      {"environment_language", R"("ko")"},
  };
  for (const auto& [getter, answer] : cases) {
    auto got = fake.call(getter, json::Object{});
    EXPECT_EQ(got.wait().json, answer) << getter;
    EXPECT_EQ(got.answer_count(), 1) << getter;
  }
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(log.records().empty());
  // The older key is written under its new name by the next save.
  ASSERT_TRUE(call("environment_set_gui_compact", R"({"guiCompact": true})").ok);
  const std::string text = read_file(file());
  EXPECT_EQ(stored(text, "libraryModeEnabled"), "false");
  EXPECT_EQ(stored(text, "steam_layout_enabled"), std::nullopt);
}

TEST_F(ConfigCommands, EverySetterStoresRecordsAndSavesEvenAnUnchangedValue) {
  auto& state = manage();
  struct Case {
    std::string setter;
    std::string_view args;
    std::string key;      // in the file
    std::string value;    // as stored and answered, compact JSON
    std::string getter;   // empty: none
    std::string record;
  };
  const Case cases[] = {
      {"environment_set_background_repo_refresh", R"({"enabled": true})", "backgroundRepoRefresh", "true",
       "environment_background_repo_refresh", "Setting background_repo_refresh = true"},
      {"environment_set_skip_startup_checks", R"({"enabled": true})", "skipStartupChecks", "true",
       "environment_skip_startup_checks", "Setting skip_startup_checks = true"},
      {"environment_set_project_sync_interval", R"({"intervalSecs": 0})", "projectSyncIntervalSecs", "0",
       "environment_project_sync_interval", "Setting project_sync_interval_secs = 0"},
      {"environment_set_project_sync_interval", R"({"intervalSecs": 4294967295})", "projectSyncIntervalSecs", "4294967295",
       "environment_project_sync_interval", "Setting project_sync_interval_secs = 4294967295"},
      {"environment_set_auto_backup_before_install", R"({"enabled": true})", "autoBackupBeforeInstall", "true",
       "environment_auto_backup_before_install", "Setting auto_backup_before_install = true"},
      {"environment_set_log_retention", R"({"retention": 0})", "logRetention", "0", "environment_log_retention",
       "Setting log_retention = 0"},
      {"environment_set_max_concurrent_downloads", R"({"maxConcurrentDownloads": 100})", "maxConcurrentDownloads", "32",
       "environment_max_concurrent_downloads", "Setting max_concurrent_downloads = 32"},
      {"environment_set_max_concurrent_downloads", R"({"maxConcurrentDownloads": 0})", "maxConcurrentDownloads", "1",
       "environment_max_concurrent_downloads", "Setting max_concurrent_downloads = 1"},
      {"environment_set_max_concurrent_downloads", R"({"maxConcurrentDownloads": 5})", "maxConcurrentDownloads", "5",
       "environment_max_concurrent_downloads", "Setting max_concurrent_downloads = 5"},
      {"environment_set_catalog_risk_acknowledged", R"({"acknowledged": true})", "catalogRiskAcknowledged", "true",
       "environment_catalog_risk_acknowledged", "Setting catalog_risk_acknowledged = true"},
      {"environment_set_pellix_mode_enabled", R"({"enabled": true})", "pellixModeEnabled", "true",
       "environment_pellix_mode_enabled", "Setting pellix_mode_enabled = true"},
      {"environment_set_library_mode_enabled", R"({"enabled": false})", "libraryModeEnabled", "false",
       "environment_library_mode_enabled", "Setting library_mode_enabled = false"},
      {"environment_set_unity_hub_access_method", R"({"unityHubAccessMethod": "CallHub"})", "unityHubAccessMethod",
       R"("CallHub")", "", "Setting unity_hub_access_method = CallHub"},
      {"environment_set_unity_hub_access_method", R"({"unityHubAccessMethod": {"ReadConfig": null}})",
       "unityHubAccessMethod", R"("ReadConfig")", "", "Setting unity_hub_access_method = ReadConfig"},
      {"environment_set_disable_tooltips", R"({"enabled": true})", "disableTooltips", "true",
       "environment_disable_tooltips", "Setting disable_tooltips = true"},
      {"environment_set_reduce_visual_effects", R"({"enabled": true})", "reduceVisualEffects", "true",
       "environment_reduce_visual_effects", "Setting reduce_visual_effects = true"},
      // Members that no argument names are passed over.
      {"environment_set_gui_compact", R"({"guiCompact": true, "enabled": false, "other": 1})", "guiCompact", "true",
       "environment_gui_compact", "Setting gui_compact = true"},
      {"environment_set_group_manage_packages", R"({"groupManagePackages": false})", "groupManagePackages", "false",
       "environment_group_manage_packages", "Setting group_manage_packages = false"},
      {"environment_set_split_projects", R"({"splitProjects": false})", "splitProjectsByType", "false",
       "environment_split_projects", "Setting split_projects_by_type = false"},
      {"environment_set_default_package_grouping_mode", R"({"mode": "tag"})", "defaultPackageGroupingMode", R"("tag")",
       "environment_default_package_grouping_mode", R"(Setting default_package_grouping_mode = "tag")"},
      {"environment_set_project_view_mode", R"({"projectViewMode": "List"})", "projectViewMode", R"("List")",
       "environment_project_view_mode", R"(Setting project_view_mode = "List")"},
      {"environment_set_project_sorting", R"({"sorting": "no such sorting"})", "projectSorting", R"("no such sorting")",
       "environment_get_project_sorting", R"(Setting project_sorting = "no such sorting")"},
      {"environment_set_project_sorting", R"({"sorting": ""})", "projectSorting", R"("")",
       "environment_get_project_sorting", R"(Setting project_sorting = "")"},
      {"environment_set_language", R"({"language": "fr"})", "language", R"("fr")", "environment_language",
       R"(Setting language = "fr")"},
  };
  for (const Case& c : cases) {
    // Twice: the second call gives the stored value again and is saved all the same.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(c.setter + " " + std::string(c.args) + " round " + std::to_string(round));
      log.clear();
      fs::remove(file());
      auto answer = call(c.setter, c.args);
      EXPECT_TRUE(answer.ok) << answer.json;
      EXPECT_EQ(answer.json, "null");
      auto records = change_records();
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].message, c.record);
      EXPECT_EQ(records[0].level, Level::Info);
      EXPECT_EQ(records[0].gui_toast, std::nullopt);
      EXPECT_EQ(records[0].project_path, std::nullopt);
      EXPECT_EQ(log.records().size(), 1u);
      EXPECT_EQ(stored(read_file(file()), c.key), c.value);
      if (!c.getter.empty()) {
        EXPECT_EQ(call(c.getter).json, c.value);
      }
    }
  }
  EXPECT_EQ(state.get()->config.unity_hub_access_method, orvandel::config::UnityHubAccessMethod::ReadConfig);
}

TEST(ChangeRecord, ValuesInTheirDebugTextForm) {
  using prefs::change_record_text;
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {change_record_text("t", std::string("say \"hi\"")), R"(Setting t = "say \"hi\"")"},
      {change_record_text("t", std::string(R"(C:\Projects)")), R"(Setting t = "C:\\Projects")"},
      {change_record_text("t", std::string("a\tb\rc\nd")), R"(Setting t = "a\tb\rc\nd")"},
      {change_record_text("t", std::string("nul\0", 4)), R"(Setting t = "nul\0")"},
      {change_record_text("t", std::string("e\u0301")), R"(Setting t = "e\u{301}")"},
      {change_record_text("t", std::string("bell\x07 del\x7f")), R"(Setting t = "bell\u{7} del\u{7f}")"},
      {change_record_text("t", std::string("it's")), R"(Setting t = "it's")"},
      {change_record_text("t", std::string("Übersicht 日本語")), R"(Setting t = "Übersicht 日本語")"},
      {change_record_text("t", std::string()), R"(Setting t = "")"},
      {change_record_text("b", false), "Setting b = false"},
      {change_record_text("n", std::uint64_t{18446744073709551615u}), "Setting n = 18446744073709551615"},
      {change_record_text("v", prefs::DebugName{"CallHub"}), "Setting v = CallHub"},
      {change_record_text("o", std::optional<std::string>()), "Setting o = None"},
      {change_record_text("o", std::optional<std::string>("#ef4444")), R"(Setting o = Some("#ef4444"))"},
      {change_record_text("status_color", std::tuple<std::string, std::optional<std::string>>("urgent", "#ef4444")),
       R"(Setting status_color = ("urgent", Some("#ef4444")))"},
      {change_record_text("l", std::vector<std::string>{"a", "b"}), R"(Setting l = ["a", "b"])"},
      {change_record_text("l", std::vector<prefs::DebugName>{{"Debug"}, {"Error"}}), "Setting l = [Debug, Error]"},
      {change_record_text("m", std::map<std::string, std::vector<std::string>>{{"pkg", {"x"}}, {"q", {}}}),
       R"(Setting m = {"pkg": ["x"], "q": []})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(ConfigCommands, AFailedSaveLeavesTheRecordAndKeepsTheOldValue) {
  auto& state = manage(R"({"guiCompact": false})");
  ASSERT_TRUE(call("environment_set_project_view_mode", R"({"projectViewMode": "Grid"})").ok);
  // A folder standing where the file is written.
  fs::remove(file());
  fs::create_directories(file() / "inside");
  log.clear();

  auto failed = call("environment_set_project_view_mode", R"({"projectViewMode": "Library"})");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json, R"({"type":"Unrecoverable","message":"Is a directory"})");
  EXPECT_EQ(log.messages(Level::Info), (std::vector<std::string>{R"(Setting project_view_mode = "Library")"}));
  EXPECT_EQ(log.messages(Level::Error), (std::vector<std::string>{"Is a directory"}));
  EXPECT_EQ(log.records().back().target, "orvandel::commands");
  EXPECT_EQ(call("environment_project_view_mode").json, R"("Grid")");

  // The lock was given back, and the next setter starts from the last saved record.
  fs::remove_all(file());
  ASSERT_TRUE(call("environment_set_gui_compact", R"({"guiCompact": true})").ok);
  const std::string text = read_file(file());
  EXPECT_EQ(stored(text, "projectViewMode"), R"("Grid")");
  EXPECT_EQ(stored(text, "guiCompact"), "true");
  EXPECT_EQ(state.get()->config.project_view_mode, "Grid");

  // The causes of an error follow its text, each once.
  using support::error::ErrorKind;
  using support::error::IoError;
  const IoError chained(ErrorKind::Other, "failed to save gui-config.json",
                        IoError(ErrorKind::NotFound, "No such file or directory",
                                IoError(ErrorKind::NotFound, "file or directory")));
  const auto failure = prefs::save_failure(chained);
  const auto* error = std::get_if<commands::CommandError>(&failure.failure);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text(), "failed to save gui-config.json: No such file or directory");
}

TEST_F(ConfigCommands, ConcurrentSettersOfDifferentKeysAllEndUpInTheFile) {
  manage();
  // The nickname setter changes one map entry, so that fifty keys can be told apart.
  std::vector<std::pair<std::string, std::string>> calls = {
      {"environment_set_background_repo_refresh", R"({"enabled": true})"},
      {"environment_set_skip_startup_checks", R"({"enabled": true})"},
      {"environment_set_project_sync_interval", R"({"intervalSecs": 900})"},
      {"environment_set_auto_backup_before_install", R"({"enabled": true})"},
      {"environment_set_log_retention", R"({"retention": 7})"},
      {"environment_set_max_concurrent_downloads", R"({"maxConcurrentDownloads": 3})"},
      {"environment_set_catalog_risk_acknowledged", R"({"acknowledged": true})"},
      {"environment_set_pellix_mode_enabled", R"({"enabled": true})"},
      {"environment_set_library_mode_enabled", R"({"enabled": false})"},
      {"environment_set_unity_hub_access_method", R"({"unityHubAccessMethod": "CallHub"})"},
      {"environment_set_disable_tooltips", R"({"enabled": true})"},
      {"environment_set_reduce_visual_effects", R"({"enabled": true})"},
      {"environment_set_gui_compact", R"({"guiCompact": true})"},
      {"environment_set_group_manage_packages", R"({"groupManagePackages": false})"},
      {"environment_set_split_projects", R"({"splitProjects": false})"},
      {"environment_set_default_package_grouping_mode", R"({"mode": "tag"})"},
      {"environment_set_project_view_mode", R"({"projectViewMode": "Grid"})"},
      {"environment_set_project_sorting", R"({"sorting": "name"})"},
      {"environment_set_language", R"({"language": "de"})"},
  };
  for (const auto& info : orvandel::config::setup_pages) {
    calls.emplace_back("environment_finished_setup_page", fmt::format(R"({{"page": "{}"}})", info.name));
  }
  for (int i = 0; calls.size() < 50; ++i) {
    calls.emplace_back("environment_set_package_nickname", fmt::format(R"({{"packageId": "p{}", "nickname": "n{}"}})", i, i));
  }
  std::vector<shell::FakeCall> started;
  for (const auto& [command, args] : calls) started.push_back(fake.call(command, j(args)));
  for (std::size_t i = 0; i < started.size(); ++i) EXPECT_EQ(started[i].wait().json, "null") << calls[i].first;

  auto saved = GuiConfig::parse(read_file(file()));
  ASSERT_TRUE(saved.has_value());
  GuiConfig expected = GuiConfig::make_default();
  expected.language = "de";
  expected.background_repo_refresh = expected.skip_startup_checks = expected.auto_backup_before_install = true;
  expected.project_sync_interval_secs = 900;
  expected.log_retention = 7;
  expected.max_concurrent_downloads = 3;
  expected.catalog_risk_acknowledged = expected.pellix_mode_enabled = true;
  expected.library_mode_enabled = false;
  expected.unity_hub_access_method = orvandel::config::UnityHubAccessMethod::CallHub;
  expected.disable_tooltips = expected.reduce_visual_effects = expected.gui_compact = true;
  expected.group_manage_packages = expected.split_projects_by_type = false;
  expected.default_package_grouping_mode = "tag";
  expected.project_view_mode = "Grid";
  expected.project_sorting = "name";
  expected.setup_process_progress = 127;
  for (int i = 0; i < 24; ++i) expected.package_nicknames[fmt::format("p{}", i)] = fmt::format("n{}", i);
  EXPECT_EQ(*saved, expected);
  // One record per recorded change, none for the setup pages.
  EXPECT_EQ(change_records().size(), 50u - 7u);
}

TEST_F(ConfigCommands, AGetterRacingASetterSeesTheOldOrTheNewValue) {
  manage();
  std::vector<shell::FakeCall> getters;
  std::vector<shell::FakeCall> setters;
  for (int i = 0; i < 200; ++i) {
    if (i % 20 == 0) setters.push_back(fake.call("environment_set_project_view_mode", j(i % 40 == 0 ? R"({"projectViewMode": "Grid"})" : R"({"projectViewMode": "Library"})")));
    getters.push_back(fake.call("environment_project_view_mode", json::Object{}));
  }
  for (const auto& s : setters) EXPECT_EQ(s.wait().json, "null");
  const std::set<std::string> possible = {R"("List")", R"("Grid")", R"("Library")"};
  for (const auto& g : getters) {
    const auto answer = g.wait();
    EXPECT_TRUE(answer.ok);
    EXPECT_TRUE(possible.contains(answer.json)) << answer.json;
  }
}

TEST_F(ConfigCommands, SetupProgressMarksListsAndClearsPages) {
  auto& state = manage();
  const auto progress = [&] { return state.get()->config.setup_process_progress; };
  EXPECT_EQ(call("environment_get_finished_setup_pages").json, "[]");

  for (std::string_view page : {R"({"page": "Blender"})", R"({"page": {"Blender": null}})"}) {
    ASSERT_EQ(call("environment_finished_setup_page", page).json, "null");
    EXPECT_EQ(progress(), 4u) << page;
  }
  ASSERT_TRUE(call("environment_clear_setup_process").ok);
  ASSERT_TRUE(call("environment_finished_setup_page", R"({"page": "UnityEditor"})").ok);
  EXPECT_EQ(progress(), 64u);
  EXPECT_EQ(call("environment_get_finished_setup_pages").json, R"(["UnityEditor"])");

  ASSERT_TRUE(call("environment_clear_setup_process").ok);
  ASSERT_TRUE(call("environment_finished_setup_page", R"({"page": "SystemSetting"})").ok);
  ASSERT_TRUE(call("environment_finished_setup_page", R"({"page": "Appearance"})").ok);
  EXPECT_EQ(call("environment_get_finished_setup_pages").json, R"(["Appearance","SystemSetting"])");
  // A page marked again: the value stays, the file is written again.
  fs::remove(file());
  ASSERT_TRUE(call("environment_finished_setup_page", R"({"page": "Appearance"})").ok);
  EXPECT_EQ(stored(read_file(file()), "setupProcessProgress"), "33");
  EXPECT_TRUE(change_records().empty());
}

TEST_F(ConfigCommands, SetupProgressKeepsIgnoresAndDropsUnknownBits) {
  auto& state = manage(R"({"setupProcessProgress": 384})");
  EXPECT_EQ(call("environment_get_finished_setup_pages").json, "[]");
  ASSERT_TRUE(call("environment_finished_setup_page", R"({"page": "Appearance"})").ok);
  EXPECT_EQ(state.get()->config.setup_process_progress, 385u);
  EXPECT_EQ(stored(read_file(file()), "setupProcessProgress"), "385");
  EXPECT_EQ(call("environment_get_finished_setup_pages").json, R"(["Appearance"])");
  ASSERT_TRUE(call("environment_clear_setup_process", R"({"ignored": true})").ok);
  EXPECT_EQ(stored(read_file(file()), "setupProcessProgress"), "0");
  // Every page bit set, with unknown bits beside them: all seven, in table order.
  write_file(file(), R"({"setupProcessProgress": 4294967295})");
  shell::FakeShell program;
  program.open_window("main");
  commands::install_command_handler(*program.app(), dispatcher);
  ASSERT_TRUE(program.app()
                  ->state()
                  .manage_shared(std::make_shared<GuiConfigState>(velmoth_vpm::io::DefaultEnvironmentIo(dir.path()), *blocking))
                  .has_value());
  EXPECT_EQ(program.call("environment_get_finished_setup_pages", json::Object{}).wait().json,
            R"(["Appearance","UnityHub","UnityEditor","Blender","ProjectPath","Backups","SystemSetting"])");
  EXPECT_TRUE(change_records().empty());
}

TEST(SetupPages, TheFirstRouteComesFromTheSharedTable) {
  namespace start = orvandel::startup::start;
  std::uint32_t all = 0;
  for (const auto& info : orvandel::config::setup_pages) all |= info.bit;
  EXPECT_EQ(all, 127u);
  for (const auto& info : orvandel::config::setup_pages) {
    // With every other page done, the page itself is first; with none done,
    // the pages before it in the table come first.
    EXPECT_EQ(start::first_route(all & ~info.bit), info.route) << info.name;
    EXPECT_EQ(start::first_route((all & ~info.bit) | 128u), info.route) << info.name;
  }
  EXPECT_EQ(start::first_route(0), orvandel::config::setup_pages.front().route);
  EXPECT_EQ(start::first_route(all), "/library");
}

// The events of the two appearance setters, in the order delivered.
std::vector<std::pair<std::string, std::string>> appearance_events(const shell::FakeShell& fake) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : fake.delivered("main")) {
    if (e.name == "custom-theme-changed" || e.name == "window-glass-changed") out.emplace_back(e.name, e.payload_json);
  }
  return out;
}

TEST_F(ConfigCommands, TheCustomThemeIsStoredWholeAndAnnouncedAfterEachSave) {
  manage();
  EXPECT_EQ(call("environment_get_custom_theme").json, "null");
  const std::string five =
      R"({"accent": "any words", "primary": "", "background": "#000", "surface": "s", "text": "t")";
  const std::string answered_five =
      R"({"accent":"any words","primary":"","background":"#000","surface":"s","text":"t","secondary":null,)"
      R"("heading":null,"mutedForeground":null,"border":null,"radius":null,"fontFamily":null,"fontScale":null,"themeId":null})";
  struct Case {
    std::string args;
    std::string answered;  // the getter afterwards
  };
  const Case cases[] = {
      // five texts, stored unchanged, answered with eight nulls
      {R"({"theme": )" + five + "}}", answered_five},
      // a record with themeId, then one without it: no merge
      {R"({"theme": {"accent": "a", "primary": "p", "background": "b", "surface": "s", "text": "t", "themeId": "ocean", "radius": 255, "fontScale": 0}})",
       R"({"accent":"a","primary":"p","background":"b","surface":"s","text":"t","secondary":null,"heading":null,)"
       R"("mutedForeground":null,"border":null,"radius":255,"fontFamily":null,"fontScale":0,"themeId":"ocean"})"},
      // an extra key is dropped
      {R"({"theme": {"name": "x", "accent": "any words", "primary": "", "background": "#000", "surface": "s", "text": "t"}})",
       answered_five},
      // null and a missing theme remove it
      {R"({"theme": null})", "null"},
      {R"({"theme": )" + five + "}}", answered_five},
      {"{}", "null"},
      // the positional form: five values, and all thirteen
      {R"({"theme": ["a", "p", "b", "s", "t"]})",
       R"({"accent":"a","primary":"p","background":"b","surface":"s","text":"t","secondary":null,"heading":null,)"
       R"("mutedForeground":null,"border":null,"radius":null,"fontFamily":null,"fontScale":null,"themeId":null})"},
  };
  for (const Case& c : cases) {
    fake.clear_delivered();
    ASSERT_TRUE(call("environment_set_custom_theme", c.args).ok) << c.args;
    EXPECT_EQ(call("environment_get_custom_theme").json, c.answered) << c.args;
    EXPECT_EQ(stored(read_file(file()), "customTheme"), c.answered) << c.args;
    EXPECT_EQ(appearance_events(fake),
              (std::vector<std::pair<std::string, std::string>>{{"custom-theme-changed", "null"}}))
        << c.args;
  }
  log.clear();
  ASSERT_TRUE(
      call(
          "environment_set_custom_theme",
          R"({"theme": {"accent": "a\"\\", "primary": "p", "background": "b", "surface": "s", "text": "t", "radius": 8, "themeId": "x"}})")
          .ok);
  ASSERT_TRUE(call("environment_set_custom_theme", R"({"theme": null})").ok);
  // A dump of every field at each pick: a debug record, which the logger drops for the program's own
  // modules, so the log page never shows it.
  EXPECT_TRUE(log.messages(Level::Info).empty());
  EXPECT_TRUE(log.messages(Level::Debug).empty());
  orvandel::config::CustomTheme theme{
      .accent = "a\"\\", .primary = "p", .background = "b", .surface = "s", .text = "t"};
  theme.radius = 8;
  theme.theme_id = "x";
  EXPECT_EQ(
      orvandel::commands::environment::config::change_record_text("custom_theme", std::optional(theme)),
      R"(Setting custom_theme = Some(CustomTheme { accent: "a\"\\", primary: "p", background: "b", surface: "s", )"
      R"(text: "t", secondary: None, heading: None, muted_foreground: None, border: None, radius: Some(8), )"
      R"(font_family: None, font_scale: None, theme_id: Some("x") }))");
}

TEST_F(ConfigCommands, TheGlassIsStoredAtMostOneHundredAndAnnounced) {
  auto& state = manage(R"({"windowGlass": 200})");
  // A stored level above the setter's bound is answered as it stands.
  EXPECT_EQ(call("environment_window_glass").json, "200");
  struct Case {
    std::string_view args;
    std::string stored;
  };
  const Case cases[] = {
      {R"({"value": 0})", "0"}, {R"({"value": 100})", "100"}, {R"({"value": 255})", "100"}, {R"({"value": 37})", "37"}};
  for (const Case& c : cases) {
    fake.clear_delivered();
    log.clear();
    ASSERT_TRUE(call("environment_set_window_glass", c.args).ok) << c.args;
    EXPECT_EQ(call("environment_window_glass").json, c.stored);
    EXPECT_EQ(stored(read_file(file()), "windowGlass"), c.stored);
    EXPECT_EQ(log.messages(Level::Info), (std::vector<std::string>{"Setting window_glass = " + c.stored}));
    EXPECT_EQ(appearance_events(fake),
              (std::vector<std::pair<std::string, std::string>>{{"window-glass-changed", c.stored}}));
  }

  // Refused arguments: nothing stored, logged or announced.
  const auto before = state.get();
  const std::string text = read_file(file());
  fake.clear_delivered();
  log.clear();
  struct Refusal {
    std::string command;
    std::string key;
    std::string_view args;
    std::string reason;
  };
  const Refusal refusals[] = {
      {"environment_set_window_glass", "value", R"({"value": 256})", "invalid value: integer `256`, expected u8"},
      {"environment_set_window_glass", "value", R"({"value": -1})", "invalid value: integer `-1`, expected u8"},
      {"environment_set_window_glass", "value", R"({"value": 50.5})",
       "invalid type: floating point `50.5`, expected u8"},
      {"environment_set_window_glass", "value", R"({"value": 50.0})",
       "invalid type: floating point `50.0`, expected u8"},
      {"environment_set_window_glass", "value", R"({"value": "50"})", R"(invalid type: string "50", expected u8)"},
      {"environment_set_custom_theme", "theme",
       R"({"theme": {"accent": "a", "primary": "p", "background": "b", "surface": "s", "text": "t", "radius": 256}})",
       "invalid value: integer `256`, expected u8"},
      {"environment_set_custom_theme", "theme",
       R"({"theme": {"accent": "a", "primary": "p", "background": "b", "surface": "s", "text": "t", "radius": -1}})",
       "invalid value: integer `-1`, expected u8"},
      {"environment_set_custom_theme", "theme",
       R"({"theme": {"accent": "a", "primary": "p", "background": "b", "surface": "s", "text": "t", "radius": 8.5}})",
       "invalid type: floating point `8.5`, expected u8"},
      {"environment_set_custom_theme", "theme",
       R"({"theme": {"accent": "a", "primary": "p", "background": "b", "text": "t"}})", "missing field `surface`"},
      {"environment_set_custom_theme", "theme", R"({"theme": ["a", "p", "b", "s"]})",
       "invalid length 4, expected struct CustomTheme with 13 elements"},
      {"environment_set_custom_theme", "theme",
       R"({"theme": ["a", "p", "b", "s", "t", null, null, null, null, null, null, null, null, null]})",
       "invalid length 14, expected fewer elements in array"},
      {"environment_set_custom_theme", "theme", R"({"theme": 3})",
       "invalid type: integer `3`, expected struct CustomTheme"},
  };
  for (const Refusal& r : refusals) {
    auto answer = call(r.command, r.args);
    EXPECT_FALSE(answer.ok) << r.args;
    EXPECT_EQ(answer.value(), json::Value("invalid args `" + r.key + "` for command `" + r.command + "`: " + r.reason));
  }
  EXPECT_TRUE(log.records().empty());
  EXPECT_TRUE(appearance_events(fake).empty());
  EXPECT_EQ(read_file(file()), text);
  EXPECT_EQ(state.get(), before);
}

TEST_F(ConfigCommands, AFailedAppearanceSaveAnnouncesNothing) {
  manage();
  fs::create_directories(file() / "inside");
  fake.clear_delivered();
  EXPECT_FALSE(call("environment_set_window_glass", R"({"value": 10})").ok);
  EXPECT_FALSE(call("environment_set_custom_theme", R"({"theme": null})").ok);
  EXPECT_TRUE(appearance_events(fake).empty());
  EXPECT_EQ(call("environment_window_glass").json, "80");
}

}  // namespace config_commands_test
