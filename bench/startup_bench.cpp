// From process start to the first painted page, the program against the
// floor of this window system: a bare GTK window with a WebKitGTK web view
// painting a one-line page (bare-webview, built beside this benchmark). Both
// run in their default mode, as users start them (the program picks its web
// views' raster path from the OpenGL renderer); a second program row forces
// WebKitGTK's compositing on (ORVANDEL_WEBVIEW_ACCELERATION=always), the
// other path, for its own ratio.
// Both are started the same way, under one virtual X server, alternately
// (program, bare, program, bare, ...), five runs each (STARTUP_BENCH_RUNS
// sets another count), each on fresh XDG folders and a fresh LocalAppData
// with the same environment; a run lasts from the moment before the fork
// until the window is mapped and shows more than one colour (the program's
// interface reveals its window once it has painted). Prints every run, both
// medians, the ratio and whether it meets the goal of at most 1.5 times the
// bare web view; beside them the returning user's start (setup done, the
// library page), taken in the same turns, which should be no slower than
// the first.
//
// With STARTUP_BENCH_KEEP_LOGS set, each run's output (the program's start-up
// timeline) is kept in the build folder as startup-<subject>-<run>.log.
//
// Runs itself again inside `xvfb-run -a`; needs both programs built beside it.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <support/testing/temp_dir.hpp>

#include "../velmoth-gui/tests/shell/gtk/x11_program.hpp"
#include "under_xvfb.hpp"

