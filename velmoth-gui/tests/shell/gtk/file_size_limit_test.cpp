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
#include "../../support/test_host_child.hpp"

namespace orvandel::file_size_limit_test {

namespace {

namespace fs = std::filesystem;

TEST(TestHostFileSizeLimit, AWritePastTheLimitFailsAndTheHostAnswersTheNextCall) {
  orvandel::testing::TempDir dir;
  const fs::path data = dir / "ZIZevoDudadirEzevavaru";
  orvandel::testing::write_file(data / "velmoth/gui-config.json", R"({"language": "en", "skipStartupChecks": true})");
  orvandel::testing::TestHostChild host;
  ASSERT_TRUE(orvandel::testing::start_test_host(host, dir.path(), dir / "host.log", 6 * 1024 * 1024));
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
