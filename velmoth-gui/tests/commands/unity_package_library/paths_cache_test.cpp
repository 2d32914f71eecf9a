// The asset paths of stored packages and their cache: what is read, what is
// answered from memory or from the file, when an entry stops answering, and
// what a broken cache file or an unwritable data folder does. A read of the
// package is told from a cache hit by what happens to the cache file (a
// read rewrites it) or by stored bytes that would not read.

#include <orvandel/commands/unity_package_library/paths_cache.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/tasks/pool.hpp>
#include <support/testing/expected_matchers.hpp>
#include <support/testing/temp_dir.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include "package_builder.hpp"

namespace unity_package_paths_cache_test {

namespace fs = std::filesystem;
namespace library = orvandel::commands::unity_package_library;
using namespace unity_package_builder;
using support::testing::read_file;
using support::testing::write_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A time in nanoseconds since the epoch, 400 µs into its millisecond.
constexpr long long base_ns = 1'700'000'000'123'400'000LL;
constexpr long long base_ms = base_ns / 1'000'000;

class UnityPackagePathsCache : public ::testing::Test {
 protected:
  UnityPackagePathsCache() { library::forget_unity_package_paths_cache(); }
  ~UnityPackagePathsCache() override { library::forget_unity_package_paths_cache(); }

  /// Stores `bytes` as the file of version "v1" of item "p", dated `ns`.
  void store(std::string_view bytes, long long ns = base_ns) {
    write_file(stored, bytes);
    set_mtime_ns(stored, ns);
  }
  /// The same number of bytes that do not read as a package, same date.
  void spoil_keeping_length_and_time(long long ns = base_ns) {
    store(std::string(fs::file_size(stored), 'x'), ns);
  }
  auto list(std::string_view version_id = "v1") {
    library::UnityPackageLibraryVersion version{.id = std::string(version_id), .version = "1", .file_name = "p.unitypackage"};
    return library::unitypackage_asset_paths(blocking, io, storage, "p", version);
  }
  [[nodiscard]] std::string golden(std::string_view paths, long long ms = base_ms) const {
    return fmt::format(R"({{"v1":{{"modified_millis":{},"len":{},"paths":[{}]}}}})", ms, fs::file_size(stored), paths);
  }

