// The test host under a file size limit: a write past it fails with "File
// too large" and the host answers the next call, instead of the kernel's
// SIGXFSZ ending it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <httplib.h>

#include "../../support/temp_dir.hpp"

namespace orvandel::file_size_limit_test {

namespace {

namespace fs = std::filesystem;

struct LimitedHost {
  pid_t pid = -1;
  int port = 0;
  ~LimitedHost() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

/// Starts the test host on `local_app_data` with files limited to `limit` bytes.
bool start_limited(LimitedHost& host, const fs::path& local_app_data, const fs::path& log, rlim_t limit) {
  int out[2];
  if (::pipe(out) != 0) return false;
  host.pid = ::fork();
  if (host.pid == 0) {
    ::setenv("LOCALAPPDATA", local_app_data.c_str(), 1);
    const struct rlimit files { limit, limit };
    if (::setrlimit(RLIMIT_FSIZE, &files) != 0) std::_Exit(126);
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

TEST(TestHostFileSizeLimit, AWritePastTheLimitFailsAndTheHostAnswersTheNextCall) {
  orvandel::testing::TempDir dir;
  const fs::path data = dir / "ZIZevoDudadirEzevavaru";
  orvandel::testing::write_file(data / "velmoth/gui-config.json", R"({"language": "en", "skipStartupChecks": true})");
  LimitedHost host;
  ASSERT_TRUE(start_limited(host, dir.path(), dir / "host.log", 6 * 1024 * 1024));
  httplib::Client client("127.0.0.1", host.port);
  client.set_read_timeout(120, 0);
  client.set_write_timeout(120, 0);

  // The configuration file would grow past 6 MB.
  const std::string big = R"({"folder": "4.2", "subtitle": ")" + std::string(8 * 1024 * 1024, 'x') + R"("})";
  const auto refused = client.Post("/__ipc/blender_version_set_subtitle", big, "application/json");
  ASSERT_TRUE(refused) << "the host ended: " << httplib::to_string(refused.error());
  EXPECT_EQ(refused->status, 400);
  EXPECT_NE(refused->body.find("File too large"), std::string::npos) << refused->body;

  const auto next = client.Post("/__ipc/blender_version_set_subtitle", R"({"folder": "4.2", "subtitle": "small"})",
                                "application/json");
  ASSERT_TRUE(next) << httplib::to_string(next.error());
  EXPECT_EQ(next->status, 200) << next->body;
  int status = 0;
  EXPECT_EQ(::waitpid(host.pid, &status, WNOHANG), 0) << "the host is still running";
}

}  // namespace

}  // namespace orvandel::file_size_limit_test
