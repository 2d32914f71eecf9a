// A package download that never ends: a server that keeps sending a few
// bytes never trips the read time-out, so the client's total time-out for
// streaming requests is what stops it.

#include <velmoth_vpm/environment/package_installer.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/tests/fake_http_server.hpp>

#include "../support/package_collection_fixture.hpp"
#include "../support/temp_dir.hpp"

namespace package_download_timeout_test {

using namespace std::chrono_literals;
using velmoth_vpm::environment::download_package_zip;
using velmoth_vpm::testing::listing;
using velmoth_vpm::testing::TempDir;

TEST(DownloadPackageZipTimeout, ATricklingServerIsStoppedByTheTotalTimeOut) {
  TempDir env_dir;
  velmoth_vpm::io::DefaultEnvironmentIo env{env_dir.path()};
  support::testing::FakeHttpServer server;
  std::atomic<bool> released{false};
  server.server.Get("/tool.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/zip", [&](std::size_t, httplib::DataSink& sink) {
      for (int i = 0; i < 400 && !released; ++i) {
        if (!sink.write("PK", 2)) return false;
        std::this_thread::sleep_for(25ms);
      }
      sink.done();
      return true;
    });
  });
  server.start();
  // Declared after the server: released before the server stops.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = true; }
  } release{released};

  support::http::ClientOptions options;
  options.read_timeout = 2s;
  options.streaming_total_timeout = 700ms;
  auto client = *support::http::Client::create(options);
  auto repo = velmoth_vpm::testing::repository_of("repo", {});
  auto manifest = velmoth_vpm::testing::manifest("com.example.tool", "1.0.0");
  manifest.url = *support::url::Url::parse(server.url("/tool.zip"));

  auto file = download_package_zip(client.get(), env, repo, manifest);
  ASSERT_FALSE(file.has_value());
  EXPECT_THAT(file.error().to_string(),
              ::testing::HasSubstr("timed out: the request took longer than its total time-out"));
  EXPECT_EQ(listing(env_dir / "Repos/com.example.tool"), "");
}

}  // namespace package_download_timeout_test
