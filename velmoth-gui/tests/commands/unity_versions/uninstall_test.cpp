// The two uninstall commands on the fake shell, over editor trees in a
// temporary folder and a real project database: the events of a run in
// order, failed and refused deletions, the registry prune, a page that
// cancels, the Windows deletion through a fake elevation, and each kind of
// module.

#include <orvandel/commands/unity_versions/uninstall_commands.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <platform/elevation/elevation.hpp>
#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/unity_management.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../../support/temp_dir.hpp"

namespace uninstall_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace shell = orvandel::shell;
namespace uv = orvandel::commands::unity_versions;
namespace env = velmoth_vpm::environment;
namespace elevation = platform::elevation;
using namespace std::chrono_literals;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using velmoth_litedb::ProjectDatabase;
using Strings = std::vector<std::string>;

// Yields the text with its quotes and escapes, so paths in expected payloads are escaped in the
// same way as in the events.
std::string json_text(std::string_view text) { return json::to_compact(json::Value(text)); }

// The version is fixed because run sends this one whatever the path says; the byte counts stay 0
// throughout an uninstall.
std::string phase(std::string_view name) {
  return fmt::format(R"(unity-install-progress {{"version":"2022.3.22f1","phase":"{}","downloaded":0,"total":0}})",
                     name);
}
// The prefix "run:" is the channel name that run passes with the command; the payload is a bare
// JSON string.
std::string progress(std::string_view text) { return "run:progress " + json_text(text); }
const std::string success = R"(run:finished {"type":"Success","value":null})";
// The message brings its own quotes from json_text, so its place in the format has none around it.
std::string failed(std::string_view message) {
  return fmt::format(R"(run:finished {{"type":"Failed","value":{{"type":"Unrecoverable","message":{}}}}})",
                     json_text(message));
}

