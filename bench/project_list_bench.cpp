// The project list and its background refresh on real files:
//
//   BM_ProjectList   environment_projects through the dispatcher, call to
//                    answer, over databases of 300, 3,000 and 30,000 records
//                    whose folders exist (plain folders: the rows open no
//                    project), the refresh turned off. Each call also runs
//                    the whole registering sequence: settings read, database
//                    opened, projects carried over, relocation check,
//                    database and settings written. It makes 50 calls
//                    first and counts the process's resident memory after
//                    the first and after the 50th, and the heap in use then;
//                    the median of those calls' times is printed beside the
//                    median measured before any change for the memory (on
//                    the same machine, in the same way).
//   BM_Refresh       one refresh over 500 small Unity projects: every folder
//                    read (version file and manifests), one event each, the
//                    database opened and saved (the first run writes the
//                    real information, later runs find nothing to change).
//
// Counters: projects per second; for the list, the resident memory after the
// first call and after 50 (MB) and the heap in use then (MB). Printed beside
// them: the call against its I/O floor (the settings and the database read
// whole and every folder looked at, in turns with 15 more calls) and the
// growth of the median call from 3,000 to 30,000 projects. Aims: the list
// of 3,000 under 100 ms; at 3,000 and 30,000 the resident memory after 50
// calls within 1.25 times the memory after the first, and the median time
// within 10 % of the earlier median; within 11 times for ten times the
// projects.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/json/value.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/file_io/operations.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/projects/arms.hpp>
#include <orvandel/commands/environment/projects/list.hpp>
#include <orvandel/commands/environment/projects/refresh.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/settings_state.hpp>

