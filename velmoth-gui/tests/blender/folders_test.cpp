// The Blender folder routines on temporary folders: the build probe and the
// installed list, the library folders and their migration, the theme file,
// the tree copy, and the bounded search on a manual clock.

#include <orvandel/blender/folders.hpp>
#include <orvandel/blender/names.hpp>
#include <orvandel/blender/probe.hpp>
#include <orvandel/blender/theme_xml.hpp>
#include <orvandel/blender/tree.hpp>
#include <orvandel/blender/walk.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <support/log/log.hpp>
#include <support/tasks/clock.hpp>

#include "../support/temp_dir.hpp"
#include "versions_override.hpp"

namespace blender_folders_test {

namespace fs = std::filesystem;
namespace blender = orvandel::blender;
using namespace std::chrono_literals;
using orvandel::testing::read_file;
using orvandel::testing::ScopedVersionsDir;
using orvandel::testing::TempDir;
using orvandel::testing::write_blender_program;
using orvandel::testing::write_file;
using Paths = std::vector<fs::path>;

// Each row gives a folder to probe and the build folder expected back, so a hit one level down
// yields the inner folder. "two" keeps its program two levels down, in a/b, and must come back
// empty.
TEST(BlenderProbe, FindsTheProgramInTheFolderOrOneLevelDown) {
  TempDir dir;
  write_blender_program(dir / "top");
  write_blender_program(dir / "one/blender-4.2.0-linux-x64");
  write_blender_program(dir / "two/a/b");
  // A folder called blender must not pass for the program, so the name alone is not enough for a
  // match.
  fs::create_directories(dir / "folder-named/blender");
  write_file(dir / "not-executable/blender", "#!/bin/sh\n");
  // Mode 0644 has no execute bit for anyone, which makes this a regular file with the right name
  // that still has to be refused.
  fs::permissions(dir / "not-executable/blender", fs::perms(0644));
  fs::create_directories(dir / "linked");
  fs::create_directory_symlink(dir / "one/blender-4.2.0-linux-x64", dir / "linked/build");
  fs::create_directory_symlink(dir / "top", dir / "link-to-build");
  // Here the folder is real and the program inside it is a link, so the check on the program has
  // to follow links.
  fs::create_directories(dir / "program-link");
  fs::create_symlink(dir / "top/blender", dir / "program-link/blender");

  // Expected paths are kept relative because the temporary folder is known only at run time; the
  // loop joins them to it. An empty optional means no program may be found.
  const struct {
    const char* folder;
    std::optional<std::string> expected;
  } cases[] = {
      {"top", "top"},
      {"one", "one/blender-4.2.0-linux-x64"},
      {"two", std::nullopt},
      {"folder-named", std::nullopt},
      {"not-executable", std::nullopt},
      {"linked", "linked/build"},
      {"link-to-build", "link-to-build"},
      {"program-link", "program-link"},
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto found = blender::find_blender_exe(dir / c.folder);
    EXPECT_EQ(found, c.expected ? std::optional<fs::path>(dir / *c.expected) : std::nullopt);
  }
}

TEST(BlenderProbe, InstalledVersionFolders) {
  TempDir dir;
  const fs::path versions = dir / "versions";
  {
    // The inner braces end this override before the second one below is set up, so the two do not
    // overlap.
    const ScopedVersionsDir scoped(versions);
    EXPECT_TRUE(blender::installed_version_folders().empty()) << "a missing versions folder";
  }
  write_blender_program(versions / "4.2.1");
  // This folder holds a program directly and would count as installed but for the leading dot in
  // its name.
  write_blender_program(versions / ".staging-x");
  write_blender_program(versions / ".download-x/inner");
  // The list reports the direct child of the versions folder, so this build must appear as
  // "nested" and not under its own folder name.
  write_blender_program(versions / "nested/blender-3.6.5-linux-x64");
  write_blender_program(versions / "deep/a/b");
  write_file(versions / "loose-file", "x");
  const ScopedVersionsDir scoped(versions);
  std::vector<std::string> names = blender::installed_version_folders();
  // Sorting keeps the comparison independent of the order in which the folder is listed.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"4.2.1", "nested"}));
}

// Members are built in the order written and destroyed in reverse. The temporary folder must stay
// first, because the override takes its path from it and has to end before the folder goes.
class BlenderLibraries : public ::testing::Test {
 protected:
  TempDir dir;
  // The libraries are looked up beside the versions folder, so with data/Blender here they land in
  // data.
  ScopedVersionsDir scoped{dir / "data/Blender"};
  support::log::CaptureSink log;
};

TEST_F(BlenderLibraries, NewNameKeptOldNameMigratedFailedRenameWarned) {
  fs::create_directories(dir / "data/Blender Themes/t1");
  fs::create_directories(dir / "data/BlenderThemes");
  EXPECT_EQ(blender::library_dir("theme"), dir / "data/BlenderThemes");
  EXPECT_TRUE(fs::exists(dir / "data/Blender Themes/t1")) << "nothing renamed when the new folder exists";

  // Only the old add-on name exists at this point, which is the case where the lookup has to
  // rename the folder.
  write_file(dir / "data/Blender Addons/a1/__init__.py", "x");
  EXPECT_EQ(blender::library_dir("add-on"), dir / "data/BlenderAddons");
  // The content arriving under the new name, with the old one gone, shows a move and not a fresh
  // empty folder.
  EXPECT_EQ(read_file(dir / "data/BlenderAddons/a1/__init__.py"), "x");
  EXPECT_FALSE(fs::exists(dir / "data/Blender Addons"));
  EXPECT_TRUE(log.records().empty());

  // With the new folder gone, the old one, still holding t1, is due for migration again. Without
  // this step the failing rename below would not be reached.
  fs::remove_all(dir / "data/BlenderThemes");
  // Passing the rename in as a function lets the test force a failure without depending on the
  // permissions of the user running it.
  const blender::RenameFolder failing = [](const fs::path&,
                                           const fs::path&) -> std::expected<void, support::error::IoError> {
    return std::unexpected(support::error::IoError(support::error::ErrorKind::PermissionDenied, "denied"));
  };
  // A failed rename still gives the caller the new path; the failure shows up in the log and not
  // in the return value.
  EXPECT_EQ(blender::library_dir("theme", failing), dir / "data/BlenderThemes");
  EXPECT_TRUE(fs::exists(dir / "data/Blender Themes/t1"));
  // Exactly one record also shows that the lookups before this one logged nothing.
  ASSERT_EQ(log.records().size(), 1U);
  EXPECT_EQ(log.records()[0].level, support::log::Level::Warn);
  EXPECT_EQ(log.records()[0].target, blender::blender_target);
  EXPECT_EQ(log.records()[0].message, "Couldn't migrate old Blender Themes folder to BlenderThemes: denied");

  // Neither name there: the new path, nothing made.
  EXPECT_EQ(blender::library_dir("other"), dir / "data/BlenderAddons");
  // The old add-on name went away with the earlier migration, so after this neither name exists
  // and the lookup must leave it that way.
  fs::remove_all(dir / "data/BlenderAddons");
  EXPECT_EQ(blender::library_dir("add-on"), dir / "data/BlenderAddons");
  EXPECT_FALSE(fs::exists(dir / "data/BlenderAddons"));
}

// In std::filesystem the parent path of "/" is "/" itself, so the library path must come out
// directly under the root.
TEST(BlenderLibraryRoot, AVersionsFolderWithoutParentHoldsTheLibraries) {
  const ScopedVersionsDir scoped("/");
  EXPECT_EQ(blender::library_dir("theme"), fs::path("/BlenderThemes"));
}

TEST_F(BlenderLibraries, RemovingALibraryItemTakesBothMirrorsOnly) {
  write_file(dir / "data/BlenderThemes/my_theme/theme.xml", "x");
  write_file(dir / "data/BlenderAddons/my_theme/__init__.py", "x");
  write_file(dir / "data/BlenderAddons/other/__init__.py", "x");
  blender::remove_library_item("my_theme");
  EXPECT_FALSE(fs::exists(dir / "data/BlenderThemes/my_theme"));
  EXPECT_FALSE(fs::exists(dir / "data/BlenderAddons/my_theme"));
  EXPECT_TRUE(fs::exists(dir / "data/BlenderAddons/other"));
  // Joined to a library folder, "." and the empty id name the library itself, ".." names its
  // parent, and "../BlenderAddons" names the whole add-on library. Each must remove nothing, which
  // the two checks after this confirm.
  for (const char* id : {"..", ".", "", "../BlenderAddons"}) blender::remove_library_item(id);
  EXPECT_TRUE(fs::exists(dir / "data/BlenderAddons/other"));
  EXPECT_TRUE(fs::exists(dir / "data/BlenderThemes"));
}

TEST(BlenderLauncherFolder, OverrideTrimmedElseLocalData) {
  // Builds a fake environment for one call. The inner lambda captures both values by copy, because
  // it is used after this function has returned and its parameters are gone.
  const auto sources = [](std::optional<std::string> local, std::optional<std::string> home) {
    return platform::known_folder::Sources{
        .env = [local, home](std::string_view name) -> std::optional<std::string> {
          if (name == "LOCALAPPDATA") return local;
          if (name == "HOME") return home;
          return std::nullopt;
        },
        .home_from_user_database = [] { return std::optional<std::string>(); },
    };
  };
  orvandel::config::GuiConfig config;
  EXPECT_EQ(blender::launcher_default_dir(config, sources("/local", "/home/u")), fs::path("/local/Blender Launcher"));
  EXPECT_EQ(blender::launcher_default_dir(config, sources(std::nullopt, "/home/u")),
            fs::path("/home/u/.local/share/Blender Launcher"));
  // With neither LOCALAPPDATA nor HOME there is no base folder left, so the call returns an error
  // instead of a relative path.
  auto none = blender::launcher_default_dir(config, sources(std::nullopt, std::nullopt));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, "Failed to get home directory");
  // An override of nothing but blanks is empty once trimmed and counts as not set, so the local
  // data folder is used again.
  config.blender_launcher_dir_override = "  \t ";
  EXPECT_EQ(blender::launcher_default_dir(config, sources("/local", "/home/u")), fs::path("/local/Blender Launcher"));
  // The sources are empty for this call, so it succeeds only if a usable override is taken before
  // the home folder is needed.
  config.blender_launcher_dir_override = "  /opt/launcher \n";
  EXPECT_EQ(blender::launcher_default_dir(config, sources(std::nullopt, std::nullopt)), fs::path("/opt/launcher"));
}

