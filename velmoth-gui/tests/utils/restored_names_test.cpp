/*
 * Checks how free_restored_file_name picks a name: each test fills a temporary folder with names
 * in use, asks for a candidate and compares the full path. The first test covers where the suffix
 * goes and what counts as taken, the second the end of the numbering. The call creates no file, so
 * a candidate must be created by the test before a later call moves on to the next number.
 */
#include <orvandel/utils/restored_names.hpp>

#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

namespace restored_names_test {

namespace fs = std::filesystem;
using orvandel::testing::write_file;

TEST(FreeRestoredFileName, SplitsAtTheLastDotAndCountsOnPastTakenNames) {
  orvandel::testing::TempDir root;
  write_file(root / "scene (Restored).blend", "");
  fs::create_directories(root / "notes (Restored)");         // a folder takes the name as well
  fs::create_symlink("nowhere", root / "plain (Restored)");  // a dangling link does not
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"scene.blend", "scene (Restored 2).blend"},
      {"archive.tar.gz", "archive.tar (Restored).gz"},
      {".hidden", ".hidden (Restored)"},
      {".hidden.txt", ".hidden (Restored).txt"},
      {"notes", "notes (Restored 2)"},
      {"plain", "plain (Restored)"},
      {"trailing.", "trailing (Restored)."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orvandel::utils::free_restored_file_name(root.path(), c.name), root / c.expected) << c.name;
  }
  EXPECT_FALSE(fs::exists(root / "scene (Restored 2).blend"));  // only probed

  // Names a move refused are passed over, free or not.
  const fs::path refused[] = {root / "plain (Restored)", root / "plain (Restored 3)"};
  // The dangling link leaves "plain (Restored)" free, so it is the refused list alone that moves
  // the result on to 2.
  EXPECT_EQ(orvandel::utils::free_restored_file_name(root.path(), "plain", refused), root / "plain (Restored 2)");
  EXPECT_EQ(orvandel::utils::free_restored_file_name(root.path(), "scene.blend", refused),
            root / "scene (Restored 2).blend");
}

TEST(FreeRestoredFileName, NoneWhenAllNineHundredNinetyNineAreTaken) {
  orvandel::testing::TempDir root;
  write_file(root / "a (Restored).txt", "");
  // The first candidate bears no number, so it and 2 to 998 make 998 taken names, leaving only
  // 999.
  for (int n = 2; n <= 998; ++n) write_file(root / fmt::format("a (Restored {}).txt", n), "");
  EXPECT_EQ(orvandel::utils::free_restored_file_name(root.path(), "a.txt"), root / "a (Restored 999).txt");
  write_file(root / "a (Restored 999).txt", "");
  EXPECT_EQ(orvandel::utils::free_restored_file_name(root.path(), "a.txt"), std::nullopt);
}

}  // namespace restored_names_test
