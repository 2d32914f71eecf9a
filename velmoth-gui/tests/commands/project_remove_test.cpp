// Removing a project: the record and the settings entry go, and with
// `directory` the stored folder goes to a temporary trash, unless it is a
// folder the user cannot do without.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <orvandel/commands/environment/projects/remove.hpp>

#include "../support/config_text.hpp"
#include "project_list_fixture.hpp"

namespace project_remove_test {

using namespace project_list_fixture;
namespace json = support::json;
using orvandel::testing::j;
using orvandel::testing::read_file;
using orvandel::testing::stored;
using support::log::Level;


/// A home, a data folder for the trash and a configuration folder of their
/// own, so nothing of the real home is read or moved.
class Removal : public ProjectListTest {
 protected:
  // The base class is built first, then the temporary folder and the three variables that point
  // into it. The body writes the list of user folders in both of its forms, one below $HOME and
  // one absolute, which the test of protected folders needs.
  Removal()
      : home_env("HOME", (user / "home").string()),
        data_env("XDG_DATA_HOME", (user / "data").string()),
        config_env("XDG_CONFIG_HOME", (user / "config").string()) {
    fs::create_directories(user / "home");
    write_file(user / "config/user-dirs.dirs",
               fmt::format("# written by hand\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_MUSIC_DIR=\"{}\"\n",
                           (tree / "Shared/Music").string()));
  }

  // The path is put into the JSON text as it is, so it must hold no quote or backslash.
  orvandel::shell::FakeAnswer remove(std::string_view path, bool directory) {
    return fake
        .call("environment_remove_project_by_path",
              j(fmt::format(R"({{"projectPath": "{}", "directory": {}}})", path, directory ? "true" : "false")))
        .wait();
  }
  std::vector<std::string> info_lines() const {
    std::vector<std::string> out;
    for (const auto& r : log.records()) {
      // Narrowed to the messages about the folder, so an empty result means that no move to the
      // trash was even begun.
      if (r.target == projects::projects_target && r.level == Level::Info && r.message.find("directory") != std::string::npos) {
        out.push_back(r.message);
      }
    }
    return out;
  }
  // The place of trashed files in the freedesktop layout, below the XDG_DATA_HOME set by this
  // fixture.
  fs::path trashed(std::string_view name) const { return user / "data/Trash/files" / name; }

  // Declared before the three variables, because members are initialised in this order and the
  // variables take their values from this folder. On the way out they are restored before the
  // folder is deleted.
  TempDir user;
  ScopedEnv home_env;
  ScopedEnv data_env;
  ScopedEnv config_env;
};

TEST_F(Removal, TheRecordGoesAndTheFolderStaysOrGoesToTheTrash) {
  make_project(tree / "Kept");
  make_project(tree / "Trashed");
  manage();
  store({doc({{"Path", BsonValue(at("Kept"))}}), doc({{"Path", BsonValue(at("Trashed"))}}),
         doc({{"Path", BsonValue(at("Other"))}})});
  // Starts without a project list, so the one found at the end was written by the removals.
  write_file(root / "settings.json", "{}");

  auto kept = remove(at("Kept"), false);
  ASSERT_TRUE(kept.ok) << kept.json;
  EXPECT_EQ(kept.json, "null");
  EXPECT_TRUE(fs::exists(tree / "Kept/ProjectSettings/ProjectVersion.txt"));
  EXPECT_TRUE(info_lines().empty());

  // Written differently from the stored path: the stored folder is the one trashed.
  auto gone = remove(at("x/../Trashed/."), true);
  // No folder "x" was created, so the path can match the record only once ".." and "." are
  // resolved in the text itself.
  ASSERT_TRUE(gone.ok) << gone.json;
  EXPECT_EQ(gone.json, "null");
  EXPECT_FALSE(fs::exists(tree / "Trashed"));
  // A file from inside is looked for, to show that the folder arrived with its content.
  EXPECT_TRUE(fs::exists(trashed("Trashed") / "ProjectSettings/ProjectVersion.txt"));
  EXPECT_EQ(info_lines(), (std::vector<std::string>{"removing project directory: " + at("Trashed"),
                                                    "removed project directory: " + at("Trashed")}));

  EXPECT_EQ(stored_paths(), std::vector<std::string>{at("Other")});
  EXPECT_EQ(stored(read_file(root / "settings.json"), "userProjects"), fmt::format(R"(["{}"])", at("Other")));

  // The folder "Kept" still exists, but its record is gone: what can be removed is decided by the
  // list, not by the disk.
  auto again = remove(at("Kept"), false);
  ASSERT_FALSE(again.ok);
  EXPECT_THAT(again.json, ::testing::HasSubstr("project not found"));
}

TEST_F(Removal, AFolderHoldingOtherProjectsOfTheListIsRefusedNamingThem) {
  // "Outer2" begins with the same text as "Outer" but lies beside it. It must not count as a
  // nested project, which a plain comparison of prefixes would get wrong.
  for (const char* folder : {"Outer", "Outer/Inner", "Outer/Deep/X", "Outer2"}) make_project(tree / folder);
  manage();
  const std::vector<std::string> paths = {at("Outer"), at("Outer/Inner"), at("Outer/Deep/X"), at("Outer2")};
  std::vector<BsonDocument> documents;
  documents.reserve(paths.size());
  for (const std::string& path : paths) documents.push_back(doc({{"Path", BsonValue(path)}}));
  store(std::move(documents));
  list_in_settings(paths);
  const std::string settings_before = read_file(root / "settings.json");

  auto refused = remove(at("Outer") + "/", true);
  ASSERT_FALSE(refused.ok);
  // The answer itself is an error here, unlike a failing trash, where the record goes and the
  // answer is null. Only the other records inside the folder are named, and the path is shown
  // without the trailing separator.
  EXPECT_THAT(refused.json, ::testing::HasSubstr(fmt::format("failed to remove project directory: {} holds other "
                                                             "projects of the list: {}, {}",
                                                             at("Outer"), at("Outer/Inner"), at("Outer/Deep/X"))));
  EXPECT_THAT(refused.json, ::testing::Not(::testing::HasSubstr("Outer2")));
  // The refusal comes before any change: records, settings and folders are as they were, and no
  // line announces a move.
  EXPECT_EQ(stored_paths(), paths);
  EXPECT_EQ(read_file(root / "settings.json"), settings_before);
  EXPECT_TRUE(fs::exists(tree / "Outer/Inner/ProjectSettings/ProjectVersion.txt"));
  EXPECT_TRUE(info_lines().empty());

  // Without its folder the record goes; once the nested ones are off the list the folder may go too.
  ASSERT_TRUE(remove(at("Outer/Inner"), false).ok);
  ASSERT_TRUE(remove(at("Outer/Deep/X"), false).ok);
  auto gone = remove(at("Outer"), true);
  ASSERT_TRUE(gone.ok) << gone.json;
  EXPECT_FALSE(fs::exists(tree / "Outer"));
  EXPECT_TRUE(fs::exists(tree / "Outer2"));
  EXPECT_EQ(stored_paths(), std::vector<std::string>{at("Outer2")});
}

TEST_F(Removal, AFailingTrashIsLoggedAndTheAnswerIsStillNull) {
  manage();
  // The folder is never created, so moving it must fail. The record is removed all the same, and
  // the error goes to the log alone.
  store({doc({{"Path", BsonValue(at("Vanished"))}})});
  auto answer = remove(at("Vanished"), true);
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  EXPECT_TRUE(stored_paths().empty());
  const auto errors = log.messages(Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], ::testing::StartsWith("failed to remove project directory: "));
}