TEST(BlenderThemeXml, FirstByBytesOfThisFolderOnly) {
  TempDir dir;
  write_file(dir / "both/b.xml", "b");
  // The upper-case extension must match too, and "A" (0x41) sorts before "b" (0x62), so this file
  // wins over b.xml.
  write_file(dir / "both/A.XML", "a");
  write_file(dir / "both/notes.txt", "t");
  write_file(dir / "nested/sub/theme.xml", "x");
  // A folder with a matching name is returned like a file: the lookup goes by name and does not
  // filter on the kind of entry.
  fs::create_directories(dir / "folder/Theme.Xml");
  EXPECT_EQ(blender::find_theme_xml(dir / "both"), dir / "both/A.XML");
  EXPECT_EQ(blender::find_theme_xml(dir / "nested"), std::nullopt);
  EXPECT_EQ(blender::find_theme_xml(dir / "folder"), dir / "folder/Theme.Xml");
  EXPECT_EQ(blender::find_theme_xml(dir / "missing"), std::nullopt);
}

TEST(BlenderThemeXml, LibraryCopyFirstThenTheVersionsInstalledCopy) {
  TempDir dir;
  const ScopedVersionsDir versions(dir / "versions");
  // The fallback path is built from the version and the theme name: "4.2" and "sky" lead to
  // versions/4.2/extensions/user_default/sky.
  const fs::path installed = dir / "versions/4.2/extensions/user_default";
  write_file(installed / "sky/other.xml", "o");
  write_file(installed / "dusk/b.xml", "b");
  write_file(installed / "dusk/A.XML", "a");
  write_file(installed / "deep/sub/theme.xml", "x");
  // This path is not written to disk. The first case therefore shows that a given library path is
  // returned as it is, without a check that it exists.
  const fs::path library_sky = dir / "BlenderThemes/sky/sky.xml";
  struct Case {
    const char* what;
    std::optional<fs::path> library;
    const char* theme;
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {"the library's copy wins", library_sky, "sky", library_sky},
      {"the installed copy as the fallback", std::nullopt, "sky", installed / "sky/other.xml"},
      {"upper-case extension sorting first", std::nullopt, "dusk", installed / "dusk/A.XML"},
      {"subfolders not searched", std::nullopt, "deep", std::nullopt},
      {"no copy at all", std::nullopt, "none", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(blender::theme_xml_or_installed(c.library, "4.2", c.theme), c.expected);
  }

  // The variable set twice keeps the last path, beside other additions.
  platform::process::Command command{.program = "blender", .env = {{"BLENDER_USER_EXTENSIONS", "/x"}}};
  command = blender::set_theme_xml_env(std::move(command), "/first.xml");
  command = blender::set_theme_xml_env(std::move(command), "/last.xml");
  // Comparing the whole list, order included, catches both a leftover /first.xml entry and a lost
  // BLENDER_USER_EXTENSIONS.
  const std::vector<std::pair<std::string, std::string>> expected = {{"BLENDER_USER_EXTENSIONS", "/x"},
                                                                     {"BLENDER_THEME_XML", "/last.xml"}};
  EXPECT_EQ(command.env, expected);
}

TEST(BlenderTreeCopy, KeepsModesAndLinksAsLinks) {
  TempDir dir;
  const fs::path source = dir / "src";
  write_blender_program(source);
  write_file(source / "lib/libfoo.so.1", "library");
  // The target is relative, so the copied link resolves to the library inside the copy and not
  // back into the source.
  fs::create_symlink("libfoo.so.1", source / "lib/libfoo.so");
  fs::create_symlink(dir / "outside", source / "to-outside");
  write_file(dir / "outside/secret", "s");
  fs::permissions(source / "lib", fs::perms(0750));
  // An existing link at the destination is replaced, not written through.
  write_file(dir / "victim", "keep");
  // The destination's lib folder exists before the copy, so the 0750 check below also covers
  // setting the mode on a folder that was already there.
  fs::create_directories(dir / "dst/lib");
  fs::create_symlink(dir / "victim", dir / "dst/lib/libfoo.so.1");

  ASSERT_TRUE(blender::copy_dir_recursive(source, dir / "dst").has_value());
  struct stat st {};
  ASSERT_EQ(::stat((dir / "dst/blender").c_str(), &st), 0);
  // The mask drops the file type bits that stat returns in the same field and leaves the
  // permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0755U);
  ASSERT_EQ(::stat((dir / "dst/lib").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750U);
  EXPECT_EQ(fs::read_symlink(dir / "dst/lib/libfoo.so"), fs::path("libfoo.so.1"));
  EXPECT_EQ(read_file(dir / "dst/lib/libfoo.so"), "library");
  // symlink_status looks at the link itself; plain status would follow it and report the folder it
  // points to.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "dst/to-outside")));
  EXPECT_FALSE(fs::exists(dir / "dst/to-outside/../dst-secret"));
  EXPECT_EQ(read_file(dir / "victim"), "keep");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir / "dst/lib/libfoo.so.1")));
}

