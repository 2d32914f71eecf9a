// The storage overview's walk and the folder size breakdown over one
// generated tree of 100,000 files in 5,000 folders (2,000 top-level folders
// with 20 files each and 3,000 sub-folders below them with 20 each), each
// against `du -sb` of the same tree with a warm cache. Prints the times and
// the ratios; aims: the overview's walk within 1.2 times du's time, the
// breakdown at half of it on 8 processors.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include <orvandel/commands/util/dir_size.hpp>
#include <orvandel/commands/util/storage.hpp>

namespace {

namespace fs = std::filesystem;
namespace util = orvandel::commands::util;

constexpr int kTop = 2000;
constexpr int kSub = 3000;
constexpr int kFilesPerFolder = 20;

fs::path make_tree() {
  const fs::path root = fs::temp_directory_path() / fmt::format("orvandel-storage-bench-{}", ::getpid());
  fs::remove_all(root);
  const std::string body(100, 'x');
  const auto fill = [&](const fs::path& folder) {
    fs::create_directories(folder);
    for (int f = 0; f < kFilesPerFolder; ++f)
      std::ofstream(folder / fmt::format("file{}.{}", f, f % 3 == 0 ? "png" : "txt")) << body;
  };
  for (int t = 0; t < kTop; ++t) {
    fill(root / fmt::format("top{}", t));
    // 3,000 sub-folders: the first 1,000 top folders get two, the next 1,000 one.
    const int subs = t < 1000 ? 2 : 1;
    for (int s = 0; s < subs; ++s) fill(root / fmt::format("top{}", t) / fmt::format("sub{}", s));
  }
  return root;
}

/// The tree, made once and removed at the end.
const fs::path& tree() {
  static const fs::path root = [] {
    fs::path r = make_tree();
    std::atexit([] { fs::remove_all(tree()); });
    return r;
  }();
  return root;
}

double du_millis() {
  const std::string command = fmt::format("du -sb '{}' > /dev/null", tree().string());
  (void)std::system(command.c_str());  // warm the cache
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) (void)std::system(command.c_str());
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / 3;
}

void BM_OverviewWalk(benchmark::State& state) {
  const double du = du_millis();
  double total = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const util::MeasuredFolder m = util::measure_folder(tree().string());
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++n;
    if (m.files != (kTop + kSub) * kFilesPerFolder) state.SkipWithError("wrong file count");
  }
  state.counters["du_ms"] = du;
  state.counters["ratio_to_du"] = (total / static_cast<double>(n)) / du;
}
BENCHMARK(BM_OverviewWalk)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Breakdown(benchmark::State& state) {
  const double du = du_millis();
  double total = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto result = util::dir_size_breakdown(tree().string());
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++n;
    if (!result) state.SkipWithError("the breakdown failed");
  }
  state.counters["du_ms"] = du;
  state.counters["ratio_to_du"] = (total / static_cast<double>(n)) / du;
}
BENCHMARK(BM_Breakdown)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
