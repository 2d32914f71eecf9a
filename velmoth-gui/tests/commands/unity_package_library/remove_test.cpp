// Removing a library package from a project through the dispatcher: which
// files, `.meta` companions and folders go, which stay, the paths that are
// passed over, and the record and configuration afterwards.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <orvandel/commands/unity_package_library/remove.hpp>

#include "project_fixture.hpp"

namespace unity_package_remove_test {

using namespace unity_package_project_fixture;
using library::UnityPackageImportRecord;
using orvandel::testing::read_file;
using orvandel::testing::write_file;
using Paths = std::vector<std::string>;

// Sends the removal command against a project folder and import records laid out by hand, then
// compares what is left on disk, in the records and in the configuration. A test plants its files,
// records and imported ids before it calls `remove`, which checks the form of the reply and passes
// on the count. `project_entries` then lists the survivors, so a file deleted or left by mistake
// shows up as well.
class UnityPackageRemove : public ProjectFixture {
 protected:
  // Puts the records on disk without running an import, so a test can record paths such as
  // "../victim.txt".
  void write_records(const std::vector<UnityPackageImportRecord>& list) {
    write_file(records_file(), library::serialize_unity_package_imports(list));
  }
  /// The reply's count of removed files (a failure is a test failure).
  std::optional<std::uint64_t> remove(const std::string& project_path, std::string_view id = "p") {
    const json::Value reply =
        ok("unity_package_library_remove_from_project", args({{"projectPath", project_path}, {"id", id}}));
    const json::Object* object = reply.if_object();
    // The reply must hold `removed_files` and nothing else. The empty result makes the caller's
    // comparison with a number fail too.
    if (object == nullptr || object->size() != 1 || object->find("removed_files") == nullptr) {
      ADD_FAILURE() << json::to_compact(reply);
      return std::nullopt;
    }
    return object->find("removed_files")->as_u64();
  }
  /// Everything below the project folder, relative ("/" after folders).
  [[nodiscard]] std::set<std::string> project_entries() const {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(project)) {
      // `is_directory` follows links, so without the second test a link to a folder would get the
      // slash of a real one.
      out.insert(fs::relative(e.path(), project).generic_string() + (e.is_directory() && !e.is_symlink() ? "/" : ""));
    }
    return out;
  }
  void files(std::initializer_list<const char*> relative) {
    for (const char* r : relative) write_file(project / r, "x");
  }
};

TEST_F(UnityPackageRemove, DeletesTheRecordedFilesAndTheFoldersTheyLeaveEmpty) {
  files({"Root.txt",
         "Root.txt.meta",  // at the project's top
         "Assets/Top.png",
         "Assets/Top.png.meta",
         "Assets.meta",  // directly in Assets
         "Assets/L1.meta",
         "Assets/L1/L2.meta",
         "Assets/L1/L2/Deep.png",
         "Assets/L1/L2/Deep.png.meta",
         "Assets/Gone.meta",
         "Assets/Gone/ByHand.png.meta",  // the file was deleted by hand
         "Assets/Keep.meta",
         "Assets/Keep/Sub.meta",
         "Assets/Keep/Sub/Mine.txt",
         "Assets/Keep/Sub/Theirs.png",
         "Assets/Folder.meta",
         "Assets/Folder/Inside.txt",  // a recorded folder
         "Packages/com.x.meta",
         "Packages/com.x/B.cs",
         "Packages/com.x/B.cs.meta"});
  write_file(root / "outside.png", "not the project's");
  fs::create_symlink(root / "outside.png", project / "Assets/Link.png");
  // "Assets/Top.png" is recorded for both packages. Removing "p" deletes it all the same, and the
  // record of "q" still lists it afterwards.
  write_records({{project.string(), "q", {"Assets/Top.png"}},
                 {project.string(),
                  "p",
                  {"Root.txt", "Assets/Top.png", "Assets/L1/L2/Deep.png", "Assets/Gone/ByHand.png",
                   "Assets/Keep/Sub/Theirs.png", "Assets/Folder", "Packages/com.x/B.cs", "Assets/Link.png"}}});
  set_imported(project.string(), {"p", "q", "p"});

  // Eight paths are recorded and six count: the file deleted by hand is not there and
  // "Assets/Folder" is a folder. The link counts as a file of its own. `.meta` files and emptied
  // folders are not counted.
  EXPECT_EQ(remove(project.string()), 6U);
  // "Assets/Gone" is gone because the leftover `.meta` was deleted even without its file.
  // "Assets/Keep/Sub" stays for Mine.txt, and both folders keep their `.meta`. "Packages/" stays
  // although it is empty: folders at the project's top are not cleared away.
  EXPECT_EQ(project_entries(),
            (std::set<std::string>{"Assets/", "Assets.meta", "Assets/Keep/", "Assets/Keep.meta", "Assets/Keep/Sub/",
                                   "Assets/Keep/Sub.meta", "Assets/Keep/Sub/Mine.txt", "Assets/Folder/",
                                   "Assets/Folder/Inside.txt", "Packages/"}));
  EXPECT_EQ(read_file(root / "outside.png"), "not the project's");
  const std::vector<UnityPackageImportRecord> left = {{project.string(), "q", {"Assets/Top.png"}}};
  EXPECT_EQ(records(), left);
  EXPECT_EQ(imported(project.string()), Paths{"q"});

  // A second call finds no record, deletes nothing and saves the
  // configuration again unchanged.
  files({"Assets/Top.png"});
  // Deleted so that its return below proves a save; the imported ids are still held in memory.
  fs::remove(config_file());
  EXPECT_EQ(remove(project.string()), 0U);
  EXPECT_TRUE(fs::exists(project / "Assets/Top.png"));
  EXPECT_TRUE(fs::exists(config_file()));
  EXPECT_EQ(imported(project.string()), Paths{"q"});
}

