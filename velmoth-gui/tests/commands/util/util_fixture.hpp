#pragma once
// The common ground of the utility-command tests: the commands on the fake
// shell with home and local data folders of their own, and an opener that
// records what it was handed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/json.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/util/arms.hpp>
#include <orvandel/commands/util/open.hpp>
#include <orvandel/logging/logging.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include <support/testing/scoped_env.hpp>

#include "../../support/config_text.hpp"
#include "../../support/temp_dir.hpp"

namespace util_fixture {

namespace fs = std::filesystem;
namespace json = support::json;
using orvandel::commands::util::IoResult;

using support::testing::ScopedEnv;

/// What the opener was handed, "open:<text>" or "reveal:<text>", in order.
struct OpenerLog {
  std::mutex mutex;
  std::vector<std::string> calls;
  /// What `open` answers; success when empty.
  std::function<IoResult(std::string_view)> open_result;

  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }
};

inline orvandel::commands::util::Opener recording_opener(const std::shared_ptr<OpenerLog>& log) {
  return {
      .open = [log](std::string_view item) -> IoResult {
        std::function<IoResult(std::string_view)> result;
        {
          std::lock_guard lock(log->mutex);
          log->calls.push_back("open:" + std::string(item));
          result = log->open_result;
        }
        return result ? result(item) : IoResult();
      },
      .reveal = [log](std::string_view path) -> IoResult {
        std::lock_guard lock(log->mutex);
        log->calls.push_back("reveal:" + std::string(path));
        return {};
      },
  };
}

class UtilCommands : public ::testing::Test {
 protected:
  UtilCommands() : dispatcher(*workers) {
    fs::create_directories(home);
    fs::create_directories(local);
    fake.open_window("main");
    orvandel::commands::util::define_util_arms(
        dispatcher, *blocking,
        {.os_info_text = [] { return std::string("Test OS 1.0"); },
         .update_install = {},
         .diagnostics = {.log_ring = &log_ring,
                         .health_check =
                             [this](const fs::path& project) {
                               return health_check ? health_check(project)
                                                   : orvandel::commands::project_health::check_project(project);
                             }},
         .connectivity = {.clock = connectivity_clock.clock()}});
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
    (void)fake.app()->state().manage(recording_opener(opener));
  }
  ~UtilCommands() override {
    workers.reset();
    blocking.reset();
  }

  orvandel::shell::FakeAnswer call(std::string name, std::string_view args = "{}") {
    return fake.call(std::move(name), orvandel::testing::j(args)).wait();
  }
  /// The message of an `Unrecoverable` answer, the text of a refused call,
  /// or the answer itself when it succeeded.
  static std::string failure_text(const orvandel::shell::FakeAnswer& answer) {
    const json::Value v = answer.value();
    if (const json::Object* o = v.if_object()) {
      if (const json::Value* m = o->find("message")) return std::string(m->if_string() ? *m->if_string() : "");
    }
    if (const json::String* s = v.if_string()) return std::string(*s);
    return answer.json;
  }
  static std::string quoted(std::string_view text) { return json::to_compact(json::Value(text)); }

  /// The environment folder the commands use.
  fs::path environment() const { return local / std::string(velmoth_vpm::io::environment_folder_name); }

  orvandel::testing::TempDir dir;
  fs::path home = dir / "home";
  fs::path local = dir / "local";
  ScopedEnv home_env{"HOME", home.string()};
  ScopedEnv local_env{"LOCALAPPDATA", local.string()};
  std::shared_ptr<OpenerLog> opener = std::make_shared<OpenerLog>();
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
  /// The ring the diagnostics report reads.
  orvandel::logging::RecentLogEntries log_ring;
  /// The health check of the diagnostics report; the program's when empty.
  orvandel::commands::project_health::CheckProject health_check;
  /// The clock the connection checks time their probes with; it stands still.
  support::tasks::ManualClock connectivity_clock;
};

}  // namespace util_fixture
