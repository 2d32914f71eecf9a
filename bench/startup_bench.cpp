// From process start to the first painted page: starts the program five
// times under a virtual X server, each on a fresh LocalAppData, and measures
// from the moment before the program is started until its main window is
// mapped and shows more than one colour (the interface reveals the window
// once it has painted). Prints every run and the median, in milliseconds.
//
// Runs itself again inside `xvfb-run -a`; needs the program built beside it.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include <support/testing/temp_dir.hpp>

#include "../velmoth-gui/tests/shell/gtk/x11_program.hpp"

namespace {

namespace fs = std::filesystem;
namespace x11 = orvandel::testing::x11;

constexpr const char* child_marker = "ORVANDEL_STARTUP_BENCH_CHILD";
constexpr int runs = 5;

std::optional<double> one_run() {
  support::testing::TempDir home;
  fs::create_directories(home / "run");
  ::chmod((home / "run").c_str(), 0700);
  const std::map<std::string, std::string> env = {
      {"LOCALAPPDATA", (home / "local").string()},   {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()}, {"XDG_CACHE_HOME", (home / "cache").string()},
      {"XDG_RUNTIME_DIR", (home / "run").string()},  {"HOME", home.path().string()},
      {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},      {"NO_AT_BRIDGE", "1"},
  };
  x11::ProgramWindow program;
  if (!program.connected()) return std::nullopt;
  if (!program.start(ORVANDEL_BUILD_DIR "/orvandel", env, (home / "program.log").string())) return std::nullopt;
  auto window = program.wait_mapped("Orvandel PELLIX", std::chrono::seconds(120));
  if (!window) return std::nullopt;
  auto painted = program.wait_painted(*window, std::chrono::seconds(60), std::chrono::milliseconds(2));
  if (!painted) return std::nullopt;
  const double ms = std::chrono::duration<double, std::milli>(x11::Clock::now() - program.started()).count();
  program.close(*window);
  (void)program.wait_exit(std::chrono::seconds(60));
  return ms;
}

int measure() {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto ms = one_run();
    if (!ms) {
      std::fprintf(stderr, "run %d: the window did not appear\n", i + 1);
      return 1;
    }
    std::printf("run %d: %.0f ms\n", i + 1, *ms);
    times.push_back(*ms);
  }
  std::sort(times.begin(), times.end());
  std::printf("start-up to first painted page: %.0f ms (median of %d)\n", times[runs / 2], runs);
  return 0;
}

}  // namespace

int main() {
  if (std::getenv(child_marker)) return measure();
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
    std::puts("startup_bench: xvfb-run is not installed; skipped");
    return 0;
  }
  ::setenv(child_marker, "1", 1);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const char* argv[] = {"xvfb-run", "-a", "-s", "-screen 0 1280x800x24 -nolisten tcp", self.c_str(), nullptr};
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp("xvfb-run", const_cast<char* const*>(argv));
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