// Two temporary folders, a fake shell and real pools for each test. Members are built in the order
// they are declared: base needs dir, and the dispatcher needs the workers, so neither pair can be
// swapped.
class UninstallTest : public ::testing::Test {
 protected:
  UninstallTest() : dispatcher(*workers) {
    fake.open_window("main");
    // The environment points at root, the same folder where register_editors and registered open
    // the database, so a test can prepare and inspect what a command works on.
    EXPECT_TRUE(fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(root.path())).has_value());
    // Gives the arms their default deletion. A test may call define again later, and the newest
    // arms then serve the following runs.
    define({});
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }
  ~UninstallTest() override {
    // The pools are ended first, while the shell and the dispatcher that their tasks may use still
    // exist. Left to the member order, those two would be destroyed before the pools.
    workers.reset();
    blocking.reset();
  }

  /// The arms with the test's database wait and folders, and `options`'
  /// deletion and texts.
  void define(uv::UninstallArmsOptions options) {
    // With a limit of 0 a database in use is reported at once instead of waited for. These
    // settings are written over whatever the caller passed; its deletion and permission_prompt
    // stay.
    options.connect = {.wait_limit = 0ms, .poll = 1ms};
    // The guard sees only a HOME inside the temporary tree, no home from a user database and no
    // mount points, so a result does not depend on the machine the test runs on.
    options.guard.folders.env = [this](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return (base / "home").string();
      return std::nullopt;
    };
    options.guard.folders.home_from_user_database = [] { return std::nullopt; };
    options.guard.mount_points = [] { return std::vector<fs::path>{}; };
    uv::define_uninstall_arms(dispatcher, *blocking, std::move(options));
  }

  /// An editor of `version` below `folder`, with a file in its Data folder.
  std::string editor(std::string_view folder, std::string_view version = "2022.3.22f1") const {
    // For "Unity" this gives Unity/2022.3.22f1/Editor/Unity below base, and the install root that
    // an uninstall removes is the version folder, Unity/2022.3.22f1.
    const fs::path exe = base / folder / version / "Editor/Unity";
    write_file(exe, "#!/bin/sh\n");
    write_file(exe.parent_path() / "Data/Resources/unity default resources", "x");
    return exe.string();
  }

  // Records are added in the given order, and a path given twice makes two records. The connection
  // closes on return, which leaves the database free for the command.
  void register_editors(const Strings& paths) const {
    auto db = ProjectDatabase::connect(root.path());
    ASSERT_TRUE(db.has_value());
    for (const std::string& path : paths) ASSERT_TRUE(env::add_unity_installation(db->db, path, std::nullopt, false));
    ASSERT_TRUE(db->save().has_value());
  }
  Strings registered() const {
    auto db = ProjectDatabase::connect(root.path());
    EXPECT_TRUE(db.has_value());
    Strings paths;
    if (!db) return paths;
    for (const env::UnityVersionRecord& record : env::get_unity_installations(db->db)) {
      // A record without a text path shows up as "?", so it makes a comparison fail instead of
      // vanishing from the list.
      const velmoth_litedb::bson::BsonValue* path = record.document.get("Path");
      paths.push_back(path && path->as_string() ? *path->as_string() : "?");
    }
    return paths;
  }

  /// Runs the command on channel "run" until its finished event; the
  /// events the page received, as "name payload".
  Strings run(const std::string& command, const std::string& unity_path, std::optional<std::string> module = {},
              const std::function<void()>& while_running = {}) {
    // The listener shares ownership of the promise and the flag, so they stay valid for it even if
    // run gives up waiting. The flag is there because setting a promise twice throws.
    auto promise = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    // Listening starts before the call; a run that finished quickly could otherwise send its event
    // unheard. Events that carry a window name are passed over.
    const auto id = fake.app()->listen("run:finished", [promise, once](const shell::Event& e) {
      if (e.window.empty()) std::call_once(*once, [&] { promise->set_value(); });
    });
    json::Object args;
    args.insert("channel", json::Value("run"));
    args.insert("version", json::Value("2022.3.22f1"));
    args.insert("unityPath", json::Value(unity_path));
    if (module) args.insert("module", json::Value(*module));
    // Several tests call run in a loop, and without this the events of the previous case would be
    // part of the result.
    fake.clear_delivered();
    auto answer = fake.call(command, json::Value(std::move(args))).wait();
    EXPECT_TRUE(answer.ok) << answer.json;
    // The command answers as soon as the work is under way; success or failure arrives only as the
    // finished event.
    EXPECT_EQ(answer.json, R"({"type":"Started"})");
    // Called between the answer and the wait, so a test can act on the page while the deletion is
    // still going on.
    if (while_running) while_running();
    // The limit turns a run that never finishes into a failed check instead of a test that hangs.
    EXPECT_EQ(promise->get_future().wait_for(20s), std::future_status::ready);
    fake.app()->unlisten(id);
    Strings out;
    // Read only after the finished event, so the list holds the whole run in the order in which
    // the page received it.
    for (const auto& e : fake.delivered("main")) out.push_back(e.name + " " + e.payload_json);
    return out;
  }
  Strings uninstall_editor(const std::string& path) { return run("unity_uninstall_editor", path); }
  Strings uninstall_module(const std::string& path, const std::string& module) {
    return run("unity_uninstall_module", path, module);
  }

  TempDir root;  // the environment root
  TempDir dir;
  // Links in the temporary path are resolved, so the path texts that tests build from base contain
  // none.
  fs::path base = fs::canonical(dir.path());
  support::log::CaptureSink log;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

TEST_F(UninstallTest, AnEditorGoesWithTheFirstRecordOfItsPath) {
  const std::string exe = editor("Unity");
  const std::string other = editor("Unity", "2019.4.31f1");
  const std::string other_case = (base / "unity/2022.3.22f1/Editor/Unity").string();
  // The path stands twice, next to one that differs only in case and one of another version. Only
  // the first exact match may go, which leaves the other case, the other version and the second
  // copy.
  register_editors({other_case, exe, other, exe});
  const fs::path install_root = base / "Unity/2022.3.22f1";

  // The whole sequence is compared, so the order counts too: the change of modules is announced
  // after the done phase and before the finished event, which comes last.
  EXPECT_EQ(uninstall_editor(exe),
            (Strings{phase("uninstalling"), progress(fmt::format("Deleting {}…", install_root.string())),
                     progress("Uninstalled."), phase("done"), "unity-modules-changed " + json_text(exe), success}));
  EXPECT_FALSE(fs::exists(install_root));
  // A neighbour in the same parent folder survives, since the deletion stops at the version
  // folder.
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(registered(), (Strings{other_case, other, exe}));
  EXPECT_EQ(log.messages(support::log::Level::Info),
            Strings{fmt::format("Uninstalled Unity Editor at {}", install_root.string())});
}

