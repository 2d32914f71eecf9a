// Unpacking editor and module archives into place: the editor through its
// staging folder, entries and links that would leave the target, an unpack
// that fails or is stopped half-way, an editor already there, and the Unity
// Hub program's placement.

#include <platform/unity_installer/unity_installer.hpp>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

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
  // A missing root gives an empty list instead of an exception, so tree(...).empty() also holds
  // where the folder was not made at all.
  if (!fs::exists(fs::symlink_status(root, ec))) return out;
  // Links to folders are listed but not entered, which is the iterator's default.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    out.push_back(it->path().lexically_relative(root).string());
  }
  // The order of a directory listing is unspecified; sorting makes it comparable with a fixed
  // list.
  std::sort(out.begin(), out.end());
  return out;
}

// A small editor with one entry of each kind. Editor/Data has no entry of its own, so the unpack
// has to make it as a parent, and one name starts with "./". The symbolic link's target is
// relative to its own folder, the hard link's to the root of the archive.
std::vector<ArchiveEntry> editor_entries() {
  return {ArchiveEntry::folder("Editor"), ArchiveEntry::file("Editor/Unity", "#!/bin/sh\n", 0755),
          ArchiveEntry::file("./Editor/Data/a.txt", "a"), ArchiveEntry::link("Editor/Data/b", "a.txt"),
          ArchiveEntry::hard_link("Editor/Data/c", "Editor/Data/a.txt")};
}