  support::testing::TempDir root;
  fs::path storage = root.path() / "UnityPackages";
  fs::path stored = storage / "p" / "p.unitypackage";
  fs::path cache_file = root.path() / "velmoth" / "unity-package-paths-cache.json";
  velmoth_vpm::io::DefaultEnvironmentIo io{root.path()};
  support::tasks::Pool blocking{{.name = "blocking", .max_threads = 4}};
};

TEST_F(UnityPackagePathsCache, FirstListingWritesItsEntryThenMemoryThenTheFileAfterARestart) {
  store(package_of({{"Assets/A.txt"}, {"Assets/Sub", true}, {"Packages/x/B.cs"}}));
  ASSERT_FALSE(fs::exists(root.path() / "velmoth"));
  const auto first = list();
  ASSERT_TRUE(first.has_value()) << first.error().to_string();
  EXPECT_THAT(*first, UnorderedElementsAre("Assets/A.txt", "Packages/x/B.cs"));
  const std::string written = read_file(cache_file);
  const std::string paths = fmt::format(R"("{}","{}")", (*first)[0], (*first)[1]);
  EXPECT_EQ(written, golden(paths));

  // From memory: bytes that would not read, and no rewrite of the file.
  spoil_keeping_length_and_time();
  fs::remove(cache_file);
  EXPECT_THAT(list(), support::testing::IsOkAnd(*first));
  EXPECT_FALSE(fs::exists(cache_file));

  // A new process answers from the file.
  write_file(cache_file, written);
  library::forget_unity_package_paths_cache();
  EXPECT_THAT(list(), support::testing::IsOkAnd(*first));
  EXPECT_EQ(read_file(cache_file), written);
}

TEST_F(UnityPackagePathsCache, AnEntryAnswersWhileLengthAndMillisecondStay) {
  struct Case {
    const char* name;
    bool other_package;  // a package of another length
    long long ns;
    bool read_again;
  };
  const Case cases[] = {
      {"length changed", true, base_ns, true},
      {"one millisecond later", false, base_ns + 1'000'000, true},
      {"one millisecond earlier", false, base_ns - 1'000'000, true},
      {"within the same millisecond", false, base_ns + 500'000, false},
      {"unchanged", false, base_ns, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    library::forget_unity_package_paths_cache();
    fs::remove(cache_file);
    store(package_of_files({"Assets/A.txt"}));
    ASSERT_TRUE(list().has_value());
    fs::remove(cache_file);
    if (c.other_package) {
      store(package_of_files({"Assets/A.txt", "Assets/Longer/Other.txt"}), c.ns);
    } else {
      set_mtime_ns(stored, c.ns);
    }
    const auto again = list();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(fs::exists(cache_file), c.read_again);
    if (c.read_again) {
      std::vector<std::string> expected = {"Assets/A.txt"};
      if (c.other_package) expected.push_back("Assets/Longer/Other.txt");
      EXPECT_THAT(*again, ::testing::UnorderedElementsAreArray(expected));
      const std::string expected_paths = c.other_package ? fmt::format(R"("{}","{}")", (*again)[0], (*again)[1])
                                                         : std::string(R"("Assets/A.txt")");
      EXPECT_EQ(read_file(cache_file), golden(expected_paths, c.ns / 1'000'000));
    }
  }
}

TEST_F(UnityPackagePathsCache, CacheFileTextsThatDoNotReadInFullGiveAnEmptyCache) {
  const char* broken[] = {
      R"({"v1":{"modified_millis":1,"len":2,"paths":[]})",                         // unclosed
      R"({"v1":{"modified_millis":1,"paths":[]}})",                               // no len
      R"({"v1":{"modified_millis":1,"len":2,"len":3,"paths":[]}})",               // len twice
      R"({"v1":{"modified_millis":1,"len":"2","paths":[]}})",                     // len of another type
      R"({"v1":{"modified_millis":-1,"len":2,"paths":[]}})",                      // before the epoch
      R"({"v1":{"modified_millis":1,"len":2,"paths":[3]}})",                      // a path not text
      R"({"v1":{"modified_millis":1,"len":2,"paths":[]}} x)",                     // text after it
      R"([])",
      "",
  };
  for (const char* text : broken) {
    EXPECT_THAT(library::parse_unity_package_paths_cache(text), IsEmpty()) << text;
  }
  // White space around the object, other keys ignored, a repeated id: the later wins.
  const auto map = library::parse_unity_package_paths_cache(
      " \n{\"a\":{\"modified_millis\":5,\"len\":1,\"paths\":[\"x\"]},"
      "\"a\":{\"len\":7,\"other\":true,\"paths\":[\"y\",\"y\"],\"modified_millis\":1500}}\n");
  ASSERT_EQ(map.size(), 1U);
  EXPECT_EQ(map.at("a").len, 7U);
  EXPECT_THAT(map.at("a").paths, ElementsAre("y", "y"));
  EXPECT_EQ(library::serialize_unity_package_paths_cache(map), R"({"a":{"modified_millis":1500,"len":7,"paths":["y","y"]}})");

  // Started from a broken file, the next save holds only the new entry.
  write_file(cache_file, R"({"old":{"modified_millis":1,"paths":[]}})");
  store(package_of({{"Assets", true}, {"Assets/Empty", true}}));
  EXPECT_THAT(list(), support::testing::IsOkAnd(IsEmpty()));
  EXPECT_EQ(read_file(cache_file), golden(""));
}

TEST_F(UnityPackagePathsCache, AnUnwritableDataFolderStillAnswersAndCachesInMemory) {
  write_file(root.path() / "velmoth", "a file where the folder belongs");
  store(package_of_files({"Assets/A.txt"}));
  EXPECT_THAT(list(), support::testing::IsOkAnd(ElementsAre("Assets/A.txt")));
  spoil_keeping_length_and_time();
  EXPECT_THAT(list(), support::testing::IsOkAnd(ElementsAre("Assets/A.txt")));
  EXPECT_EQ(read_file(root.path() / "velmoth"), "a file where the folder belongs");
}

TEST_F(UnityPackagePathsCache, FailuresOfTheStoredFileReachTheCallerAndKeepTheEntry) {
  store(package_of_files({"Assets/A.txt"}));
  ASSERT_TRUE(list().has_value());
  const std::string written = read_file(cache_file);

  // A broken package of another length: the reader's error, the entry stays.
  const std::string good = read_file(stored);
  store("not a package at all, and longer than the one before it was........................................");
  EXPECT_FALSE(list().has_value());
  EXPECT_EQ(read_file(cache_file), written);
  store(good);
  fs::remove(cache_file);
  EXPECT_THAT(list(), support::testing::IsOkAnd(ElementsAre("Assets/A.txt")));
  EXPECT_FALSE(fs::exists(cache_file));

  // A removed file fails though its entry answers for nothing else.
  fs::remove(stored);
  const auto gone = list();
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().kind, support::error::ErrorKind::NotFound);
}

}  // namespace unity_package_paths_cache_test
