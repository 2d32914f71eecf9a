/*
 * Gives a test a temporary folder tree and a fake shell, so that commands run without the
 * machine's real home or environment. A test adjusts `options`, `env`, `locations` or `on_visit`
 * first, then calls `start()` once, and from then on sends commands with `call()`. `start()` fills
 * the detection options with hooks that read the fixture's own members, so later changes to `env`
 * or `locations` still take effect. The pools run behind the dispatcher and the config state,
 * which is why their place among the members matters.
 */
#pragma once
// The Blender commands on the fake shell: a data folder with its
// environment state and interface configuration, a private home, the
// versions folder in the data folder, a manual clock, and the folders each
// walk visits.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/blender/arms.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>

#include "../../blender/versions_override.hpp"
#include "../../support/config_text.hpp"
#include "../../support/temp_dir.hpp"

namespace orvandel::testing {

class BlenderCommandsFixture : public ::testing::Test {
 protected:
  BlenderCommandsFixture() : dispatcher(*workers) { fake.open_window("main"); }
  // The pools end here, before the members are destroyed, so the folders, the mutex and the lists
  // that the hooks read still exist at that moment.
  ~BlenderCommandsFixture() override {
    workers.reset();
    blocking.reset();
  }

  /// Defines the arms with the test's folders, clock and hooks (changed
  /// through `options` first), the states managed.
  void start(const std::optional<std::string>& config_text = "{}") {
    auto& detect = options.detect;
    // Clock, system roots and folder lookups are overwritten even if the test set them; the two
    // hooks below are kept when already set.
    detect.clock = clock.clock();
    detect.system_roots = {dir / "opt"};
    detect.folders = {
        .env = [this](std::string_view name) -> std::optional<std::string> {
          auto it = env.find(std::string(name));
          return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
        .home_from_user_database = [] { return std::optional<std::string>(); },
    };
    if (!detect.install_locations) detect.install_locations = [this] { return locations; };
    if (!detect.on_visit) {
      detect.on_visit = [this](const std::filesystem::path& p) {
        // The lock is held while the test's own `on_visit` runs, so that callback must not lock
        // `mutex` again.
        std::lock_guard lock(mutex);
        visited.push_back(p);
        if (on_visit) on_visit(p);
      };
    }
    EXPECT_TRUE(fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(dir.path())).has_value());
    // With `std::nullopt` neither the file nor the config state exists, which lets a test start
    // without a managed configuration.
    if (config_text) {
      write_file(dir / "velmoth/gui-config.json", *config_text);
      EXPECT_TRUE(fake.app()
                      ->state()
                      .manage_shared(std::make_shared<state::GuiConfigState>(
                          velmoth_vpm::io::DefaultEnvironmentIo(dir.path()), *blocking))
                      .has_value());
    }
    // `options` is moved from here, so changes made to it after `start()` reach nothing.
    commands::blender::define_blender_arms(dispatcher, *blocking, std::move(options));
    commands::install_command_handler(*fake.app(), dispatcher);
  }

  shell::FakeAnswer call(std::string name, std::string_view args = "{}") {
    return fake.call(std::move(name), j(args)).wait();
  }

  TempDir dir;
  std::filesystem::path home = dir / "home";
  std::filesystem::path versions = dir / "data/Blender";
  ScopedVersionsDir scoped{versions};
  std::map<std::string, std::string> env{{"HOME", home.string()}};
  std::vector<std::string> locations;
  support::tasks::ManualClock clock;
  std::mutex mutex;
  std::vector<std::filesystem::path> visited;
  std::function<void(const std::filesystem::path&)> on_visit;
  commands::blender::BlenderArmsOptions options;
  support::log::CaptureSink log;
  // Both pools stand before `dispatcher`, because the constructor hands it `*workers` and members
  // are built in the order they are declared.
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 4});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  commands::Dispatcher dispatcher;
};

}  // namespace orvandel::testing