TEST(UnityInstaller, EditorArrivesWholeThroughStaging) {
  // The file is called editor.tar in all three rounds and place_editor is not told the
  // compression, so it has to be found from the content.
  for (auto compression : {ArchiveCompression::None, ArchiveCompression::Gzip, ArchiveCompression::Xz}) {
    SCOPED_TRACE(static_cast<int>(compression));
    TempDir dir;
    support::testing::write_archive(dir / "editor.tar", editor_entries(), compression);
    // Neither Hub nor Hub/Editor exists yet; place_editor has to make them.
    const fs::path install = dir / "Hub/Editor/2022.3.22f1";
    ASSERT_TRUE(ui::place_editor(dir / "editor.tar", install).has_value());
    EXPECT_EQ(tree(install), (std::vector<std::string>{"Editor", "Editor/Data", "Editor/Data/a.txt", "Editor/Data/b",
                                                       "Editor/Data/c", "Editor/Unity"}));
    // The hard link must carry the content of a.txt, while the symbolic link below keeps its
    // target text as it was in the archive.
    EXPECT_EQ(read_file(install / "Editor/Data/c"), "a");
    EXPECT_EQ(fs::read_symlink(install / "Editor/Data/b"), "a.txt");
    EXPECT_EQ(fs::status(install / "Editor/Unity").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // The install folder itself must be 0755, whatever mode the staging folder had while it was
    // being filled.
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
    // The entry has to come first, as tar writes it. confined_entry_path gives no path for such a
    // name, so the unpack must recognise it through names_the_target and go on.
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
    // A good entry follows the bad one, so an unpack that merely skipped the bad entry would
    // succeed and fail the test.
    support::testing::write_archive(dir / "editor.tar", {bad, ArchiveEntry::file("Editor/Unity", "u")});
    auto placed = ui::place_editor(dir / "editor.tar", dir / "Editor/2022.3.22f1");
    ASSERT_FALSE(placed);
    EXPECT_NE(placed.error().to_string().find("refusing entry"), std::string::npos) << placed.error().to_string();
  }
}

TEST(UnityInstaller, RefusedEntriesLeaveTheInstallFolderAsItWas) {
  struct Case {
    const char* what;
    // In the chain, Editor/up leads to the root of the target. "up/.." read as text from Editor is
    // Editor itself, but followed through the link it is the folder above the root. In the next
    // case Editor/l1 is harmless until Steps becomes a link to the root; then "../Steps/.." leads
    // out as well. Checking each link's text alone would miss both.
    std::vector<ArchiveEntry> bad;
  } cases[] = {
      {"climbing name", {ArchiveEntry::file("../x", "x")}},
      {"climbing inner name", {ArchiveEntry::file("Editor/../../x", "x")}},
      {"absolute name", {ArchiveEntry::file("/tmp/orvandel-absolute-entry", "x")}},
      {"absolute link", {ArchiveEntry::link("Editor/etc", "/etc")}},
      {"climbing link", {ArchiveEntry::link("Editor/up", "../../x")}},
      {"hard link outside", {ArchiveEntry::hard_link("Editor/h", "../outside")}},
      // Each link stays inside on its own; through the other they lead out.
      {"chain of links", {ArchiveEntry::link("Editor/up", ".."), ArchiveEntry::link("Editor/up2", "up/..")}},
      {"link made later on the way",
       {ArchiveEntry::link("Editor/l1", "../Steps/.."), ArchiveEntry::link("Steps", ".")}},
      {"hard link to a link",
       {ArchiveEntry::folder("Editor/a"), ArchiveEntry::link("Editor/a/l", "../../x"),
        ArchiveEntry::hard_link("h", "Editor/a/l")}},
      {"hard link through a link",
       {ArchiveEntry::link("Editor/self", "."), ArchiveEntry::hard_link("h", "Editor/self/Unity")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "outside", "kept");
    std::vector<ArchiveEntry> entries = editor_entries();
    // The bad entries stand between good ones, so files have already been unpacked when the
    // refusal comes.
    entries.insert(entries.end(), c.bad.begin(), c.bad.end());
    entries.push_back(ArchiveEntry::file("Editor/after", "late"));
    support::testing::write_archive(dir / "editor.tar", entries);
    const fs::path install = dir / "Editor/2022.3.22f1";
    // The folder exists but has no Editor in it. That alone does not stop place_editor, so the
    // failure must come from the entry, as the check of the error text confirms.
    fs::create_directories(install / "Modules");
    write_file(install / "Modules/m", "module");

    auto placed = ui::place_editor(dir / "editor.tar", install);
    ASSERT_FALSE(placed);
    EXPECT_NE(placed.error().to_string().find("refusing entry"), std::string::npos) << placed.error().to_string();
    // Even the good entries before the bad one must not show up: they only reached the staging
    // folder.
    EXPECT_EQ(tree(install), (std::vector<std::string>{"Modules", "Modules/m"}));
    // One level higher, to see that the staging folder is gone too.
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
  // Module names start at the install folder, just like those of the editor archive, so they carry
  // the leading "Editor/".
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
  // The name has ".." parts and is refused for them, wherever the link would lead.
  EXPECT_FALSE(ui::place_module(dir / "sneaky.tar", install));
  support::testing::write_archive(dir / "through.tar",
                                  {ArchiveEntry::link("up", "Editor"), ArchiveEntry::file("up/x", "x")});
  // "up/x" would end inside, as Editor/x, and is still refused: writing through a link is not
  // allowed even when it stays within the target.
  EXPECT_FALSE(ui::place_module(dir / "through.tar", install));
  EXPECT_FALSE(fs::exists(dir / "escaped"));
  EXPECT_FALSE(fs::exists(install / "Editor/x"));
}

TEST(UnityInstaller, ModesLoseOthersWritesAndFoldersStayTheOwners) {
  TempDir dir;
  support::testing::write_archive(
      dir / "editor.tar", {ArchiveEntry::folder("Editor", 0555), ArchiveEntry::file("Editor/Unity", "u", 0777),
                           ArchiveEntry::folder("Editor/Locked", 0), ArchiveEntry::file("Editor/Locked/f", "f", 06775),
                           ArchiveEntry::file("Editor/plain", "p", 0640)});
  const fs::path install = dir / "2022.3.22f1";
  ASSERT_TRUE(ui::place_editor(dir / "editor.tar", install).has_value());
  // Uses EXPECT_EQ because the lambda returns a value, and ASSERT_EQ works only in functions that
  // return void.
  const auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  // 0555 gains the owner's write bit; without it nothing could be put into the folder during the
  // unpack or a later module merge.
  EXPECT_EQ(mode(install / "Editor"), 0755u);
  // 0777 loses the write bits of group and others: 0777 & ~022 is 0755.
  EXPECT_EQ(mode(install / "Editor/Unity"), 0755u);
  // Mode 0 gains all three owner bits and nothing for others. Without them Editor/Locked/f could
  // not be created below it by an ordinary user.
  EXPECT_EQ(mode(install / "Editor/Locked"), 0700u);
  // 06775 loses setuid and setgid as well as the group's write bit, which leaves 0755.
  EXPECT_EQ(mode(install / "Editor/Locked/f"), 0755u);
  // Has no bits to lose, so it stays as it is; files are not all forced to one mode.
  EXPECT_EQ(mode(install / "Editor/plain"), 0640u);
}

TEST(UnityInstaller, AModuleGoesThroughStagingAndMergesIntoTheEditor) {
  TempDir dir;
  const fs::path install = dir / "Editor/2022.3.22f1";
  write_file(install / "Editor/Unity", "editor");
  // old.so is not in the module and a.so is there with other content, so a merge, a full
  // replacement and a skipped file can be told apart below.
  write_file(install / "Editor/Data/PlaybackEngines/AndroidPlayer/old.so", "old");
  write_file(install / "Editor/Data/PlaybackEngines/AndroidPlayer/a.so", "stale");
  const std::vector<ArchiveEntry> module = {
      ArchiveEntry::folder("Editor"), ArchiveEntry::folder("Editor/Data/PlaybackEngines/AndroidPlayer"),
      ArchiveEntry::file("Editor/Data/PlaybackEngines/AndroidPlayer/a.so", "new"),
      ArchiveEntry::file("Editor/Data/PlaybackEngines/AndroidPlayer/Tools/t", "t")};
  // A module that fails half-way leaves the editor as it was.
  std::vector<ArchiveEntry> broken = module;
  // From Editor the target climbs two levels above the install folder. Being last, it is met only
  // after the module's files have been unpacked.
  broken.push_back(ArchiveEntry::link("Editor/out", "../../.."));
  support::testing::write_archive(dir / "broken.tar", broken);
  ASSERT_FALSE(ui::place_module(dir / "broken.tar", install));
  EXPECT_EQ(tree(install),
            (std::vector<std::string>{"Editor", "Editor/Data", "Editor/Data/PlaybackEngines",
                                      "Editor/Data/PlaybackEngines/AndroidPlayer",
                                      "Editor/Data/PlaybackEngines/AndroidPlayer/a.so",
                                      "Editor/Data/PlaybackEngines/AndroidPlayer/old.so", "Editor/Unity"}));
  // Still the old content: had the module been written straight into the editor, a.so would
  // already say "new".
  EXPECT_EQ(read_file(install / "Editor/Data/PlaybackEngines/AndroidPlayer/a.so"), "stale");

  support::testing::write_archive(dir / "android.tar", module);
  ASSERT_TRUE(ui::place_module(dir / "android.tar", install).has_value());
  EXPECT_EQ(read_file(install / "Editor/Unity"), "editor");
  EXPECT_EQ(read_file(install / "Editor/Data/PlaybackEngines/AndroidPlayer/a.so"), "new");
  EXPECT_EQ(read_file(install / "Editor/Data/PlaybackEngines/AndroidPlayer/old.so"), "old");
  EXPECT_EQ(read_file(install / "Editor/Data/PlaybackEngines/AndroidPlayer/Tools/t"), "t");
  // The tree of the parent holds each entry of the install folder plus the folder itself, hence
  // one more; a staging folder would add to it.
  EXPECT_EQ(tree(dir / "Editor").size(), tree(install).size() + 1) << "a staging folder was left";

  // A link of the user's where the module has a folder is not written through.
  fs::create_directories(dir / "elsewhere");
  fs::remove_all(install / "Editor/Data/PlaybackEngines");
  // The path the module wants as a folder is now a link, as if the user had moved the engines
  // elsewhere.
  fs::create_directory_symlink(dir / "elsewhere", install / "Editor/Data/PlaybackEngines");
  EXPECT_FALSE(ui::place_module(dir / "android.tar", install));
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

/// The hidden staging folders in `folder`.
std::vector<std::string> staging_folders(const fs::path& folder) {
  // Looks one level deep and matches ".staging-" anywhere in the name. That is wider than what the
  // installer removes: ".staging-notes" is listed here too.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find(".staging-") != std::string::npos) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(UnityInstaller, AKilledUnpackLeavesAStagingFolderThatTheNextOneRemoves) {
  for (const bool editor : {true, false}) {
    SCOPED_TRACE(editor ? "editor" : "module");
    TempDir dir;
    std::vector<ArchiveEntry> entries = editor_entries();
    // Enough entries that the unpack is still running when the stop callback is asked for the
    // twentieth time.
    for (int i = 0; i < 50; ++i) entries.push_back(ArchiveEntry::file("Editor/f" + std::to_string(i), "data"));
    support::testing::write_archive(dir / "editor.tar", entries);
    const fs::path install = dir / "Editor/2022.3.22f1";
    // The module round starts with an editor in place, into which the module is merged.
    if (!editor) write_file(install / "Editor/Unity", "editor");

    // Through this pipe the child tells the parent that it is in the middle of the unpack, so the
    // kill does not depend on timing.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int asked = 0;
      // Answers "go on" 19 times. On the twentieth call it writes one byte and then sleeps for
      // good, so the child stays inside the unpack until it is killed.
      auto stop = [&] {
        if (++asked == 20) {
          (void)!::write(ready[1], "x", 1);
          for (;;) ::pause();
        }
        return false;
      };
      (void)(editor ? ui::place_editor(dir / "editor.tar", install, stop)
                    : ui::place_module(dir / "editor.tar", install, stop));
      ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);  // half-way through the unpack
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // SIGKILL lets no destructor run, so the staging folder has to be still there; otherwise the
    // cleanup below would have nothing to prove.
    EXPECT_EQ(staging_folders(dir / "Editor").size(), 1u);
    // The unpack had begun, yet nothing of it may be seen in the install folder.
    EXPECT_FALSE(fs::exists(install / "Editor/f0"));

    // A staging folder that a run holds stays.
    const fs::path live = dir / "Editor/.2021.3.1f1.staging-abcdef";
    fs::create_directories(live / "Editor");
    // The lock belongs to this open descriptor and lasts until it is closed. flock also conflicts
    // between two separate opens in one process, so the installer called below finds the folder
    // held although the same process holds it.
    const int held = ::open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Nor is a folder of another name touched.
    fs::create_directories(dir / "Editor/.staging-notes");

    ASSERT_TRUE(editor ? ui::place_editor(dir / "editor.tar", install).has_value()
                       : ui::place_module(dir / "editor.tar", install).has_value());
    // The killed run's folder is gone. The locked one and the one without a version before
    // ".staging-" are still there.
    EXPECT_EQ(staging_folders(dir / "Editor"),
              (std::vector<std::string>{".2021.3.1f1.staging-abcdef", ".staging-notes"}));
    // The last entry of the archive, so the second run went through to the end.
    EXPECT_EQ(read_file(install / "Editor/f49"), "data");
    ::close(held);
    // With the descriptor closed the lock is gone, and the folder spared a moment ago now counts
    // as stale.
    ui::remove_stale_staging(dir / "Editor");
    EXPECT_EQ(staging_folders(dir / "Editor"), std::vector<std::string>{".staging-notes"});
  }
}

TEST(UnityInstaller, ExistingEditorIsNotOverwritten) {
  TempDir dir;
  support::testing::write_archive(dir / "editor.tar", editor_entries());
  const fs::path install = dir / "2022.3.22f1";
  write_file(install / "Editor/Unity", "old editor");
  auto placed = ui::place_editor(dir / "editor.tar", install);
  ASSERT_FALSE(placed);
  // The kind is checked and not just the failure, so that a caller can tell an editor already
  // there from a broken archive.
  EXPECT_EQ(placed.error().kind, support::error::ErrorKind::AlreadyExists);
  EXPECT_EQ(read_file(install / "Editor/Unity"), "old editor");
  // The install folder lies directly in the temporary folder here, so this list would also show a
  // staging folder left beside it.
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
  // There is no Editor/Unity here, only a stray file, and it is refused all the same: any
  // top-level name of the archive that already exists is a clash, and the two Editor folders are
  // not merged as a module's would be.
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
  // The answer turns true on the eleventh call, when the unpack is under way.
  auto stopped = ui::place_editor(dir / "editor.tar.gz", install, [&asked] { return ++asked > 10; });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, support::error::ErrorKind::Interrupted);
  // Neither the install folder nor a staging folder may remain; the parent may be there or not,
  // since tree gives an empty list for both.
  EXPECT_TRUE(tree(dir / "Editor").empty());

  // Cut short: the archive's end is missing.
  const std::string whole = read_file(dir / "editor.tar.gz");
  // The first half still begins as proper gzip data, so the failure comes while unpacking, unlike
  // the junk file below, which has no archive format at its start.
  write_file(dir / "cut.tar.gz", whole.substr(0, whole.size() / 2));
  EXPECT_FALSE(ui::place_editor(dir / "cut.tar.gz", install));
  write_file(dir / "junk", std::string(5000, 'j'));
  EXPECT_FALSE(ui::place_editor(dir / "junk", install));
  EXPECT_TRUE(tree(dir / "Editor").empty());
}

TEST(UnityInstaller, AFullDiskFailsTheUnpackAndLeavesNothing) {
  TempDir dir;
  std::vector<ArchiveEntry> entries = editor_entries();
  // 3 << 20 is 3145728 bytes, three times the 1 << 20 (1048576) of the small disk, so this file
  // cannot fit. The archive itself lies in dir and takes none of that space.
  entries.push_back(ArchiveEntry::file("Editor/Data/big", std::string(3 << 20, 'x')));
  support::testing::write_archive(dir / "editor.tar.gz", entries, ArchiveCompression::Gzip);
  support::testing::SmallDisk disk(1 << 20);
  const fs::path install = disk / "Editor/2022.3.22f1";
  // Made beforehand, so the checks below look at a folder that exists and was filled and cleaned
  // again.
  fs::create_directories(install.parent_path());
  // The result is turned into text inside the callback, so one string tells success, the failing
  // file and the system's reason.
  const std::string outcome = disk.run([&]() -> std::string {
    auto placed = ui::place_editor(dir / "editor.tar.gz", install);
    return placed ? "placed" : placed.error().to_string();
  });
  EXPECT_NE(outcome.find("could not write "), std::string::npos) << outcome;
  EXPECT_NE(outcome.find("/Editor/Data/big"), std::string::npos) << outcome;
  // The limit shows in one of two ways: a real small file system runs out of space, while without
  // a mount the write fails on the size of the single file.
  EXPECT_NE(outcome.find(disk.mounted() ? "No space left on device" : "File too large"), std::string::npos) << outcome;
  EXPECT_TRUE(tree(disk / "Editor").empty());

  // A module fails as well, and leaves the install folder as it was.
  support::testing::write_archive(dir / "big.tar", {ArchiveEntry::file("Editor/m", std::string(3 << 20, 'm'))});
  const std::string module = disk.run([&]() -> std::string {
    auto placed = ui::place_module(dir / "big.tar", install);
    return placed ? "placed" : placed.error().to_string();
  });
  EXPECT_NE(module.find("could not write "), std::string::npos) << module;
  // The colon and space after the name make sure that this is the file the message is about, with
  // the reason following.
  EXPECT_NE(module.find("/Editor/m: "), std::string::npos) << module;
  // The install folder is there but empty: no part of m reached it, and no staging folder is left
  // beside it.
  EXPECT_EQ(tree(disk / "Editor"), std::vector<std::string>{"2022.3.22f1"});
}

TEST(UnityInstaller, ConfinementRules) {
  // Single dots, doubled slashes and a slash at the end drop out, so differently written names
  // compare equal.
  EXPECT_EQ(ui::confined_entry_path("./a//b/"), fs::path("a/b"));
  // "a/../b" would end inside as "b" and is still refused: a ".." part is not resolved, it rules
  // the name out. The last two name the target itself and belong to names_the_target.
  for (const char* name : {"", "/a", "..", "a/../b", "./", "."}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ui::confined_entry_path(name));
  }
  // Accepts names made up of "." parts and slashes only. An empty name, a leading slash, ".." or a
  // real part such as in "./a" is not the target.
  for (const char* name : {"./", ".", "./.", ".//./"}) EXPECT_TRUE(ui::names_the_target(name)) << name;
  for (const char* name : {"", "/", "/.", "..", "./..", "./a", "a"}) EXPECT_FALSE(ui::names_the_target(name)) << name;
  struct Case {
    const char* link;
    // Read from the folder the link is in, not from the root: for "a/l", "../b" is b and stays
    // inside, while "../../b" climbs one level above the root. "./../x/.." ends at the root
    // itself, which still counts as inside. Empty and absolute targets do not.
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
  // Applications does not exist yet, so the first placement also has to make the folder.
  const fs::path destination = dir / "Applications/UnityHub.AppImage";
  ASSERT_TRUE(ui::place_unity_hub(dir / "download", destination).has_value());
  EXPECT_EQ(read_file(destination), "new hub");
  struct stat st {};
  ASSERT_EQ(::stat(destination.c_str(), &st), 0);
  // The program must be executable for everyone and writable by its owner only; the mode is set by
  // the placement, not taken from the caller.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  write_file(dir / "download", "newer hub");
  // Unlike an editor, the program may be replaced: a file at the destination is no error.
  ASSERT_TRUE(ui::place_unity_hub(dir / "download", destination).has_value());
  EXPECT_EQ(read_file(destination), "newer hub");
  // Only the program itself is left, with no temporary file or backup of the old one beside it.
  EXPECT_EQ(tree(dir / "Applications"), std::vector<std::string>{"UnityHub.AppImage"});
  // A missing download has to fail before the old program is touched, as the next check shows.
  EXPECT_FALSE(ui::place_unity_hub(dir / "missing", destination));
  EXPECT_EQ(read_file(destination), "newer hub");
}

}  // namespace unity_installer_test
