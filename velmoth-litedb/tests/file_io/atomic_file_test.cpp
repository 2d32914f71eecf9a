// Reading and atomically replacing whole files.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <velmoth_litedb/file_io/atomic_file.hpp>

namespace atomic_file_test {

namespace fs = std::filesystem;
using namespace velmoth_litedb::file_io;

// The process id and the test name keep parallel runs and different tests apart. The name is read
// from the running test, so an instance can only be made inside one. The destructor also cleans up
// when an ASSERT leaves the test early.
struct TempDir {
  fs::path path = fs::temp_directory_path() / fmt::format("atomic-file-{}-{}", ::getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

TEST(AtomicFile, ReplacesAndReadsBack) {
  TempDir dir;
  const fs::path file = dir.path / "zur.liteDb";
  auto missing = read_whole_file(file);
  // Two layers: the outer value says that reading did not fail, the inner one whether there was a
  // file. A missing file is a success without content.
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  // The second content is much shorter than the first, so bytes left over from the first would
  // show up in the comparison.
  const std::vector<std::uint8_t> first(10000, 1), second = {2, 3};
  ASSERT_TRUE(write_atomically(file, first).has_value());
  ASSERT_TRUE(write_atomically(file, second).has_value());
  auto read = read_whole_file(file);
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ(**read, second);
  // A single directory entry means that no temporary file stayed beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(AtomicFile, AFailedReplacementLeavesTheOldContentAndNoSibling) {
  TempDir dir;
  const fs::path target = dir.path / "busy";
  // A directory with content stands where the file should go, which makes the replacing step fail.
  fs::create_directories(target / "inside");
  auto failed = write_atomically(target, std::vector<std::uint8_t>{1});
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message.find("cannot replace"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);

  // Missing parent folders are an error; they are not created.
  auto no_folder = write_atomically(dir.path / "none" / "file", std::vector<std::uint8_t>{1});
  EXPECT_FALSE(no_folder.has_value());
}

TEST(AtomicFile, ReadingRefusesWhatIsNotARegularFileWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);  // no writer: a blocking open waits for ever
  fs::create_directories(dir.path / "folder");
  for (const char* name : {"fifo", "folder"}) {
    auto read = read_whole_file(dir.path / name);
    ASSERT_FALSE(read.has_value()) << name;
    EXPECT_TRUE(read.error().message.starts_with("cannot open " + (dir.path / name).string())) << read.error().message;
    auto compared = file_holds(dir.path / name, std::vector<std::uint8_t>{1});
    ASSERT_FALSE(compared.has_value()) << name;
    EXPECT_TRUE(compared.error().message.starts_with("cannot open " + (dir.path / name).string()))
        << compared.error().message;
  }
}

TEST(AtomicFile, AFileHoldsExactlyItsBytes) {
  TempDir dir;
  const fs::path file = dir.path / "zur.liteDb";
  // Larger than one block of the comparison, so that later blocks count too.
  std::vector<std::uint8_t> content(200000);
  // The pattern repeats after 256 bytes and takes every byte value once in between, as 7 is odd.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(write_atomically(file, content).has_value());
  std::vector<std::uint8_t> late_change = content;
  // Size and all other bytes stay equal, so only a comparison that gets as far as offset 150000
  // can tell the two apart.
  late_change[150000] ^= 1;
  std::vector<std::uint8_t> longer = content;
  longer.push_back(0);
  const std::vector<std::uint8_t> shorter(content.begin(), content.end() - 1);
  struct Case {
    const char* what;
    // A reference avoids copying 200000 bytes for each case; the vectors must therefore be
    // declared before the table and outlive it.
    const std::vector<std::uint8_t>& bytes;
    bool held;
  };
  const std::vector<std::uint8_t> none;
  const Case cases[] = {
      {"the same bytes", content, true}, {"one byte changed in a later block", late_change, false},
      {"one byte more", longer, false},  {"one byte less", shorter, false},
      {"nothing", none, false},
  };
  for (const Case& c : cases) {
    auto held = file_holds(file, c.bytes);
    ASSERT_TRUE(held.has_value()) << c.what;
    EXPECT_EQ(*held, c.held) << c.what;
  }

  // The fallbacks below are the opposite of the expected answers, so an error fails these checks
  // too.
  ASSERT_TRUE(write_atomically(file, none).has_value());
  EXPECT_EQ(file_holds(file, none).value_or(false), true) << "an empty file holds no bytes";
  EXPECT_EQ(file_holds(dir.path / "missing", none).value_or(true), false) << "a missing file holds nothing";
}

}  // namespace