TEST_F(UnityPackageRemove, AFolderLinkInsideTheProjectNeverLeadsTheRemovalOutside) {
  // A link planted where the import made a folder: the recorded files below
  // it are not the project's.
  write_file(root / "elsewhere/victim.png", "not the project's");
  write_file(root / "elsewhere/victim.png.meta", "not the project's either");
  // One level further down, so looking for a link at the file's direct parent alone would miss it.
  write_file(root / "elsewhere/Deeper/deep.png", "not the project's");
  fs::create_directories(project / "Assets");
  fs::create_directory_symlink(root / "elsewhere", project / "Assets/Linked");
  write_records({{project.string(), "p", {"Assets/Linked/victim.png", "Assets/Linked/Deeper/deep.png"}}});
  EXPECT_EQ(remove(project.string()), 0U);
  EXPECT_EQ(read_file(root / "elsewhere/victim.png"), "not the project's");
  EXPECT_EQ(read_file(root / "elsewhere/victim.png.meta"), "not the project's either");
  EXPECT_EQ(read_file(root / "elsewhere/Deeper/deep.png"), "not the project's");
  EXPECT_TRUE(fs::is_symlink(project / "Assets/Linked"));
}

// The record names outer folders before inner ones, but "Pack" is empty only after "Empty", and
// that only after "Inner" and its `.meta` are gone. The count is 1 because folders do not add to
// it.
TEST_F(UnityPackageRemove, RecordedFoldersGoWithTheirMetaFilesWhenLeftEmpty) {
  files({"Assets/Pack.meta", "Assets/Pack/Empty.meta", "Assets/Pack/Empty/Inner.meta", "Assets/Pack/A.txt",
         "Assets/Pack/A.txt.meta", "Assets/Used.meta", "Assets/Used/Mine.txt"});
  fs::create_directories(project / "Assets/Pack/Empty/Inner");
  UnityPackageImportRecord record{
      .project_path = project.string(),
      .package_id = "p",
      .paths = {"Assets/Pack/A.txt"},
      .folders = {"Assets/Pack", "Assets/Pack/Empty", "Assets/Pack/Empty/Inner", "Assets/Used", "../outside"}};
  write_records({record});
  // Left empty on purpose: were "../outside" followed, nothing in the folder would keep it from
  // being deleted.
  fs::create_directories(root / "outside");
  EXPECT_EQ(remove(project.string()), 1U);
  EXPECT_EQ(project_entries(),
            (std::set<std::string>{"Assets/", "Assets/Used/", "Assets/Used.meta", "Assets/Used/Mine.txt"}));
  EXPECT_TRUE(fs::exists(root / "outside"));
}

