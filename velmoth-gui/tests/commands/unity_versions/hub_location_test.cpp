// The Unity Hub, install location and disk space commands through the
// dispatcher on the fake shell, with fake Unity Hub scripts that record what
// they were given, and the elevated runs with a recording runner and on
// temporary trees.

#include <orvandel/commands/unity_versions/hub_location_arms.hpp>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/unity_versions/elevated.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/settings_state.hpp>

#include "../../support/config_text.hpp"
#include "../../support/temp_dir.hpp"

namespace hub_location_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace uv = orvandel::commands::unity_versions;
namespace elevation = platform::elevation;
using namespace std::chrono_literals;
using orvandel::shell::FakeAnswer;
using orvandel::state::GuiConfigState;
using orvandel::state::SettingsState;
using orvandel::testing::j;
using orvandel::testing::read_file;
using orvandel::testing::stored;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using velmoth_vpm::io::DefaultEnvironmentIo;

/// The message of a failed answer; empty for a success.
std::string message(const FakeAnswer& answer) {
  // A success gives an empty text, so a test that compares with an expected failure text also
  // fails when the command succeeds. A failure that is neither a plain string nor an object with a
  // string "message" comes back as its raw JSON, which then shows in the failed comparison.
  if (answer.ok) return {};
  const json::Value v = answer.value();
  if (v.is_string()) return std::string(v.if_string()->view());
  const json::Value* m = v.is_object() ? v.if_object()->find("message") : nullptr;
  return m && m->is_string() ? std::string(m->if_string()->view()) : answer.json;
}

// Quotes and escapes the text, so a path can be spliced into a JSON file or argument, and can be
// compared with the JSON text that stored() hands back.
std::string json_text(std::string_view s) { return json::to_compact(json::Value(s)); }

// Reads the one-letter state from /proc. No value means that the entry is gone, so the process has
// ended and was reaped; an ended process that nobody waited for still has its entry, with state Z.
std::optional<char> process_state(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The program name stands in parentheses and may hold spaces and parentheses itself, so the
  // search runs from the end. In "42 (Unity Hub) S 1" the last ')' is followed by a space and then
  // the state S.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  return line[close + 2];
}

