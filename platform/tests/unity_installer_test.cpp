// Unpacking editor and module archives into place: the editor through its
// staging folder, entries and links that would leave the target, an unpack
// that fails or is stopped half-way, an editor already there, and the Unity
// Hub program's placement.

#include <platform/unity_installer/unity_installer.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <support/testing/archive_builder.hpp>
#include <support/testing/small_disk.hpp>
#include <support/testing/temp_dir.hpp>

namespace unity_installer_test {

namespace fs = std::filesystem;
namespace ui = platform::unity_installer;
using support::testing::ArchiveCompression;
using support::testing::ArchiveEntry;
using support::testing::read_file;
using support::testing::TempDir;
using support::testing::write_file;

/// The names below `root` (links and files alike), sorted.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root, ec))) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    out.push_back(it->path().lexically_relative(root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<ArchiveEntry> editor_entries() {
  return {ArchiveEntry::folder("Editor"), ArchiveEntry::file("Editor/Unity", "#!/bin/sh\n", 0755),
          ArchiveEntry::file("./Editor/Data/a.txt", "a"), ArchiveEntry::link("Editor/Data/b", "a.txt"),
          ArchiveEntry::hard_link("Editor/Data/c", "Editor/Data/a.txt")};
}

TEST(UnityInstaller, EditorArrivesWholeThroughStaging) {
  for (auto compression : {ArchiveCompression::None, ArchiveCompression::Gzip, ArchiveCompression::Xz}) {
    SCOPED_TRACE(static_cast<int>(compression));
    TempDir dir;
    support::testing::write_archive(dir / "editor.tar", editor_entries(), compression);
    const fs::path install = dir / "Hub/Editor/2022.3.22f1";
    ASSERT_TRUE(ui::place_editor(dir / "editor.tar", install).has_value());
    EXPECT_EQ(tree(install), (std::vector<std::string>{"Editor", "Editor/Data", "Editor/Data/a.txt", "Editor/Data/b",
                                                       "Editor/Data/c", "Editor/Unity"}));
    EXPECT_EQ(read_file(install / "Editor/Data/c"), "a");
    EXPECT_EQ(fs::read_symlink(install / "Editor/Data/b"), "a.txt");
    EXPECT_EQ(fs::status(install / "Editor/Unity").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(fs::status(install).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    // Nothing but the install folder is left beside it.
    EXPECT_EQ(tree(dir / "Hub/Editor"),
              (std::vector<std::string>{"2022.3.22f1", "2022.3.22f1/Editor", "2022.3.22f1/Editor/Data",
                                        "2022.3.22f1/Editor/Data/a.txt", "2022.3.22f1/Editor/Data/b",
                                        "2022.3.22f1/Editor/Data/c", "2022.3.22f1/Editor/Unity"}));
  }
}

TEST(UnityInstaller, AnArchiveOfTheFolderItselfStartsWithItsOwnEntry) {
  // What `tar -C dir .` writes: "./" first, then "./Editor" and so on.
  for (const char* own : {"./", "."}) {
    SCOPED_TRACE(own);
    TempDir dir;
    std::vector<ArchiveEntry> entries = editor_entries();
    entries.insert(entries.begin(), ArchiveEntry::folder(own));
    support::testing::write_archive(dir / "editor.tar", entries);
    const fs::path install = dir / "Editor/2022.3.22f1";
    auto placed = ui::place_editor(dir / "editor.tar", install);
    ASSERT_TRUE(placed.has_value()) << placed.error().to_string();
    EXPECT_EQ(read_file(install / "Editor/Data/a.txt"), "a");
  }
  // Only a folder may name the target: a file or link of that name is refused.
  for (const ArchiveEntry& bad : {ArchiveEntry::file("./", "x"), ArchiveEntry::link(".", "Editor")}) {
    TempDir dir;
    support::testing::write_archive(dir / "editor.tar", {bad, ArchiveEntry::file("Editor/Unity", "u")});
    auto placed = ui::place_editor(dir / "editor.tar", dir / "Editor/2022.3.22f1");
    ASSERT_FALSE(placed);
    EXPECT_NE(placed.error().to_string().find("refusing entry"), std::string::npos) << placed.error().to_string();
  }
}

TEST(UnityInstaller, RefusedEntriesLeaveTheInstallFolderAsItWas) {
  struct Case {
    const char* what;
    ArchiveEntry bad;
  } cases[] = {
      {"climbing name", ArchiveEntry::file("../x", "x")},
      {"climbing inner name", ArchiveEntry::file("Editor/../../x", "x")},
      {"absolute name", ArchiveEntry::file("/tmp/orvandel-absolute-entry", "x")},
      {"absolute link", ArchiveEntry::link("Editor/etc", "/etc")},
      {"climbing link", ArchiveEntry::link("Editor/up", "../../x")},
      {"hard link outside", ArchiveEntry::hard_link("Editor/h", "../outside")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "outside", "kept");
    std::vector<ArchiveEntry> entries = editor_entries();
    entries.push_back(c.bad);
    entries.push_back(ArchiveEntry::file("Editor/after", "late"));
    support::testing::write_archive(dir / "editor.tar", entries);
    const fs::path install = dir / "Editor/2022.3.22f1";
    fs::create_directories(install / "Modules");
    write_file(install / "Modules/m", "module");

    auto placed = ui::place_editor(dir / "editor.tar", install);
    ASSERT_FALSE(placed);
    EXPECT_NE(placed.error().to_string().find("refusing entry"), std::string::npos) << placed.error().to_string();
    EXPECT_EQ(tree(install), (std::vector<std::string>{"Modules", "Modules/m"}));
    EXPECT_EQ(tree(dir / "Editor"),
              (std::vector<std::string>{"2022.3.22f1", "2022.3.22f1/Modules", "2022.3.22f1/Modules/m"}));
    EXPECT_EQ(read_file(dir / "outside"), "kept");
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists("/tmp/orvandel-absolute-entry"));
  }
}

TEST(UnityInstaller, ModuleEntriesLandRelativeToTheInstallFolderAndStayInside) {
  TempDir dir;
  const fs::path install = dir / "2022.3.22f1";
  write_file(install / "Editor/Unity", "editor");
  support::testing::write_archive(dir / "android.tar.xz",
                                  {ArchiveEntry::file("Editor/Data/PlaybackEngines/AndroidPlayer/a.so", "so"),
                                   ArchiveEntry::link("Editor/Data/PlaybackEngines/AndroidPlayer/l", "a.so")},
                                  ArchiveCompression::Xz);
  ASSERT_TRUE(ui::place_module(dir / "android.tar.xz", install).has_value());
  EXPECT_EQ(read_file(install / "Editor/Data/PlaybackEngines/AndroidPlayer/a.so"), "so");
  EXPECT_EQ(read_file(install / "Editor/Unity"), "editor");

  // A link the archive made earlier is never written through.
  support::testing::write_archive(dir / "sneaky.tar", {ArchiveEntry::link("Editor/out", "."),
                                                       ArchiveEntry::file("Editor/out/../../../escaped", "x")});
  EXPECT_FALSE(ui::place_module(dir / "sneaky.tar", install));
  support::testing::write_archive(dir / "through.tar",
                                  {ArchiveEntry::link("up", "Editor"), ArchiveEntry::file("up/x", "x")});
  EXPECT_FALSE(ui::place_module(dir / "through.tar", install));
  EXPECT_FALSE(fs::exists(dir / "escaped"));
  EXPECT_FALSE(fs::exists(install / "Editor/x"));
}

TEST(UnityInstaller, ExistingEditorIsNotOverwritten) {
  TempDir dir;
  support::testing::write_archive(dir / "editor.tar", editor_entries());
  const fs::path install = dir / "2022.3.22f1";
  write_file(install / "Editor/Unity", "old editor");
  auto placed = ui::place_editor(dir / "editor.tar", install);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().kind, support::error::ErrorKind::AlreadyExists);
  EXPECT_EQ(read_file(install / "Editor/Unity"), "old editor");
  EXPECT_EQ(tree(dir.path()),
            (std::vector<std::string>{"2022.3.22f1", "2022.3.22f1/Editor", "2022.3.22f1/Editor/Unity", "editor.tar"}));

  // A folder with other things keeps them and takes the archive's new top-level entries.
  const fs::path other = dir / "2021.3.1f1";
  write_file(other / "Notes/readme", "mine");
  ASSERT_TRUE(ui::place_editor(dir / "editor.tar", other).has_value());
  EXPECT_EQ(read_file(other / "Notes/readme"), "mine");
  EXPECT_TRUE(fs::exists(other / "Editor/Unity"));
  // ...but not when one of them is there already.
  const fs::path clash = dir / "2020.3.1f1";
  write_file(clash / "Editor/readme", "mine");
  EXPECT_FALSE(ui::place_editor(dir / "editor.tar", clash));
  EXPECT_EQ(tree(clash), (std::vector<std::string>{"Editor", "Editor/readme"}));
}

