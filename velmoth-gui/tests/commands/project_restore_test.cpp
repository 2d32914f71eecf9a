// Restoring a backup as a new project, all or nothing: the answers, what
// stays behind after each failure (the folder goes unless a saved record
// names it), refused project names, and a backup written by the backup
// command restored equal to its source.

#include <orvandel/commands/environment/projects/restore.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/zip/writer.hpp>

#include <orvandel/commands/project/backup.hpp>

#include "../support/config_text.hpp"
#include "project_list_fixture.hpp"

namespace project_restore_test {

namespace fs = std::filesystem;
namespace json = support::json;
using orvandel::testing::read_file;
using orvandel::testing::write_file;
using project_list_fixture::kVersionFile;
namespace projects = orvandel::commands::environment::projects;
using support::error::IoError;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Builds the archive in memory, so tests can hold entry names that no folder on disk could supply,
// such as "../outside.txt".
std::string zip_of(const Entries& entries) {
  std::string out;
  // The writer hands its bytes to this function, which appends them to the local string by
  // reference. The string is declared first and so outlives the writer.
  support::zip::ZipWriter writer([&out](std::span<const std::byte> bytes) -> std::expected<void, IoError> {
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  });
  for (const auto& [name, data] : entries) {
    EXPECT_TRUE(writer
                    .write_entry(name, support::zip::CompressionMethod::Deflated, 6,
                                 std::as_bytes(std::span(data.data(), data.size())))
                    .has_value());
  }
  // Finishing writes the zip's central directory. Without it the bytes would not be a readable
  // archive, so it comes before the return.
  EXPECT_TRUE(writer.finish().has_value());
  return out;
}

/// Every entry below `folder`: "name/" for a folder, "name=content" for a file.
std::map<std::string, std::string> tree_of(const fs::path& folder) {
  std::map<std::string, std::string> out;
  // The iterator gives no fixed order, and the map sorts the names, so two trees compare equal
  // whatever order they were read in. Empty folders and hidden files are included.
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string rel = fs::relative(e.path(), folder).generic_string();
    out[e.is_directory() ? rel + "/" : rel] = e.is_directory() ? "" : read_file(e.path());
  }
  return out;
}

class ProjectRestoreTest : public project_list_fixture::ProjectListTest {
 protected:
  // The name is copied with its full length, so an embedded NUL byte reaches the command instead
  // of ending the string early.
  orvandel::shell::FakeAnswer restore(const fs::path& backup, const fs::path& base, std::string_view name) {
    json::Object args;
    args.insert("backupPath", json::Value(backup.string()));
    args.insert("basePath", json::Value(base.string()));
    args.insert("projectName", json::Value(std::string(name)));
    return fake.call("environment_restore_backup_as_new_project", json::Value(std::move(args))).wait();
  }
  // Each call overwrites the same file, so an earlier archive is gone once the next one is made.
  fs::path backup_file(const Entries& entries) {
    write_file(archive, zip_of(entries));
    return archive;
  }
  // The version file is what makes the folder a valid Unity project. The second file shows that
  // other content is unpacked too.
  static Entries project_entries() {
    return {{"ProjectSettings/ProjectVersion.txt", std::string(kVersionFile)}, {"Assets/a.txt", "a"}};
  }

  fs::path archive = tree / "backup.zip";
  // Two levels, neither of them created here. Tests can therefore see whether a restore made the
  // base folder, and a refused one must leave even "restored" absent.
  fs::path base = tree / "restored/base";
};

TEST_F(ProjectRestoreTest, RestoresAndRegisters) {
  manage();
  const auto answer = restore(backup_file(project_entries()), base, "New");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"("Successful")");
  EXPECT_EQ(read_file(base / "New/Assets/a.txt"), "a");
  // The record must hold the new project's own path, the base folder joined with the name.
  EXPECT_EQ(stored_paths(), std::vector<std::string>{(base / "New").string()});
}

// Covers a name taken by a file and one taken by a folder. Both give the same answer, and neither
// may be written to, replaced or cleaned up as though the restore had made it.
TEST_F(ProjectRestoreTest, ATakenNameMakesNothing) {
  manage();
  fs::create_directories(base);
  write_file(base / "File", "a file");
  fs::create_directories(base / "Folder/inside");
  for (const std::string& name : std::vector<std::string>{"File", "Folder"}) {
    const auto answer = restore(backup_file(project_entries()), base, name);
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, R"("AlreadyExists")");
  }
  EXPECT_EQ(read_file(base / "File"), "a file");
  // The existing folder still holds just its own subfolder, with nothing from the archive unpacked
  // beside it.
  EXPECT_EQ(tree_of(base / "Folder"), (std::map<std::string, std::string>{{"inside/", ""}}));
  EXPECT_TRUE(stored_paths().empty());
}