/// Waits until `done` holds; the bound is on a lost start or reap, not a measure.
template <class Done>
bool eventually(Done done) {
  // 2000 rounds of 5 ms give the condition at least ten seconds.
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Puts the dispatcher with the hub arms on a fake shell. The environment folder, the scripts and
// the clock belong to the fixture. The destructor ends the worker pool by hand, because members go
// in reverse order and the shell and dispatcher, declared after the pool, would otherwise be
// destroyed while its threads still run.
class HubLocation : public ::testing::Test {
 protected:
  // The interface configuration is not managed here; a test whose command needs it calls
  // manage_config first. The checks are EXPECT because the ASSERT forms return from the function,
  // which a constructor does not allow.
  HubLocation() : io(root.path()), dispatcher(*workers) {
    fake.open_window("main");
    auto& managed = fake.app()->state();
    EXPECT_TRUE(managed.manage(io).has_value());
    EXPECT_TRUE(managed.manage_shared(settings).has_value());
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
    define();
  }
  ~HubLocation() override { workers.reset(); }

  // May be called again within a test: the newest definition is the one that later calls meet,
  // which is how tests swap the candidates, the time limit or the disk list.
  void define(uv::HubCommandOptions hub = {}, uv::DiskLister disks = {}) {
    // Without a list of its own a test gets one path that does not exist, so a Unity Hub installed
    // on the machine running the tests can't be found by accident.
    if (!hub.candidates) hub.candidates = std::vector<std::string>{(dir / "no-hub-here").string()};
    uv::define_hub_location_arms(dispatcher, *blocking, {.hub = std::move(hub), .disks = std::move(disks)});
  }
  /// Stores `value` as it is, untrimmed, as a hand-edited file may hold it.
  void store_raw(std::optional<std::string> value) {
    // Goes to the state directly, because unity_set_install_dir trims the value and turns a blank
    // one into null before storing it. Needs manage_config first, since config is null until then.
    orvandel::state::GuiConfigMutGuard guard = config->load_mut();
    guard.config.unity_install_dir_override = std::move(value);
    ASSERT_TRUE(std::move(guard).save().has_value());
  }
  // The file is written before the state is made, so the state can't have read anything older.
  void manage_config(std::string_view text) {
    write_file(root / "velmoth/gui-config.json", text);
    config = std::make_shared<GuiConfigState>(io, *blocking);
    EXPECT_TRUE(fake.app()->state().manage_shared(config).has_value());
  }
  /// Writes the settings file; the cached copy is stale from then on.
  void write_settings(std::string_view hub) {
    // The settings state takes its time from this manual clock, so the cached copy ages without a
    // real wait.
    manual.advance(2s);
    // The exact text is kept, so that a test can show a command left the file untouched to the
    // byte.
    settings_before = fmt::format(R"({{"pathToUnityHub": {}}})", json_text(hub));
    write_file(root / "settings.json", settings_before);
  }
  /// A fake Unity Hub: records its arguments one a line and the settings it
  /// found at its start, then runs `body`.
  fs::path hub_script(std::string_view name, std::string_view body) {
    // In the format, {0} is the folder for records and {1} the environment. printf writes its line
    // break even without arguments, so an empty call leaves a single empty line in "args". The
    // body comes last, so its exit code or signal is how the whole program ends.
    const fs::path path = dir / name;
    write_file(path, fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" > '{0}/args'\ncat '{1}/settings.json' > '{0}/seen'\n{2}\n",
                                 dir.path().string(), root.path().string(), body));
    // Without the execute permission the start fails with "Permission denied", which other tests
    // provoke on purpose with plain files.
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  FakeAnswer call(std::string name, std::string_view args = "{}") { return fake.call(std::move(name), j(args)).wait(); }
  std::string settings_text() const { return read_file(root / "settings.json"); }

  TempDir root;  // the environment
  TempDir dir;   // the fake programs and what they record
  // The two folders above are declared first and so destroyed last, after everything below that
  // works in them.
  DefaultEnvironmentIo io;
  support::log::CaptureSink log;
  // Held by pointer so that the destructor can end this pool ahead of the other members.
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  support::tasks::ManualClock manual;
  // Built from the manual clock, which therefore has to be declared before it.
  std::shared_ptr<SettingsState> settings = std::make_shared<SettingsState>(manual.clock());
  std::shared_ptr<GuiConfigState> config;
  std::string settings_before;
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

// ---- unity_open_hub ----

TEST_F(HubLocation, OpenWithoutAnyHubChangesNothing) {
  // Both sources fail here: the configured path is missing, and so is the one candidate that
  // define() puts in by default.
  write_settings((dir / "missing-hub").string());
  const FakeAnswer answer = call("unity_open_hub");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, R"({"type":"Unrecoverable","message":"Unity Hub wasn't found. Set its path in Settings first."})");
  EXPECT_EQ(settings_text(), settings_before);
  EXPECT_FALSE(fs::exists(root / "velmoth/settings.json"));
  EXPECT_THAT(log.messages(support::log::Level::Error),
              ::testing::Contains("Unity Hub wasn't found. Set its path in Settings first."));
  EXPECT_TRUE(settings->load_mut(io).has_value());  // the lock was given back

  // Ages the good copy that was just loaded; otherwise the command could go on with it and never
  // meet the broken file.
  manual.advance(2s);
  write_file(root / "settings.json", "{not json");
  const FakeAnswer unreadable = call("unity_open_hub");
  EXPECT_FALSE(unreadable.ok);
  EXPECT_THAT(message(unreadable), ::testing::StartsWith("syntax error loading"));
  // A file that can't be parsed is kept as it is and not replaced by defaults.
  EXPECT_EQ(settings_text(), "{not json");
}

TEST_F(HubLocation, OpenStoresAFoundHubThenStartsItAndLeavesItRunning) {
  // The script writes its process id and then loops until the file "release" appears, so the test
  // decides when this Hub ends and can look at it while it runs.
  const fs::path hub = hub_script("Unity Hub", fmt::format("echo $$ > '{0}/pid'\nwhile [ ! -e '{0}/release' ]; do sleep 0.01; done",
                                                          dir.path().string()));
  // The first candidate does not exist, so the search has to move on to the second. It starts at
  // all because the stored path is empty.
  define({.candidates = std::vector<std::string>{(dir / "not-this-one").string(), hub.string()}});
  write_settings("");
  const FakeAnswer answer = call("unity_open_hub");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(stored(settings_text(), "pathToUnityHub"), json_text(hub.string()));

  // The shell creates the file before echo writes to it, so existence alone is not enough: the
  // number could still be missing, and stoi throws on an empty text.
  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "pid") && fs::file_size(dir / "pid") > 0; }));
  const pid_t pid = std::stoi(read_file(dir / "pid"));
  EXPECT_EQ(read_file(dir / "args"), "\n");  // no arguments
  EXPECT_EQ(stored(read_file(dir / "seen"), "pathToUnityHub"), json_text(hub.string()));  // saved before the start
  // The Hub runs on after the answer, and once it ends it is reaped.
  const auto state = process_state(pid);
  ASSERT_TRUE(state.has_value());
  // Z marks an ended process that waits to be reaped, so any other state shows that the script is
  // still there.
  EXPECT_NE(*state, 'Z');
  write_file(dir / "release", "");
  EXPECT_TRUE(eventually([&] { return !process_state(pid).has_value(); }));
}