TEST_F(UninstallTest, AFailedDeletionSendsNoDone) {
  const std::string exe = editor("Unity");
  register_editors({exe});
  const fs::path install_root = base / "Unity/2022.3.22f1";
  // permission_prompt only changes the two texts, adding a hint about the prompt; the exit code is
  // 2 in both cases.
  struct Case {
    bool permission_prompt;
    std::string deleting;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {false, fmt::format("Deleting {}…", install_root.string()), "Uninstall failed (exit code 2)"},
      {true, fmt::format("Deleting {} (approve the Windows permission prompt if one appears)…", install_root.string()),
       "Uninstall failed (exit code 2) — the permission prompt may have been declined"},
  };
  for (const Case& c : cases) {
    // The deleter reports an exit code without touching the disk. Anything but 0 is a failure, and
    // the run then ends without a done phase or a change of modules.
    define({.delete_path = [](const fs::path&) -> std::expected<std::uint32_t, orvandel::commands::CommandError> {
              return 2u;
            },
            .permission_prompt = c.permission_prompt});
    EXPECT_EQ(uninstall_editor(exe), (Strings{phase("uninstalling"), progress(c.deleting), failed(c.failure)}));
  }
  // An exception from the deleter has to become a failed event as well, or the page would wait for
  // a finish that never comes.
  define({.delete_path = [](const fs::path&) -> std::expected<std::uint32_t, orvandel::commands::CommandError> {
    throw std::runtime_error("disk vanished");
  }});
  EXPECT_EQ(uninstall_editor(exe).back(), failed("uninstall task panicked: disk vanished"));
  EXPECT_TRUE(fs::exists(exe));
  // The record is pruned only after a deletion that succeeded, so the editor stays listed after
  // all three failures.
  EXPECT_EQ(registered(), Strings{exe});
}

TEST_F(UninstallTest, RefusalsLeaveEverythingInPlace) {
  const std::string unregistered = editor("Unity");
  const std::string tools = (base / "Tools/X/Unity").string();
  write_file(tools, "");
  const std::string windows_name = (base / "Unity/2019.4.31f1/Editor/Unity.exe").string();
  write_file(windows_name, "");
  const std::string missing = (base / "Unity/2020.1.1f1/Editor/Unity").string();
  // The three paths are registered so that the run gets past the registry check and meets the
  // later ones. The first editor is on disk but not registered, and the last is registered but was
  // never written.
  register_editors({tools, windows_name, missing});
  struct Case {
    std::string path;
    std::string message;
  };
  // One case for each check: no record, no versioned folder layout above the file, a file name
  // other than Unity, and a file that does not exist. The third is turned down by its name alone,
  // although the file is there.
  const std::vector<Case> cases = {
      {unregistered, fmt::format("refusing to uninstall: {} isn't a registered Unity editor", unregistered)},
      {tools, "refusing to uninstall: Unity.exe isn't nested under a versioned install root"},
      {windows_name, "refusing to uninstall: not a Unity.exe path"},
      {missing, "Unity.exe wasn't found at that path"},
  };
  for (const Case& c : cases) {
    // A refusal comes before any "Deleting" progress, so the page gets just the starting phase and
    // the failure.
    EXPECT_EQ(uninstall_editor(c.path), (Strings{phase("uninstalling"), failed(c.message)})) << c.path;
  }
  EXPECT_TRUE(fs::exists(unregistered));
  EXPECT_TRUE(fs::exists(base / "Tools/X/Unity"));
  EXPECT_EQ(registered(), (Strings{tools, windows_name, missing}));
}

TEST_F(UninstallTest, ALockedDatabaseOnlyWarnsAfterTheDeletion) {
  const std::string exe = editor("Unity");
  register_editors({exe});
  std::optional<ProjectDatabase> held;
  // Deletes for real and then opens the database itself, so the lock falls between the registry
  // check and the prune. Taken before the run, it would already disturb the check.
  define({.delete_path = [&](const fs::path& path) {
    auto deleted = uv::delete_path_elevated(path);
    auto db = ProjectDatabase::connect(root.path());
    if (db) held.emplace(std::move(*db));
    return deleted;
  }});
  const Strings events = uninstall_editor(exe);
  ASSERT_TRUE(held.has_value());
  // The connection must be closed before registered opens the same database.
  held.reset();
  EXPECT_EQ(events.back(), success);
  EXPECT_EQ(events[events.size() - 2], "unity-modules-changed " + json_text(exe));
  EXPECT_FALSE(fs::exists(base / "Unity/2022.3.22f1"));
  // The files are gone but the record is still there: a prune that fails costs only a warning, and
  // the run still counts as a success.
  EXPECT_EQ(registered(), Strings{exe});
  EXPECT_EQ(log.messages(support::log::Level::Warn),
            Strings{fmt::format("failed to prune uninstalled Unity from the local database: {}",
                                velmoth_litedb::DATABASE_IN_USE)});
}