TEST_F(ProjectRestoreTest, NamesThatAreNoSingleFolderAreRefusedBeforeAnythingIsMade) {
  manage();
  const fs::path backup = backup_file(project_entries());
  // Joined to the base folder, several of these would lead elsewhere: "/abs" replaces the base
  // altogether, and "../Escaped" lands beside it. The backslash and the colon are refused on every
  // platform the test runs on.
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", "../Escaped", "a\\b", "C:x", "/abs"}) {
    SCOPED_TRACE(name);
    const auto answer = restore(backup, base, name);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.json.find("invalid project name"), std::string::npos) << answer.json;
  }
  // A NUL byte is refused with the arguments.
  const auto nul = restore(backup, base, std::string("a\0b", 3));
  EXPECT_FALSE(nul.ok);
  EXPECT_NE(nul.json.find("a path or file name holding a NUL byte"), std::string::npos) << nul.json;
  // The base folder's parent is missing too, so the name was refused before any folder was
  // created.
  EXPECT_FALSE(fs::exists(tree / "restored"));
  EXPECT_FALSE(fs::exists(tree / "Escaped"));
}

TEST_F(ProjectRestoreTest, ARestoreIntoAFileNamesTheFileAndWhy) {
  manage();
  const fs::path backup = backup_file(project_entries());
  write_file(tree / "restored", "a file");
  // The file is first the base folder itself and then a parent of it. The message names the
  // requested folder and then the file in the way, so the second round reads "restored/base"
  // followed by "restored".
  for (const fs::path& into : {tree / "restored", tree / "restored/base"}) {
    SCOPED_TRACE(into.string());
    const auto answer = restore(backup, into, "New");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json,
              fmt::format(R"({{"type":"Unrecoverable","message":"cannot restore the backup into {}: {} is )"
                          R"(a file, not a folder"}})",
                          into.string(), (tree / "restored").string()));
  }
  EXPECT_EQ(read_file(tree / "restored"), "a file");
  EXPECT_TRUE(stored_paths().empty());
}

TEST_F(ProjectRestoreTest, FailedRestoresLeaveNoFolderBehind) {
  manage();
  struct Case {
    std::string what;
    std::string bytes;
    std::string answer;  // the start of the answer's text
  };
  // In the last case a good entry comes before the bad one, so a restore that unpacks entry by
  // entry may already have written a file when it stops. The folder must go all the same.
  const std::vector<Case> cases = {
      {"unrelated files", zip_of({{"notes/readme.txt", "hello"}}), R"("InvalidBackup")"},
      {"not an archive", "plain text\n", R"({"type":"Unrecoverable","message":"bad zip: )"},
      {"an entry outside", zip_of({{"Assets/first.txt", "1"}, {"../outside.txt", "x"}}),
       R"({"type":"Unrecoverable","message":"directory traversal detected in zip: ../outside.txt"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops what earlier steps logged, so the warnings counted below belong to this restore.
    log.clear();
    write_file(archive, c.bytes);
    const auto answer = restore(archive, base, "New");
    // Only the start is compared, because the text after "bad zip:" gives the reader's own reason.
    EXPECT_TRUE(answer.json.starts_with(c.answer)) << answer.json;
    EXPECT_FALSE(fs::exists(base / "New"));
    EXPECT_TRUE(fs::is_directory(base));  // the base folder stays
    // From "base/New" the entry "../outside.txt" would land exactly here.
    EXPECT_FALSE(fs::exists(base / "outside.txt"));
    // This archive unpacks without an error and fails only the project check. The answer does not
    // say why, so the reason has to be in the log, once.
    if (c.answer == R"("InvalidBackup")") {
      std::vector<std::string> warnings;
      for (const auto& r : log.records()) {
        if (r.level == support::log::Level::Warn && r.target == projects::projects_target) {
          warnings.push_back(r.message);
        }
      }
      ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
      EXPECT_EQ(warnings[0],
                "restored backup isn't a valid Unity project: Error opening ProjectVersion.txt: No such file or directory");
    }
  }
  EXPECT_TRUE(stored_paths().empty());
}

TEST_F(ProjectRestoreTest, ASettingsFailureBeforeTheDatabaseSaveRemovesTheFolder) {
  // Fails reading the settings, which the restore needs before it saves the database. No saved
  // record names the unpacked folder yet, so it can be removed.
  settings_files.load = [](const velmoth_vpm::io::DefaultEnvironmentIo&)
      -> std::expected<velmoth_vpm::environment::Settings, IoError> {
    return std::unexpected(IoError(support::error::ErrorKind::PermissionDenied, "settings unreadable"));
  };
  manage();
  const auto answer = restore(backup_file(project_entries()), base, "New");
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.json.find("settings unreadable"), std::string::npos) << answer.json;
  EXPECT_FALSE(fs::exists(base / "New"));
  EXPECT_TRUE(stored_paths().empty());
}