TEST_F(HubLocation, OpenAHubThatCannotStart) {
  write_file(dir / "Unity Hub", "not a program");  // no execute permission
  // The path exists, so the lookup accepts it and the error comes from the start, not from the
  // search.
  write_settings((dir / "Unity Hub").string());
  const FakeAnswer answer = call("unity_open_hub");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(message(answer), "failed to launch Unity Hub: Permission denied");
  EXPECT_EQ(settings_text(), settings_before);  // a configured Hub: nothing to store
}

// ---- unity_sync_install_dir ----

TEST_F(HubLocation, SyncWithoutALocationDoesNothing) {
  // This Hub would succeed and record its arguments, so a missing "args" file proves that it was
  // not started.
  const fs::path hub = hub_script("Unity Hub", "exit 0");
  manage_config("{}");
  // The three forms of "no location": absent, empty, and blanks only. The last one includes U+00A0
  // and U+3000, so trimming ASCII spaces alone would leave something behind and start the Hub.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>(" \t\n\u00a0\u3000")}) {
    SCOPED_TRACE(value.value_or("(none)"));
    store_raw(value);
    write_settings("");  // a Hub would be found at a built-in place
    define({.candidates = std::vector<std::string>{hub.string()}});
    const FakeAnswer answer = call("unity_sync_install_dir");
    EXPECT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
    // The Hub's path is still empty in the file, so the command stopped before it searched for a
    // Hub and stored one.
    EXPECT_EQ(settings_text(), settings_before);
    EXPECT_FALSE(fs::exists(dir / "args"));
  }
}

TEST_F(HubLocation, SyncJudgesTheHubByItsExitCode) {
  // The padding on both sides, including the two non-ASCII spaces, has to go, while the space
  // inside the folder name stays.
  manage_config(R"({"unityInstallDirOverride": " \t/home/u/Unity Editors\u00a0\u3000\n"})");
  const std::string location = "/home/u/Unity Editors";
  struct Case {
    std::string_view body;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"echo 'Error: something went wrong'; echo 'more' >&2; exit 0", std::nullopt},
      {"printf 'bad folder\\n' >&2; exit 1", "Unity Hub rejected install location /home/u/Unity Editors: bad folder\n"},
      {"exit 3", "Unity Hub rejected install location /home/u/Unity Editors: "},
      {"printf ' out\\n\\377' ; printf ' err ' >&2; exit 2",
       "Unity Hub rejected install location /home/u/Unity Editors:  out\n\xEF\xBF\xBD err "},
      {"kill -9 $$", "Unity Hub rejected install location /home/u/Unity Editors: "},
      // Only a bounded, escaped start of each stream is quoted.
      {"head -c 5000000 /dev/zero | tr '\\0' y; printf 'e\\033]0;t\\007' >&2; exit 1",
       "Unity Hub rejected install location /home/u/Unity Editors: " + std::string(2048, 'y') + "…e\\u{1b}]0;t\\u{7}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Removes the record of the previous case, so the arguments read below come from this one.
    fs::remove(dir / "args");
    const fs::path hub = hub_script("Unity Hub", c.body);
    write_settings(hub.string());
    const FakeAnswer answer = call("unity_sync_install_dir");
    if (c.failure) {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(message(answer), *c.failure);
    } else {
      EXPECT_TRUE(answer.ok) << answer.json;
      EXPECT_EQ(answer.json, "null");
    }
    // Five lines mean five arguments: the location arrives as a single one despite its space, and
    // without the padding of the stored value.
    EXPECT_EQ(read_file(dir / "args"), "--\n--headless\ninstall-path\n--set\n" + location + "\n");
  }
}

