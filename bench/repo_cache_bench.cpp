// Loading the cached repositories from disk, as the program does at start-up.
//
// Two sets of cache files:
// - uniform: 200 repositories of 10 packages with 10 versions each, every
//   manifest alike;
// - real-shaped: 200 listings holding 20,000 versions in all, their sizes
//   skewed as real listings are (a few with thousands of versions, most with
//   a few dozen), written by the program's own cache writer, with dependency
//   maps, download URLs, link URLs, request headers, legacy folders, keys the
//   program does not read, and a published digest on 59 % of the versions.
//
// The Google Benchmark cases time the holder load on both sets (the holder's
// destruction included). Then, on the real-shaped set, a comparison in
// interleaved rounds (medians) of the typed load against our own plain
// `support::json::parse` of the same files and against Python's `json.load`
// of them (bench/repo_cache_bench.py), one file after another, and of the
// parallel holder load against the sequential one; every load keeps what it
// read until its time is taken, as the program keeps its holder. Goals: the
// typed load at most 1.5x our plain parse and ahead of Python's json.load;
// the parallel load faster than the sequential one. The goals are printed as
// OK or with the shortfall. The same two sequential loads are also timed at
// a cold start, each in a fresh process as at the program's start, where
// what a load keeps costs fresh memory. `--benchmark_filter=none` runs the
// comparison alone.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/xorshift.hpp>
#include <velmoth_vpm/environment/repo_holder.hpp>
#include <velmoth_vpm/repository/repository_document.hpp>

#include "real_listings.hpp"

namespace env = velmoth_vpm::environment;
namespace json = support::json;

namespace {

using Rng = support::testing::XorShift64;

constexpr int kRepositories = 200;
constexpr int kPackagesPerRepository = 10;
constexpr int kVersionsPerPackage = 10;
constexpr int kVersions = kRepositories * kPackagesPerRepository * kVersionsPerPackage;

std::filesystem::path make_temp_root() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvandel-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  std::filesystem::path root = pattern;
  std::filesystem::create_directories(root / "Repos");
  return root;
}

// ---- the uniform set ----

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
    root = make_temp_root();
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

// ---- the real-shaped set ----

constexpr int kRealListings = real_listings::kListings;
constexpr int kRealVersions = real_listings::kVersions;

struct RealEnvironment {
  std::filesystem::path root;
  env::Settings settings;
  std::vector<std::filesystem::path> files;
  std::size_t bytes = 0;

