// The contents listing through the dispatcher: the refusals, the existence
// checks against a project folder, and the rows of a second call.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <orvandel/commands/unity_package_library/paths_cache.hpp>

#include "library_fixture.hpp"
#include "package_builder.hpp"

namespace unity_package_contents_test {

using namespace unity_package_library_fixture;
using namespace unity_package_builder;
using orvandel::testing::write_file;

class UnityPackageContents : public LibraryFixture {
 protected:
  UnityPackageContents() { library::forget_unity_package_paths_cache(); }
  ~UnityPackageContents() override { library::forget_unity_package_paths_cache(); }

  void store(const std::string& bytes) {
    write_library("[" + item_json("p", version_json("v1", "p.unitypackage"), "v1") + "]");
    write_file(stored, bytes);
  }
  json::Value contents(const fs::path& project_folder) {
    return ok("unity_package_library_list_contents", args({{"id", "p"}, {"projectPath", project_folder.string()}}));
  }
  /// (path, alreadyExists) of every row, in order.
  static std::vector<std::pair<std::string, bool>> rows(const json::Value& reply) {
    std::vector<std::pair<std::string, bool>> out;
    for (const json::Value& row : *reply.if_array()) {
      EXPECT_EQ(row.if_object()->size(), 2U);
      const json::Value* flag = row.if_object()->find("alreadyExists");
      EXPECT_TRUE(flag != nullptr && flag->is_bool());
      out.emplace_back(text_of(row, "path"), flag != nullptr && flag->as_bool().value_or(false));
    }
    return out;
  }

  fs::path stored = storage / "p" / "p.unitypackage";
  fs::path project = root / "project";
};

TEST_F(UnityPackageContents, RefusesUnknownItemsAndItemsWithoutACurrentVersion) {
  write_library("[" + item_json("p", version_json("v1", "p.unitypackage"), "v2") + "," + item_json("e", "", "") + "]");
  EXPECT_EQ(failure("unity_package_library_list_contents", args({{"id", "P"}, {"projectPath", "/x"}})),
            "Unity Package not found");
  for (const char* id : {"p", "e"}) {
    EXPECT_EQ(failure("unity_package_library_list_contents", args({{"id", id}, {"projectPath", "/x"}})),
              "Unity Package has no current version");
  }
  // The stored file of a current version missing: the file system's error.
  write_library("[" + item_json("p", version_json("v1", "p.unitypackage"), "v1") + "]");
  EXPECT_FALSE(failure("unity_package_library_list_contents", args({{"id", "p"}, {"projectPath", "/x"}})).empty());
}

TEST_F(UnityPackageContents, AStoredFileThatIsAFifoOrAFolderIsRefusedWithoutWaiting) {
  write_library("[" + item_json("p", version_json("v1", "p.unitypackage"), "v1") + "]");
  fs::create_directories(stored.parent_path());
  ASSERT_EQ(::mkfifo(stored.c_str(), 0600), 0);
  EXPECT_EQ(failure("unity_package_library_list_contents", args({{"id", "p"}, {"projectPath", "/x"}})),
            stored.string() + " is not a regular file");
  fs::remove(stored);
  fs::create_directories(stored);
  EXPECT_EQ(failure("unity_package_library_list_contents", args({{"id", "p"}, {"projectPath", "/x"}})),
            stored.string() + " is not a regular file");
}

TEST_F(UnityPackageContents, FlagsWhatThePathsHoldInTheProject) {
  store(package_of({{"Assets", true},
                    {"Assets/Textures", true},
                    {"Assets/Textures/A.png"},
                    {"Assets/Textures/B.png"},
                    {"Assets/Shader"},
                    {"Packages/com.x/C.cs"}}));
  write_file(project / "Assets" / "Textures" / "A.png", "file");   // the file, no .meta
  write_file(project / "Assets" / "Textures" / "B.png.meta", "meta only");
  fs::create_directories(project / "Assets" / "Shader");            // a folder where a file would go
  const auto first = rows(contents(project));
  std::vector<std::pair<std::string, bool>> expected = {
      {"Assets/Textures/A.png", true}, {"Assets/Textures/B.png", false}, {"Assets/Shader", true}, {"Packages/com.x/C.cs", false}};
  EXPECT_THAT(first, ::testing::UnorderedElementsAreArray(expected));

  // The second call is answered from the cache (the stored bytes no longer
  // read, length and time kept) with the same rows in the same order.
  const auto size = fs::file_size(stored);
  const auto time = fs::last_write_time(stored);
  write_file(stored, std::string(size, 'x'));
  fs::last_write_time(stored, time);
  EXPECT_EQ(rows(contents(project)), first);

  // A project folder that does not exist: every row false, same order.
  std::vector<std::pair<std::string, bool>> absent = first;
  for (auto& row : absent) row.second = false;
  EXPECT_EQ(rows(contents(root / "no such project")), absent);
}

TEST_F(UnityPackageContents, ManyAssetsKeepTheListingsOrderAndTheirOwnFlags) {
  // Enough assets for several blocks of checks, every third one present.
  std::vector<Asset> assets;
  assets.reserve(700);
  for (int i = 0; i < 700; ++i) assets.push_back({fmt::format("Assets/Many/A{:03}.asset", i)});
  store(package_of(assets));
  for (int i = 0; i < 700; i += 3) write_file(project / "Assets" / "Many" / fmt::format("A{:03}.asset", i), "x");
  const auto listed = rows(contents(project));
  ASSERT_EQ(listed.size(), assets.size());
  // The reader's order is its own; each row's flag belongs to its own path.
  for (const auto& [path, present] : listed) {
    const int n = std::stoi(path.substr(path.size() - 9, 3));
    EXPECT_EQ(present, n % 3 == 0) << path;
  }
  EXPECT_EQ(rows(contents(project)), listed);
}

TEST_F(UnityPackageContents, APackageOfFoldersAloneHasNoRows) {
  store(package_of({{"Assets", true}, {"Assets/Empty", true}}));
  fs::create_directories(project / "Assets" / "Empty");
  EXPECT_EQ(json::to_compact(contents(project)), "[]");
}

}  // namespace unity_package_contents_test
