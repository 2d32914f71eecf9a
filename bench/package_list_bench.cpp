// `environment_packages` through the fake shell backend over a warm package
// collection of 20,000 versions in 200 repositories (20 packages of five
// versions each), with one disabled package name to test against. What is
// timed is the whole command as the page sees it: from the call to the
// reply's JSON text handed to the bridge. The target is under 100 ms per
// reply in a release build; after the Google Benchmark cases a summary line
// prints the median of a few replies with the reply's size and the goal as
// OK or with the shortfall. Beside it, the reply text written from the
// collection without the bridge, and the same reply built the way most
// records are (a value tree, then written), to show where the time goes.
// `--benchmark_filter=none` prints the summary alone.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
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
namespace json = support::json;
namespace state = orvandel::state;

constexpr int kRepositories = 200;
constexpr int kPackagesPerRepository = 20;
constexpr int kVersionsPerPackage = 5;
constexpr int kVersions = kRepositories * kPackagesPerRepository * kVersionsPerPackage;
constexpr const char* kDisabled = "com.bench.r7.package3";
constexpr double kGoalMs = 100;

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

/// The program's states on the fake shell over a temporary environment, the
/// collection loaded by a first call.
class Program {
 public:
  Program() {
    char folder[] = "/tmp/orvandel-package-list-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    root_ = folder;
    write(root_ / "settings.json", R"({"userRepos":[]})");
    write(root_ / "velmoth/gui-config.json", fmt::format(R"({{"catalogDisabledPackageIds":["{}"]}})", kDisabled));
    workers_ =
        std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "bench-worker", .max_threads = 8});
    blocking_ = std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "bench-blocking"});
    shell_ = std::make_unique<orvandel::shell::FakeShell>();
    shell_->open_window("main");
    io_ = std::make_unique<velmoth_vpm::io::DefaultEnvironmentIo>(root_);
    auto& registry = shell_->app()->state();
    (void)registry.manage(*io_);
    (void)registry.manage_shared(std::make_shared<state::SettingsState>(clock_.clock()));
    (void)registry.manage_shared(std::make_shared<state::GuiConfigState>(*io_, *blocking_));
    state::PackageSources sources;
    sources.load_repositories = [](const auto&, const auto&) -> std::expected<env::RepoHolder, support::error::IoError> {
      return repositories();
    };
    sources.update_repositories = [](auto&, const auto&, const auto&) {};
    sources.load_user_packages = [](const auto&, const auto&) -> std::expected<env::UserPackageCollection, support::error::IoError> {
      return env::UserPackageCollection{};
    };
    (void)registry.manage_shared(std::make_shared<state::PackagesState>(*workers_, clock_.clock(), std::move(sources)));
    (void)registry.manage(*state::new_http_client());
    dispatcher_ = std::make_unique<orvandel::commands::Dispatcher>(*workers_);
    orvandel::commands::environment::packages::define_package_list_arms(*dispatcher_, *blocking_);
    orvandel::commands::install_command_handler(*shell_->app(), *dispatcher_);
    const auto first = reply();  // loads the collection
    if (!first.ok) {
      std::fprintf(stderr, "environment_packages failed: %s\n", first.json.c_str());
      std::abort();
    }
  }
  ~Program() {
    workers_.reset();  // the tasks end before the states they use
    shell_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  /// One whole call: the answer as the page's bridge receives it.
  orvandel::shell::FakeAnswer reply() {
    return shell_->call("environment_packages", json::Value(json::Object{})).wait();
  }

 private:
  fs::path root_;
  support::tasks::ManualClock clock_;  // never moves: the collection stays warm
  std::unique_ptr<support::tasks::Pool> workers_;
  std::unique_ptr<support::tasks::Pool> blocking_;
  std::unique_ptr<orvandel::shell::FakeShell> shell_;
  std::unique_ptr<velmoth_vpm::io::DefaultEnvironmentIo> io_;
  std::unique_ptr<orvandel::commands::Dispatcher> dispatcher_;
};

void BM_EnvironmentPackages(benchmark::State& state) {
  Program program;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto answer = program.reply();
    bytes = answer.json.size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
  state.counters["versions"] = kVersions;
}
BENCHMARK(BM_EnvironmentPackages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reply text written from the collection, without the bridge.
void BM_ReplyText(benchmark::State& state) {
  auto loaded = state::make_loaded_packages(repositories(), env::UserPackageCollection{}, {});
  orvandel::config::OrderedSet disabled{kDisabled};
  for (auto _ : state) {
    auto text = orvandel::commands::environment::packages::gui_packages_enabled_text(loaded->packages, disabled);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ReplyText)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same records as a value tree (the way most replies are built), then
// written as text.
void BM_ValueTreeThenText(benchmark::State& state) {
  auto loaded = state::make_loaded_packages(repositories(), env::UserPackageCollection{}, {});
  for (auto _ : state) {
    auto text = json::to_compact(orvandel::commands::gui_package_list(loaded->packages));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ValueTreeThenText)->Unit(benchmark::kMillisecond)->UseRealTime();

void summary() {
  Program program;
  const auto first = program.reply();
  // The reply holds every version but the five of the disabled package.
  auto parsed = json::parse(first.json);
  const std::size_t records = parsed && parsed->is_array() ? parsed->if_array()->size() : 0;
  if (records != kVersions - kVersionsPerPackage) {
    std::fprintf(stderr, "the reply holds %zu records, not %d\n", records, kVersions - kVersionsPerPackage);
    std::abort();
  }
  constexpr int kRounds = 15;
  std::vector<double> ms;
  for (int i = 0; i < kRounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto answer = program.reply();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (answer.json != first.json) std::abort();
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  std::printf(
      "\nenvironment_packages over %d versions in %d repositories, warm cache: %.1f ms per reply "
      "(median of %d; fastest %.1f ms), reply %zu bytes (%.2f MB), %zu records\n",
      kVersions, kRepositories, median, kRounds, ms.front(), first.json.size(),
      static_cast<double>(first.json.size()) / (1024.0 * 1024.0), records);
  std::printf("  per reply %.1f ms   goal < %.0f ms  %s\n", median, kGoalMs,
              median < kGoalMs ? "OK" : fmt::format("short by {:.2f}x", median / kGoalMs).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  summary();
  return 0;
}
