// The legacy-asset search by GUID over a generated Assets tree of 20,000
// ".meta" files (a Unity project's usual layout: a ".meta" file beside every
// file and folder, the GUID on its second line).
//
// Runs the Google Benchmark cases, then times the search against
// `find Assets -name '*.meta' | xargs head -c 64` on the same tree, the two
// alternating, and prints the medians and whether the search takes at most
// `find`'s time ("OK") or by how much it falls short.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/tasks/pool.hpp>
#include <velmoth_vpm/unity_project/find_legacy_assets.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>

namespace fs = std::filesystem;
using velmoth_vpm::unity_project::find_legacy_assets;
using velmoth_vpm::unity_project::PackageChange;
using velmoth_vpm::unity_project::UnityProject;

namespace {

// Assets/TopT/SubS/{Editor,Runtime}/ScriptF.cs: 20 + 180 + 360 folders and
// 360 * 54 files, each with its ".meta" file: 20,000 in all.
constexpr int kTop = 20;
constexpr int kSub = 9;
constexpr int kFiles = 54;
// The 1 is the ".meta" of each Editor or Runtime folder itself: 20 + 180 + 360 * 55 = 20,000. It
// must follow the loops in project_root, since the item rate and the printed summary rely on it.
constexpr int kMetaFiles = kTop + kTop * kSub + kTop * kSub * 2 * (1 + kFiles);

// Makes 32 hex digits from one number. The second group is n itself, so different numbers give
// different GUIDs: n = 1 gives 9e3779b1 00000001 fffffffe 5bd1e994, without the spaces.
std::string guid_of(unsigned n) {
  return fmt::format("{:08x}{:08x}{:08x}{:08x}", n * 2654435761U, n, ~n, n ^ 0x5bd1e995U);
}

// Doubled braces print as single ones. The first two lines take 21 and 38 bytes, so the GUID ends
// within the 64 bytes that the head command reads.
std::string meta_text(unsigned n) {
  return fmt::format(
      "fileFormatVersion: 2\nguid: {}\nMonoImporter:\n  externalObjects: {{}}\n  serializedVersion: 2\n"
      "  defaultReferences: []\n  executionOrder: 0\n  icon: {{instanceID: 0}}\n  userData: \n"
      "  assetBundleName: \n  assetBundleVariant: \n",
      guid_of(n));
}

// GUIDs of the tree: one near the top, one in the last folder listed.
unsigned g_top_guid = 0;
// Both hold the number that guid_of turns into a GUID, not the GUID itself. They are set while
// project_root builds the tree, so it must have run before they are read.
unsigned g_last_guid = 0;

// Builds the tree on the first call and afterwards only returns its path. n goes up by one for
// each ".meta" file, so no GUID occurs twice.
const fs::path& project_root() {
  static const fs::path root = [] {
    fs::path r = fs::temp_directory_path() / ("orvandel-legacy-bench-" + std::to_string(::getpid()));
    fs::remove_all(r);
    fs::create_directories(r / "ProjectSettings");
    fs::create_directories(r / "Packages");
    std::ofstream(r / "ProjectSettings/ProjectVersion.txt") << "m_EditorVersion: 2022.3.22f1\n";
    std::ofstream(r / "Packages/vpm-manifest.json") << R"({"dependencies": {}, "locked": {}})";
    unsigned n = 1;
    auto folder = [&](const fs::path& dir) {
      fs::create_directories(dir);
      std::ofstream(dir.string() + ".meta") << meta_text(n++);
    };
    for (int t = 0; t < kTop; ++t) {
      const fs::path top = r / "Assets" / ("Top" + std::to_string(t));
      // Read before folder() uses and advances n, so this is the number of Top0 itself, which is
      // 1.
      if (t == 0) g_top_guid = n;
      folder(top);
      for (int s = 0; s < kSub; ++s) {
        const fs::path sub = top / ("Sub" + std::to_string(s));
        folder(sub);
        for (const char* side : {"Editor", "Runtime"}) {
          const fs::path dir = sub / side;
          folder(dir);
          for (int f = 0; f < kFiles; ++f) {
            const fs::path file = dir / ("Script" + std::to_string(f) + ".cs");
            std::ofstream(file) << "// " << f << "\n";
            // Overwritten for each script, so it ends as the number of the last one, 20,000.
            g_last_guid = n;
            std::ofstream(file.string() + ".meta") << meta_text(n++);
          }
        }
      }
    }
    return r;
  }();
  return root;
}

support::tasks::Pool& pool() {
  static support::tasks::Pool p({.name = "bench-blocking"});
  return p;
}

// A plan that locks one package declaring a legacy folder or file that is
// not at its declared path but carries `guid` (none of the tree's: the whole
// tree is read). The package info borrows the manifest and the folder.
struct Search {
  UnityProject project;
  // Held by pointer so that the manifest keeps its address when the Search around it is moved.
  std::unique_ptr<velmoth_vpm::version::PackageManifest> manifest;
  fs::path folder = "/nowhere";
  std::vector<velmoth_vpm::version::PackageInfo> packages;
  std::unordered_map<std::string, PackageChange> changes;
};

// Loads the project and prepares the plan outside any timing. The flag decides whether the GUID is
// declared for a folder or for a file, and must match what carries it in the tree.
std::unique_ptr<Search> search_for(std::string guid, bool folder) {
  auto project = UnityProject::load(project_root());
  if (!project) std::abort();
  auto s = std::make_unique<Search>(
      Search{std::move(*project), std::make_unique<velmoth_vpm::version::PackageManifest>(), "/nowhere", {}, {}});
  auto& m = *s->manifest;
  m.name = "com.example.bench";
  m.version = *velmoth_vpm::version::Version::parse("1.0.0");
  (folder ? m.legacy_folders : m.legacy_files).emplace("Assets/Moved/Away", std::move(guid));
  // Done only once the Search is in its final place on the heap, because the package info refers
  // to its manifest and folder.
  s->packages.push_back(velmoth_vpm::version::PackageInfo::local(m, s->folder));
  s->changes.emplace(m.name, PackageChange{PackageChange::InstallNew{s->packages.back(), true, {}}});
  return s;
}

// Returns the number of assets found, which the callers also use as a check. A null pool gives the
// one-thread case.
std::size_t run(const Search& s, support::tasks::Pool* p) {
  auto found = find_legacy_assets(s.project, s.packages, s.changes, p);
  return found.files.size() + found.folders.size();
}

void BM_LegacySearch_NotFound(benchmark::State& state, bool parallel) {
  // No file matches: the second group would need n = 0x89abcdef, while the tree's numbers stop at
  // 20,000.
  const auto s = search_for("0123456789abcdef0123456789abcdef", false);
  for (auto _ : state) benchmark::DoNotOptimize(run(*s, parallel ? &pool() : nullptr));
  state.SetItemsProcessed(state.iterations() * kMetaFiles);
}
BENCHMARK_CAPTURE(BM_LegacySearch_NotFound, parallel, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LegacySearch_NotFound, one_thread, false)->Unit(benchmark::kMillisecond);

void BM_LegacySearch_FoundInLastFolder(benchmark::State& state) {
  const auto s = search_for(guid_of(g_last_guid), false);
  // Checked once before timing, since a search that missed would be measured as a read of the
  // whole tree. After SkipWithError the loop below does not run.
  if (run(*s, &pool()) != 1) state.SkipWithError("the GUID was not found");
  for (auto _ : state) benchmark::DoNotOptimize(run(*s, &pool()));
}
BENCHMARK(BM_LegacySearch_FoundInLastFolder)->Unit(benchmark::kMillisecond);

void BM_LegacySearch_FoundNearTheTop(benchmark::State& state) {
  // Top0 is a folder, so its GUID is declared as a legacy folder, unlike the script's above.
  const auto s = search_for(guid_of(g_top_guid), true);
  if (run(*s, &pool()) != 1) state.SkipWithError("the GUID was not found");
  for (auto _ : state) benchmark::DoNotOptimize(run(*s, &pool()));
}
BENCHMARK(BM_LegacySearch_FoundNearTheTop)->Unit(benchmark::kMillisecond);

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The time includes starting the shell and its commands. A negative result means the command
// failed, which compare_with_find takes as the sign to stop.
double time_find() {
  const std::string cmd =
      "cd '" + project_root().string() + "' && find Assets -name '*.meta' | xargs head -c 64 > /dev/null";
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) return -1;
  return seconds_since(t0);
}

