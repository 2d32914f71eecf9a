// The test host started as a child process on a data folder of the test's
// own, for tests that drive it over HTTP as the interface does.

#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace orvandel::testing {

/// A running test host; ended (SIGTERM, then reaped) when it goes.
struct TestHostChild {
  pid_t pid = -1;
  int port = 0;
  TestHostChild() = default;
  TestHostChild(const TestHostChild&) = delete;
  TestHostChild& operator=(const TestHostChild&) = delete;
  ~TestHostChild() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// The test programs that start the host are given its folders by the build.
#if defined(ORVANDEL_BUILD_DIR) && defined(ORVANDEL_TEST_WEB_OUT)

/// Starts the test host with `LOCALAPPDATA` set to `local_app_data`, its
/// standard error in `log` and, when given, files limited to `file_limit`
/// bytes. True once it has said the port it listens on (in `host.port`).
inline bool start_test_host(TestHostChild& host, const std::filesystem::path& local_app_data,
                            const std::filesystem::path& log, std::optional<rlim_t> file_limit = {}) {
  int out[2];
  if (::pipe(out) != 0) return false;
  host.pid = ::fork();
  if (host.pid == 0) {
    ::setenv("LOCALAPPDATA", local_app_data.c_str(), 1);
    if (file_limit) {
      const struct rlimit files { *file_limit, *file_limit };
      if (::setrlimit(RLIMIT_FSIZE, &files) != 0) std::_Exit(126);
    }
    ::dup2(out[1], 1);
    const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err >= 0) ::dup2(err, 2);
    ::close(out[0]);
    ::execl(ORVANDEL_BUILD_DIR "/orvandel-testhost", "orvandel-testhost", ORVANDEL_TEST_WEB_OUT,
            static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(out[1]);
  std::string line;
  char c = 0;
  while (line.size() < 200 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  if (line.rfind("listening on ", 0) != 0) return false;
  host.port = std::atoi(line.c_str() + 13);
  return host.port > 0;
}

#endif

}  // namespace orvandel::testing
