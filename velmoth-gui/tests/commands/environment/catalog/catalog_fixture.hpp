#pragma once
// The common ground of the catalog document tests: an environment folder of
// the test's own (through LOCALAPPDATA), file times set at will, and a
// capture of every log record.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <support/log/log.hpp>
#include <support/testing/scoped_env.hpp>

#include "../../../support/temp_dir.hpp"

namespace catalog_fixture {

namespace fs = std::filesystem;

class CatalogFiles : public ::testing::Test {
 protected:
  orvandel::testing::TempDir dir;
  support::testing::ScopedEnv local_env{"LOCALAPPDATA", (dir.path() / "local").string()};
  support::log::CaptureSink logs;

  [[nodiscard]] fs::path environment() const { return dir.path() / "local" / "ZIZevoDudadirEzevavaru"; }
  [[nodiscard]] fs::path cache() const { return environment() / "Cache"; }

  void TearDown() override { EXPECT_TRUE(logs.records().empty()) << "nothing here logs"; }
};

/// Sets the last-write time of `path` to `seconds` and `nanoseconds` since 1970.
inline void set_write_time(const fs::path& path, std::int64_t seconds, long nanoseconds = 0) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

/// The wall clock at `seconds` plus `nanoseconds` since 1970.
inline std::chrono::system_clock::time_point at(std::int64_t seconds, std::int64_t nanoseconds = 0) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
}

}  // namespace catalog_fixture
