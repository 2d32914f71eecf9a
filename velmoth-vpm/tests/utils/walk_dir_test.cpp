/*
 * Compares the directory walks with a plain reference walk over the same temporary tree.
 * walk_dir_levels may list folders on several workers, so its entries arrive in no fixed sequence
 * and are sorted by their order value before comparing. walk_dir_relative is held to the same
 * sequence without sorting. Further tests cover stopping at a depth and folders that cannot be
 * listed.
 */
#include <velmoth_vpm/utils/walk_dir.hpp>

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>

#include "../support/temp_dir.hpp"
#include "../support/reference_walk.hpp"

namespace walk_dir_test {

namespace fs = std::filesystem;
using velmoth_vpm::io::ProjectRootIo;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::write_file;
using velmoth_vpm::utils::walk_dir_levels;
using velmoth_vpm::utils::walk_dir_relative;
using velmoth_vpm::utils::WalkEntry;
using velmoth_vpm::utils::WalkEntryType;
using velmoth_vpm::utils::WalkOrder;

// Assets with folders at four depths (more of them than the walk lists at
// once), hidden and "~" folders, and a link to a folder.
void make_tree(const fs::path& root) {
  for (int a = 0; a < 12; ++a) {
    const fs::path top = root / "Assets" / ("Top" + std::to_string(a));
    write_file(top / "file.cs", "x");
    // Top folders get 0 to 3 subfolders by a % 4: Top3 has Sub0 to Sub2 while Top4 has none, so
    // folders with and without children sit side by side.
    for (int b = 0; b < a % 4; ++b) {
      write_file(top / ("Sub" + std::to_string(b)) / "Deep" / "leaf.txt", "x");
      write_file(top / ("Sub" + std::to_string(b)) / "other.meta", "x");
    }
  }
  write_file(root / "Assets/.hidden/inside.cs", "x");
  write_file(root / "Assets/Trash~/inside.cs", "x");
  // The target is relative to Assets. Following the link would yield Assets/Link/file.cs, which
  // the tests rule out.
  fs::create_directory_symlink("Top1", root / "Assets/Link");
}

// The one-folder-at-a-time breadth-first walk, in the system's listing order.
using velmoth_vpm::testing::reference_walk;

struct Seen {
  WalkOrder order;
  std::string path;
  WalkEntryType type;
};

std::vector<Seen> walk_sorted(const ProjectRootIo& io, support::tasks::Pool* pool,
                              const std::function<bool()>& go_deeper = {}) {
  std::mutex mutex;
  std::vector<Seen> seen;
  walk_dir_levels(
      io, "Assets", {.pool = pool, .workers = 4},
      [&](const WalkEntry& e) {
        // The visitor can run on several workers at once, so the shared vector needs the lock.
        std::lock_guard lock(mutex);
        seen.push_back({e.order, e.path.generic_string(), e.type});
      },
      go_deeper);
  // Restores a fixed sequence from the order values alone; comparing it with the reference shows
  // that these values encode the breadth-first order.
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.order < b.order; });
  return seen;
}

std::vector<std::string> paths(const std::vector<Seen>& seen) {
  std::vector<std::string> out;
  for (const auto& s : seen) out.push_back(s.path);
  return out;
}

TEST(WalkDir, FoldersListedSideBySideGiveTheOrderOfAOneByOneWalk) {
  TempDir dir;
  make_tree(dir.path());
  const ProjectRootIo io(dir.path());
  const auto expected = reference_walk(dir.path(), "Assets");
  // Guards the reference itself: it must reach the deepest files and must not go through the link,
  // or the comparisons below would prove little.
  ASSERT_TRUE(std::find(expected.begin(), expected.end(), "Assets/Top3/Sub2/Deep/leaf.txt") != expected.end());
  ASSERT_TRUE(std::find(expected.begin(), expected.end(), "Assets/Link/file.cs") == expected.end());

  support::tasks::Pool pool({.name = "walk-test"});
  // Workers interleave differently from run to run, so the comparison is repeated to give a
  // dependence on timing a chance to show.
  for (int run = 0; run < 10; ++run) {
    const auto seen = walk_sorted(io, &pool);
    ASSERT_EQ(paths(seen), expected) << "run " << run;
    for (const auto& s : seen) {
      // Depth counts from the children of the start folder: Assets/Top3 has one slash and depth 0,
      // Assets/Top3/Sub2/Deep/leaf.txt has four and depth 3.
      EXPECT_EQ(s.order.depth, static_cast<std::size_t>(std::count(s.path.begin(), s.path.end(), '/') - 1)) << s.path;
      if (s.path == "Assets/Link") {
        EXPECT_EQ(s.type, WalkEntryType::Link);
      }
    }
  }
  std::vector<std::string> one_by_one;
  walk_dir_relative(io, "Assets", [&](const fs::path& p) { one_by_one.push_back(p.generic_string()); });
  EXPECT_EQ(one_by_one, expected);
}

TEST(WalkDir, GoesNoDeeperThanAsked) {
  TempDir dir;
  make_tree(dir.path());
  const ProjectRootIo io(dir.path());
  std::vector<std::string> top;
  for (const auto& p : reference_walk(dir.path(), "Assets")) {
    // At most two slashes means depths 0 and 1, so Assets/Top3/Sub2 is kept and what lies inside
    // it is not.
    if (std::count(p.begin(), p.end(), '/') <= 2) top.push_back(p);
  }
  support::tasks::Pool pool({.name = "walk-test"});
  int asked = 0;
  // The question comes after a level has been listed: the first answer (1 < 2) allows the second
  // level, the second (2 < 2) ends the walk. Asking before the first level would leave only one
  // level in the result.
  const auto seen = walk_sorted(io, &pool, [&] { return ++asked < 2; });
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(paths(seen), top);
}

TEST(WalkDir, AFolderThatCannotBeListedIsLoggedAndPassedOver) {
  TempDir dir;
  make_tree(dir.path());
  const ProjectRootIo io(dir.path());
  std::vector<std::string> expected;
  for (const auto& p : reference_walk(dir.path(), "Assets")) {
    // The trailing slash drops the contents of Sub1 but keeps Sub1 itself, which is reported
    // before its own listing fails.
    if (!p.starts_with("Assets/Top2/Sub1/")) expected.push_back(p);
  }
  support::log::CaptureSink capture;
  std::vector<std::string> seen;
  // The folder goes after it was listed and before its own listing.
  walk_dir_relative(io, "Assets", [&](const fs::path& p) {
    seen.push_back(p.generic_string());
    if (p == "Assets/Top2/Sub1") fs::remove_all(dir / "Assets/Top2/Sub1");
  });
  EXPECT_EQ(seen, expected);
  // Exactly one warning is expected, and the rest of the tree is still walked.
  EXPECT_EQ(capture.messages(support::log::Level::Warn),
            std::vector<std::string>{"error reading directory Assets/Top2/Sub1: No such file or directory"});

  // Both are emptied so that the next checks see only the second walk, where the start folder
  // itself is missing: no paths and one warning, without an error to the caller.
  capture.clear();
  seen.clear();
  walk_dir_relative(io, "Missing", [&](const fs::path& p) { seen.push_back(p.generic_string()); });
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(capture.messages(support::log::Level::Warn),
            std::vector<std::string>{"error reading directory Missing: No such file or directory"});
}

}  // namespace walk_dir_test
