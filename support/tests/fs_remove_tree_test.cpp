// Deleting a folder tree: what is inside goes, what only lies beyond it (a
// link's target, a folder mounted inside) stays whole, and what stayed is
// named in the error.

#include <support/fs/remove_tree.hpp>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <functional>
#include <string>

#include <support/testing/temp_dir.hpp>

namespace fs_remove_tree_test {

namespace fs = std::filesystem;
using support::fs::remove_tree;
using support::testing::read_file;
using support::testing::TempDir;
using support::testing::write_file;

/// Takes down what a test mounted, whatever the test's end.
struct Unmount {
  fs::path at;
  ~Unmount() { (void)::umount2(at.c_str(), MNT_DETACH); }
};

/// Something outside the tree reached from inside it: made at `inside`,
/// pointing at `outside` (a folder holding "keep.txt"); false when this
/// machine does not allow it (mounting needs the right to).
struct Reach {
  std::string label;
  bool mounted;
  std::function<bool(const fs::path& inside, const fs::path& outside)> make;
  /// A part of what the error says.
  std::string said;
};

const Reach reaches[] = {
    {"a link to a folder", false,
     [](const fs::path& inside, const fs::path& outside) {
       fs::create_symlink(outside, inside);
       return true;
     },
     ""},
    {"a bind mount of a folder on the same disk", true,
     [](const fs::path& inside, const fs::path& outside) {
       fs::create_directories(inside);
       return ::mount(outside.c_str(), inside.c_str(), nullptr, MS_BIND, nullptr) == 0;
     },
     "another folder is mounted there"},
};

TEST(RemoveTree, WhatLiesBeyondTheTreeStaysWholeAndTheRestGoes) {
  for (const Reach& reach : reaches) {
    SCOPED_TRACE(reach.label);
    TempDir dir;
    const fs::path outside = dir / "library";
    write_file(outside / "keep.txt", "the user's file");
    const fs::path tree = dir / "version";
    write_file(tree / "bin/program", "x");
    write_file(tree / "lib/deep/module.py", "x");
    const fs::path inside = tree / "lib/assets";
    if (!reach.make(inside, outside)) GTEST_SKIP() << "no right to mount here";
    const Unmount unmount{reach.mounted ? inside : fs::path()};

    auto removed = remove_tree(tree);

    EXPECT_EQ(read_file(outside / "keep.txt"), "the user's file");
    EXPECT_FALSE(fs::exists(tree / "bin"));
    EXPECT_FALSE(fs::exists(tree / "lib/deep"));
    if (reach.mounted) {
      ASSERT_FALSE(removed) << "a deletion that left the mount reported success";
      EXPECT_NE(removed.error().message.find(reach.said), std::string::npos) << removed.error().message;
      EXPECT_NE(removed.error().message.find(inside.string()), std::string::npos) << removed.error().message;
      EXPECT_TRUE(fs::exists(inside / "keep.txt"));
      ASSERT_EQ(::umount(inside.c_str()), 0);
      // Once the mount is gone, the rest of the tree goes too.
      EXPECT_TRUE(remove_tree(tree)) << "second removal";
    } else {
      EXPECT_TRUE(removed) << removed.error().message;
    }
    EXPECT_FALSE(fs::exists(tree));
  }
}

TEST(RemoveTree, AFolderOnAnotherFileSystemIsLeftAndNamed) {
  TempDir dir;
  const fs::path tree = dir / "version";
  write_file(tree / "a.txt", "x");
  const fs::path disk = tree / "disk";
  fs::create_directories(disk);
  if (::mount("none", disk.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no right to mount here";
  const Unmount unmount{disk};
  write_file(disk / "other.txt", "x");

  auto removed = remove_tree(tree);

  ASSERT_FALSE(removed);
  EXPECT_NE(removed.error().message.find("on another file system"), std::string::npos) << removed.error().message;
  EXPECT_TRUE(fs::exists(disk / "other.txt"));
  EXPECT_FALSE(fs::exists(tree / "a.txt"));
  ASSERT_EQ(::umount(disk.c_str()), 0);
}

}  // namespace fs_remove_tree_test
