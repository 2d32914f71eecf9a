// Deleting items and versions through the dispatcher, with the stored files
// each layout keeps and the paths cache entries they drop; renaming a
// version and choosing the current one.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <orvandel/commands/unity_package_library/paths_cache.hpp>
#include <orvandel/commands/unity_package_library/records.hpp>

#include "library_fixture.hpp"
#include "package_builder.hpp"

namespace unity_package_versions_test {

using namespace unity_package_library_fixture;
using namespace unity_package_builder;
using orvandel::testing::read_file;
using orvandel::testing::write_file;

class UnityPackageVersionCommands : public LibraryFixture {
 protected:
  UnityPackageVersionCommands() { library::forget_unity_package_paths_cache(); }
  ~UnityPackageVersionCommands() override { library::forget_unity_package_paths_cache(); }

  [[nodiscard]] fs::path cache_file() const { return env_root / "velmoth" / "unity-package-paths-cache.json"; }
  /// Lists the contents of item `id`, which fills the cache for its current version.
  void list_contents(std::string_view id) {
    (void)ok("unity_package_library_list_contents", args({{"id", id}, {"projectPath", (root / "project").string()}}));
  }
  [[nodiscard]] bool cached(const std::string& version_id) const {
    const auto guard = library::load_unity_package_paths_cache(velmoth_vpm::io::DefaultEnvironmentIo(env_root));
    return guard.map().contains(version_id);
  }
};

TEST_F(UnityPackageVersionCommands, DeletingAnUnknownItemAnswersNullAndTouchesNothing) {
  const std::string original = "[" + item_json("p", version_json("v1", "f.unitypackage"), "v1") + "]";
  write_library(original);
  write_file(storage / "p" / "f.unitypackage", "bytes");
  EXPECT_TRUE(ok("unity_package_library_delete", args({{"id", "P"}})).is_null());
  EXPECT_EQ(library_text(), original);
  EXPECT_TRUE(fs::exists(storage / "p" / "f.unitypackage"));
  EXPECT_FALSE(fs::exists(cache_file()));
}

TEST_F(UnityPackageVersionCommands, DeletingAnItemRemovesItsFilesWhereverTheyLie) {
  struct Case {
    const char* layout;
    fs::path stored;  // relative to the storage folder; empty: the file is missing
  };
  const Case cases[] = {
      {"in the item's folder", "p/f.unitypackage"},
      {"flat in the storage folder", "f.unitypackage"},
      {"named after the id", "p.unitypackage"},
      {"missing", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    write_library("[" + item_json("p", version_json("v1", "f.unitypackage"), "v1") + "," +
                  item_json("q", version_json("w1", "g.unitypackage"), "w1") + "]");
    fs::remove(cache_file());
    if (!c.stored.empty()) write_file(storage / c.stored, "bytes");
    fs::create_directories(storage / "p");
    EXPECT_TRUE(ok("unity_package_library_delete", args({{"id", "p"}})).is_null());
    ASSERT_EQ(items().size(), 1U);
    EXPECT_EQ(items()[0].id, "q");
    if (!c.stored.empty()) {
      EXPECT_FALSE(fs::exists(storage / c.stored));
    }
    EXPECT_FALSE(fs::exists(storage / "p"));
    EXPECT_EQ(read_file(cache_file()), "{}");
  }
}

TEST_F(UnityPackageVersionCommands, DeletingAnItemLeavesForeignFilesAndNothingOutsideTheStorageFolder) {
  // A file no version names keeps the folder.
  write_library("[" + item_json("p", version_json("v1", "f.unitypackage"), "v1") + "]");
  write_file(storage / "p" / "f.unitypackage", "bytes");
  write_file(storage / "p" / "notes.txt", "mine");
  EXPECT_TRUE(ok("unity_package_library_delete", args({{"id", "p"}})).is_null());
  EXPECT_FALSE(fs::exists(storage / "p" / "f.unitypackage"));
  EXPECT_EQ(read_file(storage / "p" / "notes.txt"), "mine");

  // Names that are not one plain component, and an item folder that is a link.
  write_file(env_root / "victim.unitypackage", "outside");
  write_file(root / "elsewhere" / "f.unitypackage", "outside");
  fs::create_directories(storage);
  fs::create_directory_symlink(root / "elsewhere", storage / "linked");
  write_library("[" + item_json("a", version_json("v1", "../victim.unitypackage"), "v1") + "," +
                item_json("..", version_json("v2", "victim.unitypackage"), "v2") + "," +
                item_json("linked", version_json("v3", "f.unitypackage"), "v3") + "]");
  for (const char* id : {"a", "..", "linked"}) {
    EXPECT_TRUE(ok("unity_package_library_delete", args({{"id", id}})).is_null()) << id;
  }
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(read_file(env_root / "victim.unitypackage"), "outside");
  EXPECT_EQ(read_file(root / "elsewhere" / "f.unitypackage"), "outside");
  EXPECT_TRUE(fs::is_symlink(storage / "linked"));
}

TEST_F(UnityPackageVersionCommands, DeletingAVersionRefusesTheOnlyOneAndUnknownNames) {
  const std::string original = "[" + item_json("one", version_json("v1", "f.unitypackage"), "v1") + "," +
                               item_json("two", version_json("a", "a.unitypackage") + "," + version_json("b", "b.unitypackage"), "a") +
                               "," + item_json("none", "", "") + "]";
  write_library(original);
  struct Case {
    const char* id;
    const char* version_id;
    const char* message;
  };
  const Case cases[] = {
      {"one", "v1", "Can't delete a package's only version -- remove it from Resources instead"},
      {"one", "nothing", "Can't delete a package's only version -- remove it from Resources instead"},
      {"none", "nothing", "Can't delete a package's only version -- remove it from Resources instead"},
      {"two", "A", "Version not found"},
      {"Two", "a", "Unity Package not found"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure("unity_package_library_delete_version", args({{"id", c.id}, {"versionId", c.version_id}})), c.message)
        << c.id << " " << c.version_id;
  }
  EXPECT_EQ(library_text(), original);
}

TEST_F(UnityPackageVersionCommands, DeletingTheCurrentVersionMakesTheNewestCurrentTheLaterOnTies) {
  write_library("[" +
                item_json("p",
                          version_json("cur", "cur.unitypackage", 5000) + "," + version_json("x", "x.unitypackage", 1000) +
                              "," + version_json("y", "y.unitypackage", 3000) + "," +
                              version_json("z", "z.unitypackage", 3000) + "," + version_json("w", "w.unitypackage", -7),
                          "cur") +
                "]");
  for (const char* name : {"cur", "x", "y", "z", "w"}) write_file(storage / "p" / fmt::format("{}.unitypackage", name), "b");
  ASSERT_TRUE(ok("unity_package_library_delete_version", args({{"id", "p"}, {"versionId", "cur"}})).is_null());
  EXPECT_EQ(items()[0].current_version_id, "z");
  ASSERT_TRUE(ok("unity_package_library_delete_version", args({{"id", "p"}, {"versionId", "y"}})).is_null());
  EXPECT_EQ(items()[0].current_version_id, "z");
  std::vector<std::string> left;
  const auto after = items();
  for (const auto& v : after[0].versions) left.push_back(v.id);
  EXPECT_EQ(left, (std::vector<std::string>{"x", "z", "w"}));
  EXPECT_FALSE(fs::exists(storage / "p" / "cur.unitypackage"));
  EXPECT_FALSE(fs::exists(storage / "p" / "y.unitypackage"));
  EXPECT_TRUE(fs::exists(storage / "p" / "z.unitypackage"));
}

TEST_F(UnityPackageVersionCommands, DeletesDropTheCacheEntriesOfWhatTheyRemove) {
  write_library("[" +
                item_json("p", version_json("a", "a.unitypackage") + "," + version_json("b", "b.unitypackage"), "a") +
                "," + item_json("q", version_json("c", "c.unitypackage"), "c") + "]");
  write_file(storage / "p" / "a.unitypackage", package_of_files({"Assets/A.txt"}));
  write_file(storage / "p" / "b.unitypackage", package_of_files({"Assets/B.txt"}));
  write_file(storage / "q" / "c.unitypackage", package_of_files({"Assets/C.txt"}));
  list_contents("p");
  list_contents("q");
  ASSERT_TRUE(cached("a"));
  ASSERT_TRUE(cached("c"));

  ASSERT_TRUE(ok("unity_package_library_delete_version", args({{"id", "p"}, {"versionId", "a"}})).is_null());
  EXPECT_FALSE(cached("a"));
  EXPECT_EQ(read_file(cache_file()).find("\"a\""), std::string::npos);
  EXPECT_NE(read_file(cache_file()).find("\"c\""), std::string::npos);

  // "b" was never listed; the file is rewritten from the map all the same.
  fs::remove(cache_file());
  ASSERT_TRUE(ok("unity_package_library_delete", args({{"id", "p"}})).is_null());
  EXPECT_TRUE(cached("c"));
  EXPECT_EQ(read_file(cache_file()).substr(0, 5), R"({"c":)");
  ASSERT_TRUE(ok("unity_package_library_delete", args({{"id", "q"}})).is_null());
  EXPECT_FALSE(cached("c"));
  EXPECT_EQ(read_file(cache_file()), "{}");
}

TEST_F(UnityPackageVersionCommands, RenameTrimsAndRefusesBlankLabelsBeforeTheLibraryIsRead) {
  const std::string original =
      "[" + item_json("p", version_json("a", "a.unitypackage") + "," + version_json("b", "b.unitypackage"), "a") + "]";
  write_library(original);
  {
    const auto held = library::lock_unity_package_library();
    for (const char* blank : {"", "  ", "\t\n", "\u3000\u00a0"}) {
      EXPECT_EQ(failure("unity_package_library_rename_version", args({{"id", "nobody"}, {"versionId", "a"}, {"version", blank}})),
                "A version is required");
    }
  }
  EXPECT_EQ(failure("unity_package_library_rename_version", args({{"id", "q"}, {"versionId", "a"}, {"version", "2"}})),
            "Unity Package not found");
  EXPECT_EQ(failure("unity_package_library_rename_version", args({{"id", "p"}, {"versionId", "c"}, {"version", "2"}})),
            "Version not found");
  EXPECT_EQ(library_text(), original);
  ASSERT_TRUE(ok("unity_package_library_rename_version", args({{"id", "p"}, {"versionId", "b"}, {"version", " \t2.0 beta\u00a0"}})).is_null());
  EXPECT_EQ(items()[0].versions[1].version, "2.0 beta");
  EXPECT_EQ(items()[0].versions[1].file_name, "b.unitypackage");
  EXPECT_EQ(items()[0].versions[0].version, "1");
}

TEST_F(UnityPackageVersionCommands, SetCurrentNeedsAKnownVersionAndSavesEvenWhenUnchanged) {
  const std::string original = "[" +
                               item_json("p", version_json("a", "a.unitypackage") + "," + version_json("b", "b.unitypackage"), "a") +
                               "," + item_json("none", "", "") + "]";
  write_library(original);
  EXPECT_EQ(failure("unity_package_library_set_current_version", args({{"id", "p"}, {"versionId", "c"}})), "Version not found");
  EXPECT_EQ(failure("unity_package_library_set_current_version", args({{"id", "none"}, {"versionId", ""}})), "Version not found");
  EXPECT_EQ(failure("unity_package_library_set_current_version", args({{"id", "x"}, {"versionId", "a"}})),
            "Unity Package not found");
  EXPECT_EQ(library_text(), original);
  // The file was written compact by the test: a save writes it pretty.
  ASSERT_TRUE(ok("unity_package_library_set_current_version", args({{"id", "p"}, {"versionId", "a"}})).is_null());
  EXPECT_EQ(library_text(), library::serialize_unity_package_library(items()));
  EXPECT_NE(library_text(), original);
  ASSERT_TRUE(ok("unity_package_library_set_current_version", args({{"id", "p"}, {"versionId", "b"}})).is_null());
  EXPECT_EQ(items()[0].current_version_id, "b");
}

}  // namespace unity_package_versions_test
