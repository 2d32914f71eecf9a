// `environment_packages` through the fake shell backend over a warm package
// collection of 20,000 versions in 200 repositories (20 packages of five
// versions each), with one disabled package name to test against. Reports
// milliseconds per reply and the reply's size; the target is under 100 ms
// per reply in a release build. Beside it, the reply's parts: building the
// record array and writing it as text, and the records alone (each dropped
// at once), to show where the time goes.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include <support/json/writer.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/packages/package_lists.hpp>
#include <orvandel/commands/package_info.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>
#include <orvandel/state/packages_state.hpp>
#include <orvandel/state/settings_state.hpp>

namespace {

namespace env = velmoth_vpm::environment;
namespace fs = std::filesystem;
namespace state = orvandel::state;

constexpr int kRepositories = 200;
constexpr int kPackagesPerRepository = 20;
constexpr int kVersionsPerPackage = 5;

velmoth_vpm::version::PackageManifest manifest(const std::string& name, int version) {
  velmoth_vpm::version::PackageManifest m;
  m.name = name;
  m.version = *velmoth_vpm::version::Version::parse(fmt::format("1.{}.0", version));
  m.display_name = "Package " + name;
  m.description = "A package of the benchmark with a description of ordinary length for a listing.";
  m.license = "MIT";
  return m;
}

env::RepoHolder repositories() {
  env::RepoHolder holder;
  for (int r = 0; r < kRepositories; ++r) {
    velmoth_vpm::repository::LocalCachedRepository repo;
    repo.repo.view.id = fmt::format("com.bench.repo{}", r);
    repo.repo.view.name = fmt::format("Repository {}", r);
    repo.repo.view.url = *support::url::Url::parse(fmt::format("https://repo{}.example/index.json", r));
    for (int p = 0; p < kPackagesPerRepository; ++p) {
      const std::string name = fmt::format("com.bench.r{}.package{}", r, p);
      velmoth_vpm::repository::PackageVersions versions;
      for (int v = 0; v < kVersionsPerPackage; ++v) versions.versions.insert_or_assign(manifest(name, v).version, manifest(name, v));
      repo.repo.view.packages.insert(name, std::move(versions));
    }
    holder.insert(fmt::format("Repos/{}.json", r), env::RepoCacheEntry{env::RepoCacheEntry::Loaded{std::move(repo)}});
  }
  return holder;
}

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

void BM_EnvironmentPackages(benchmark::State& state) {
  char folder[] = "/tmp/orvandel-package-list-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path root(folder);
  write(root / "settings.json", R"({"userRepos":[]})");
  write(root / "velmoth/gui-config.json", R"({"catalogDisabledPackageIds":["com.bench.r7.package3"]})");
  {
    support::tasks::ManualClock clock;  // never moves: the collection stays warm
    auto workers = std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "bench-worker", .max_threads = 8});
    auto blocking = std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "bench-blocking"});
    orvandel::shell::FakeShell shell;
    shell.open_window("main");
    const velmoth_vpm::io::DefaultEnvironmentIo io(root);
    auto& registry = shell.app()->state();
    (void)registry.manage(io);
    (void)registry.manage_shared(std::make_shared<state::SettingsState>(clock.clock()));
    (void)registry.manage_shared(std::make_shared<state::GuiConfigState>(io, *blocking));
    state::PackageSources sources;
    sources.load_repositories = [](const auto&, const auto&) -> std::expected<env::RepoHolder, support::error::IoError> {
      return repositories();
    };
    sources.update_repositories = [](auto&, const auto&, const auto&) {};
    sources.load_user_packages = [](const auto&, const auto&) -> std::expected<env::UserPackageCollection, support::error::IoError> {
      return env::UserPackageCollection{};
    };
    (void)registry.manage_shared(std::make_shared<state::PackagesState>(*workers, clock.clock(), std::move(sources)));
    (void)registry.manage(*state::new_http_client());
    orvandel::commands::Dispatcher dispatcher(*workers);
    orvandel::commands::environment::packages::define_package_list_arms(dispatcher, *blocking);
    orvandel::commands::install_command_handler(*shell.app(), dispatcher);

    const support::json::Value no_args{support::json::Object{}};
    const auto first = shell.call("environment_packages", no_args).wait();  // loads the collection
    if (!first.ok) {
      state.SkipWithError(first.json.c_str());
    } else {
      std::size_t bytes = 0;
      for (auto _ : state) {
        auto answer = shell.call("environment_packages", no_args).wait();
        bytes = answer.json.size();
        benchmark::DoNotOptimize(answer);
      }
      state.counters["reply_bytes"] = static_cast<double>(bytes);
      state.counters["versions"] = kRepositories * kPackagesPerRepository * kVersionsPerPackage;
    }
    workers.reset();
  }
  fs::remove_all(root);
}
BENCHMARK(BM_EnvironmentPackages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reply's two halves without the bridge: building the records, and
// writing them as text.
void BM_ReplyBuildAndWrite(benchmark::State& state) {
  auto loaded = state::make_loaded_packages(repositories(), env::UserPackageCollection{}, {});
  orvandel::config::OrderedSet disabled{"com.bench.r7.package3"};
  double build_ms = 0;
  double write_ms = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto reply = orvandel::commands::environment::packages::gui_packages_enabled(loaded->packages, disabled);
    const auto t1 = std::chrono::steady_clock::now();
    auto text = support::json::to_compact(reply);
    const auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(text);
    build_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    write_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  state.counters["build_ms"] = build_ms / static_cast<double>(state.iterations());
  state.counters["write_ms"] = write_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReplyBuildAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// One `GuiPackage` record per version, none kept.
void BM_RecordsOnly(benchmark::State& state) {
  auto loaded = state::make_loaded_packages(repositories(), env::UserPackageCollection{}, {});
  for (auto _ : state) {
    for (const auto& info : loaded->packages) {
      auto v = orvandel::commands::gui_package(info);
      benchmark::DoNotOptimize(v);
    }
  }
}
BENCHMARK(BM_RecordsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