TEST_F(Removal, FoldersTheUserCannotDoWithoutAreNeverTrashed) {
  // Covers both directions: a folder is refused for being a protected one, for holding one, and,
  // with the data folder, for lying inside it.
  const std::vector<std::pair<std::string, fs::path>> refused = {
      {"a root", "/"},
      {"the home folder", user / "home"},
      {"a folder holding the home folder", user.path()},
      {"the data folder", root.path()},
      {"a folder inside the data folder", root / "velmoth"},
      {"a user folder below the home folder", user / "home/Docs"},
      {"a folder holding an absolute user folder", tree / "Shared"},
  };
  // These folders must exist, or the later check that they are still in place would say nothing.
  fs::create_directories(user / "home/Docs");
  fs::create_directories(tree / "Shared/Music");
  fs::create_directories(root / "velmoth");
  manage();
  std::vector<BsonDocument> documents;
  for (const auto& [what, path] : refused) documents.push_back(doc({{"Path", BsonValue(path.string())}}));
  store(std::move(documents));

  for (const auto& [what, path] : refused) {
    SCOPED_TRACE(what);
    // Cleared for each folder, so that the single expected error belongs to this one.
    log.clear();
    auto answer = remove(path.string(), true);
    // A refused folder does not fail the command: the record is still removed, which is why the
    // list is empty at the end.
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_TRUE(fs::is_directory(path));
    const auto errors = log.messages(Level::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], ::testing::StartsWith("refused to move project directory to the trash: " + path.string()));
    EXPECT_TRUE(info_lines().empty());
  }
  EXPECT_TRUE(stored_paths().empty());
  // The trash folder was not even created, so nothing was moved there by any of the calls.
  EXPECT_FALSE(fs::exists(user / "data/Trash/files"));
}

TEST(TrashRefusal, JudgesThePathWithItsParentLinksResolved) {
  TempDir dir;
  fs::create_directories(dir / "home/u");
  fs::create_directories(dir / "projects/P");
  fs::create_directory_symlink(dir / "home", dir / "projects/link");
  // Neither the data folder nor "Docs" is created, so the judgement has to work for protected
  // folders that do not exist.
  projects::ProtectedFolders folders{dir / "home/u", dir / "data", {dir / "home/u/Docs"}};
  struct Case {
    fs::path path;
    bool refused;
  };
  // Lying below the home folder is no ground for refusal, lying below the data folder is. Links
  // are followed in the parents only: "projects/link/u" becomes "home/u" and is refused, while
  // "projects/link" stays the link itself, although it names a folder that holds the home folder.
  // "home/u/Docs/../" comes down to the home folder, and a relative path is refused.
  const std::vector<Case> cases = {
      {dir / "projects/P", false},
      {dir / "projects/P/", false},
      {dir / "home/u/Projects/P", false},
      {dir / "home/u/", true},
      {dir / "home/u/Docs/../", true},
      {dir / "projects/link/u", true},  // the home folder through a link
      {dir / "projects/link", false},   // the link itself goes, not what it names
      {dir / "data/Repos", true},
      {"relative/P", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(projects::trash_refusal(c.path.string(), folders).has_value(), c.refused) << c.path;
  }
}

}  // namespace project_remove_test
