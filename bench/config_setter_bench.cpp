// One preference setter on a large interface configuration: 5,000 projects
// with their extras and 5,000 packages with tag lists (a file of several
// megabytes). Every setter call rewrites the whole file, so its time is the
// time of the save. Measured through the dispatcher as the interface calls
// it, and the parts of the save alone:
//
//   BM_SetterCall    environment_set_gui_compact, call to answer
//   BM_Save          take the guard, change one field, save (text + write + publish)
//   BM_WriteAlone    the atomic write of the already written text
//   BM_TextAlone     writing the record as text
//
// Aim: under 25 ms per setter call.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include <support/fs/atomic_write.hpp>
#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/config/arms.hpp>
#include <orvandel/config/gui_config.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace {

namespace fs = std::filesystem;
namespace json = support::json;
using orvandel::config::GuiConfig;

constexpr int kProjects = 5000;
constexpr int kPackages = 5000;

GuiConfig large_config() {
  GuiConfig c = GuiConfig::make_default();
  for (int i = 0; i < kProjects; ++i) {
    const std::string path = fmt::format("/home/creator/Unity Projects/Avatar Project {:04}", i);
    orvandel::config::ProjectExtras extras;
    extras.subtitle = fmt::format("Commission #{} - outfit variants", i);
    extras.banner_path = path + "/Assets/Banner.png";
    extras.icon_path = path + "/Assets/Icon.png";
    extras.last_launched = 1700000000000 + i;
    extras.usage_seconds = static_cast<std::uint64_t>(i) * 37;
    extras.imported_unity_packages = {"Poiyomi Toon Shader.unitypackage", fmt::format("Outfit {:04}.unitypackage", i)};
    c.project_extras.emplace(path, std::move(extras));
    c.project_status_overrides.emplace(path, i % 3 == 0 ? "active" : "on-hold");
  }
  for (int i = 0; i < kPackages; ++i) {
    c.package_tags.emplace(fmt::format("com.vendor{:03}.package-{:04}", i % 200, i),
                           std::vector<std::string>{"Avatars", "Shaders", fmt::format("Set {}", i % 50)});
  }
  return c;
}

/// A data folder holding the large configuration, loaded into a store.
struct Fixture {
  fs::path root;
  support::tasks::Pool blocking{{.name = "bench-blocking"}};
  std::unique_ptr<orvandel::state::GuiConfigState> state;
  std::size_t file_bytes = 0;

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "config-setter-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    auto text = large_config().to_pretty_json();
    if (!text) std::abort();
    file_bytes = text->size();
    fs::create_directories(root / "velmoth");
    if (!support::fs::write_atomically(root / "velmoth/gui-config.json", *text, {})) std::abort();
    state = std::make_unique<orvandel::state::GuiConfigState>(velmoth_vpm::io::DefaultEnvironmentIo(root), blocking);
    if (state->get()->config.project_extras.size() != kProjects) std::abort();
  }
  ~Fixture() {
    state.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void BM_SetterCall(benchmark::State& s) {
  Fixture f;
  auto pool = std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "bench-worker", .max_threads = 4});
  {
    orvandel::shell::FakeShell shell;
    shell.open_window("main");
    // The store belongs to the application from here on; the fixture keeps the pool and the folder.
    std::shared_ptr<orvandel::state::GuiConfigState> state(std::move(f.state));
    if (!shell.app()->state().manage_shared(state)) std::abort();
    orvandel::commands::Dispatcher dispatcher(*pool);
    orvandel::commands::environment::config::define_config_arms(dispatcher);
    orvandel::commands::install_command_handler(*shell.app(), dispatcher);
    bool compact = false;
    for (auto _ : s) {
      compact = !compact;
      json::Object args;
      args.insert("guiCompact", json::Value(compact));
      auto answer = shell.call("environment_set_gui_compact", json::Value(std::move(args))).wait();
      if (!answer.ok) s.SkipWithError(answer.json.c_str());
    }
    pool.reset();  // every task has ended before the dispatcher goes
  }
  s.counters["file_bytes"] = static_cast<double>(f.file_bytes);
}
BENCHMARK(BM_SetterCall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Save(benchmark::State& s) {
  Fixture f;
  bool compact = false;
  for (auto _ : s) {
    auto guard = f.state->load_mut();
    guard.config.gui_compact = compact = !compact;
    if (auto saved = std::move(guard).save(); !saved) s.SkipWithError(saved.error().to_string().c_str());
  }
  s.counters["file_bytes"] = static_cast<double>(f.file_bytes);
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteAlone(benchmark::State& s) {
  Fixture f;
  const auto text = f.state->get()->config.to_pretty_json();
  const fs::path path = f.root / "velmoth/gui-config.json";
  for (auto _ : s) {
    if (auto written = support::fs::write_atomically(path, *text, {.owner_only = true}); !written) {
      s.SkipWithError(written.error().to_string().c_str());
    }
  }
  s.counters["file_bytes"] = static_cast<double>(text->size());
}
BENCHMARK(BM_WriteAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextAlone(benchmark::State& s) {
  Fixture f;
  const auto snapshot = f.state->get();
  for (auto _ : s) benchmark::DoNotOptimize(snapshot->config.to_pretty_json());
}
BENCHMARK(BM_TextAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