TEST_F(UninstallTest, TheRunDoesNotHeedACancel) {
  const std::string exe = editor("Unity");
  register_editors({exe});
  std::promise<void> deleting;
  std::promise<void> go_on;
  auto go_on_future = go_on.get_future().share();
  // Signals that the deletion has begun and then stops until told to go on, which places the
  // cancel in the middle of it. The shared future can be copied, so the lambda that holds it can
  // be copied too.
  define({.delete_path = [&, go_on_future](const fs::path& path) {
    deleting.set_value();
    go_on_future.wait();
    return uv::delete_path_elevated(path);
  }});
  const Strings events = run("unity_uninstall_editor", exe, std::nullopt, [&] {
    // Waiting here is what makes the test meaningful: without it the cancel could arrive before
    // the deletion has started.
    deleting.get_future().wait();
    EXPECT_TRUE(fake.page_emit("main", "run:cancel", json::Value()).has_value());
    go_on.set_value();
  });
  EXPECT_EQ(events.back(), success);
  // Not only must the run succeed, the page must also never be told that it was cancelled.
  EXPECT_EQ(std::ranges::count_if(events, [](const std::string& e) { return e.starts_with("run:cancelled"); }), 0);
  EXPECT_FALSE(fs::exists(base / "Unity/2022.3.22f1"));
  EXPECT_TRUE(registered().empty());
}

TEST_F(UninstallTest, TheWindowsDeletionRunsPowerShellElevated) {
  const std::string exe = editor("Unity");
  register_editors({exe});
  const fs::path install_root = base / "Unity/2022.3.22f1";
  struct Asked {
    std::string program;
    std::string parameters;
    elevation::Show show;
  };
  struct Case {
    std::expected<std::uint32_t, elevation::Failure> outcome;
    std::string last;
  };
  // The success has to come last: it prunes the record, while the two failures leave it for the
  // next case, whose run would otherwise be refused as unregistered.
  const std::vector<Case> cases = {
      {std::unexpected(elevation::Failure{elevation::Failure::Kind::NotLaunched,
                                          "The operation was canceled by the user. (0x800704C7)"}),
       failed("Windows didn't launch this operation elevated — the permission prompt was likely declined or dismissed: "
              "The operation was canceled by the user. (0x800704C7)")},
      {1u, failed("Uninstall failed (exit code 1) — the permission prompt may have been declined")},
      {0u, success},
  };
  for (const Case& c : cases) {
    std::vector<Asked> asked;
    define({.delete_path = uv::elevated_powershell_deleter(
                [&](std::string_view program, std::string_view parameters, elevation::Show show) {
                  // The views are copied into strings, since the records are read after the call
                  // that passed them has ended.
                  asked.push_back({std::string(program), std::string(parameters), show});
                  return c.outcome;
                }),
            .permission_prompt = true});
    EXPECT_EQ(uninstall_editor(exe).back(), c.last);
    // One request per run: a declined prompt is not followed by a second one.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].program, "powershell.exe");
    // The target of the deletion is the install root, not the path of the editor file that the
    // page sent.
    EXPECT_EQ(asked[0].parameters, elevation::deletion_parameters(install_root.string()));
    EXPECT_EQ(asked[0].show, elevation::Show::Hidden);
    // The fake deletes nothing, so the exit code alone decides whether the record goes. An outcome
    // that holds a failure compares unequal to 0, so the record is expected to stay.
    EXPECT_EQ(registered(), c.outcome == 0u ? Strings{} : Strings{exe});
  }
}

TEST_F(UninstallTest, TheDeletionLeavesWhatALinkPointsTo) {
  const std::string exe = editor("Unity");
  register_editors({exe});
  write_file(base / "Outside/keep.txt", "mine");
  // The link lies inside the tree to be deleted and points out of it. The deletion must remove the
  // link itself and not descend into the folder behind it.
  fs::create_directory_symlink(base / "Outside", base / "Unity/2022.3.22f1/Editor/Data/shared");
  EXPECT_EQ(uninstall_editor(exe).back(), success);
  EXPECT_FALSE(fs::exists(base / "Unity/2022.3.22f1"));
  EXPECT_EQ(read_file(base / "Outside/keep.txt"), "mine");
}

