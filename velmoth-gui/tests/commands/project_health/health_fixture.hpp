/*
 * Puts the two health commands on a fake shell, so that a test can call them by name as the
 * interface would, and writes the small project files they read. `HealthEnv` joins two thread
 * pools, a dispatcher and the shell; `check` and `fix` pack their arguments as JSON, send the call
 * and block until its answer is there. The text helpers need no environment: they return file
 * contents which the test itself puts into a project folder.
 */
#pragma once
// The health commands on the fake shell, and small hand-made projects.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/project_health/runner.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../../support/temp_dir.hpp"

namespace health_fixture {

namespace fs = std::filesystem;
namespace json = support::json;
using orvandel::testing::write_file;

/// The two commands defined on their own dispatcher.
class HealthEnv {
 public:
  // `workers` is declared before `dispatcher`, so its default initializer has already made the
  // pool when it is dereferenced here.
  explicit HealthEnv(orvandel::commands::project_health::HealthOptions options = {}) : dispatcher(*workers) {
    fake.open_window("main");
    orvandel::commands::project_health::define_project_health_arms(dispatcher, *blocking, std::move(options));
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }
  ~HealthEnv() {
    // The pools go first, while the dispatcher and the shell that their tasks may use still stand.
    // Left to member order, both of those would be destroyed before the pools.
    workers.reset();
    blocking.reset();
  }
  HealthEnv(const HealthEnv&) = delete;
  HealthEnv& operator=(const HealthEnv&) = delete;

  orvandel::shell::FakeAnswer check(const fs::path& project) {
    json::Object args;
    args.insert("projectPath", json::Value(project.string()));
    return fake.call("project_health_check", json::Value(std::move(args))).wait();
  }
  orvandel::shell::FakeAnswer fix(const fs::path& project, std::string_view issue) {
    json::Object args;
    args.insert("projectPath", json::Value(project.string()));
    args.insert("issueId", json::Value(issue));
    return fake.call("project_health_fix", json::Value(std::move(args))).wait();
  }

  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker"});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

inline std::string version_file(std::string_view unity) { return fmt::format("m_EditorVersion: {}\n", unity); }

/// A VPM manifest locking the base SDK at `base` and, when given, the worlds SDK.
inline std::string vpm_manifest(std::optional<std::string_view> base, std::optional<std::string_view> worlds = {}) {
  std::string locked;
  if (base) locked += fmt::format(R"("com.viroze.base":{{"version":"{}"}})", *base);
  // The comma depends on `base`: with both versions there are two entries with a comma between
  // them, with `worlds` alone there is no leading comma, and with neither `locked` stays an empty
  // object.
  if (worlds) locked += fmt::format(R"({}"com.viroze.worlds":{{"version":"{}"}})", base ? "," : "", *worlds);
  return fmt::format(R"({{"dependencies":{{}},"locked":{{{}}}}})", locked);
}

/// Player settings whose Standalone defines hold LOOM.
constexpr std::string_view kSettingsWithLoom =
    "PlayerSettings:\n  scriptingDefineSymbols:\n    1: LOOM;UNITY_POST_PROCESSING_STACK_V2\n  productName: P\n";
// The same settings without LOOM, so a differing result between the two texts comes from that
// define alone.
constexpr std::string_view kSettingsClean =
    "PlayerSettings:\n  scriptingDefineSymbols:\n    1: UNITY_POST_PROCESSING_STACK_V2\n  productName: P\n";
constexpr std::string_view kManifestWithVscode =
    R"({"dependencies":{"com.unity.ide.vscode":"1.2.5","com.unity.timeline":"1.8.7"}})";

}  // namespace health_fixture
