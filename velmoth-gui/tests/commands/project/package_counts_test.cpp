// Package counts of temporary projects whose file times the tests set: what
// the cache answers without loading, what makes it load again, what it never
// keeps, and its file across runs with times above 2^53 nanoseconds.

#include <orvandel/commands/project/package_counts.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>

#include "../../support/temp_dir.hpp"

namespace package_counts_test {

namespace fs = std::filesystem;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using orvandel::utils::FileTime;
using orvandel::utils::PackageCountCache;
using orvandel::utils::PackageCountEntry;

/// Sets the modification time of `path` to `seconds` and `nanoseconds`.
void set_time(const fs::path& path, std::int64_t seconds, long nanoseconds) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

FileTime at(std::int64_t seconds, long nanoseconds) {
  return FileTime(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds));
}

class PackageCounts : public ::testing::Test {
 protected:
  /// A project locking com.a, com.b and com.c with folders for the first two;
  /// the manifest's and the folder's times set.
  std::string project(std::string_view name) const {
    const fs::path dir = root / std::string(name);
    write_file(dir / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
    write_file(dir / "Packages/vpm-manifest.json",
               R"({"dependencies":{},"locked":{"com.a":{"version":"1.0.0"},"com.b":{"version":"1.0.0"},)"
               R"("com.c":{"version":"1.0.0"}}})");
    for (const char* p : {"com.a", "com.b"}) {
      write_file(dir / "Packages" / p / "package.json", fmt::format(R"({{"name":"{}","version":"1.0.0"}})", p));
    }
    set_time(dir / "Packages/vpm-manifest.json", kSeconds, kManifestNs);
    set_time(dir / "Packages", kSeconds, kFolderNs);
    return dir.string();
  }

  /// The rows of one call as compact JSON.
  std::string counts(std::vector<std::string> paths, PackageCountCache& with) {
    return support::json::to_compact(
        orvandel::commands::project::project_package_counts(paths, with, file, *blocking));
  }
  std::string counts(std::vector<std::string> paths) { return counts(std::move(paths), cache); }

  static std::string row(const std::string& path, std::string_view count) {
    std::string quoted;
    support::json::write_string(quoted, path);
    return fmt::format(R"({{"path":{},"count":{}}})", quoted, count);
  }

  static void unloadable(const std::string& project) { fs::remove(fs::path(project) / "ProjectSettings/ProjectVersion.txt"); }
  static void loadable(const std::string& project) {
    write_file(fs::path(project) / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
  }

  static constexpr std::int64_t kSeconds = 1700000000;  // in nanoseconds well above 2^53
  static constexpr long kManifestNs = 123456789;
  static constexpr long kFolderNs = 987654321;

  TempDir root;
  support::log::CaptureSink log;
  PackageCountCache cache;
  fs::path file = root / "env/Cache/package-counts.json";
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
};

TEST_F(PackageCounts, UnchangedProjectIsAnsweredWithoutLoading) {
  const std::string p = project("P");
  EXPECT_EQ(counts({p, p}), "[" + row(p, "2") + "," + row(p, "2") + "]");
  unloadable(p);  // a load would now fail
  EXPECT_EQ(counts({p}), "[" + row(p, "2") + "]");

  // A touched manifest is a miss: the load fails, and the earlier entry stays.
  set_time(fs::path(p) / "Packages/vpm-manifest.json", kSeconds, kManifestNs + 1);
  EXPECT_EQ(counts({p}), "[" + row(p, "null") + "]");
  EXPECT_EQ(cache.snapshot().at(p), (PackageCountEntry{at(kSeconds, kManifestNs), at(kSeconds, kFolderNs), 2}));
  loadable(p);
  EXPECT_EQ(counts({p}), "[" + row(p, "2") + "]");
  EXPECT_EQ(cache.snapshot().at(p), (PackageCountEntry{at(kSeconds, kManifestNs + 1), at(kSeconds, kFolderNs), 2}));

  // A folder added under Packages changes its time: counted again.
  write_file(fs::path(p) / "Packages/com.c/package.json", R"({"name":"com.c","version":"1.0.0"})");
  EXPECT_EQ(counts({p}), "[" + row(p, "3") + "]");
}

TEST_F(PackageCounts, WhatIsNeverCached) {
  // Without Packages the project loads (with nothing installed) on every call.
  const fs::path bare = root / "Bare";
  write_file(bare / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
  EXPECT_EQ(counts({bare.string()}), "[" + row(bare.string(), "0") + "]");
  EXPECT_TRUE(cache.snapshot().empty());
  unloadable(bare.string());
  EXPECT_EQ(counts({bare.string()}), "[" + row(bare.string(), "null") + "]");

  // One folder spelled two ways: two rows, two entries.
  const std::string p = project("P");
  EXPECT_EQ(counts({p, p + "/"}), "[" + row(p, "2") + "," + row(p + "/", "2") + "]");
  EXPECT_EQ(cache.snapshot().size(), 2u);

  // A folder that is no project: null, and what was cached for it stays.
  const fs::path broken = root / "Broken";
  write_file(broken / "Packages/vpm-manifest.json", "{}");
  const PackageCountEntry earlier{at(1, 0), at(2, 0), 7};
  cache.insert(broken.string(), earlier);
  EXPECT_EQ(counts({broken.string()}), "[" + row(broken.string(), "null") + "]");
  EXPECT_EQ(cache.snapshot().at(broken.string()), earlier);
}

TEST_F(PackageCounts, FileCarriesTheCountsToTheNextRun) {
  EXPECT_EQ(counts({}), "[]");
  EXPECT_EQ(read_file(file), "{}");  // written, with its folders, also for no paths

  const std::string p = project("P");
  EXPECT_EQ(counts({p}), "[" + row(p, "2") + "]");
  std::string key;
  support::json::write_string(key, p);
  EXPECT_EQ(read_file(file), fmt::format("{{{}:[1700000000123456789,1700000000987654321,2]}}", key));

  // The next run starts from the file and answers without loading.
  PackageCountCache next_run(orvandel::utils::load_package_count_cache(file));
  unloadable(p);
  EXPECT_EQ(counts({p}, next_run), "[" + row(p, "2") + "]");
}

}  // namespace package_counts_test