TEST_F(HubLocation, SyncFindsTheHubAsOpenDoes) {
  manage_config(R"({"unityInstallDirOverride": "/x"})");
  write_settings((dir / "missing").string());
  EXPECT_EQ(message(call("unity_sync_install_dir")), "Unity Hub wasn't found. Set its path in Settings first.");
  EXPECT_EQ(settings_text(), settings_before);

  const fs::path hub = hub_script("Unity Hub", "exit 0");
  // Only the candidates change; the settings still name the missing file.
  define({.candidates = std::vector<std::string>{hub.string()}});
  EXPECT_TRUE(call("unity_sync_install_dir").ok);
  // The script's own copy of the settings already holds the candidate, so the path was saved
  // before the Hub was run.
  EXPECT_EQ(stored(read_file(dir / "seen"), "pathToUnityHub"), json_text(hub.string()));

  write_file(dir / "plain", "not a program");
  // This file exists but can't be executed, so it passes the lookup and fails at the start, as it
  // does for unity_open_hub.
  write_settings((dir / "plain").string());
  EXPECT_EQ(message(call("unity_sync_install_dir")), "failed to launch Unity Hub: Permission denied");
}

TEST_F(HubLocation, SyncKillsAHubThatHangs) {
  manage_config(R"({"unityInstallDirOverride": "/x"})");
  // The sleep is far longer than the limit of two seconds, so the run can't end in time by itself.
  const fs::path hub = hub_script("Unity Hub", fmt::format("echo $$ > '{}/pid'\nsleep 30", dir.path().string()));
  write_settings(hub.string());
  // Long enough for the script to have started and written its id on a busy machine.
  define({.run_limit = 2s});
  const FakeAnswer answer = call("unity_sync_install_dir");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(message(answer), fmt::format("{} did not exit within 2s; it was killed", hub.string()));
  const pid_t pid = std::stoi(read_file(dir / "pid"));
  // Checked without waiting: by the time the command answers, the process must already have been
  // reaped.
  EXPECT_FALSE(process_state(pid).has_value());  // killed and reaped
}

// ---- unity_set_install_dir and unity_install_dir_get ----

TEST_F(HubLocation, SetTrimsStoresAndClears) {
  // The access method is a bystander: each write below must keep it in the file.
  manage_config(R"({"unityHubAccessMethod": "CallHub", "unityInstallDirOverride": "/before"})");
  struct Case {
    std::string_view args;
    std::string_view stored;
  };
  // The expected value is JSON text. Blanks around the folder go, blanks within it stay, and an
  // empty, blank, null or absent folder is stored as null, not as an empty string.
  for (const Case& c : {
           Case{R"({"dir": "  D:\\Unity\\Editors  "})", R"("D:\\Unity\\Editors")"},
           Case{R"({"dir": "\t\r\n/home/u/Unity Editors\u00a0\u3000"})", R"("/home/u/Unity Editors")"},
           Case{R"({"dir": "Editors"})", R"("Editors")"},  // relative, as it is
           Case{R"({"dir": ""})", "null"},
           Case{R"({"dir": " \t\u3000"})", "null"},
           Case{R"({"dir": null})", "null"},
           Case{R"({})", "null"},
       }) {
    SCOPED_TRACE(c.args);
    // Each case starts from a stored folder, so a case that expects null has really cleared
    // something.
    ASSERT_TRUE(call("unity_set_install_dir", R"({"dir": "/before"})").ok);
    const FakeAnswer set = call("unity_set_install_dir", c.args);
    ASSERT_TRUE(set.ok) << set.json;
    EXPECT_EQ(set.json, "null");
    const std::string file = read_file(root / "velmoth/gui-config.json");
    EXPECT_EQ(stored(file, "unityInstallDirOverride"), std::string(c.stored));
    EXPECT_EQ(stored(file, "unityHubAccessMethod"), R"("CallHub")");
    EXPECT_EQ(call("unity_install_dir_get").json, c.stored);
  }
  // A number is refused with the argument's name in the message; it does not count as absent,
  // which would clear the folder.
  const FakeAnswer wrong = call("unity_set_install_dir", R"({"dir": 5})");
  EXPECT_FALSE(wrong.ok);
  EXPECT_THAT(message(wrong), ::testing::StartsWith("invalid args `dir` for command `unity_set_install_dir`"));
}