namespace {

namespace fs = std::filesystem;
namespace x11 = orvandel::testing::x11;

constexpr const char* child_marker = "ORVANDEL_STARTUP_BENCH_CHILD";
constexpr int default_runs = 5;
constexpr double goal = 1.5;

struct Subject {
  const char* name;
  std::string program;
  const char* title;
  /// What the subject writes last of its timeline.
  const char* last_mark;
  /// Added to the environment all runs share.
  std::map<std::string, std::string> env = {};
  /// The interface configuration the program starts with (none: a first start).
  const char* config = nullptr;
};

/// A returning user's configuration: every setup page done, so the program
/// opens on the library page.
constexpr const char* returning_config = R"({"setupProcessProgress": 127, "windowGlass": 0})";

std::optional<double> one_run(const Subject& subject, int run) {
  support::testing::TempDir home;
  fs::create_directories(home / "run");
  ::chmod((home / "run").c_str(), 0700);
  const std::map<std::string, std::string> shared = {
      {"LOCALAPPDATA", (home / "local").string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"XDG_RUNTIME_DIR", (home / "run").string()},
      {"HOME", home.path().string()},
      {"NO_AT_BRIDGE", "1"},
  };
  std::map<std::string, std::string> env = shared;
  env.insert(subject.env.begin(), subject.env.end());
  if (subject.config != nullptr) {
    const fs::path config = home / "local/ZIZevoDudadirEzevavaru/velmoth/gui-config.json";
    fs::create_directories(config.parent_path());
    std::ofstream(config) << subject.config;
  }
  x11::ProgramWindow program;
  const fs::path output = home / "output.log";
  auto failed = [&](const char* what) -> std::optional<double> {
    std::fprintf(stderr, "%s: %s; it wrote:\n%s\n", subject.name, what, support::testing::read_file(output).c_str());
    return std::nullopt;
  };
  if (!program.connected()) return failed("cannot open the display");
  if (!program.start(subject.program, env, output.string())) return failed("cannot start");
  auto window = program.wait_mapped(subject.title, std::chrono::seconds(120));
  if (!window) return failed("no window");
  auto painted = program.wait_painted(*window, std::chrono::seconds(60), std::chrono::milliseconds(2));
  if (!painted) return failed("nothing painted");
  const double ms = std::chrono::duration<double, std::milli>(x11::Clock::now() - program.started()).count();
  const bool keep_log = std::getenv("STARTUP_BENCH_KEEP_LOGS") != nullptr;
  if (keep_log) {
    // The end of the timeline (the program's page sends its half after its
    // paint) is waited for, a few seconds at most, before the window closes.
    const auto deadline = x11::Clock::now() + std::chrono::seconds(5);
    while (x11::Clock::now() < deadline &&
           support::testing::read_file(output).find(subject.last_mark) == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  program.close(*window);
  (void)program.wait_exit(std::chrono::seconds(60));
  if (keep_log) {
    // The program's log (its start-up timeline at debug level) next to the
    // benchmark, one per run.
    std::error_code ec;
    fs::copy_file(home / "output.log",
                  fs::path(ORVANDEL_BUILD_DIR) / fmt::format("startup-{}-{}.log", subject.name, run),
                  fs::copy_options::overwrite_existing, ec);
  }
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

/// STARTUP_BENCH_RUNS, else five.
int run_count() {
  const char* text = std::getenv("STARTUP_BENCH_RUNS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 && n <= 100 ? n : default_runs;
}

int measure() {
  const int runs = run_count();
  const Subject subjects[] = {
      {"program", ORVANDEL_BUILD_DIR "/orvandel", "Orvandel PELLIX", "page: painted"},
      {"bare", ORVANDEL_BUILD_DIR "/bare-webview", "Bare web view", "second frame"},
      {"program-composited",
       ORVANDEL_BUILD_DIR "/orvandel",
       "Orvandel PELLIX",
       "page: painted",
       {{"ORVANDEL_WEBVIEW_ACCELERATION", "always"}}},
      {"returning", ORVANDEL_BUILD_DIR "/orvandel", "Orvandel PELLIX", "page: painted", {}, returning_config},
  };
  constexpr int count = std::size(subjects);
  std::vector<double> times[count];
  for (int i = 0; i < runs; ++i) {
    for (int s = 0; s < count; ++s) {
      auto ms = one_run(subjects[s], i + 1);
      if (!ms) {
        std::fprintf(stderr, "%s run %d: the window did not appear\n", subjects[s].name, i + 1);
        return 1;
      }
      std::printf("run %d %-18s %5.0f ms\n", i + 1, subjects[s].name, *ms);
      std::fflush(stdout);
      times[s].push_back(*ms);
    }
  }
  const double program = median(times[0]);
  const double bare = median(times[1]);
  const double composited = median(times[2]);
  std::printf("start-up to first painted page (median of %d), default mode:\n", runs);
  std::printf("  program          %5.0f ms\n", program);
  std::printf("  bare web view    %5.0f ms\n", bare);
  const auto print_ratio = [bare](const char* label, double ms) {
    const double ratio = ms / bare;
    if (ratio <= goal) {
      std::printf("  %-16s %5.2fx (goal %.1fx): OK\n", label, ratio, goal);
    } else {
      std::printf("  %-16s %5.2fx (goal %.1fx): short by %.0f ms\n", label, ratio, goal, ms - goal * bare);
    }
  };
  print_ratio("ratio", program);
  std::printf("the program with compositing forced on:\n");
  std::printf("  program          %5.0f ms\n", composited);
  print_ratio("ratio", composited);
  // The start of a user whose setup is done, on the library page.
  const double returning = median(times[3]);
  std::printf("a returning user's start (the library page), default mode:\n");
  std::printf("  returning start  %5.0f ms, %5.2fx the bare web view; against the first start %+.0f ms: %s\n",
              returning, returning / bare, returning - program, returning <= program ? "OK" : "MISSED");
  return 0;
}

}  // namespace

int main() {
  if (std::getenv(child_marker)) return measure();
  // -noreset: between two runs the server has no client left, and a server
  // that resets then refuses the next run's connection while it does.
  return bench_xvfb::run_again_under_xvfb("startup_bench", child_marker,
                                          "-screen 0 1280x800x24 -nolisten tcp -noreset");
}
