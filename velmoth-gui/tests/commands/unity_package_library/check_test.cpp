// The project check through the dispatcher: which items get an element, in
// which order, and what is counted as present.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "project_fixture.hpp"

namespace unity_package_check_test {

using namespace unity_package_project_fixture;
using orvandel::testing::write_file;
using unity_package_builder::item_json;
using unity_package_builder::package_of;
using unity_package_builder::package_of_files;
using unity_package_builder::version_json;

class UnityPackageCheck : public ProjectFixture {
 protected:
  std::string check(const std::string& project_path) {
    return json::to_compact(ok("unity_package_library_check_project", args({{"projectPath", project_path}})));
  }
  /// An item "<id>" whose current version "<id>-v" is stored with `bytes`.
  std::string stored_item(const std::string& id, const std::string& bytes) {
    write_file(stored(id), bytes);
    return item_json(id, version_json(id + "-v", id + ".unitypackage"), id + "-v");
  }
};

TEST_F(UnityPackageCheck, AnEmptyLibraryHasNoElements) {
  EXPECT_EQ(check(project.string()), "[]");
  write_library("[]");
  EXPECT_EQ(check(project.string()), "[]");
  EXPECT_FALSE(call("unity_package_library_check_project", args({})).ok);
}

TEST_F(UnityPackageCheck, CountsEachItemOnItsOwnInLibraryOrderLeavingOutWhatItCannotCount) {
  const std::vector<std::string> items = {
      stored_item("z", package_of_files({"Assets/Z1.png", "Assets/Z2.png", "Assets/Shared.cs"})),
      stored_item("unreadable", "not a package"),
      item_json("missing", version_json("missing-v", "missing.unitypackage"), "missing-v"),
      stored_item("folders", package_of({{"Assets", true}, {"Assets/Empty", true}})),
      stored_item("unknown-version", package_of_files({"Assets/Z1.png"})),
      stored_item("a", package_of_files({"Assets/A1.png", "Assets/Shared.cs"})),
      stored_item("done", package_of_files({"Assets/Z1.png"})),
      item_json("no-versions", "", ""),
  };
  std::string text = "[";
  for (const std::string& item : items) text += (text.size() > 1 ? "," : "") + item;
  write_library(text + "]");
  // "unknown-version" names a version it does not have.
  write_library(library_text().replace(library_text().find(R"("currentVersionId":"unknown-version-v")"),
                                       std::string(R"("currentVersionId":"unknown-version-v")").size(),
                                       R"("currentVersionId":"nowhere")"));
  write_file(project / "Assets/Z1.png", "x");
  fs::create_directories(project / "Assets/Z2.png");  // a folder where a file is expected
  write_file(project / "Assets/Shared.cs", "x");
  set_imported(project.string(), {"done"});

  EXPECT_EQ(check(project.string()),
            R"([{"id":"z","total_paths":3,"present_paths":3},{"id":"a","total_paths":2,"present_paths":1}])");
  // The entry's key is exact text: with a trailing separator "done" counts too.
  EXPECT_EQ(check(project.string() + "/"),
            R"([{"id":"z","total_paths":3,"present_paths":3},{"id":"a","total_paths":2,"present_paths":1},)"
            R"({"id":"done","total_paths":1,"present_paths":1}])");
  // A project folder that is not there holds nothing of any item.
  EXPECT_EQ(check((root / "elsewhere").string()),
            R"([{"id":"z","total_paths":3,"present_paths":0},{"id":"a","total_paths":2,"present_paths":0},)"
            R"({"id":"done","total_paths":1,"present_paths":0}])");
  // Nothing but the paths cache was written.
  EXPECT_FALSE(fs::exists(records_file()));
}

}  // namespace unity_package_check_test
