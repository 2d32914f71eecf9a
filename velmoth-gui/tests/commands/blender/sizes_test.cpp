// The sizes of the versions folder's entries: cached sizes answered without
// a walk, `force`, removed entries leaving the cache, hidden working files,
// plain files, folders without a build, links not followed, a missing
// versions folder and a failed save.

#include <orvandel/commands/blender/sizes.hpp>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <orvandel/utils/paths.hpp>

#include "blender_fixture.hpp"

namespace orvandel::blender_sizes_test {

namespace {

namespace fs = std::filesystem;
using orvandel::testing::j;
using orvandel::testing::write_blender_program;
using orvandel::testing::write_file;

// Replaces the measuring step with one that notes each entry's name and then takes its real size.
// A test can so tell a size that was walked from one answered out of the cache.
class BlenderVersionSizes : public testing::BlenderCommandsFixture {
 protected:
  void SetUp() override {
    options.measure_version = [this](const fs::path& entry) {
      // The lock lets the hook run on another thread than the test's.
      std::lock_guard lock(measured_mutex);
      measured.insert(entry.filename().string());
      return utils::directory_size(entry);
    };
  }

  /// The answer's pairs sorted by name, and the names measured for it.
  std::pair<std::vector<std::string>, std::set<std::string>> sizes(bool force) {
    {
      // Held in a scope of its own. Keeping it during the call below would block the hook, which
      // takes the same mutex.
      std::lock_guard lock(measured_mutex);
      measured.clear();
    }
    const auto answer = call("blender_installed_version_sizes", force ? R"({"force":true})" : R"({"force":false})");
    EXPECT_TRUE(answer.ok) << answer.json;
    std::vector<std::string> rows;
    const auto value = answer.value();
    if (const auto* list = value.if_array()) {
      for (const auto& row : *list) {
        const auto& o = *row.if_object();
        rows.push_back(std::string(o.find("version")->if_string()->view()) + "=" +
                       std::to_string(o.find("size_bytes")->as_u64().value_or(0)));
      }
    }
    // Sorted so that the tests do not depend on the order of the answer.
    std::ranges::sort(rows);
    std::lock_guard lock(measured_mutex);
    return {rows, measured};
  }

  // The cache in the app's state, written in the same "name=bytes" form as the rows so that the
  // two can be compared.
  [[nodiscard]] std::vector<std::string> stored_cache() const {
    std::vector<std::string> out;
    for (const auto& [name, size] :
         fake.app()->try_state<state::GuiConfigState>()->get()->config.blender_version_size_cache) {
      out.push_back(name + "=" + std::to_string(size));
    }
    return out;
  }

  std::mutex measured_mutex;
  std::set<std::string> measured;
};

TEST_F(BlenderVersionSizes, CachedSizesForceRemovalsAndWhatIsCounted) {
  // 500 is not the real size of 4.2.1, so seeing it shows that the cache was used. "gone" has no
  // entry on disk and must disappear.
  start(R"({"blenderVersionSizeCache": {"4.2.1": 500, "gone": 7}})");
  write_blender_program(versions / "4.2.1");
  write_file(versions / "4.2.1/data", std::string(10, 'x'));
  write_file(versions / "4.3.0/data", std::string(20, 'x'));
  // A link to a large folder elsewhere counts with its own size only.
  write_file(dir / "elsewhere/big", std::string(100'000, 'x'));
  fs::create_directory_symlink(dir / "elsewhere", versions / "4.3.0/linked");
  // A symbolic link's own size is the length of the path it holds, so 4.3.0 comes to 20 plus that
  // length and not to 100,000 more.
  const std::uint64_t link = (dir / "elsewhere").string().size();
  write_file(versions / "nobuild/readme", "abc");
  // A plain file is listed with size 0 although it holds five bytes.
  write_file(versions / "notes.txt", "hello");
  // This entry and the next start with a dot and must appear neither in the answer nor among the
  // measured names.
  write_file(versions / ".staging-4.3.0/x", "12345");
  write_file(versions / ".download-4.3.0.zip", "12345");
  const std::uint64_t program = fs::file_size(versions / "4.2.1/blender");

  auto [rows, walked] = sizes(false);
  EXPECT_EQ(rows,
            (std::vector<std::string>{"4.2.1=500", "4.3.0=" + std::to_string(20 + link), "nobuild=3", "notes.txt=0"}));
  // 4.2.1 is missing here because its size was cached.
  EXPECT_EQ(walked, (std::set<std::string>{"4.3.0", "nobuild", "notes.txt"}));
  // The cache now equals the answer: the new entries were added and "gone" was dropped.
  EXPECT_EQ(stored_cache(), rows);

  // Without force the second call walks nothing.
  std::tie(rows, walked) = sizes(false);
  EXPECT_TRUE(walked.empty());

  std::tie(rows, walked) = sizes(true);
  // With `force` the cached 500 gives way to the real sum, the 10 bytes of data plus the program
  // file.
  EXPECT_EQ(rows.front(), "4.2.1=" + std::to_string(10 + program));
  EXPECT_EQ(walked, (std::set<std::string>{"4.2.1", "4.3.0", "nobuild", "notes.txt"}));
  EXPECT_EQ(stored_cache(), rows);

  fs::remove_all(versions / "nobuild");
  std::tie(rows, walked) = sizes(false);
  // The deleted folder leaves the answer, and by the next check the cache, without `force`.
  EXPECT_EQ(rows.size(), 3U);
  EXPECT_EQ(stored_cache(), rows);

  // The key order of a row.
  const auto answer = call("blender_installed_version_sizes", R"({"force":false})");
  // Searched in the raw text, since a lookup by key in the parsed answer would not show the order.
  EXPECT_NE(answer.json.find(R"({"version":"4.2.1","size_bytes":)"), std::string::npos) << answer.json;
  // `force` has no default: a call without it is refused.
  EXPECT_FALSE(call("blender_installed_version_sizes", "{}").ok);
}

TEST_F(BlenderVersionSizes, AMissingFolderEmptiesTheCacheAndAFailedSaveKeepsIt) {
  start(R"({"blenderVersionSizeCache": {"4.2.1": 500}})");
  // Nothing has been written below the versions folder yet. That gives an empty answer, not an
  // error, and the old 500 is dropped.
  auto [rows, walked] = sizes(false);
  EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(stored_cache().empty());

  write_file(versions / "4.3.0/data", "abcd");
  // Fills the cache while the configuration can still be saved; this is the state the failed save
  // must leave.
  ASSERT_EQ(sizes(false).first, std::vector<std::string>{"4.3.0=4"});
  fs::remove(dir / "velmoth/gui-config.json");
  // A folder in place of the configuration file makes the next save fail.
  fs::create_directories(dir / "velmoth/gui-config.json");
  write_file(versions / "4.4.0/data", "abcdefgh");
  // Called directly, because `sizes` expects success. 4.4.0 is new, so there is a changed cache to
  // save.
  const auto failed = call("blender_installed_version_sizes", R"({"force":false})");
  EXPECT_FALSE(failed.ok);
  // The I/O error's text.
  EXPECT_EQ(failed.value(), j(fmt::format(R"({{"type":"Unrecoverable","message":"{}"}})",
                                          std::error_code(EISDIR, std::generic_category()).message())));
  // 4.4.0 was measured but is not in the cache, so the state does not run ahead of what could be
  // saved.
  EXPECT_EQ(stored_cache(), std::vector<std::string>{"4.3.0=4"});
}

}  // namespace

}  // namespace orvandel::blender_sizes_test
