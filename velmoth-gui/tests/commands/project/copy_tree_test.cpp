// Copying a folder tree: what is copied (hidden and .meta files, empty
// folders) and what is not (links), the modification times and modes kept,
// replaced files, and a failure ending the copy at once.

#include <orvandel/commands/project/copy_tree.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "../../support/temp_dir.hpp"

namespace copy_tree_test {

namespace fs = std::filesystem;
using orvandel::commands::project::copy_dir_recursive;
using orvandel::testing::listing;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using support::error::ErrorKind;
using support::error::IoError;

/// A file with this content, mode and modification time.
void make_file(const fs::path& p, std::string_view content, fs::perms mode, fs::file_time_type mtime) {
  write_file(p, content);
  fs::permissions(p, mode);
  fs::last_write_time(p, mtime);
}

TEST(CopyDirRecursive, CopiesFilesAndFoldersButNoLinks) {
  TempDir dir;
  const fs::path src = dir / "src";
  // A time well before the copy, with a fraction of a second.
  const auto old_time = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) -
                        std::chrono::hours(24 * 400) + std::chrono::nanoseconds(123'456'789);
  make_file(src / "a.txt", "alpha", fs::perms(0640), old_time);
  make_file(src / ".hidden", "h", fs::perms(0600), old_time);
  make_file(src / "sub/tool.sh", "#!/bin/sh", fs::perms(0755), old_time + std::chrono::hours(1));
  make_file(src / "sub/tool.sh.meta", "guid: 1", fs::perms(0644), old_time);
  fs::create_directories(src / "empty");
  fs::create_symlink("a.txt", src / "link-to-file");
  fs::create_directory_symlink("sub", src / "link-to-folder");
  fs::create_directory_symlink(dir / "elsewhere", src / "sub/dangling");
  // A file already in the destination is replaced, others stay.
  const fs::path dst = dir / "out/deeper/dst";
  write_file(dst / "a.txt", "an older and longer text");
  write_file(dst / "kept.txt", "kept");

  ASSERT_TRUE(copy_dir_recursive(src, dst).has_value());

  EXPECT_EQ(listing(dst), ".hidden a.txt empty kept.txt sub");
  EXPECT_EQ(listing(dst / "sub"), "tool.sh tool.sh.meta");
  EXPECT_TRUE(fs::is_empty(dst / "empty"));
  EXPECT_EQ(read_file(dst / "a.txt"), "alpha");
  EXPECT_EQ(read_file(dst / "kept.txt"), "kept");
  for (const char* rel : {"a.txt", ".hidden", "sub/tool.sh", "sub/tool.sh.meta"}) {
    SCOPED_TRACE(rel);
    EXPECT_EQ(fs::status(dst / rel).permissions(), fs::status(src / rel).permissions());
    EXPECT_EQ(fs::last_write_time(dst / rel), fs::last_write_time(src / rel));
    EXPECT_FALSE(fs::is_symlink(dst / rel));
  }
}

TEST(CopyDirRecursive, EmptyAndMissingSources) {
  TempDir dir;
  fs::create_directories(dir / "empty");
  ASSERT_TRUE(copy_dir_recursive(dir / "empty", dir / "a/b").has_value());
  EXPECT_TRUE(fs::is_directory(dir / "a/b"));
  EXPECT_TRUE(fs::is_empty(dir / "a/b"));

  // The destination is made first; then the listing fails.
  const auto missing = copy_dir_recursive(dir / "missing", dir / "c");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_TRUE(fs::is_directory(dir / "c"));

  // A file where the destination folder should be.
  write_file(dir / "file", "x");
  const auto blocked = copy_dir_recursive(dir / "empty", dir / "file");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(read_file(dir / "file"), "x");
}

TEST(CopyDirRecursive, TheFirstFailureEndsTheCopy) {
  TempDir dir;
  for (const char* rel : {"a", "b", "c", "d/e", "d/f", "g/h"}) write_file(dir / "src" / rel, rel);
  int calls = 0;
  const auto failed = copy_dir_recursive(dir / "src", dir / "dst", [&](const fs::path&, const fs::path&) {
    return ++calls == 3 ? std::expected<void, IoError>(std::unexpected(IoError(ErrorKind::PermissionDenied, "no")))
                        : std::expected<void, IoError>();
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), "no");
  EXPECT_EQ(calls, 3);

  // The real copy refuses what is not a regular file.
  TempDir fifo;
  ASSERT_EQ(::mkfifo((fifo / "pipe").c_str(), 0600), 0);
  const auto refused = copy_dir_recursive(fifo.path(), dir / "dst2");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::InvalidInput);
}

}  // namespace copy_tree_test
