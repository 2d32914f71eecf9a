/*
 * Lets a test call a settings command by name and then check both the answer and the files on
 * disk. The constructor opens the window and connects the dispatcher, but the states come only
 * with `manage()`, which a test runs before its first call. From there `call` goes through the
 * fake shell and the dispatcher to the command, which uses the managed states. Saves of the shared
 * settings pass through a wrapper that counts them and can refuse them. Their cached copy ages by
 * a manual clock, so a test changes the file through `write_settings`.
 */
#pragma once
// The settings-page commands on the fake shell: a temporary environment
// root with the files a test writes first, temporary home, local data and
// XDG folders, the managed states, and the real dispatcher.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/settings/arms.hpp>
#include <orvandel/commands/environment/settings/preferences.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/settings_state.hpp>

#include <support/testing/scoped_env.hpp>

#include "../../../support/config_text.hpp"
#include "../../../support/temp_dir.hpp"

namespace settings_fixture {

namespace fs = std::filesystem;
namespace json = support::json;
namespace state = orvandel::state;
namespace cmd_settings = orvandel::commands::environment::settings;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;

using support::testing::ScopedEnv;

// The default project and backup folders are expected inside a folder of this name below
// `$LOCALAPPDATA`.
inline constexpr std::string_view kDataFolder = "ZIZevoDudadirEzevavaru";

class SettingsCommandsTest : public ::testing::Test {
 protected:
  // Both initialisers use members declared further up, `root` and `workers`; moving those below
  // `io` or `dispatcher` would hand over objects that are not built yet.
  SettingsCommandsTest() : io(root.path()), dispatcher(*workers) {
    // Settings saves are counted; a test may make them fail.
    auto files = state::SettingsFiles::environment_files();
    settings_files.load = files.load;
    // The original save function is captured by value because `files` ends with the constructor,
    // while this wrapper is called much later.
    settings_files.save = [this, save = files.save](const auto& value, const auto& with,
                                                    const auto& check) -> state::SettingsIoResult {
      // Counted before the refusal, so a save made to fail counts as well; a count of zero means
      // that saving was not even tried.
      ++settings_saves;
      if (fail_settings_save) {
        return std::unexpected(support::error::IoError(support::error::ErrorKind::PermissionDenied, "disk refused"));
      }
      return save(value, with, check);
    };
    fake.open_window("main");
    cmd_settings::define_settings_arms(dispatcher, *blocking);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }
  ~SettingsCommandsTest() override {
    // Registrations run on the workers, so they finish before that pool goes. The workers go
    // before the blocking pool, which the commands they run were given. Resetting both here, and
    // not leaving it to member destruction, ends them while the states, the shell and the
    // dispatcher still exist.
    registrations->wait_idle();
    workers.reset();
    blocking.reset();
  }

  /// Writes the interface configuration, then manages the states.
  void manage(std::string_view gui_config = "{}") {
    // Written before the state is created, so the state cannot meet a missing or older file.
    write_file(root / "velmoth/gui-config.json", gui_config);
    auto& app_state = fake.app()->state();
    config = std::make_shared<state::GuiConfigState>(io, *blocking);
    settings = std::make_shared<state::SettingsState>(manual.clock(), settings_files);
    EXPECT_TRUE(app_state.manage(io).has_value());
    // Shared with the shell and not moved into it, so a test can also look at the same state
    // directly, as with `config->get()`.
    EXPECT_TRUE(app_state.manage_shared(config).has_value());
    EXPECT_TRUE(app_state.manage_shared(settings).has_value());
    EXPECT_TRUE(app_state.manage_shared(registrations).has_value());
  }

  /// Writes "settings.json" and lets the cached copy age, so that the next
  /// reader or writer reads the file again.
  void write_settings(std::string_view text) {
    write_file(root / "settings.json", text);
    // Only the manual clock moves; the test does not sleep.
    manual.advance(std::chrono::seconds(2));
  }
  [[nodiscard]] std::string settings_text() const { return read_file(root / "settings.json"); }
  [[nodiscard]] std::optional<std::string> stored_setting(std::string_view key) const {
    return orvandel::testing::stored(settings_text(), key);
  }
  [[nodiscard]] std::string config_text() const { return read_file(root / "velmoth/gui-config.json"); }

  /// Calls the command with these arguments and waits for its answer.
  orvandel::shell::FakeAnswer call(std::string command,
                                   std::initializer_list<std::pair<std::string_view, json::Value>> args = {}) {
    json::Object object;
    for (const auto& [key, value] : args) object.insert(key, value);
    // A command without arguments still gets an object, an empty one. Waiting here means that a
    // test's checks run after the command has answered.
    return fake.call(std::move(command), json::Value(std::move(object))).wait();
  }

  TempDir root;    // the environment root
  TempDir home;    // $HOME
  TempDir local;   // $LOCALAPPDATA
  // Must follow `home`, whose path it uses, and be in place before a command looks up a default
  // folder.
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv local_env{"LOCALAPPDATA", local.path().string()};
  velmoth_vpm::io::DefaultEnvironmentIo io;
  support::log::CaptureSink log;
  // Stands still unless it is advanced, so the cached settings do not grow old by themselves
  // during a slow run.
  support::tasks::ManualClock manual;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 16});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  state::SettingsFiles settings_files;
  // Atomic, like the flag below, because the save wrapper may run on a pool thread while the test
  // thread reads or sets them.
  std::atomic<int> settings_saves{0};
  std::atomic<bool> fail_settings_save{false};
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
  std::shared_ptr<state::GuiConfigState> config;
  std::shared_ptr<state::SettingsState> settings;
  std::shared_ptr<cmd_settings::ZurRegistrations> registrations = std::make_shared<cmd_settings::ZurRegistrations>();
};

}  // namespace settings_fixture
