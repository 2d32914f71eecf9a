// Loading 200 cached repositories holding 20,000 package versions in all from
// disk, as the program does at start-up. Reports the time per load and the
// versions read per second.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/environment/repo_holder.hpp>

namespace env = velmoth_vpm::environment;

namespace {

constexpr int kRepositories = 200;
constexpr int kPackagesPerRepository = 10;
constexpr int kVersionsPerPackage = 10;
constexpr int kVersions = kRepositories * kPackagesPerRepository * kVersionsPerPackage;

std::string manifest(int repo, int package, int version) {
  const std::string name = fmt::format("com.bench{}.package{}", repo, package);
  return fmt::format(
      R"({{"name": "{0}", "version": "1.{1}.0", "displayName": "Package {2} of {3}",)"
      R"( "description": "A package of the benchmark with a description of typical length.",)"
      R"( "unity": "2022.3", "url": "https://example.com/{0}/{0}-1.{1}.0.zip",)"
      R"( "zipSHA256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
      R"( "vpmDependencies": {{"com.viroze.base": ">=3.5.0"}}, "legacyFolders": {{"Assets\\{0}": ""}},)"
      R"( "author": {{"name": "Bench"}}}})",
      name, version, package, repo);
}

struct Environment {
  std::filesystem::path root;
  env::Settings settings;

  Environment() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvandel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    std::filesystem::create_directories(root / "Repos");
    settings.ignore_official_repository = settings.ignore_curated_repository = true;
    for (int r = 0; r < kRepositories; ++r) {
      std::string packages;
      for (int p = 0; p < kPackagesPerRepository; ++p) {
        std::string versions;
        for (int v = 0; v < kVersionsPerPackage; ++v) {
          versions += fmt::format("{}\"1.{}.0\": {}", v ? ", " : "", v, manifest(r, p, v));
        }
        packages += fmt::format("{}\"com.bench{}.package{}\": {{\"versions\": {{{}}}}}", p ? ", " : "", r, p, versions);
      }
      const auto path = root / fmt::format("Repos/bench{}.json", r);
      std::ofstream(path) << fmt::format(
          R"({{"repo": {{"id": "com.bench{0}", "name": "Bench {0}", "url": "https://example.com/{0}/index.json", "packages": {{{1}}}}},)"
          R"( "headers": {{"X-Key": "k"}}, "velmoth": {{"etag": "\"e{0}\""}}}})",
          r, packages);
      env::UserRepoSetting repo;
      repo.local_path = path;
      repo.url = *support::url::Url::parse(fmt::format("https://example.com/{}/index.json", r));
      settings.vpm.as_json.user_repos.push_back(std::move(repo));
    }
  }
  ~Environment() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

void BM_LoadRepositoryCache(benchmark::State& state) {
  static Environment environment;
  velmoth_vpm::io::DefaultEnvironmentIo io(environment.root);
  // The program's blocking pool grows to one thread per waiting read; a
  // pool bounded by the cores shows what the reading itself costs.
  const auto threads = static_cast<std::size_t>(state.range(0));
  support::tasks::Pool pool({.name = "bench", .max_threads = threads == 0 ? 256 : threads});
  for (auto _ : state) {
    auto holder = env::RepoHolder::load_from_cache(environment.settings, io, pool);
    if (!holder || holder->size() != kRepositories) {
      state.SkipWithError("load failed");
      return;
    }
    std::size_t versions = 0;
    for (const auto& [path, entry] : holder->entries()) {
      for (const auto& [name, package] : entry.loaded()->repo.view.packages) versions += package.versions.size();
    }
    if (versions != kVersions) {
      state.SkipWithError("versions missing");
      return;
    }
    benchmark::DoNotOptimize(holder);
  }
  state.counters["versions_per_second"] = benchmark::Counter(kVersions, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadRepositoryCache)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