TEST(BlenderTreeCopy, StopsAtTheFirstErrorKeepingWhatWasCopied) {
  TempDir dir;
  const fs::path source = dir / "src";
  write_file(source / "a/file", "a");
  // Opening a pipe for reading normally blocks until a writer appears, so a copy that opened this
  // one would hang the test.
  ASSERT_EQ(::mkfifo((source / "a/pipe").c_str(), 0644), 0);
  write_file(source / "a/z-after", "z");
  // The destination's "a" is a file: nothing can be made below it.
  write_file(dir / "blocked/a", "x");

  // A pipe holds nothing to copy: it is skipped (never opened), the rest copied.
  auto fifo = blender::copy_dir_recursive(source, dir / "dst");
  ASSERT_TRUE(fifo.has_value()) << fifo.error().to_string();
  EXPECT_EQ(read_file(dir / "dst/a/file"), "a");
  EXPECT_EQ(read_file(dir / "dst/a/z-after"), "z");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dst/a/pipe")));

  // A folder where a file must go: the copy stops there, what was made stays.
  fs::create_directories(dir / "partial/a/z-after");
  auto stopped = blender::copy_dir_recursive(source, dir / "partial");
  ASSERT_FALSE(stopped.has_value());
  EXPECT_TRUE(fs::is_directory(dir / "partial/a")) << "what was copied stays";

  auto blocked = blender::copy_dir_recursive(source, dir / "blocked");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(read_file(dir / "blocked/a"), "x");

  auto missing = blender::copy_dir_recursive(dir / "missing", dir / "dst2");
  ASSERT_FALSE(missing.has_value());
  // The folder is there although the source was missing, so a failed copy can leave an empty
  // destination behind.
  EXPECT_TRUE(fs::is_directory(dir / "dst2")) << "the destination is made first";
}