  RealEnvironment() {
    root = make_temp_root();
    settings.ignore_official_repository = settings.ignore_curated_repository = true;
    Rng rng;
    const auto sizes = real_listings::listing_sizes();
    for (int l = 0; l < kRealListings; ++l) {
      auto [vendor, url, listing] = real_listings::make_listing(rng, sizes, l);
      auto document = velmoth_vpm::repository::ParsedRepository::deserialize(std::move(listing));
      if (!document) std::abort();
      velmoth_vpm::repository::LocalCachedRepository cache{std::move(*document), {}, {}};
      if (rng.below(5) == 0) cache.headers.insert("X-Api-Key", real_listings::hex(rng, 24));
      cache.velmoth.emplace().etag = "W/\"" + real_listings::hex(rng, 16) + "\"";
      const std::string bytes_of_file = *cache.to_json();
      bytes += bytes_of_file.size();
      const auto path = root / fmt::format("Repos/{}.json", vendor);
      std::ofstream(path, std::ios::binary) << bytes_of_file;
      files.push_back(path);

      env::UserRepoSetting repo;
      repo.local_path = path;
      repo.url = *support::url::Url::parse(url);
      repo.headers = cache.headers;
      settings.vpm.as_json.user_repos.push_back(std::move(repo));
    }
  }
  ~RealEnvironment() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

RealEnvironment& real_environment() {
  static RealEnvironment environment;
  return environment;
}

std::size_t versions_of(const env::RepoHolder& holder) {
  std::size_t versions = 0;
  for (const auto& [path, entry] : holder.entries()) {
    if (const auto* cache = entry.loaded()) {
      for (const auto& [name, package] : cache->repo.view.packages) versions += package.versions.size();
    }
  }
  return versions;
}

std::size_t pool_threads(const benchmark::State& state) {
  const auto threads = static_cast<std::size_t>(state.range(0));
  return threads == 0 ? 256 : threads;
}

void BM_LoadRepositoryCache(benchmark::State& state) {
  static Environment environment;
  velmoth_vpm::io::DefaultEnvironmentIo io(environment.root);
  // The program's blocking pool grows to one thread per waiting read; a
  // pool bounded by the cores shows what the reading itself costs.
  support::tasks::Pool pool({.name = "bench", .max_threads = pool_threads(state)});
  for (auto _ : state) {
    auto holder = env::RepoHolder::load_from_cache(environment.settings, io, pool);
    if (!holder || holder->size() != kRepositories || versions_of(*holder) != kVersions) {
      state.SkipWithError("load failed");
      return;
    }
    benchmark::DoNotOptimize(holder);
  }
  state.counters["versions_per_second"] = benchmark::Counter(kVersions, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LoadRealShapedCache(benchmark::State& state) {
  auto& environment = real_environment();
  velmoth_vpm::io::DefaultEnvironmentIo io(environment.root);
  support::tasks::Pool pool({.name = "bench", .max_threads = pool_threads(state)});
  for (auto _ : state) {
    auto holder = env::RepoHolder::load_from_cache(environment.settings, io, pool);
    if (!holder || holder->size() != kRealListings || versions_of(*holder) != kRealVersions) {
      state.SkipWithError("load failed");
      return;
    }
    benchmark::DoNotOptimize(holder);
  }
  state.counters["versions_per_second"] =
      benchmark::Counter(kRealVersions, benchmark::Counter::kIsIterationInvariantRate);
}

const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(BM_LoadRepositoryCache)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(kCores)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LoadRealShapedCache)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(kCores)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- the comparison ----

double seconds_of(auto&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string read_whole(const std::filesystem::path& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  out.resize(static_cast<std::size_t>(std::filesystem::file_size(path)));
  std::size_t got = 0;
  while (got < out.size()) {
    const auto n = ::read(fd, out.data() + got, out.size() - got);
    if (n <= 0) std::abort();
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return out;
}

json::Value plain_parse(const std::filesystem::path& path) {
  const std::string bytes = read_whole(path);
  auto value = json::parse(json::strip_bom(bytes));
  if (!value) std::abort();
  return std::move(*value);
}

/// Python's medians of one round (json.load, json.loads), in seconds; empty
/// when python3 cannot be run.
std::vector<double> python_seconds(const std::vector<std::filesystem::path>& files, int rounds) {
  std::string cmd = fmt::format("python3 '{}/repo_cache_bench.py' {}", ORVANDEL_BENCH_DIR, rounds);
  for (const auto& f : files) cmd += " '" + f.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return {};
  char buf[256] = {0};
  const bool ok = std::fgets(buf, sizeof buf, p) != nullptr;
  if (pclose(p) != 0 || !ok) return {};
  char* at = buf;
  const double load = std::strtod(at, &at);
  const double loads = std::strtod(at, &at);
  return {load, loads};
}

void check_versions(std::size_t versions) {
  if (versions != kRealVersions) {
    std::fprintf(stderr, "the typed load found %zu versions, not %d\n", versions, kRealVersions);
    std::abort();
  }
}

/// The median time of `load` run in a fresh child process each time, as the
/// program loads the cache once at its start on a heap with nothing to reuse.
double cold_seconds(const std::function<void()>& load, int rounds) {
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    const pid_t child = ::fork();
    if (child < 0) std::abort();
    if (child == 0) {
      const double t = seconds_of(load);
      const bool sent = ::write(fds[1], &t, sizeof t) == static_cast<ssize_t>(sizeof t);
      ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    double t = 0;
    const bool got = ::read(fds[0], &t, sizeof t) == static_cast<ssize_t>(sizeof t);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!got || status != 0) std::abort();
    times.push_back(t);
  }
  return median(times);
}

void compare() {
  auto& environment = real_environment();
  velmoth_vpm::io::DefaultEnvironmentIo io(environment.root);
  const auto cores = static_cast<std::size_t>(kCores);
  support::tasks::Pool sequential({.name = "bench-1", .max_threads = 1});
  support::tasks::Pool parallel({.name = "bench-n", .max_threads = cores});
  const auto& sources = environment.settings.vpm.as_json.user_repos;

  // Each round keeps what it loaded until its time is taken, as the program
  // keeps the holder; freeing comes after (Python's side does the same).
  constexpr int kRounds = 11;
  std::vector<double> typed, plain, typed_parallel, plain_parallel;
  for (int round = 0; round < kRounds; ++round) {
    {
      // One file after another on the calling thread, as each of the
      // holder's tasks reads its files (into one buffer, through one memo).
      std::vector<env::RepoHolder::Entry> entries;
      entries.reserve(sources.size());
      typed.push_back(seconds_of([&] {
        std::string buffer;
        velmoth_vpm::version::ManifestMemo memo;
        for (const auto& source : sources) {
          entries.push_back(env::load_repo_cache_file(io, source.local_path, source.headers, source.url, buffer, memo));
        }
      }));
      std::size_t versions = 0;
      for (const auto& [path, entry] : entries) {
        for (const auto& [name, package] : entry.loaded()->repo.view.packages) versions += package.versions.size();
      }
      check_versions(versions);
    }
    {
      std::vector<json::Value> values;
      values.reserve(environment.files.size());
      plain.push_back(seconds_of([&] {
        for (const auto& file : environment.files) values.push_back(plain_parse(file));
      }));
    }
    {
      std::optional<env::RepoHolder> holder;
      typed_parallel.push_back(
          seconds_of([&] { holder = *env::RepoHolder::load_from_cache(environment.settings, io, parallel); }));
      check_versions(versions_of(*holder));
    }
    {
      std::vector<std::expected<json::Value, support::tasks::JoinError>> values;
      plain_parallel.push_back(seconds_of([&] {
        std::vector<support::tasks::JoinHandle<json::Value>> parses;
        for (const auto& file : environment.files) {
          parses.push_back(parallel.spawn([&file] { return plain_parse(file); }));
        }
        values = support::tasks::join_all(std::move(parses));
      }));
    }
  }
  const std::vector<double> py = python_seconds(environment.files, 7);

  // At a cold start: the same two loads, one file after another, each in a
  // fresh process (what they keep is never freed for the next to reuse).
  double cold_typed = 0, cold_plain = 0;
  {
    std::vector<double> t_cold, p_cold;
    for (int round = 0; round < 7; ++round) {
      t_cold.push_back(cold_seconds(
          [&] {
            // Kept until the child ends, as the program keeps its holder.
            auto* entries = new std::vector<env::RepoHolder::Entry>;
            std::string buffer;
            velmoth_vpm::version::ManifestMemo memo;
            for (const auto& source : sources) {
              entries->push_back(
                  env::load_repo_cache_file(io, source.local_path, source.headers, source.url, buffer, memo));
            }
            benchmark::DoNotOptimize(entries);
          },
          1));
      p_cold.push_back(cold_seconds(
          [&] {
            auto* values = new std::vector<json::Value>;
            for (const auto& file : environment.files) values->push_back(plain_parse(file));
            benchmark::DoNotOptimize(values);
          },
          1));
    }
    cold_typed = median(t_cold);
    cold_plain = median(p_cold);
  }

  const double t = median(typed), p = median(plain), tp = median(typed_parallel), pp = median(plain_parallel);
  std::printf("\nReal-shaped cache: %d listings, %d versions, %.1f MB; medians of %d interleaved rounds\n",
              kRealListings, kRealVersions, static_cast<double>(environment.bytes) / (1024.0 * 1024.0), kRounds);
  std::printf("  one file after another:  typed load %7.1f ms   plain parse %7.1f ms", t * 1e3, p * 1e3);
  if (!py.empty()) std::printf("   python json.load %7.1f ms (json.loads %.1f ms)", py[0] * 1e3, py[1] * 1e3);
  std::printf("\n  on %zu threads:           typed load %7.1f ms   plain parse %7.1f ms\n", cores, tp * 1e3, pp * 1e3);
  std::printf(
      "  at a cold start (fresh process, one file after another): typed load %.1f ms   plain parse %.1f ms"
      "   (%.2fx)\n",
      cold_typed * 1e3, cold_plain * 1e3, cold_typed / cold_plain);

  auto goal = [](const char* what, double ratio, double limit) {
    std::printf("  %-44s %6.2fx   goal <= %.2fx  %s\n", what, ratio, limit,
                ratio <= limit ? "OK" : fmt::format("short by {:.2f}x", ratio / limit).c_str());
  };
  goal("typed load / plain parse", t / p, 1.5);
  if (py.empty()) {
    std::printf("  (python3 could not be run: no comparison with json.load)\n");
  } else {
    goal("typed load / python json.load", t / py[0], 1.0);
  }
  goal("parallel typed load / sequential typed load", tp / t, 1.0);
  std::printf("  parallel speed-up: typed load %.2fx, plain parse %.2fx\n", t / tp, p / pp);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("Generating the real-shaped cache files...\n");
  std::printf("%zu bytes\n", real_environment().bytes);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  compare();
  return 0;
}
