// The sweep at start of what killed runs left: planted leftovers go, those a
// running copy (a forked child) holds stay until it ends.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <platform/unity_installer/unity_installer.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/unity_management.hpp>

#include <orvandel/startup/sweep.hpp>

#include "../support/folder_holder.hpp"
#include "../support/temp_dir.hpp"

namespace startup_sweep_test {

namespace fs = std::filesystem;
namespace start = orvandel::startup::start;
using orvandel::testing::FolderHolder;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(StartSweep, RemovesWhatKilledRunsLeftAndKeepsWhatARunningCopyHolds) {
  TempDir dir;
  const fs::path downloads = dir / "tmp";
  const fs::path editors = dir / "Editor";
  const fs::path backups = dir / "CollectionBackups";
  // Leftovers of killed runs, one held and one not of each kind, and names
  // of the same look that are no working folders of the program.
  for (const char* name : {"orvandel-unity-AbC123", "orvandel-unity-held00", "orvandel-unity-toolong1"}) {
    write_file(downloads / name / "download.tar.xz", "x");
  }
  write_file(downloads / "orvandel-unity-file00", "a file, not a folder");
  for (const char* name : {".2022.3.1f1.staging-Xy9AbC", ".2022.3.1f1.staging-held00", "2022.3.1f1"}) {
    write_file(editors / name / "Editor/Unity", "x");
  }
  // A collection backup's hidden archive before its own rename, and names
  // like it: a short or upper-case id, no name before it, a folder.
  const std::string id = "0123456789abcdef0123456789abcdef";
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  for (const std::string& name :
       std::vector<std::string>{".b.zip.partial", ".c.zip.2.partial", ".held.zip.partial", "a.zip", ".notes",
                                ".G-1.zip.part-" + id, ".H-1.zip.part-" + id, ".G-2.zip.part-0123",
                                ".G-3.zip.part-" + upper, "..part-" + id, "G-4.zip.part-" + id}) {
    write_file(backups / name, "zip bytes");
  }
  fs::create_directories(backups / ".folder.partial");
  fs::create_directories(backups / (".G-5.zip.part-" + id));

  FolderHolder holder({downloads / "orvandel-unity-held00", editors / ".2022.3.1f1.staging-held00"},
                      {backups / ".held.zip.partial", backups / (".H-1.zip.part-" + id)});
  const start::SweepPlaces places{
      .download_parents = {downloads}, .editor_parents = {editors}, .backup_folders = {backups}};
  start::sweep_killed_runs(places);
  EXPECT_EQ(names_in(downloads),
            (std::vector<std::string>{"orvandel-unity-file00", "orvandel-unity-held00", "orvandel-unity-toolong1"}));
  EXPECT_EQ(names_in(editors), (std::vector<std::string>{".2022.3.1f1.staging-held00", "2022.3.1f1"}));
  std::vector<std::string> look_alikes = {"..part-" + id,           ".G-2.zip.part-0123",
                                          ".G-3.zip.part-" + upper, ".G-5.zip.part-" + id,
                                          ".folder.partial",        ".notes",
                                          "G-4.zip.part-" + id,     "a.zip"};
  std::sort(look_alikes.begin(), look_alikes.end());
  std::vector<std::string> with_held = look_alikes;
  with_held.insert(with_held.end(), {".H-1.zip.part-" + id, ".held.zip.partial"});
  std::sort(with_held.begin(), with_held.end());
  EXPECT_EQ(names_in(backups), with_held);

  // Once the copy that held them has ended, they go at the next start.
  holder.end();
  start::sweep_killed_runs(places);
  EXPECT_EQ(names_in(downloads), (std::vector<std::string>{"orvandel-unity-file00", "orvandel-unity-toolong1"}));
  EXPECT_EQ(names_in(editors), std::vector<std::string>{"2022.3.1f1"});
  EXPECT_EQ(names_in(backups), look_alikes);
}

TEST(StartSweep, ThePlacesAreTheDataFolderBackupsAndTheirFolders) {
  TempDir dir;
  fs::create_directories(dir / "PluginBackups/some.plugin");
  fs::create_directories(dir / "CollectionBackups");
  const start::SweepPlaces places = start::sweep_places(dir.path());
  EXPECT_EQ(places.backup_folders, (std::vector<fs::path>{dir / "CollectionBackups", dir / "PluginBackups",
                                                          dir / "PluginBackups/some.plugin"}));
  EXPECT_EQ(places.download_parents.size(), 1U);
  // No themes folder yet: nothing of an install to sweep there.
  EXPECT_TRUE(places.theme_folders.empty());
  fs::create_directories(dir / "velmoth/themes");
  EXPECT_EQ(start::sweep_places(dir.path()).theme_folders, std::vector<fs::path>{dir / "velmoth/themes"});
}

TEST(StartSweep, EditorsTheDatabaseListsAreSweptInTheirOwnFolders) {
  TempDir dir;
  const fs::path custom = dir / "my editors";
  // Two editors in one folder chosen for installs, and paths of no editor
  // folder's shape, whose folders are left alone.
  {
    auto database = velmoth_litedb::ProjectDatabase::connect(dir.path());
    ASSERT_TRUE(database.has_value());
    for (const fs::path& path : {custom / "2022.3.1f1/Editor/Unity", custom / "6000.0.1f1/Editor/Unity",
                                 dir / "odd/2021.1.1f1/Unity", dir / "other/2021.2.1f1/Editor/unity-editor"}) {
      ASSERT_TRUE(velmoth_vpm::environment::add_unity_installation(database->db, path.string(), std::nullopt, false));
    }
    ASSERT_TRUE(
        velmoth_vpm::environment::add_unity_installation(database->db, "relative/1/Editor/Unity", std::nullopt, false));
    ASSERT_TRUE(database->save().has_value());
  }
  const start::SweepPlaces places = start::sweep_places(dir.path());
  EXPECT_EQ(std::ranges::count(places.editor_parents, custom), 1);
  for (const fs::path& parent : places.editor_parents) {
    EXPECT_FALSE(parent.string().starts_with(dir.path().string()) && parent != custom) << parent;
  }

  // A killed unpack's staging folder there goes; a running one's stays.
  for (const char* name : {".2022.3.1f1.staging-Xy9AbC", ".6000.0.1f1.staging-held00", "2022.3.1f1"}) {
    write_file(custom / name / "Editor/Unity", "x");
  }
  FolderHolder holder({custom / ".6000.0.1f1.staging-held00"}, {});
  start::sweep_killed_runs(start::SweepPlaces{.editor_parents = {custom}});
  EXPECT_EQ(names_in(custom), (std::vector<std::string>{".6000.0.1f1.staging-held00", "2022.3.1f1"}));
  holder.end();
  start::sweep_killed_runs(places);
  EXPECT_EQ(names_in(custom), std::vector<std::string>{"2022.3.1f1"});
}

}  // namespace startup_sweep_test
