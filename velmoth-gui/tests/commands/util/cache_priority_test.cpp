// The cache folder's text, emptying it, and the background priority through
// an injected layer.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <platform/os/priority.hpp>

#include <orvandel/commands/util/cache_priority.hpp>

#include "util_fixture.hpp"

namespace util_cache_priority_test {

namespace json = support::json;

namespace fs = std::filesystem;
using orvandel::testing::listing;
using orvandel::testing::read_file;
using orvandel::testing::write_file;

class UtilCache : public util_fixture::UtilCommands {
 protected:
  fs::path cache() const { return environment() / "Cache"; }
};

TEST_F(UtilCache, TheTextDoesNotDependOnTheFolder) {
  auto before = call("util_cache_dir");
  ASSERT_TRUE(before.ok) << before.json;
  EXPECT_EQ(before.value(), json::Value(cache().string()));
  EXPECT_FALSE(fs::exists(cache()));
  fs::create_directories(cache());
  EXPECT_EQ(call("util_cache_dir").value(), before.value());
}

TEST_F(UtilCache, ClearingLeavesAnEmptyFolder) {
  // Missing: created.
  auto answer = call("util_clear_cache_dir");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  EXPECT_TRUE(fs::is_directory(cache()));

  // A tree with a link to a folder outside: the tree goes, the outside stays.
  const fs::path outside = dir / "outside";
  write_file(outside / "keep.txt", "kept");
  write_file(cache() / "a" / "b" / "c.json", "{}");
  write_file(cache() / "top.bin", "x");
  fs::create_directory_symlink(outside, cache() / "a" / "link");
  ASSERT_TRUE(call("util_clear_cache_dir").ok);
  EXPECT_TRUE(fs::is_directory(cache()));
  EXPECT_EQ(listing(cache()), "");
  EXPECT_EQ(read_file(outside / "keep.txt"), "kept");

  // The cache folder itself a link: the link goes, a real folder takes its place.
  fs::remove(cache());
  fs::create_directory_symlink(outside, cache());
  ASSERT_TRUE(call("util_clear_cache_dir").ok);
  EXPECT_FALSE(fs::is_symlink(cache()));
  EXPECT_TRUE(fs::is_directory(cache()));
  EXPECT_EQ(read_file(outside / "keep.txt"), "kept");
}

TEST_F(UtilCache, AFileStandingThereIsRefusedAndKept) {
  write_file(cache(), "not a folder");
  auto answer = call("util_clear_cache_dir");
  EXPECT_FALSE(answer.ok);
  const std::string message = failure_text(answer);
  EXPECT_EQ(message.rfind("could not clear the cache folder: ", 0), 0u) << message;
  EXPECT_NE(message.find("Not a directory"), std::string::npos) << message;
  EXPECT_EQ(read_file(cache()), "not a folder");
}

TEST_F(UtilCache, AFolderThatCannotBeMadeAgain) {
  // The environment folder is a file: nothing to remove, nothing can be made.
  write_file(environment(), "");
  auto answer = call("util_clear_cache_dir");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(failure_text(answer).rfind("could not recreate the cache folder: ", 0), 0u) << answer.json;
}

/// A priority layer that records the nice values it is told to set.
struct FakePriority {
  std::mutex mutex;
  bool reachable = true;
  std::vector<int> set;
  int current = 0;

  platform::os::PriorityLayer layer() {
    return {
        .reachable =
            [this](int nice) {
              std::lock_guard lock(mutex);
              return reachable && nice >= 0;
            },
        .set_nice =
            [this](int nice) {
              std::lock_guard lock(mutex);
              set.push_back(nice);
              // As the system does: lowering needs the limit.
              if (nice >= current || reachable) current = nice;
            },
    };
  }
};

TEST_F(UtilCache, BackgroundPriority) {
  auto priority = std::make_shared<FakePriority>();
  (void)fake.app()->state().manage(priority->layer());
  auto set = [&](bool background) {
    auto answer = call("util_set_background_priority", background ? R"({"background":true})" : R"({"background":false})");
    EXPECT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
  };
  set(true);
  EXPECT_EQ(priority->current, platform::os::background_nice);
  set(true);
  set(false);
  EXPECT_EQ(priority->current, 0);
  set(false);
  EXPECT_EQ(priority->set, (std::vector<int>{10, 10, 0, 0}));

  // A limit that forbids the way back: the background changes nothing.
  priority->set.clear();
  priority->reachable = false;
  set(true);
  EXPECT_TRUE(priority->set.empty());
  EXPECT_EQ(priority->current, 0);

  EXPECT_FALSE(call("util_set_background_priority", "{}").ok);
  EXPECT_FALSE(call("util_set_background_priority", R"({"background":"yes"})").ok);
}

}  // namespace util_cache_priority_test