TEST_F(ProjectRestoreTest, ASettingsFailureAfterTheDatabaseSaveKeepsFolderAndRecord) {
  // Fails one stage later: the database already holds the record when the settings cannot be
  // written.
  settings_files.save = [](const velmoth_vpm::environment::Settings&, const velmoth_vpm::io::DefaultEnvironmentIo&,
                           const orvandel::state::SettingsCheck&) -> orvandel::state::SettingsIoResult {
    return std::unexpected(IoError(support::error::ErrorKind::PermissionDenied, "settings not writable"));
  };
  manage();
  const auto answer = restore(backup_file(project_entries()), base, "New");
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.json.find("settings not writable"), std::string::npos) << answer.json;
  // The call reports an error, yet the files stay. Removing them would leave a saved record that
  // points at a missing folder.
  EXPECT_EQ(read_file(base / "New/Assets/a.txt"), "a");
  EXPECT_EQ(stored_paths(), std::vector<std::string>{(base / "New").string()});
}

TEST_F(ProjectRestoreTest, ABackupOfTheBackupCommandRestoresEqualToItsSource) {
  const fs::path backups = tree / "Backups";
  // Sets the folder the backup command writes to. The path is turned into JSON first, so its
  // quotes and escapes are right inside the settings text.
  write_file(root / "settings.json",
             fmt::format(R"({{"projectBackupPath":{}}})", json::to_compact(json::Value(backups.string()))));
  manage();
  orvandel::commands::project::define_project_backup_arms(dispatcher, *blocking);

  const fs::path src = tree / "Source";
  project_list_fixture::make_project(src);
  write_file(src / "Assets/Scenes/Main.unity", std::string(100000, 's'));
  write_file(src / "Assets/.hidden", "h");
  write_file(src / "Packages/manifest.json", R"({"dependencies":{}})");
  // An empty folder has no file to bring it back, so it survives only if the backup stores folders
  // as entries of their own.
  fs::create_directories(src / "Assets/Empty");

  // Shared with the listener, which may still hold it after this test's local variables are gone.
  auto promise = std::make_shared<std::promise<void>>();
  // Registered before the backup starts, as a quick backup could otherwise finish before anyone
  // listens. A promise may be set only once, so only the event with an empty window name sets it.
  fake.app()->listen("b:finished", [promise](const orvandel::shell::Event& e) {
    if (e.window.empty()) promise->set_value();
  });
  json::Object args;
  args.insert("channel", json::Value("b"));
  args.insert("projectPath", json::Value(src.string()));
  const auto started = fake.call("project_create_backup", json::Value(std::move(args))).wait();
  ASSERT_TRUE(started.ok) << started.json;
  // The command's answer says only that the backup has started. The archive may not be read before
  // the finished event, and the time limit turns a lost event into a failure instead of a hang.
  ASSERT_EQ(promise->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_TRUE(fs::is_directory(backups));
  std::vector<fs::path> written;
  for (const auto& e : fs::directory_iterator(backups)) written.push_back(e.path());
  // Exactly one entry: the archive itself, with no temporary file left beside it.
  ASSERT_EQ(written.size(), 1u);

  const auto answer = restore(written[0], base, "Again");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"("Successful")");
  // Compares names, folders and file contents in both directions, so an extra file fails as well
  // as a missing one. Times and permissions are not compared.
  EXPECT_EQ(tree_of(base / "Again"), tree_of(src));
}

}  // namespace project_restore_test
