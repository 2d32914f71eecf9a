/*
 * Checks that remove_temp_file_quietly deletes a plain file and leaves everything alone for a path
 * with a NUL byte, a missing file or a folder. Each test works in its own folder, made before it
 * and removed after it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <velmoth_vpm/io/quiet_remove.hpp>

namespace quiet_remove_test {

namespace fs = std::filesystem;

class QuietRemove : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / fmt_name();
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // The test name keeps the folders of this fixture's tests apart.
  static std::string fmt_name() {
    return "quiet-remove-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  fs::path dir;
};

TEST_F(QuietRemove, RemovesAFile) {
  const auto file = dir / "settings.json.temp.0";
  std::ofstream(file) << "half";
  velmoth_vpm::io::remove_temp_file_quietly(file);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(QuietRemove, PathWithANulByteRemovesNothing) {
  // The system would read the path up to the NUL byte: "keep.cs".
  const auto keep = dir / "keep.cs";
  std::ofstream(keep) << "user data";
  // The length 8 is needed: without it the string would end at the leading NUL, and the path would
  // be plain "keep.cs".
  velmoth_vpm::io::remove_temp_file_quietly(fs::path(keep.native() + std::string("\0.temp.0", 8)));
  EXPECT_TRUE(fs::exists(keep));
}

TEST_F(QuietRemove, MissingFileAndFolderAreLeftAloneSilently) {
  velmoth_vpm::io::remove_temp_file_quietly(dir / "missing");
  const auto folder = dir / "folder";
  fs::create_directory(folder);
  velmoth_vpm::io::remove_temp_file_quietly(folder);
  EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