namespace {

namespace fs = std::filesystem;
namespace bson = velmoth_litedb::bson;
namespace projects = orvandel::commands::environment::projects;

constexpr int kRefreshed = 500;
constexpr int kCalls = 50;
constexpr int kFloorRounds = 15;

/// Median answer times (ms) of the 50 calls of the list as it was before it
/// had a thread of its own: the medians of six runs of this benchmark on 31
/// December 2026, interleaved with six runs of the list with its carry-over
/// from the settings walking the records once, each pinned to the same four
/// processors of the shared 15-processor development machine (release
/// build, load 1.3 to 3.7). On 30 December, unpinned (load 7 to 27), the
/// same code took 56.2 and 659.4.
double earlier_median_ms(int listed) {
  switch (listed) {
    case 3000: return 58.3;
    case 30000: return 659.8;
    default: return 0;
  }
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

/// The process's resident memory in MB (from /proc/self/statm).
double resident_mb() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  long size = 0;
  long resident = 0;
  const int read = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  return read == 2 ? static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

/// The file work no call can do without, in ms: the creator tool's settings
/// and the project database read whole, and one look at every project
/// folder. `buffer` is reused, so the floor adds no memory of its own.
double io_floor_ms(const fs::path& root, const std::vector<std::string>& paths, std::string& buffer) {
  const auto start = std::chrono::steady_clock::now();
  for (const char* name : {"settings.json", "zur.liteDb"}) {
    const int fd = ::open((root / name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      buffer.resize(static_cast<std::size_t>(st.st_size));
      std::size_t got = 0;
      while (got < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
    }
    ::close(fd);
  }
  std::size_t folders = 0;
  for (const std::string& path : paths) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ++folders;
  }
  benchmark::DoNotOptimize(folders);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

/// The median call at each size measured in this run, for the growth line.
std::map<int, double> medians_by_size;

/// The heap's bytes in use in MB.
double heap_in_use_mb() { return static_cast<double>(::mallinfo2().uordblks) / 1048576.0; }

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

/// An environment root and a tree of project folders with one record each.
struct Fixture {
  fs::path base;
  fs::path root;
  std::vector<std::string> paths;
  support::tasks::Pool blocking{{.name = "bench-blocking"}};

  Fixture(int count, bool unity_projects) {
    std::string pattern = (fs::temp_directory_path() / "project-list-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    base = pattern;
    root = base / "env";
    std::vector<bson::BsonDocument> documents;
    for (int i = 0; i < count; ++i) {
      const fs::path folder = base / "Unity Projects" / fmt::format("Avatar Project {:04}", i);
      fs::create_directories(folder);
      if (unity_projects) {
        write(folder / "ProjectSettings/ProjectVersion.txt",
              "m_EditorVersion: 2022.3.22f1\nm_EditorVersionWithRevision: 2022.3.22f1 (887be4894c44)\n");
        write(folder / "Packages/vpm-manifest.json",
              R"({"dependencies":{"com.viroze.avatars":{"version":"3.7.0"}},"locked":{"com.viroze.avatars":{"version":"3.7.0","dependencies":{"com.viroze.base":"3.7.0"}},"com.viroze.base":{"version":"3.7.0"}}})");
        write(folder / "Packages/manifest.json", R"({"dependencies":{"com.unity.timeline":"1.7.6"}})");
      }
      paths.push_back(folder.string());
      bson::BsonDocument d;
      (void)d.insert_full("Path", bson::BsonValue(folder.string()));
      (void)d.insert_full("UnityVersion", bson::BsonValue("2022.3.22f1"));
      (void)d.insert_full("CreatedAt", bson::BsonValue(bson::DateTime::now()));
      (void)d.insert_full("LastModified", bson::BsonValue(bson::DateTime::now()));
      (void)d.insert_full("Type", bson::BsonValue(std::int32_t{8}));
      (void)d.insert_full("Favorite", bson::BsonValue(i % 7 == 0));
      documents.push_back(std::move(d));
    }
    auto db = velmoth_litedb::ProjectDatabase::connect(root);
    if (!db || !velmoth_litedb::file_io::insert_documents(db->db, "projects", std::move(documents)) || !db->save()) {
      std::abort();
    }
    write(root / "velmoth/gui-config.json", R"({"projectSyncIntervalSecs": 0})");
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
};

void BM_ProjectList(benchmark::State& s) {
  const int listed = static_cast<int>(s.range(0));
  auto f = std::make_unique<Fixture>(listed, false);
  auto workers = std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "bench-worker", .max_threads = 8});
  double before = 0;
  double after = 0;
  double heap = 0;
  double median_ms = 0;
  double floor_ms = 0;
  double paired_ms = 0;
  {
    orvandel::shell::FakeShell shell;
    shell.open_window("main");
    velmoth_vpm::io::DefaultEnvironmentIo io(f->root);
    auto& state = shell.app()->state();
    if (!state.manage(io) || !state.manage_shared(std::make_shared<orvandel::state::GuiConfigState>(io, f->blocking)) ||
        !state.manage_shared(std::make_shared<orvandel::state::SettingsState>()) ||
        !state.manage_shared(std::make_shared<projects::ProjectListState>(
            projects::ProjectListServices::on(f->blocking, *workers)))) {
      std::abort();
    }
    orvandel::commands::Dispatcher dispatcher(*workers);
    projects::define_project_arms(dispatcher);
    orvandel::commands::install_command_handler(*shell.app(), dispatcher);
    const auto list = [&] {
      auto answer = shell.call("environment_projects", support::json::Object{}).wait();
      if (!answer.ok || answer.value().if_array()->size() != static_cast<std::size_t>(listed)) {
        s.SkipWithError(answer.json.substr(0, 200).c_str());
      }
    };
    // The first call moves the projects over and writes the files; the memory counts from after it.
    std::vector<double> times;
    const auto timed = [&] {
      const auto start = std::chrono::steady_clock::now();
      list();
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    };
    timed();
    before = resident_mb();
    for (int i = 1; i < kCalls; ++i) timed();
    after = resident_mb();
    median_ms = median_of(times);
    heap = heap_in_use_mb();
    // The floor, in turns with as many more calls.
    std::vector<double> floors;
    std::vector<double> paired;
    std::string buffer;
    for (int i = 0; i < kFloorRounds; ++i) {
      floors.push_back(io_floor_ms(f->root, f->paths, buffer));
      const std::size_t before_call = times.size();
      timed();
      paired.push_back(times[before_call]);
    }
    floor_ms = median_of(floors);
    paired_ms = median_of(paired);
    for (auto _ : s) list();
    workers.reset();  // every task has ended before the dispatcher goes
  }
  s.counters["projects_per_s"] = benchmark::Counter(listed, benchmark::Counter::kIsIterationInvariantRate);
  s.counters["rss_MB_after_1"] = before;
  s.counters["rss_MB_after_50"] = after;
  s.counters["heap_MB_in_use"] = heap;
  std::printf(
      "%d projects: resident memory %.1f MB after the first call, %.1f MB after %d (%.2f times), heap in use "
      "%.1f MB; median call %.1f ms\n",
      listed, before, after, kCalls, after / before, heap, median_ms);
  std::printf(
      "  I/O floor %.1f ms (settings and database read, %d folders looked at); %d calls in turns with it: median %.1f "
      "ms, %.1f times the floor\n",
      floor_ms, listed, kFloorRounds, paired_ms, paired_ms / floor_ms);
  medians_by_size[listed] = median_ms;
  if (listed == 30000 && medians_by_size.contains(3000)) {
    const double growth = median_ms / medians_by_size[3000];
    std::printf("  growth from 3,000 to 30,000 projects: %.1f times (aim: within 11 times): %s\n", growth,
                growth <= 11 ? "OK" : "MISSED");
  }
  if (const double earlier = earlier_median_ms(listed); earlier > 0) {
    const bool memory = after <= 1.25 * before;
    const bool time = median_ms <= 1.10 * earlier;
    std::printf(
        "  aim: memory after %d within 1.25 times: %s; median within 10 %% of the earlier %.1f ms (%+.1f %%): %s\n",
        kCalls, memory ? "OK" : "MISSED", earlier, (median_ms / earlier - 1) * 100, time ? "OK" : "MISSED");
  }
}
// One run per size: a second run in the same process would start from the
// memory the first left, and its figures would not be those of a first call.
BENCHMARK(BM_ProjectList)->Arg(300)->Arg(3000)->Arg(30000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Refresh(benchmark::State& s) {
  auto f = std::make_unique<Fixture>(kRefreshed, true);
  {
    orvandel::shell::FakeShell shell;
    shell.open_window("main");
    if (!shell.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(f->root))) std::abort();
    support::tasks::ManualClock clock;
    auto services = projects::ProjectListServices::on(f->blocking, f->blocking);
    services.clock = clock.clock();
    for (auto _ : s) {
      // Started a second ago: the pause is over at once.
      projects::refresh_real_projects(shell.app(), services, f->paths, clock.now() - std::chrono::seconds(1));
      s.PauseTiming();
      if (shell.delivered("main").size() != kRefreshed + 2) s.SkipWithError("events missing");
      shell.clear_delivered();
      s.ResumeTiming();
    }
  }
  s.counters["projects_per_s"] = benchmark::Counter(kRefreshed, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