TEST(UnityInstaller, InterruptedAndBrokenUnpacksLeaveNothing) {
  TempDir dir;
  std::vector<ArchiveEntry> entries = editor_entries();
  for (int i = 0; i < 50; ++i) entries.push_back(ArchiveEntry::file("Editor/f" + std::to_string(i), "data"));
  support::testing::write_archive(dir / "editor.tar.gz", entries, ArchiveCompression::Gzip);
  const fs::path install = dir / "Editor/2022.3.22f1";

  int asked = 0;
  auto stopped = ui::place_editor(dir / "editor.tar.gz", install, [&asked] { return ++asked > 10; });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, support::error::ErrorKind::Interrupted);
  EXPECT_TRUE(tree(dir / "Editor").empty());

  // Cut short: the archive's end is missing.
  const std::string whole = read_file(dir / "editor.tar.gz");
  write_file(dir / "cut.tar.gz", whole.substr(0, whole.size() / 2));
  EXPECT_FALSE(ui::place_editor(dir / "cut.tar.gz", install));
  write_file(dir / "junk", std::string(5000, 'j'));
  EXPECT_FALSE(ui::place_editor(dir / "junk", install));
  EXPECT_TRUE(tree(dir / "Editor").empty());
}

TEST(UnityInstaller, AFullDiskFailsTheUnpackAndLeavesNothing) {
  TempDir dir;
  std::vector<ArchiveEntry> entries = editor_entries();
  entries.push_back(ArchiveEntry::file("Editor/Data/big", std::string(3 << 20, 'x')));
  support::testing::write_archive(dir / "editor.tar.gz", entries, ArchiveCompression::Gzip);
  support::testing::SmallDisk disk(1 << 20);
  const fs::path install = disk / "Editor/2022.3.22f1";
  fs::create_directories(install.parent_path());
  const std::string outcome = disk.run([&]() -> std::string {
    auto placed = ui::place_editor(dir / "editor.tar.gz", install);
    return placed ? "placed" : placed.error().to_string();
  });
  EXPECT_NE(outcome.find("could not write "), std::string::npos) << outcome;
  EXPECT_NE(outcome.find("/Editor/Data/big"), std::string::npos) << outcome;
  EXPECT_NE(outcome.find(disk.mounted() ? "No space left on device" : "File too large"), std::string::npos) << outcome;
  EXPECT_TRUE(tree(disk / "Editor").empty());

  // A module written straight into the install folder fails as well.
  support::testing::write_archive(dir / "big.tar", {ArchiveEntry::file("Editor/m", std::string(3 << 20, 'm'))});
  const std::string module = disk.run([&]() -> std::string {
    auto placed = ui::place_module(dir / "big.tar", install);
    return placed ? "placed" : placed.error().to_string();
  });
  EXPECT_NE(module.find("could not write " + (install / "Editor/m").string()), std::string::npos) << module;
}