// Averages the two middle values for an even count; 21 rounds give index 10. The list must not be
// empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The three ways run in turn within each round, so changes in machine load or file caching affect
// them alike. The plan is built once, outside the timing.
void compare_with_find() {
  constexpr int kRounds = 21;
  const auto miss = search_for("0123456789abcdef0123456789abcdef", false);
  std::vector<double> parallel, one_thread, find;
  for (int i = 0; i < kRounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(run(*miss, &pool()));
    parallel.push_back(seconds_since(t0));
    t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(run(*miss, nullptr));
    one_thread.push_back(seconds_since(t0));
    const double f = time_find();
    // Without a time for find there is no goal to judge by, so the function leaves before printing
    // any medians.
    if (f < 0) {
      std::printf("\n  find | xargs head: could not be run\n");
      return;
    }
    find.push_back(f);
  }
  // Only the search with the pool is held to the goal; the one-thread median is printed for
  // information.
  const double ours = median(parallel);
  const double base = median(find);
  std::printf("\nGenerated tree: %d .meta files under Assets; medians of %d alternating rounds, whole tree read\n",
              kMetaFiles, kRounds);
  std::printf("  search, folders side by side          : %8.1f ms\n", ours * 1e3);
  std::printf("  search, one thread                    : %8.1f ms\n", median(one_thread) * 1e3);
  std::printf("  find -name '*.meta' | xargs head -c 64: %8.1f ms\n", base * 1e3);
  // With 30 ms against find's 40 ms this prints OK and 0.75x; the other way round it is short by
  // 10.0 ms at 1.33x.
  if (ours <= base) {
    std::printf("  goal (at most find's time)            : OK (%.2fx find's time)\n", ours / base);
  } else {
    std::printf("  goal (at most find's time)            : short by %.1f ms (%.2fx find's time)\n", (ours - base) * 1e3,
                ours / base);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("Generating the tree...\n");
  // Called for its effect: it keeps the file writing out of the timings and sets the two GUID
  // numbers before a benchmark reads them.
  project_root();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  compare_with_find();
  // Must come last, as the comparison still reads the tree. The early return above happens before
  // anything is created, so it leaves nothing behind.
  fs::remove_all(project_root());
  return 0;
}
