// Importing a library package into a project and marking it as added,
// through the dispatcher: what lands in the project, what is recorded, the
// refusals, and a recording that fails after the files were written.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "project_fixture.hpp"

namespace unity_package_import_test {

using namespace unity_package_project_fixture;
using orvandel::testing::read_file;
using orvandel::testing::write_file;
using ::testing::UnorderedElementsAreArray;
using unity_package_builder::Asset;
using unity_package_builder::package_of;
using Paths = std::vector<std::string>;

// A package with folder assets, a deep file and two files beside it.
const std::vector<Asset> pack = {{"Assets/Deep", true},
                                 {"Assets/Deep/Er", true},
                                 {"Assets/Deep/Er/F.txt"},
                                 {"Assets/A.png"},
                                 {"Packages/com.x/B.cs"}};
const Paths pack_files = {"Assets/Deep/Er/F.txt", "Assets/A.png", "Packages/com.x/B.cs"};

class UnityPackageImport : public ProjectFixture {
 protected:
  // The project folder is there: importing makes its "Library" folder, not
  // the project folder itself.
  UnityPackageImport() {
    store({{"p", package_of(pack)}});
    fs::create_directories(project);
  }

  json::Value import_args(std::optional<Paths> selected, std::string_view id = "p") {
    if (!selected) return args({{"projectPath", project.string()}, {"id", id}});
    return args({{"projectPath", project.string()}, {"id", id}, {"selectedPaths", texts(*selected)}});
  }
  /// The paths of the project's one record of "p" (none without one).
  std::optional<Paths> recorded() {
    std::optional<Paths> out;
    for (const auto& r : records()) {
      if (r.project_path == project.string() && r.package_id == "p") {
        EXPECT_FALSE(out.has_value()) << "two records";
        out = r.paths;
      }
    }
    return out;
  }
  /// The files below the project folder, relative, outside its "Library".
  [[nodiscard]] std::set<std::string> project_files() const {
    std::set<std::string> out;
    if (!fs::exists(project)) return out;
    for (const auto& e : fs::recursive_directory_iterator(project)) {
      const std::string rel = fs::relative(e.path(), project).generic_string();
      if (!rel.starts_with("Library")) out.insert(rel + (e.is_directory() ? "/" : ""));
    }
    return out;
  }
};

TEST_F(UnityPackageImport, WithoutASelectionWritesAndRecordsEveryAsset) {
  EXPECT_TRUE(ok("unity_package_library_import", import_args(std::nullopt)).is_null());
  EXPECT_EQ(
      project_files(),
      (std::set<std::string>{"Assets/", "Assets/Deep/", "Assets/Deep.meta", "Assets/Deep/Er/", "Assets/Deep/Er.meta",
                             "Assets/Deep/Er/F.txt", "Assets/Deep/Er/F.txt.meta", "Assets/A.png", "Assets/A.png.meta",
                             "Packages/", "Packages/com.x/", "Packages/com.x/B.cs", "Packages/com.x/B.cs.meta"}));
  EXPECT_EQ(read_file(project / "Assets/A.png"), "content of Assets/A.png");
  EXPECT_THAT(recorded().value_or(Paths{}), UnorderedElementsAreArray(pack_files));
  EXPECT_EQ(imported(project.string()), Paths{"p"});
  // The staging folder under "Library" is gone again.
  EXPECT_TRUE(fs::is_empty(project / "Library"));
}

TEST_F(UnityPackageImport, ASelectionWritesOnlyWhatItNamesAndTheFoldersAboveIt) {
  struct Case {
    const char* what;
    Paths selected;
    std::set<std::string> files;
    Paths recorded;
  };
  const std::vector<Case> cases = {
      {"an empty selection", {}, {}, {}},
      {"names not in the package", {"Assets/Nope.png", "assets/a.png", "Assets/A.png "}, {}, {}},
      {"one deep file",
       {"Assets/Deep/Er/F.txt", "Assets/Missing"},
       {"Assets/", "Assets/Deep/", "Assets/Deep.meta", "Assets/Deep/Er/", "Assets/Deep/Er.meta", "Assets/Deep/Er/F.txt",
        "Assets/Deep/Er/F.txt.meta"},
       {"Assets/Deep/Er/F.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(project);
    fs::create_directories(project);
    EXPECT_TRUE(ok("unity_package_library_import", import_args(c.selected)).is_null());
    EXPECT_EQ(project_files(), c.files);
    EXPECT_EQ(recorded(), c.recorded);
    EXPECT_EQ(imported(project.string()), Paths{"p"});
  }
}

TEST_F(UnityPackageImport, ReplacesWhatIsThereAndALaterSubsetNarrowsTheRecord) {
  write_file(project / "Assets/A.png", "the user's own");
  write_file(project / "Assets/A.png.meta", "guid: theirs");
  EXPECT_TRUE(ok("unity_package_library_import", import_args(std::nullopt)).is_null());
  EXPECT_EQ(read_file(project / "Assets/A.png"), "content of Assets/A.png");
  EXPECT_EQ(read_file(project / "Assets/A.png.meta"), "fileFormatVersion: 2");

  EXPECT_TRUE(ok("unity_package_library_import", import_args(Paths{"Assets/A.png"})).is_null());
  EXPECT_EQ(recorded(), Paths{"Assets/A.png"});
  EXPECT_TRUE(fs::exists(project / "Packages/com.x/B.cs"));  // still there, no longer recorded
  // Marking as added records the whole listing again.
  EXPECT_TRUE(ok("unity_package_library_mark_added", import_args(std::nullopt)).is_null());
  EXPECT_THAT(recorded().value_or(Paths{}), UnorderedElementsAreArray(pack_files));
  EXPECT_EQ(imported(project.string()), Paths{"p"});
}

TEST_F(UnityPackageImport, RefusesWhatCannotBeImportedAndRecordsNothing) {
  write_library(
      "[" + unity_package_builder::item_json("p", unity_package_builder::version_json("p-v", "p.unitypackage"), "p-v") +
      "," +
      unity_package_builder::item_json("nv", unity_package_builder::version_json("nv-v", "nv.unitypackage"), "other") +
      "," +
      unity_package_builder::item_json("gone", unity_package_builder::version_json("gone-v", "gone.unitypackage"),
                                       "gone-v") +
      "]");
  for (const char* command : {"unity_package_library_import", "unity_package_library_mark_added"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(failure(command, import_args(std::nullopt, "P")), "Unity Package not found");
    EXPECT_EQ(failure(command, import_args(std::nullopt, "nv")), "Unity Package has no current version");
    // The stored file was removed from disk: the file system's error.
    EXPECT_THAT(failure(command, import_args(std::nullopt, "gone")), ::testing::HasSubstr("gone.unitypackage"));
  }
  // Importing makes no project folder: into a missing one it fails.
  const fs::path missing = root / "no such project";
  EXPECT_FALSE(failure("unity_package_library_import", args({{"projectPath", missing.string()}, {"id", "p"}})).empty());
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(fs::exists(records_file()));
  EXPECT_EQ(imported(project.string()), std::nullopt);
  EXPECT_EQ(project_files(), std::set<std::string>{});
  // A selection that is not a list of texts is refused before anything runs.
  EXPECT_FALSE(call("unity_package_library_import",
                    args({{"projectPath", project.string()}, {"id", "p"}, {"selectedPaths", "Assets/A.png"}}))
                   .ok);
  EXPECT_EQ(project_files(), std::set<std::string>{});
}

TEST_F(UnityPackageImport, MarkingAsAddedRecordsTheListingWithoutTouchingTheProject) {
  const fs::path missing = root / "no such project";
  EXPECT_TRUE(ok("unity_package_library_mark_added", args({{"projectPath", missing.string()}, {"id", "p"}})).is_null());
  EXPECT_FALSE(fs::exists(missing));
  ASSERT_EQ(records().size(), 1U);
  EXPECT_EQ(records()[0].project_path, missing.string());
  EXPECT_THAT(records()[0].paths, UnorderedElementsAreArray(pack_files));
  EXPECT_EQ(imported(missing.string()), Paths{"p"});
}

TEST_F(UnityPackageImport, TheImportIsRecordedBeforeItsFirstWriteAndNotStartedWhenThatFails) {
  // A folder where the records file goes: the records cannot be saved, so
  // nothing is written that no record could undo.
  fs::create_directories(records_file() / "inner");
  const std::string message = failure("unity_package_library_import", import_args(Paths{"Assets/A.png"}));
  EXPECT_THAT(message, ::testing::HasSubstr("unity-package-imports.json"));
  EXPECT_FALSE(fs::exists(project / "Assets/A.png"));
  EXPECT_EQ(project_files(), std::set<std::string>{});
  EXPECT_EQ(imported(project.string()), std::nullopt);
}

}  // namespace unity_package_import_test
