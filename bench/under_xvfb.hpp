// The start of a benchmark that needs a display: it runs itself again inside
// `xvfb-run -a`, marked by an environment variable so that the second run
// measures.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench_xvfb {

/// Answers the exit status of this program run again under a new X server
/// started with `server_args`, with `marker` set; 0 with a line saying so
/// when `xvfb-run` is not installed.
inline int run_again_under_xvfb(const char* name, const char* marker, const char* server_args) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
    std::printf("%s: xvfb-run is not installed; skipped\n", name);
    return 0;
  }
  ::setenv(marker, "1", 1);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const char* argv[] = {"xvfb-run", "-a", "-s", server_args, self.c_str(), nullptr};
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

}  // namespace bench_xvfb