/// A search over a tree on a manual clock.
class BlenderWalk : public ::testing::Test {
 protected:
  // Runs one search and returns what it found in a fresh list. The budget is reduced in place, so
  // callers reset it between runs, and stopped tells whether the search was cut short.
  Paths walk(const fs::path& start, std::uint32_t depth, std::uint64_t& budget, bool& stopped) {
    Paths found;
    limits.clock = clock.clock();
    stopped = blender::scan_for_blender_folders(start, depth, budget, limits, found);
    return found;
  }

  TempDir dir;
  support::tasks::ManualClock clock;
  // The deadline is ten seconds after the clock's epoch. Time moves only when a test advances the
  // clock, so real running time cannot trip it.
  blender::WalkLimits limits{.deadline = support::tasks::Clock::time_point(10s)};
  Paths visited;
  // Lets a visit callback move the clock a single time, however many entries follow.
  bool advanced = false;
};

TEST_F(BlenderWalk, BudgetDepthAndSkippedNames) {
  write_blender_program(dir / "root/a/build");
  write_blender_program(dir / "root/Windows/build");
  write_blender_program(dir / "root/$Recycle.Bin/build");
  write_blender_program(dir / "root/Node_Modules/build");
  // Counting root as depth 0, this build sits at depth 4 and the one under a at depth 2; the depth
  // limits below are chosen around those two.
  write_blender_program(dir / "root/b/c/d/build");
  fs::create_directory_symlink(dir / "root/a", dir / "root/link");
  limits.on_visit = [this](const fs::path& p) { visited.push_back(p); };

  bool stopped = false;
  // Visiting the start folder costs the single unit, so nothing is left for its first entry.
  std::uint64_t budget = 1;
  EXPECT_TRUE(walk(dir / "root", 5, budget, stopped).empty());
  EXPECT_TRUE(stopped) << "a budget of 1 stops at the first entry of the listing";
  EXPECT_EQ(visited, Paths{dir / "root"});
  EXPECT_EQ(budget, 0U);

  visited.clear();
  budget = 100;
  EXPECT_TRUE(walk(dir / "root", 0, budget, stopped).empty());
  // Reaching the depth limit is a normal end of the search and is not reported as stopped.
  EXPECT_FALSE(stopped);
  EXPECT_EQ(visited, Paths{dir / "root"}) << "depth 0 probes the start folder only";

  visited.clear();
  budget = 100;
  Paths found = walk(dir / "root", 5, budget, stopped);
  std::ranges::sort(found);
  EXPECT_FALSE(stopped);
  EXPECT_EQ(found, (Paths{dir / "root/a/build", dir / "root/b/c/d/build"}));
  for (const fs::path& p : visited) {
    SCOPED_TRACE(p);
    const std::string text = p.string();
    EXPECT_EQ(text.find("Windows"), std::string::npos);
    EXPECT_EQ(text.find("$Recycle"), std::string::npos);
    EXPECT_EQ(text.find("Node_Modules"), std::string::npos);
    EXPECT_EQ(text.find("link"), std::string::npos) << "links are not entered";
  }
  // Seven folders are visited: root, a, a/build, b, b/c, b/c/d and its build, leaving 93. Skipped
  // names and the link cost nothing, or the sum would not match.
  EXPECT_EQ(budget, 100U - visited.size()) << "one budget across the whole walk";

  visited.clear();
  budget = 100;
  // At depth 2 the search still reaches a/build but ends at b/c on the other branch.
  found = walk(dir / "root", 2, budget, stopped);
  std::ranges::sort(found);
  EXPECT_EQ(found, Paths{dir / "root/a/build"}) << "the deep build lies beyond the depth";
}

