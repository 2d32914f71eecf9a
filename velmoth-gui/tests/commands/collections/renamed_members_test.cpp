// A Blender version whose folder the program renames stays in its groups
// under the new name, and their backups hold it; a group that names a
// version no longer there is backed up with a warning naming it.

#include <orvandel/commands/collections/arms.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <support/json/json.hpp>
#include <support/testing/scoped_env.hpp>
#include <support/zip/archive.hpp>

#include <orvandel/commands/collections/store.hpp>

#include "../blender/blender_fixture.hpp"

namespace renamed_members_test {

namespace json = support::json;
namespace collections = orvandel::commands::collections;
using orvandel::testing::write_file;
using ::testing::Contains;
using ::testing::ElementsAre;

// Checks that renaming a Blender version's folder carries over into the collections that list it,
// and from there into a collection's backup. The fixture adds the collections commands to the
// dispatcher of the Blender fixture, so the rename, the listing and the backup work on the same
// folders and the same collections file.
class RenamedMembers : public orvandel::testing::BlenderCommandsFixture {
 protected:
  RenamedMembers() {
    start();
    collections::define_collections_arms(dispatcher, *blocking);
  }
  [[nodiscard]] std::vector<std::vector<std::string>> versions_listed() {
    std::vector<std::vector<std::string>> out;
    const auto listed = call("collections_list");
    // An EXPECT and not an ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(listed.ok) << listed.json;
    const json::Value value = listed.value();
    for (const json::Value& c : *value.if_array()) {
      std::vector<std::string> names;
      for (const json::Value& v : *c.if_object()->find("blenderVersions")->if_array()) {
        names.push_back(v.if_string()->str());
      }
      out.push_back(std::move(names));
    }
    return out;
  }
  // Initialised before the constructor body, so `start()` already runs with the variable pointing
  // below the test's own folder.
  support::testing::ScopedEnv local{"LOCALAPPDATA", (dir / "local").string()};
};

TEST_F(RenamedMembers, ARenamedBlenderVersionStaysInItsGroupsAndTheirBackups) {
  // Only 4.2 and 3.6 get a folder. The name "gone" in the first collection has none, which is what
  // the warning at the end depends on.
  orvandel::testing::write_blender_program(versions / "4.2");
  orvandel::testing::write_blender_program(versions / "3.6");
  collections::Collection one;
  one.id = "one";
  one.name = "One";
  one.blender_versions = {"3.6", "4.2", "gone"};
  collections::Collection two;  // already names the new folder
  two.id = "two";
  two.name = "Two";
  // Holds the new name before the rename, so replacing 4.2 would list it twice; one entry is
  // expected to remain.
  two.blender_versions = {"4.2-Studio", "4.2"};
  collections::Collection other;
  other.id = "other";
  other.name = "Other";
  // Begins with the old name but is another version, so only a full match may be replaced.
  other.blender_versions = {"4.2x"};
  write_file(dir / "velmoth/collections.json", collections::collections_file_text({one, two, other}));

  const auto renamed = call("blender_version_rename_folder", R"({"folder":"4.2","newName":"4.2-Studio"})");
  ASSERT_EQ(renamed.json, R"({"Successful":{"new_folder":"4.2-Studio"}})");
  // The new name takes the position of the old one: "3.6", "4.2", "gone" becomes "3.6",
  // "4.2-Studio", "gone".
  EXPECT_EQ(versions_listed(),
            (std::vector<std::vector<std::string>>{{"3.6", "4.2-Studio", "gone"}, {"4.2-Studio"}, {"4.2x"}}));

  // Drops what was logged so far, since the last check demands exactly one warning and that one
  // must come from the backup.
  log.clear();
  const auto written = call("collections_backup", R"({"id":"one"})");
  ASSERT_TRUE(written.ok) << written.json;
  std::vector<std::string> names;
  auto zip = support::zip::ZipArchive::open_file(written.value().if_object()->find("path")->if_string()->str());
  ASSERT_TRUE(zip.has_value());
  for (const auto& e : zip->entries()) names.push_back(e.raw_name);
  EXPECT_THAT(names, Contains("blender/4.2-Studio/blender"));
  EXPECT_THAT(names, Contains("blender/3.6/blender"));
  EXPECT_THAT(log.messages(support::log::Level::Warn),
              ElementsAre("collection backup: skipping missing Blender version gone"));
}

}  // namespace renamed_members_test
