#pragma once
// The common ground of the tests of a plugin's programs: an environment root
// with three installed plugins ("demo" enabled with "launch" and
// "files:read", "off" disabled, "nolaunch" enabled without "launch"), the
// plugin commands on the fake shell with scripted dialogs (a picker with
// nothing queued is cancelled), and calls made
// as the plugin host makes them.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/plugins/lifecycle.hpp>
#include <orvandel/commands/plugins/state.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../../support/temp_dir.hpp"

namespace plugins_apps_fixture {

namespace fs = std::filesystem;
namespace json = support::json;
namespace shell = orvandel::shell;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;

/// `text` as a JSON string.
inline std::string json_text(std::string_view text) { return json::to_compact(json::Value(std::string(text))); }

/// A JSON list of texts.
inline std::string json_texts(const std::vector<std::string>& texts) {
  json::Array out;
  for (const std::string& text : texts) out.push_back(json::Value(text));
  return json::to_compact(json::Value(std::move(out)));
}

/// Waits until `done` holds; the bound is on a lost event, not a measure.
template <class Done>
bool eventually(Done done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

class PluginApps : public ::testing::Test {
 protected:
  PluginApps() : dispatcher(*workers) {
    fake.open_window("main");
    (void)fake.script_dialogs();
    EXPECT_TRUE(fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(dir.path())).has_value());
    orvandel::commands::plugins::define_plugin_arms(dispatcher, *blocking);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
    for (const char* id : {"demo", "off", "nolaunch"}) {
      write_file(dir / (std::string("velmoth/plugins/") + id + "/orvandel-plugin.json"),
                 std::string(R"({"id": ")") + id +
                     R"(", "name": "D", "version": "1.0", "permissions": ["launch", "files:read"]})");
    }
    write_file(state_file, R"({"demo": {"enabled": true, "granted": ["launch", "files:read"]},
                               "off": {"enabled": false, "granted": ["launch"]},
                               "nolaunch": {"enabled": true, "granted": ["files:read"]}})");
  }
  ~PluginApps() override { workers.reset(); }

  shell::FakeAnswer call(std::string name, const std::string& args) {
    auto parsed = json::parse(args);
    EXPECT_TRUE(parsed.has_value()) << args;
    return fake.call(std::move(name), parsed ? std::move(*parsed) : json::Value()).wait();
  }
  /// `name` for the plugin `id` with more members ("" for none).
  shell::FakeAnswer call_for(const std::string& name, std::string_view id, const std::string& more = "") {
    return call(name, fmt::format(R"({{"id": {}{}{}}})", json_text(id), more.empty() ? "" : ", ", more));
  }
  /// The message of a refused call, else the answer's JSON.
  static std::string message(const shell::FakeAnswer& answer) {
    auto value = json::parse(answer.json);
    if (answer.ok || !value || !value->if_object()) return answer.json;
    const auto* m = value->if_object()->find("message");
    return m && m->if_string() ? std::string(*m->if_string()) : answer.json;
  }
  shell::FakeAnswer approve(std::string_view exe, std::string_view id = "demo") {
    return call_for("plugin_approve_app", id, "\"exe\": " + json_text(exe));
  }
  shell::FakeAnswer launch(std::string_view exe, const std::vector<std::string>& args = {},
                           std::string_view id = "demo") {
    return call_for("plugin_launch", id, "\"exe\": " + json_text(exe) + ", \"args\": " + json_texts(args));
  }
  /// The approved programs as `plugin_apps` lists them.
  std::vector<std::string> apps() {
    const shell::FakeAnswer answer = call_for("plugin_apps", "demo");
    EXPECT_TRUE(answer.ok) << answer.json;
    std::vector<std::string> out;
    auto value = json::parse(answer.json);
    if (value && value->if_array()) {
      for (const json::Value& v : *value->if_array()) out.emplace_back(v.if_string() ? *v.if_string() : "?");
    }
    return out;
  }
  /// Adds a picked folder for "demo" to the state file, as picking does.
  void pick_folder(const fs::path& folder) {
    ASSERT_TRUE(
        orvandel::commands::plugins::remember_folder_or_app(io, "demo", folder.string(), std::nullopt).has_value());
  }

  TempDir dir;
  TempDir tree;
  velmoth_vpm::io::DefaultEnvironmentIo io{dir.path()};
  fs::path state_file = dir / "velmoth/plugins-state.json";
  support::log::CaptureSink log;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

}  // namespace plugins_apps_fixture