TEST_F(BlenderWalk, AFoundBuildIsNotSearchedAndTheDeadlineStopsBetweenEntries) {
  write_blender_program(dir / "found/build");
  // A second program inside the first build would be reported too if the search went on below a
  // match.
  write_blender_program(dir / "found/build/inner");
  for (const char* name : {"x1", "x2", "x3", "x4"}) fs::create_directories(dir / "list" / name);
  limits.on_visit = [this](const fs::path& p) { visited.push_back(p); };
  bool stopped = false;
  std::uint64_t budget = 100;
  EXPECT_EQ(walk(dir / "found", 5, budget, stopped), Paths{dir / "found/build"});
  EXPECT_FALSE(stopped);
  EXPECT_EQ(visited, (Paths{dir / "found", dir / "found/build"})) << "the build's subfolders are not searched";

  // The time passes the deadline while the first of four entries is visited.
  visited.clear();
  limits.on_visit = [this](const fs::path& p) {
    visited.push_back(p);
    // The parent check picks entries of the list and leaves out the list folder itself, so the
    // clock moves during the second visit. Advancing 11 s passes the 10 s deadline.
    if (p.parent_path() == dir / "list" && !advanced) {
      advanced = true;
      clock.advance(11s);
    }
  };
  budget = 100;
  EXPECT_TRUE(walk(dir / "list", 5, budget, stopped).empty());
  EXPECT_TRUE(stopped);
  EXPECT_EQ(visited.size(), 2U) << "the list and one entry";
  // Two visits were paid for, 100 - 2 = 98; the entry at which the search stopped costs nothing.
  EXPECT_EQ(budget, 98U);

  // A deadline passed already: nothing is visited.
  visited.clear();
  // The clock stays past the deadline from the step above, so this part depends on running after
  // it. Even the start folder is not visited and the budget is untouched.
  budget = 100;
  EXPECT_TRUE(walk(dir / "found", 5, budget, stopped).empty());
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(visited.empty());
  EXPECT_EQ(budget, 100U);
}

}  // namespace blender_folders_test