TEST_F(HubLocation, GetTrimsAHandEditedValue) {
  // This value never went through the set command, so the reading side has to trim as well.
  manage_config(R"({"unityInstallDirOverride": " /opt/Unity Editors\t"})");
  EXPECT_EQ(call("unity_install_dir_get").json, R"("/opt/Unity Editors")");
}

// ---- unity_disk_space_available ----

TEST_F(HubLocation, DiskSpaceOfTheNearestExistingFolder) {
  // "mounted" plays a mount point inside the temporary folder. Its free space is 2, that of the
  // root is 1, so the answer tells which disk was chosen.
  fs::create_directories(dir / "mounted/games");
  const std::string mounted = (dir / "mounted").string() + "/";
  define({}, [&] { return std::vector<platform::disks::Disk>{{"/", 1}, {mounted, 2}, {"/elsewhere/", 3}}; });
  struct Case {
    std::string path;
    std::string answer;
  };
  // The path is first walked up to a folder that exists, then matched with the deepest mount point
  // that holds it. For mounted/missing/deeper/2022.3.22f1 that is "mounted", so 2; for "missing"
  // it is the temporary folder itself, so 1. Empty and relative paths give null, a success without
  // a number.
  for (const Case& c : {
           Case{(dir / "mounted/games").string(), "2"},
           Case{(dir / "mounted/missing/deeper/2022.3.22f1").string(), "2"},  // walks up
           Case{dir.path().string(), "1"},                                    // holds the mount point
           Case{(dir / "missing").string(), "1"},
           Case{"/", "1"},
           Case{"", "null"},
           Case{"relative/path", "null"},
           Case{".", "null"},
       }) {
    const FakeAnswer answer = call("unity_disk_space_available", fmt::format(R"({{"path": {}}})", json_text(c.path)));
    EXPECT_TRUE(answer.ok) << c.path;
    EXPECT_EQ(answer.json, c.answer) << c.path;
  }
  // A path below no listed mount point.
  define({}, [] { return std::vector<platform::disks::Disk>{{"/elsewhere/", 3}}; });
  EXPECT_EQ(call("unity_disk_space_available", fmt::format(R"({{"path": {}}})", json_text(dir.path().string()))).json,
            "null");
  EXPECT_FALSE(call("unity_disk_space_available", R"({"path": 5})").ok);
}

TEST_F(HubLocation, DiskSpaceOfTheRealRoot) {
  // No disk list is passed, so the answer comes from the machine itself. Its size can't be known,
  // so just the kind of the value is checked.
  define({}, {});
  const FakeAnswer answer = call("unity_disk_space_available", R"({"path": "/"})");
  ASSERT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value().is_number()) << answer.json;
}

// ---- the elevated runs ----

