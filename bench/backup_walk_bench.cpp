// The backup walk over a generated project-like tree of 50,000 files.
//
// Runs the Google Benchmark case for `collect_backup_files`, then, in the
// same run, times it against `find <dir> -type f | wc -l` on the same tree
// (best of several runs each) and prints both figures and the ratio.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <orvandel/utils/backup_tree.hpp>
#include <support/tasks/pool.hpp>

namespace fs = std::filesystem;

namespace {

// Times the walk over one generated tree, first under Google Benchmark and then as the best of
// five runs beside five runs of a shell pipeline. tree_root creates the files on its first call
// and afterwards hands back the same path, so main calls it before the benchmarks to keep the
// generation out of the timings. Both timings of the walk share one pool. The tree must stay until
// compare_with_find has returned: main deletes it last, and nothing builds it again.
constexpr int kTop = 20;
constexpr int kSub = 25;
constexpr int kFiles = 100;  // 20 * 25 * 100 = 50,000 files

const fs::path& tree_root() {
  static const fs::path root = [] {
    fs::path r = fs::temp_directory_path() / ("orvandel-backup-bench-" + std::to_string(::getpid()));
    // A folder left by an earlier process with the same id could add stale files to the counts.
    fs::remove_all(r);
    for (int t = 0; t < kTop; ++t) {
      for (int s = 0; s < kSub; ++s) {
        fs::path dir = r / ("Assets" + std::to_string(t)) / ("Folder" + std::to_string(s));
        fs::create_directories(dir);
        for (int f = 0; f < kFiles; ++f) std::ofstream(dir / ("file" + std::to_string(f) + ".asset")) << f;
      }
    }
    return r;
  }();
  return root;
}

support::tasks::Pool& pool() {
  static support::tasks::Pool p({.name = "bench-walk"});
  return p;
}

std::size_t count_files(const orvandel::utils::BackupFileTree& node) {
  // Folders add nothing themselves, so the total can be held against find's -type f.
  if (node.is_file()) return 1;
  std::size_t n = 0;
  for (const auto& child : node.children) n += count_files(child);
  return n;
}

void BM_CollectBackupFiles(benchmark::State& state) {
  const fs::path& root = tree_root();
  for (auto _ : state) {
    auto tree = orvandel::utils::collect_backup_files(root, {}, pool());
    benchmark::DoNotOptimize(tree);
  }
  state.SetItemsProcessed(state.iterations() * kTop * kSub * kFiles);
}
BENCHMARK(BM_CollectBackupFiles)->Unit(benchmark::kMillisecond);

double best_walk_seconds(int runs, std::size_t& files) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto tree = orvandel::utils::collect_backup_files(tree_root(), {}, pool());
    auto t1 = std::chrono::steady_clock::now();
    // Counted after t1, so the recursion stays out of the measured time; a failed walk shows up as
    // 0 files.
    files = tree ? count_files(*tree) : 0;
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

double best_find_seconds(int runs, std::size_t& files) {
  // The single quotes keep a space in the temporary path from splitting the argument.
  const std::string cmd = "find '" + tree_root().string() + "' -type f | wc -l";
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[64] = {0};
    bool ok = std::fgets(buf, sizeof buf, p) != nullptr;
    // pclose waits for the shell to end, so the time up to t1 includes starting the shell and its
    // commands.
    int status = ::pclose(p);
    auto t1 = std::chrono::steady_clock::now();
    if (!ok || status != 0) return -1;
    files = std::strtoul(buf, nullptr, 10);
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

void compare_with_find() {
  std::size_t ours_files = 0;
  std::size_t find_files = 0;
  const double ours = best_walk_seconds(5, ours_files);
  const double find = best_find_seconds(5, find_files);
  // 500 inner folders plus the 20 above them give 520; the root itself is not counted.
  std::printf("\nGenerated tree: %d files in %d folders\n", kTop * kSub * kFiles, kTop * kSub + kTop);
  std::printf("  collect_backup_files          : %8.1f ms  (%zu files)\n", ours * 1e3, ours_files);
  // best_find_seconds returns -1 when the pipeline cannot be started, prints nothing or reports
  // failure; leaving here avoids a ratio made from that value.
  if (find <= 0) {
    std::printf("  find -type f | wc -l: could not be timed\n");
    return;
  }
  std::printf("  find -type f | wc -l          : %8.1f ms  (%zu files)\n", find * 1e3, find_files);
  std::printf("  ratio (find time / our time)  : %.2fx\n", find / ours);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("Generating the tree...\n");
  tree_root();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  compare_with_find();
  fs::remove_all(tree_root());
  return 0;
}