TEST_F(UnityPackageRemove, TheProjectPathIsMatchedAsExactText) {
  files({"Assets/A.png"});
  write_records({{project.string(), "p", {"Assets/A.png"}}});
  std::string upper = project.string();
  // `toupper` is undefined for negative values, which a plain char can have, hence the cast.
  upper.back() = static_cast<char>(std::toupper(static_cast<unsigned char>(upper.back())));
  const std::string others[] = {project.string() + "/", upper, (root / "." / "project").string(),
                                project.parent_path().string() + "//project"};
  for (const std::string& other : others) {
    // The entry is made under the other spelling. Without a matching record the id is still taken
    // out, and the entry stays with an empty list.
    set_imported(other, {"p"});
    EXPECT_EQ(remove(other), 0U) << other;
    EXPECT_EQ(imported(other), Paths{}) << other;  // the entry of that exact key
  }
  EXPECT_TRUE(fs::exists(project / "Assets/A.png"));
  EXPECT_EQ(records().size(), 1U);
}

TEST_F(UnityPackageRemove, PassesOverPathsThatCouldLeadOutOfTheProject) {
  struct Case {
    std::string recorded;
    fs::path target;  // what a careless join would have deleted
  };
  // The targets lie where the path would land if it were simply joined, for instance with its
  // leading separator dropped. An empty path and "." would mean the project folder itself, whose
  // companion is "project.meta" beside it.
  const std::vector<Case> cases = {
      {(root / "victim.txt").string(), root / "victim.txt"},
      {"/victim.txt", project / "victim.txt"},
      {"\\victim.txt", project / "victim.txt"},
      {"C:victim.txt", project / "C:victim.txt"},
      {"C:\\victim.txt", project / "C:" / "victim.txt"},
      {"\\\\server\\share\\victim.txt", project / "server" / "share" / "victim.txt"},
      {"../victim.txt", root / "victim.txt"},
      {"Assets/../../victim.txt", root / "victim.txt"},
      {"Assets\\..\\..\\victim.txt", root / "victim.txt"},
      {"..", root / "project.meta"},
      {"", root / "project.meta"},
      {".", root / "project.meta"},
  };
  Paths recorded;
  for (const Case& c : cases) {
    write_file(c.target, "keep me");
    // Works on a copy, so the target in the table stays as it is; `+=` appends without a
    // separator, where `/=` would start a new component.
    write_file(fs::path(c.target) += ".meta", "keep me");
    recorded.push_back(c.recorded);
  }
  write_records({{project.string(), "p", recorded}});
  EXPECT_EQ(remove(project.string()), 0U);
  for (const Case& c : cases) {
    EXPECT_TRUE(fs::exists(c.target)) << c.recorded;
    EXPECT_TRUE(fs::exists(fs::path(c.target) += ".meta")) << c.recorded;
    EXPECT_TRUE(library::is_unsafe_recorded_path(c.recorded)) << c.recorded;
  }
  // ".." is refused as a whole component, not inside a name, and a drive letter only at the start
  // of the path.
  for (const char* fine : {"Assets/A.png", "Assets\\A.png", "./Assets/A.png", "Assets/a..b.png", "Assets/C:x"}) {
    EXPECT_FALSE(library::is_unsafe_recorded_path(fine)) << fine;
  }
  // The record goes even though none of its paths was acted on.
  EXPECT_TRUE(records().empty());
}

TEST_F(UnityPackageRemove, AFailedConfigurationSaveKeepsTheDeletionsAndTheRemovedRecord) {
  files({"Assets/A.png", "Assets/A.png.meta"});
  write_records({{project.string(), "p", {"Assets/A.png"}}});
  set_imported(project.string(), {"p"});
  // A folder where the configuration file goes: it cannot be replaced.
  fs::remove(config_file());
  fs::create_directories(config_file() / "inner");
  EXPECT_FALSE(
      failure("unity_package_library_remove_from_project", args({{"projectPath", project.string()}, {"id", "p"}}))
          .empty());
  EXPECT_FALSE(fs::exists(project / "Assets/A.png"));
  EXPECT_FALSE(fs::exists(project / "Assets/A.png.meta"));
  EXPECT_TRUE(fs::is_directory(project / "Assets"));
  // The record is dropped before the configuration is saved, so the failure leaves it gone while
  // the id is still listed. A later call can still take the id out, since that needs no record.
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(imported(project.string()), Paths{"p"});
}

}  // namespace unity_package_remove_test