TEST(ElevatedRuns, TheInstallerRunAndTheThreeFailures) {
  support::log::CaptureSink log;
  // "show" starts as Hidden, so finding Normal later proves that the runner received it.
  struct Seen {
    std::string program;
    std::string parameters;
    elevation::Show show = elevation::Show::Hidden;
  } seen;
  // Makes a runner that notes what it was given and returns a fixed outcome. The outcome is copied
  // into it, while "seen" is shared by reference.
  const auto answering = [&](std::expected<std::uint32_t, elevation::Failure> outcome) -> uv::ElevatedRunner {
    return [&seen, outcome](std::string_view program, std::string_view parameters, elevation::Show show) {
      seen = {std::string(program), std::string(parameters), show};
      return outcome;
    };
  };
  auto code = uv::run_installer_elevated("/tmp/orvandel-unity-hub-7.exe", "/home/u/Unity Hub", answering(2u));
  // An exit code other than 0 is still a value here, not an error; judging it is left to the
  // caller.
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 2u);
  EXPECT_EQ(seen.program, "/tmp/orvandel-unity-hub-7.exe");
  EXPECT_EQ(seen.parameters, "/D=/home/u/Unity Hub");
  EXPECT_EQ(seen.show, elevation::Show::Normal);

  using Kind = elevation::Failure::Kind;
  struct Case {
    elevation::Failure failure;
    std::string_view text;
  };
  // The system's own text follows the fixed sentence after a colon. A missing process handle has
  // no such text, and its sentence stands alone.
  for (const Case& c : {
           Case{{Kind::NotLaunched, "The operation was canceled by the user. (0x800704C7)"},
                "Windows didn't launch this operation elevated — the permission prompt was likely declined or "
                "dismissed: The operation was canceled by the user. (0x800704C7)"},
           Case{{Kind::NoProcessHandle, ""}, "Launched, but Windows returned no process handle to wait on"},
           Case{{Kind::ExitCodeUnknown, "Access is denied. (0x80070005)"},
                "couldn't determine whether the elevated operation finished successfully: Access is denied. "
                "(0x80070005)"},
       }) {
    // Empties the sink, so that the check below sees exactly one message: the error, logged once
    // in the words that were returned.
    log.clear();
    auto failed = uv::run_elevated_and_wait("powershell.exe", "-NoProfile", elevation::Show::Hidden,
                                            answering(std::unexpected(c.failure)));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), c.text);
    EXPECT_THAT(log.messages(support::log::Level::Error), ::testing::ElementsAre(std::string(c.text)));
  }
}

TEST(ElevatedRuns, TheSystemsRunAndDeletion) {
  TempDir dir;
  // Writes its first argument next to itself without a line break. If the folder were split at its
  // space, "target" would end after "/D=...Unity".
  write_file(dir / "installer", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/target\"\nexit 0\n");
  fs::permissions(dir / "installer", fs::perms::owner_all);
  auto installed = uv::run_installer_elevated(dir / "installer", dir / "Unity Hub");
  ASSERT_TRUE(installed) << installed.error().text();
  EXPECT_EQ(*installed, 0u);
  EXPECT_EQ(read_file(dir / "target"), "/D=" + (dir / "Unity Hub").string());

  write_file(dir / "outside/keep.txt", "keep");
  write_file(dir / "2022.3.22f1/Editor/Unity", "x");
  // The link leads out of the tree that is deleted next. Deletion has to remove the link itself;
  // following it would take keep.txt along.
  fs::create_directory_symlink(dir / "outside", dir / "2022.3.22f1/Editor/Data");
  EXPECT_EQ(uv::delete_path_elevated(dir / "2022.3.22f1"), 0u);
  // symlink_status does not follow links, so even a dangling link left at this path would be
  // noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "2022.3.22f1")));
  EXPECT_EQ(read_file(dir / "outside/keep.txt"), "keep");
  EXPECT_EQ(uv::delete_path_elevated(dir / "outside/keep.txt"), 0u);
  EXPECT_FALSE(fs::exists(dir / "outside/keep.txt"));

  // Created this late so that it holds just the messages of the failing deletion.
  support::log::CaptureSink log;
  write_file(dir / "file", "x");
  // A path below a regular file can't be resolved, which is an error other than "nothing there":
  // the answer is 1, and the system's reason is logged once.
  EXPECT_EQ(uv::delete_path_elevated(dir / "file/below"), 1u);
  const auto errors = log.messages(support::log::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], ::testing::HasSubstr("Not a directory"));
}

}  // namespace hub_location_test