TEST_F(UninstallTest, EachKindOfModule) {
  const std::string exe = editor("Unity");
  register_editors({exe});
  const fs::path data = base / "Unity/2022.3.22f1/Editor/Data";
  write_file(data / "PlaybackEngines/AndroidPlayer/Tools/adb", "");
  // Two variations of mono side by side: windows-mono must pick the player folder and leave the
  // server one, although both names contain "mono".
  write_file(data / "PlaybackEngines/WindowsStandaloneSupport/Variations/win64_server_development_mono/a", "");
  write_file(data / "PlaybackEngines/WindowsStandaloneSupport/Variations/Win64_Player_Development_Mono/a", "");
  write_file(data / "Documentation/en/index.html", "");
  write_file(data / "Localization/ja.po", "");
  write_file(data / "Localization/ko.po", "");
  struct Case {
    std::string module;
    fs::path target;  // empty: not installed
  };
  // Both variations present are mono, so windows-il2cpp finds nothing, and no Linux files exist
  // for linux-server. A language is a single file, so removing ja.po must leave ko.po next to it.
  const std::vector<Case> cases = {
      {"android", data / "PlaybackEngines/AndroidPlayer"},
      {"windows-mono", data / "PlaybackEngines/WindowsStandaloneSupport/Variations/Win64_Player_Development_Mono"},
      {"windows-il2cpp", {}},
      {"linux-server", {}},
      {"documentation", data / "Documentation"},
      {"language-ja", data / "Localization/ja.po"},
  };
  for (const Case& c : cases) {
    Strings expected{phase("uninstalling")};
    // A module that is not there is no failure: the run says so, deletes nothing and still ends
    // with done and success.
    if (c.target.empty()) {
      expected.push_back(progress(fmt::format("{} wasn't installed — nothing to do.", c.module)));
    } else {
      expected.push_back(progress(fmt::format("Deleting {}…", c.target.string())));
      expected.push_back(progress(fmt::format("{} uninstalled.", c.module)));
    }
    // The change is announced with the path of the editor and not of the module, even when nothing
    // had to be deleted.
    expected.insert(expected.end(), {phase("done"), "unity-modules-changed " + json_text(exe), success});
    EXPECT_EQ(uninstall_module(exe, c.module), expected) << c.module;
    if (!c.target.empty()) {
      EXPECT_FALSE(fs::exists(c.target)) << c.module;
    }
  }
  EXPECT_TRUE(fs::exists(data / "PlaybackEngines/WindowsStandaloneSupport/Variations/win64_server_development_mono"));
  EXPECT_TRUE(fs::exists(data / "Localization/ko.po"));
  EXPECT_TRUE(fs::exists(exe));
  // Removing modules leaves the editor registered; only an uninstall of the editor itself prunes
  // its record.
  EXPECT_EQ(registered(), Strings{exe});
}

TEST_F(UninstallTest, ModuleRefusals) {
  const std::string exe = editor("Unity");
  const std::string unregistered = editor("Other");
  register_editors({exe});
  const fs::path data = base / "Unity/2022.3.22f1/Editor/Data";
  write_file(base / "Outside/AndroidPlayer/keep", "");
  fs::create_directories(data / "PlaybackEngines");
  // The engine folder is itself a link here, so deleting the module would concern a folder outside
  // the editor.
  fs::create_directory_symlink(base / "Outside/AndroidPlayer", data / "PlaybackEngines/AndroidPlayer");
  struct Case {
    std::string path;
    std::string module;
    std::string message;
  };
  // Ids are matched in exact case, and a language needs a plain code. Since language-ja stands for
  // Localization/ja.po, "../ja" would lead out of that folder, and so it is refused as
  // unsupported. The last case has a registered editor and a valid id, which leaves the link as
  // the only reason to refuse.
  const std::vector<Case> cases = {
      {"", "android", "invalid Unity.exe path"},
      {exe, "macos", "unsupported module id: macos"},
      {exe, "Android", "unsupported module id: Android"},
      {exe, "language-", "unsupported module id: language-"},
      {exe, "language-../ja", "unsupported module id: language-../ja"},
      {exe, "language-C:ja", "unsupported module id: language-C:ja"},
      {unregistered, "android", fmt::format("refusing to uninstall: {} isn't a registered Unity editor", unregistered)},
      {exe, "android",
       fmt::format("refusing to uninstall: {} is a link", (data / "PlaybackEngines/AndroidPlayer").string())},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uninstall_module(c.path, c.module), (Strings{phase("uninstalling"), failed(c.message)})) << c.module;
  }
  // The file behind the link and the data of the unregistered editor are both untouched after all
  // the refusals.
  EXPECT_TRUE(fs::exists(base / "Outside/AndroidPlayer/keep"));
  EXPECT_TRUE(fs::exists(base / "Other/2022.3.22f1/Editor/Data"));
}

}  // namespace uninstall_test
