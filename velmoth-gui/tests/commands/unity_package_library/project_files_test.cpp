// The existence checks of asset paths in a project folder: every answer is
// the one a lookup of the joined path gives, whatever separators the path
// uses, through links, and across blocks that share folders.

#include <orvandel/commands/unity_package_library/project_files.hpp>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/tasks/pool.hpp>

#include "../../support/temp_dir.hpp"

namespace unity_package_project_files_test {

namespace fs = std::filesystem;
namespace library = orvandel::commands::unity_package_library;
using orvandel::testing::write_file;

bool joined_exists(const fs::path& project, const std::string& asset_path) {
  struct stat st {};
  return ::stat(library::asset_path_in_project(project, asset_path).c_str(), &st) == 0;
}

class UnityPackageProjectFiles : public ::testing::Test {
 protected:
  orvandel::testing::TempDir root;
  fs::path project = root / "project";
  support::tasks::Pool blocking{{.name = "test-blocking"}};
};

TEST_F(UnityPackageProjectFiles, AnswersAsALookupOfTheJoinedPath) {
  write_file(project / "A.txt", "x");
  write_file(project / "Assets/A.png", "x");
  write_file(project / "Assets/Dir/B.png", "x");
  write_file(root / "elsewhere/C.png", "x");
  fs::create_symlink(project / "Assets/A.png", project / "Assets/Link.png");
  fs::create_symlink(project / "Assets/None.png", project / "Assets/Dangling.png");
  fs::create_symlink(root / "elsewhere", project / "Assets/LinkDir");
  struct Case {
    std::string path;
    bool present;
  };
  const std::vector<Case> cases = {
      {"Assets/A.png", true},
      {"Assets\\A.png", true},
      {"/Assets/A.png", true},
      {"\\\\Assets//A.png", true},
      {"Assets/Dir/", true},
      {"Assets/A.png/", false},
      {"Assets/Dir\\B.png", true},
      {"Assets/Link.png", true},
      {"Assets/Dangling.png", false},
      {"Assets/LinkDir/C.png", true},
      {"Assets/LinkDir", true},
      {"Assets/A.png/x", false},
      {"Missing/A.png", false},
      {"assets/a.png", false},
      {"A.txt", true},
      {"Assets", true},
      {"", true},
      {"Assets/Dir/./B.png", true},
  };
  std::vector<std::string> paths;
  paths.reserve(cases.size());
  for (const Case& c : cases) paths.push_back(c.path);
  const std::vector<bool> found = library::assets_present(blocking, project.string(), paths);
  ASSERT_EQ(found.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(found[i], cases[i].present) << "'" << cases[i].path << "'";
    EXPECT_EQ(found[i], joined_exists(project, cases[i].path)) << "'" << cases[i].path << "'";
  }
  // A project folder that is not there, or is a file, holds nothing.
  for (const fs::path& missing : {root / "no such project", project / "A.txt"}) {
    EXPECT_EQ(library::assets_present(blocking, missing.string(), paths), std::vector<bool>(paths.size(), false));
  }
  EXPECT_TRUE(library::assets_present(blocking, project.string(), {}).empty());
}

TEST_F(UnityPackageProjectFiles, KeepsTheOrderOfPathsWhoseFoldersAreSpreadOverManyBlocks) {
  // Three folders taking turns, every fifth path present: the folders are
  // looked at together, the answers still come in the order of the paths.
  std::vector<std::string> paths;
  std::vector<bool> expected;
  for (int i = 0; i < 1000; ++i) {
    paths.push_back(fmt::format("Assets/F{}/A{:04}.asset", i % 3, i));
    expected.push_back(i % 5 == 0);
    if (i % 5 == 0) write_file(project / paths.back(), "x");
  }
  EXPECT_EQ(library::assets_present(blocking, project.string(), paths), expected);
}

}  // namespace unity_package_project_files_test