TEST(UnityInstaller, ConfinementRules) {
  EXPECT_EQ(ui::confined_entry_path("./a//b/"), fs::path("a/b"));
  for (const char* name : {"", "/a", "..", "a/../b", "./", "."}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ui::confined_entry_path(name));
  }
  for (const char* name : {"./", ".", "./.", ".//./"}) EXPECT_TRUE(ui::names_the_target(name)) << name;
  for (const char* name : {"", "/", "/.", "..", "./..", "./a", "a"}) EXPECT_FALSE(ui::names_the_target(name)) << name;
  struct Case {
    const char* link;
    const char* target;
    bool inside;
  } cases[] = {{"a/l", "b", true}, {"a/l", "../b", true},      {"a/l", "../../b", false},
               {"l", "..", false}, {"a/b/l", "../../c", true}, {"l", "/etc", false},
               {"l", "", false},   {"a/l", "./../x/..", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " -> " + c.target);
    EXPECT_EQ(ui::link_stays_inside(c.link, c.target), c.inside);
  }
}

TEST(UnityInstaller, HubProgramReplacesTheOldOneWithItsMode) {
  TempDir dir;
  write_file(dir / "download", "new hub");
  const fs::path destination = dir / "Applications/UnityHub.AppImage";
  ASSERT_TRUE(ui::place_unity_hub(dir / "download", destination).has_value());
  EXPECT_EQ(read_file(destination), "new hub");
  struct stat st {};
  ASSERT_EQ(::stat(destination.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  write_file(dir / "download", "newer hub");
  ASSERT_TRUE(ui::place_unity_hub(dir / "download", destination).has_value());
  EXPECT_EQ(read_file(destination), "newer hub");
  EXPECT_EQ(tree(dir / "Applications"), std::vector<std::string>{"UnityHub.AppImage"});
  EXPECT_FALSE(ui::place_unity_hub(dir / "missing", destination));
  EXPECT_EQ(read_file(destination), "newer hub");
}

}  // namespace unity_installer_test
