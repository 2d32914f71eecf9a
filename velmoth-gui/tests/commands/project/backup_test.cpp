// The project backup on the fake shell with the real compressor: the
// archive's name (custom-name cleaning, the taken-name rule), the format by
// `backupFormat`, the default folder stored in the settings, failures and a
// cancel leaving no archive, the log lines and the project-log activity.

#include <orvandel/commands/project/backup.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/zip/archive.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/project/backup_naming.hpp>
#include <orvandel/commands/project_logs/store.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/settings_state.hpp>
#include <orvandel/utils/paths.hpp>

#include "../../support/config_text.hpp"
#include "../../support/temp_dir.hpp"
#include "../project_list_fixture.hpp"

namespace project_backup_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace shell = orvandel::shell;
namespace naming = orvandel::commands::project::backup_naming;
using namespace std::chrono_literals;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using support::error::IoError;

/// The names of the files in `folder`, sorted.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  // `directory_iterator` would throw on a missing folder. Returning an empty set lets a test ask
  // about a backup folder that may not have been created.
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

/// One environment with the command defined: the states managed with this
/// interface configuration and settings file, the clock fixed.
class BackupEnv {
 public:
  // Without `settings_file` the settings point at `backups`; passing "{}" leaves the path out, so
  // the command has to find its default. The files are written before the states are managed, so
  // they are in place whenever a state first reads them.
  explicit BackupEnv(std::string_view gui_config = "{}", std::optional<std::string> settings_file = std::nullopt,
                     orvandel::commands::project::BackupOptions options = {})
      : io(root.path()), dispatcher(*workers) {
    fake.open_window("main");
    write_file(project / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
    write_file(project / "Assets/a.txt", std::string(5000, 'a'));
    write_file(project / "Library/big.cache", "left out");
    write_file(root / "velmoth/gui-config.json", gui_config);
    write_file(root / "settings.json",
               settings_file.value_or(
                   fmt::format(R"({{"projectBackupPath":{}}})", json::to_compact(json::Value(backups.string())))));
    auto& state = fake.app()->state();
    EXPECT_TRUE(state.manage(io).has_value());
    EXPECT_TRUE(state.manage_emplace<orvandel::state::GuiConfigState>(io, *blocking).has_value());
    EXPECT_TRUE(state.manage_emplace<orvandel::state::SettingsState>().has_value());
    // This replaces any clock the caller set, and it must come before `options` is moved into the
    // arms. The lambda reads the member on each call, so `stamp()` and the command work from the
    // same time.
    options.now = [this] { return now; };
    orvandel::commands::project::define_project_backup_arms(dispatcher, *blocking, std::move(options));
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }
  // Members are destroyed in reverse order, so `dispatcher` and `fake` would go before the pools.
  // Joining first ends the tasks that may still use them.
  ~BackupEnv() { join(); }
  // The clock lambda holds `this`, so a copy would keep pointing at the first object.
  BackupEnv(const BackupEnv&) = delete;
  BackupEnv& operator=(const BackupEnv&) = delete;

  /// Every task has ended.
  void join() {
    // The workers end first, because the command they run is defined with a reference to
    // `blocking`. Calling this twice is fine, as resetting an empty pointer does nothing, but
    // `blocking` is null afterwards.
    workers.reset();
    blocking.reset();
  }

  // An absent `customName` and a JSON null are different inputs, so the argument is added only
  // when given. The channel "b" is the prefix of the events the tests listen for, such as
  // "b:finished". An empty `path` means the standard project.
  shell::FakeAnswer call(const std::optional<json::Value>& custom_name, const fs::path& path = {}) {
    json::Object args;
    args.insert("channel", json::Value("b"));
    args.insert("projectPath", json::Value((path.empty() ? project : path).string()));
    if (custom_name) args.insert("customName", *custom_name);
    return fake.call("project_create_backup", json::Value(std::move(args))).wait();
  }
  /// Waits until the program emits `name`.
  std::shared_future<void> when_emitted(const std::string& name) {
    // The listener outlives this function, so it shares ownership of the promise and the flag. The
    // flag matters because setting a promise a second time throws, and an event can be emitted
    // more than once.
    auto promise = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    fake.app()->listen(name, [promise, once](const shell::Event& e) {
      // Events that carry a window name are passed over.
      if (e.window.empty()) std::call_once(*once, [&] { promise->set_value(); });
    });
    return promise->get_future().share();
  }
  /// Runs one backup to its finished event; the payload.
  std::string backup(const std::optional<json::Value>& custom_name = std::nullopt, const fs::path& path = {}) {
    // The order matters: old events are cleared so that an earlier finish is not returned, and the
    // listener is registered before the call because the backup may finish before `call` returns.
    fake.clear_delivered();
    auto finished = when_emitted("b:finished");
    const auto answer = call(custom_name, path);
    EXPECT_EQ(answer.json, R"({"type":"Started"})");
    // A refused call starts no backup, so waiting for its finish would only use up the 30 seconds.
    if (!answer.ok) return answer.json;
    EXPECT_EQ(finished.wait_for(30s), std::future_status::ready);
    for (const auto& e : fake.delivered("main")) {
      if (e.name == "b:finished") return e.payload_json;
    }
    return "";
  }
  [[nodiscard]] std::string stamp() const { return naming::backup_stamp(now); }
  // With the suffix "-1" this is the name expected when the plain one is taken. The dot in
  // "Proj.v1.2" would show a name wrongly cut at an extension.
  [[nodiscard]] fs::path archive(std::string_view suffix = "") const {
    return backups / fmt::format("Proj.v1.2-{}{}.zip", stamp(), suffix);
  }

  // Configuration and settings live in `root`, the project and its backups in `dir`. `backups` is
  // beside the project and not inside it, so archives are not part of what is collected.
  TempDir root;
  TempDir dir;
  fs::path project = dir / "Proj.v1.2";
  fs::path backups = dir / "Backups";
  // The clock stands still, so two backups of one environment always want the same name.
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(std::chrono::seconds(1'760'000'000));
  // `io` is built from `root` and `dispatcher` from `*workers`, so both must stay declared after
  // what they use.
  velmoth_vpm::io::DefaultEnvironmentIo io;
  support::log::CaptureSink log;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 16});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

constexpr std::string_view kSuccess = R"({"type":"Success","value":null})";

TEST(ProjectBackup, ArchiveNames) {
  BackupEnv env;
  // 150 two-byte letters make 300 bytes; the expected name keeps the first 200 bytes, which are
  // 100 whole letters.
  const std::string e150 = [] {
    std::string s;
    for (int i = 0; i < 150; ++i) s += "\xc3\xa9";
    return s;
  }();
  // The second value is the part between the folder name and the stamp, with its dash. Names that
  // are empty after cleaning, such as " .. ?* ", add neither text nor dash.
  const std::vector<std::pair<std::optional<json::Value>, std::string>> cases = {
      {std::nullopt, ""},
      {json::Value(), ""},
      {json::Value(""), ""},
      {json::Value(" .. ?* "), ""},
      {json::Value("a:b?c/d\\e|f\"g<h>i*j\x01k\xc2\x85l"), "-abcdefghijkl"},
      {json::Value("before v1.2. . "), "-before v1.2"},
      {json::Value(e150), "-" + e150.substr(0, 200)},  // 100 characters, not bytes
  };
  for (const auto& [custom, part] : cases) {
    SCOPED_TRACE(custom ? json::to_compact(*custom) : "(absent)");
    // The first four cases lead to the same file name under the fixed clock, so without this the
    // second would be written as "-1".
    fs::remove_all(env.backups);
    EXPECT_EQ(env.backup(custom), kSuccess);
    EXPECT_EQ(names_in(env.backups), std::set<std::string>{"Proj.v1.2" + part + "-" + env.stamp() + ".zip"});
  }
}

TEST(ProjectBackup, AnArchiveOfTheSameSecondIsKept) {
  BackupEnv env;
  // This is exactly the name the backup would choose, so it has to move on to "-1".
  write_file(env.archive(), "someone else's archive");
  EXPECT_EQ(env.backup(), kSuccess);
  EXPECT_EQ(read_file(env.archive()), "someone else's archive");
  EXPECT_EQ(names_in(env.backups), (std::set<std::string>{env.archive().filename().string(),
                                                          env.archive("-1").filename().string()}));
  const auto written = support::zip::ZipArchive::open_file(env.archive("-1"));
  ASSERT_TRUE(written.has_value());
  std::set<std::string> names;
  // An entry without a decoded name shows up as "?", which matches none of the names looked for.
  for (const auto& e : written->entries()) names.insert(e.name.value_or("?"));
  EXPECT_TRUE(names.contains("Assets/a.txt"));
  EXPECT_FALSE(names.contains("Library/big.cache"));  // the automatic backup's rules
}

TEST(ProjectBackup, FormatsByBackupFormat) {
  struct Case {
    std::string format;
    support::zip::CompressionMethod method;
    std::string lowered;
    bool warned;
  };
  const std::vector<Case> cases = {
      {"ZIP-Store", support::zip::CompressionMethod::Stored, "zip-store", false},
      {"default", support::zip::CompressionMethod::Deflated, "default", false},
      {"zip-best", support::zip::CompressionMethod::Deflated, "zip-best", false},
      {"Weird", support::zip::CompressionMethod::Deflated, "weird", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // A new environment for each case gives the format its own configuration file, an empty log
    // and an empty backup folder, so `archive()` without a suffix is the right name.
    BackupEnv env(fmt::format(R"({{"backupFormat":"{}"}})", c.format));
    EXPECT_EQ(env.backup(), kSuccess);
    const auto written = support::zip::ZipArchive::open_file(env.archive());
    ASSERT_TRUE(written.has_value());
    const auto* entry = written->find("Assets/a.txt");
    ASSERT_NE(entry, nullptr);
    // Only the method is compared, so "default" and "zip-best" look alike here.
    EXPECT_EQ(entry->method, c.method);
    const auto infos = env.log.messages(support::log::Level::Info);
    EXPECT_NE(std::find(infos.begin(), infos.end(), "backup project: Proj.v1.2 with " + c.lowered), infos.end());
    std::vector<std::string> warnings;
    for (const auto& r : env.log.records()) {
      // The target is checked too, so a warning from another part of the program does not count.
      if (r.level == support::log::Level::Warn && r.target == "orvandel::commands::project") warnings.push_back(r.message);
    }
    EXPECT_EQ(warnings, c.warned ? std::vector<std::string>{"unknown backup format: weird, using zip-fast"}
                                 : std::vector<std::string>{});
  }
}

// The call itself still answers Started, which `backup()` checks, and the failure arrives in the
// finished event. The backup folder is not created on this path.
TEST(ProjectBackup, APathWithoutAFolderNameFails) {
  BackupEnv env;
  EXPECT_EQ(env.backup(std::nullopt, "/"),
            R"({"type":"Failed","value":{"type":"Unrecoverable","message":"Invalid project path: /"}})");
  EXPECT_FALSE(fs::exists(env.backups));
}

TEST(ProjectBackup, TheDefaultFolderIsStoredInTheSettings) {
  TempDir local;
  // The variable has to be set before the environment folder is looked up, and it is declared
  // before `env` so that it is still set while `env` is torn down.
  project_list_fixture::ScopedEnv local_app_data("LOCALAPPDATA", local.path().string());
  // The settings file holds no `projectBackupPath`, which is what makes the command choose and
  // store the default folder.
  BackupEnv env("{}", "{}");
  const auto environment = orvandel::utils::environment_folder();
  ASSERT_TRUE(environment.has_value());
  const fs::path folder = *environment / "ProjectBackups";
  EXPECT_EQ(env.backup(), kSuccess);
  EXPECT_EQ(names_in(folder), std::set<std::string>{"Proj.v1.2-" + env.stamp() + ".zip"});
  EXPECT_EQ(orvandel::testing::stored(read_file(env.root / "settings.json"), "projectBackupPath"),
            json::to_compact(json::Value(folder.string())));
}

TEST(ProjectBackup, AFailedOrCancelledWriteLeavesNoArchive) {
  {
    orvandel::commands::project::BackupOptions failing;
    // The given sink is dropped and every write fails, so the error comes from the middle of
    // compressing and not from opening the file.
    failing.compress.wrap_sink = [](support::zip::Sink) -> support::zip::Sink {
      return [](std::span<const std::byte>) -> std::expected<void, IoError> {
        return std::unexpected(IoError(support::error::ErrorKind::Other, "disk full"));
      };
    };
    BackupEnv env("{}", std::nullopt, failing);
    // The older archive shows that the clean-up after a failure removes only the new file.
    write_file(env.backups / "older.zip", "kept");
    const std::string finished = env.backup();
    EXPECT_TRUE(finished.starts_with(R"({"type":"Failed")")) << finished;
    EXPECT_NE(finished.find("disk full"), std::string::npos) << finished;
    EXPECT_EQ(names_in(env.backups), std::set<std::string>{"older.zip"});
  }
  {
    BackupEnv env;
    // The page cancels as soon as it hears the first progress.
    std::atomic<bool> asked = false;
    env.fake.app()->listen("b:progress", [&](const shell::Event& e) {
      if (e.window.empty() && !asked.exchange(true)) (void)env.fake.page_emit("main", "b:cancel", json::Value());
    });
    auto cancelled = env.when_emitted("b:cancelled");
    ASSERT_TRUE(env.call(std::nullopt).ok);
    ASSERT_EQ(cancelled.wait_for(30s), std::future_status::ready);
    // Once the pools have ended, no late finished event or leftover file can appear, so the two
    // checks below are final.
    env.join();
    for (const auto& e : env.fake.delivered("main")) EXPECT_NE(e.name, "b:finished");
    EXPECT_TRUE(names_in(env.backups).empty());
  }
}

TEST(ProjectBackup, LogLinesAndTheActivity) {
  BackupEnv env;
  EXPECT_EQ(env.backup(), kSuccess);
  const auto infos = env.log.messages(support::log::Level::Info);
  const auto has = [&](const std::string& line) { return std::find(infos.begin(), infos.end(), line) != infos.end(); };
  EXPECT_TRUE(has(fmt::format("Collecting files to backup {}...", env.project.string())));
  EXPECT_TRUE(has(fmt::format("Creating backup archive for {} finished!", env.project.string())));
  EXPECT_TRUE(has(fmt::format("backup written to: {}", env.archive().string())));
  // The two files are ProjectVersion.txt and a.txt; the Library file is not counted. `regex_match`
  // must cover the whole line, and the class allows for durations written with an exponent, such
  // as 1.2e-05.
  const std::regex took(R"(Collecting files took [0-9.e-]+, starting creating archive with 2 files\.\.\.)");
  const std::regex finished(R"(backup finished in [0-9.]+(s|ms|µs|ns))");
  EXPECT_EQ(std::count_if(infos.begin(), infos.end(), [&](const std::string& m) { return std::regex_match(m, took); }), 1);
  EXPECT_EQ(std::count_if(infos.begin(), infos.end(), [&](const std::string& m) { return std::regex_match(m, finished); }), 1);

  namespace logs = orvandel::commands::project_logs;
  // The log is read through the environment's own pool, so this has to happen before any `join()`.
  const auto lines = logs::read_lines(*env.blocking, logs::log_file_path(*env.blocking, env.root.path(), env.project.string()));
  ASSERT_EQ(lines.size(), 1u);
  // The pointer is null when the line is not an activity, hence the check before its fields are
  // read.
  const auto* activity = lines[0].if_activity();
  ASSERT_NE(activity, nullptr);
  EXPECT_EQ(activity->kind, "backup");
  EXPECT_EQ(activity->message, "Created a backup");
  EXPECT_EQ(activity->source, "auto");
  EXPECT_EQ(activity->path, env.archive().string());
}

}  // namespace project_backup_test
