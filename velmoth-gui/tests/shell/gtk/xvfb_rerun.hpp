#pragma once
// Runs the calling test program again inside `xvfb-run -a`, restricted to
// one gtest filter, with `child_marker` set so the child takes the window half.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace orvandel::testing {

/// Waits for `pid` at most `limit`: its exit status (128 + signal when
/// killed), or none when it still runs.
inline std::optional<int> wait_exit(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

/// The web processes `parent` started that still run (WebKitGTK names them
/// "WebKitWebProcess", cut to the kernel's 15 letters).
inline std::vector<pid_t> web_processes_of(pid_t parent) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // pid (comm) state ppid ...: the name may hold spaces, the last ')' ends it.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z' && stat.substr(open + 1, close - open - 1) == "WebKitWebProces") {
      found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return found;
}

/// Waits until no process of the group `group` is left, `limit` at most.
inline void wait_group_gone(pid_t group, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (::kill(-group, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

/// Answers the child's exit status and what it printed. `lsan_suppressions`,
/// when not empty, is handed to the child's leak checker. A child that has
/// not ended after `limit` is killed, with the X server it started, and
/// fails with what it printed so far. The child's temporary folders are made
/// in a folder of its own, removed once the child and every process it
/// started (the web view's helpers, which may still write their caches after
/// the child's own folders are gone) have ended.
inline std::pair<int, std::string> rerun_under_xvfb(const char* child_marker, const std::string& gtest_filter,
                                                    const std::filesystem::path& log_folder,
                                                    const std::string& lsan_suppressions = {},
                                                    std::chrono::seconds limit = std::chrono::seconds(420)) {
  std::pair<int, std::string> result;
  // xvfb-run -a picks a free display by looking; two runs may pick the same
  // one at once, and the later one's server then fails to start: try again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::filesystem::path log = log_folder / fmt::format("xvfb-child-{}-{}.log", ::getpid(), attempt);
    std::string scratch = (std::filesystem::temp_directory_path() / "orvandel-xvfb-XXXXXX").string();
    if (::mkdtemp(scratch.data()) == nullptr) scratch.clear();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);  // its own group, so that a time-out ends Xvfb too
      ::setenv(child_marker, "1", 1);
      // The child runs the filtered tests, whichever shard this process is.
      ::unsetenv("GTEST_TOTAL_SHARDS");
      ::unsetenv("GTEST_SHARD_INDEX");
      if (!lsan_suppressions.empty()) ::setenv("LSAN_OPTIONS", ("suppressions=" + lsan_suppressions).c_str(), 1);
      if (!scratch.empty()) ::setenv("TMPDIR", scratch.c_str(), 1);
      std::FILE* out = std::freopen(log.c_str(), "w", stdout);
      if (out) ::dup2(::fileno(stdout), 2);
      // /proc/self/exe would resolve in xvfb-run's own child: pass the real path.
      const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
      const std::string filter = "--gtest_filter=" + gtest_filter;
      const char* argv[] = {"xvfb-run", "-a", "-s", "-screen 0 1280x800x24 -nolisten tcp", self.c_str(),
                            filter.c_str(), nullptr};
      ::execvp("xvfb-run", const_cast<char* const*>(argv));
      std::_Exit(127);
    }
    const std::optional<int> status = wait_exit(pid, limit);
    if (!status) {
      ::kill(-pid, SIGKILL);  // with the X server it started
      ::waitpid(pid, nullptr, 0);
    }
    if (!scratch.empty()) {
      wait_group_gone(pid, std::chrono::seconds(10));
      std::error_code ec;
      std::filesystem::remove_all(scratch, ec);
    }
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(log);
    if (!status) text << fmt::format("\n[killed: still running after {} s]", limit.count());
    result = {status.value_or(124), text.str()};
    if (!status) break;
    if (result.first == 0 || result.second.find("Xvfb failed to start") == std::string::npos) break;
  }
  return result;
}

}  // namespace orvandel::testing
