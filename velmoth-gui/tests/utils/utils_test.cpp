// Folder helpers, the backup tree walk and the package count cache, on
// generated trees in a temporary folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <orvandel/utils/backup_tree.hpp>
#include <orvandel/utils/folder_copy.hpp>
#include <orvandel/utils/package_count_cache.hpp>
#include <orvandel/utils/paths.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/small_disk.hpp>

namespace utils_test {

namespace fs = std::filesystem;
using orvandel::utils::BackupFileTree;
using orvandel::utils::CollectOptions;

// Gives each test a folder of its own, named by process id and test name, so that test processes
// running side by side do not share files. The pool carries the tree walks and the trash call,
// with up to eight threads, so nothing below may rely on the order in which folders are visited.
class UtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("orvandel-utils-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left behind by an aborted run with the same process id would add entries to the
    // walks, so it is cleared first.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Makes the parent folders too, and replaces a file that is already there. The stream is a
  // temporary, closed at the end of the statement, so the content can be read as soon as the call
  // returns.
  void file(const fs::path& relative, std::string_view content = "x") {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << content;
  }

  fs::path root_;
  support::tasks::Pool pool_{{.name = "test-walk", .max_threads = 8}};
};

// Collects the paths of a node and everything below it. The root adds the empty string, and
// folders keep their trailing slash. A set forgets order and repeats, so this shows which entries
// were taken but not how they were arranged.
void flatten(const BackupFileTree& node, std::set<std::string>& out) {
  out.insert(node.relative_path);
  for (const auto& child : node.children) flatten(child, out);
}

TEST_F(UtilsTest, BackupWalkSkipRules) {
  file("Assets/a.txt");
  // Temp, obj and Logs are left out only directly below the project: Assets/Temp is among the
  // expected entries, the top-level folders are not.
  file("Assets/Temp/t.txt");
  file("obj/o.txt");
  file("Logs/l.txt");
  // Capitals do not save the folder from the skip rule. It can stand beside the file temp only on
  // a file system that tells case apart.
  file("TEMP/x.txt");
  file("temp");  // a top-level file named temp stays
  file("Library/LastSceneManagerSetup.txt");
  file("Library/other.txt");
  file("Library/sub/s.txt");
  file("LibraryData/LASTSCENEMANAGERSETUP.TXT");
  file("LibraryData/d.txt");
  file("LibraryData/deep/e.txt");
  file("Library Assets/Sub/f.txt");  // only the folder named Library is Unity's cache
  file("libraryfiles/g.txt");
  // The lock file spells this package in lower case, and the folder is still recognised as locked.
  // Com.Capital is locked under exactly its folder's name and yet is expected to stay, which is
  // what comparing the lower-cased folder name with the unchanged locked name gives.
  file("Packages/COM.EXAMPLE.TOOL/p.txt");
  file("Packages/Com.Capital/c.txt");
  file("Packages/com.example.kept/k.txt");
  file("Packages/vpm-manifest.json",
       R"({"dependencies": {}, "locked": {"com.example.tool": {"version": "1.0.0"}, "Com.Capital": {"version": "1.0.0"}}})");
  // Unlike the top-level rules, this one holds at depth and in capitals too. Assets/deep/ itself
  // remains, as a folder without children.
  file("Assets/deep/.GIT/g.txt");
  file(".git/HEAD");
  // The link leads back to the folder that holds it, so a walk that followed it would go round in
  // a circle.
  fs::create_directory_symlink(root_ / "Assets", root_ / "Assets" / "link");
  fs::create_symlink(root_ / "Assets" / "a.txt", root_ / "file-link");

  const std::set<std::string> always = {"",
                                        "Assets/",
                                        "Assets/a.txt",
                                        "Assets/Temp/",
                                        "Assets/Temp/t.txt",
                                        "temp",
                                        "Assets/deep/",
                                        "Packages/",
                                        "Packages/Com.Capital/",
                                        "Packages/Com.Capital/c.txt",
                                        "Packages/com.example.kept/",
                                        "Packages/com.example.kept/k.txt",
                                        "Packages/vpm-manifest.json",
                                        "Library/",
                                        "LibraryData/",
                                        "Library/LastSceneManagerSetup.txt",
                                        "LibraryData/LASTSCENEMANAGERSETUP.TXT",
                                        "LibraryData/d.txt",
                                        "LibraryData/deep/",
                                        "LibraryData/deep/e.txt",
                                        "Library Assets/",
                                        "Library Assets/Sub/",
                                        "Library Assets/Sub/f.txt",
                                        "libraryfiles/",
                                        "libraryfiles/g.txt"};
  // What skip_library takes away. Library/ and its LastSceneManagerSetup.txt are in the set above
  // because they survive the option; LibraryData keeps everything in either case.
  const std::set<std::string> library_rest = {"Library/other.txt", "Library/sub/", "Library/sub/s.txt"};
  const std::set<std::string> tool = {"Packages/COM.EXAMPLE.TOOL/", "Packages/COM.EXAMPLE.TOOL/p.txt"};

  struct Case {
    bool exclude_vpm_packages;
    bool skip_library;
    bool with_library_rest;
    bool with_tool;
  };
  // All four combinations of the two options. In the second, for example, only packages are
  // excluded, so the rest of Library is expected and COM.EXAMPLE.TOOL is not.
  for (const Case& c : {Case{false, false, true, true}, Case{true, false, true, false}, Case{false, true, false, true},
                        Case{true, true, false, false}}) {
    // One sink for each pass, as the expected list holds the two warnings of a single walk.
    support::log::CaptureSink log;
    auto tree = orvandel::utils::collect_backup_files(
        root_, CollectOptions{.exclude_vpm_packages = c.exclude_vpm_packages, .skip_library = c.skip_library}, pool_);
    ASSERT_TRUE(tree) << tree.error().to_string();
    std::set<std::string> expected = always;
    if (c.with_library_rest) expected.insert(library_rest.begin(), library_rest.end());
    if (c.with_tool) expected.insert(tool.begin(), tool.end());
    std::set<std::string> got;
    flatten(*tree, got);
    EXPECT_EQ(got, expected) << c.exclude_vpm_packages << c.skip_library;
    auto warnings = log.messages(support::log::Level::Warn);
    // Warnings come from several threads in no fixed order. Sorted, Assets/link precedes file-link
    // because capitals sort before small letters.
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings, (std::vector<std::string>{"skipping symlink: " + (root_ / "Assets" / "link").string(),
                                                  "skipping symlink: " + (root_ / "file-link").string()}));
  }

  // A folder that is no project excludes nothing.
  file("plain/Packages/com.example.tool/p.txt");
  // This root has a Packages folder but no vpm-manifest.json, so there are no locked names to
  // exclude although the option is on.
  auto plain = orvandel::utils::collect_backup_files(root_ / "plain", {.exclude_vpm_packages = true}, pool_);
  ASSERT_TRUE(plain);
  std::set<std::string> got;
  flatten(*plain, got);
  EXPECT_TRUE(got.contains("Packages/com.example.tool/p.txt"));
}

// With whole_tree the project rules are off: obj, logs, temp and even .git must appear. Links are
// still left out until follow_inner_links is set, and then only those that end at a file inside
// the root become entries.
TEST_F(UtilsTest, AProgramFolderIsWalkedWholeWithItsInnerLinksAsFiles) {
  file("obj/o.txt");
  file("logs/l.txt");
  file("temp/t.txt");
  file("lib/.git/g");
  file("lib/libx.so.1", "library");
  fs::create_symlink("libx.so.1", root_ / "lib" / "libx.so");
  fs::create_symlink("libx.so", root_ / "lib" / "libx.so.0");  // a link to a link
  // Stays inside the root but leads to a folder, so it is skipped even when inner links are
  // followed.
  fs::create_directory_symlink("lib", root_ / "lib-dir");
  // Lands beside root_, not in it. TearDown removes only root_, which is why the test deletes this
  // file itself at the end.
  file("../outside-" + root_.filename().string(), "secret");
  const fs::path outside = root_.parent_path() / ("outside-" + root_.filename().string());
  fs::create_symlink(outside, root_ / "lib" / "escape");
  // Resolved from lib, this leads to the parent of root_, outside the walked tree.
  fs::create_symlink("../../", root_ / "lib" / "up");
  fs::create_symlink("missing", root_ / "lib" / "dangling");

  const std::set<std::string> base = {"",           "obj/", "obj/o.txt", "logs/",      "logs/l.txt",   "temp/",
                                      "temp/t.txt", "lib/", "lib/.git/", "lib/.git/g", "lib/libx.so.1"};
  auto tree = orvandel::utils::collect_backup_files(root_, {.whole_tree = true}, pool_);
  ASSERT_TRUE(tree) << tree.error().to_string();
  std::set<std::string> got;
  flatten(*tree, got);
  EXPECT_EQ(got, base);

  // Created after the first walk so that only the warnings of the second are compared.
  support::log::CaptureSink log;
  tree = orvandel::utils::collect_backup_files(root_, {.whole_tree = true, .follow_inner_links = true}, pool_);
  ASSERT_TRUE(tree) << tree.error().to_string();
  got.clear();
  flatten(*tree, got);
  std::set<std::string> expected = base;
  expected.insert({"lib/libx.so", "lib/libx.so.0"});
  EXPECT_EQ(got, expected);
  std::function<void(const BackupFileTree&)> check = [&](const BackupFileTree& node) {
    if (node.relative_path == "lib/libx.so" || node.relative_path == "lib/libx.so.0") {
      // The entry keeps the link's name as its relative path, while its source is the real file at
      // the end of the chain: libx.so.0 leads to libx.so and that to libx.so.1.
      EXPECT_EQ(node.source_path, fs::canonical(root_ / "lib" / "libx.so.1"));
    }
    for (const auto& child : node.children) check(child);
  };
  check(*tree);
  auto warnings = log.messages(support::log::Level::Warn);
  std::sort(warnings.begin(), warnings.end());
  // lib-dir comes first because the hyphen sorts before the slash that follows lib in the other
  // three.
  EXPECT_EQ(warnings, (std::vector<std::string>{"skipping symlink: " + (root_ / "lib-dir").string(),
                                                "skipping symlink: " + (root_ / "lib" / "dangling").string(),
                                                "skipping symlink: " + (root_ / "lib" / "escape").string(),
                                                "skipping symlink: " + (root_ / "lib" / "up").string()}));
  fs::remove(outside);
}

TEST_F(UtilsTest, BackupWalkKeepsListingOrderAndReportsFailures) {
  // Many folders listed at once; each folder's children must stay in the
  // order its listing gave them.
  for (int i = 0; i < 60; ++i) {
    for (int j = 0; j < 5; ++j) file("f" + std::to_string(i) + "/g" + std::to_string(j) + "/file" + std::to_string(j));
  }
  auto tree = orvandel::utils::collect_backup_files(root_, {}, pool_);
  ASSERT_TRUE(tree);
  // Lists each folder again and compares position by position, which holds as long as the tree is
  // not changed between the walk and this check. An ASSERT leaves only the current call of the
  // lambda, not the whole test.
  std::function<void(const BackupFileTree&)> check = [&](const BackupFileTree& node) {
    if (node.is_file()) {
      EXPECT_TRUE(node.children.empty());
      return;
    }
    std::vector<fs::path> listed;
    for (const auto& e : fs::directory_iterator(node.source_path)) listed.push_back(e.path());
    ASSERT_EQ(node.children.size(), listed.size()) << node.relative_path;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(node.children[i].source_path, listed[i]);
      std::string name = listed[i].filename().string();
      // A child's path is its parent's path plus its name, with a slash for folders: below "f3/"
      // the folder g2 gives "f3/g2/", and its file gives "f3/g2/file2".
      EXPECT_EQ(node.children[i].relative_path,
                node.relative_path + name + (fs::is_directory(listed[i]) ? "/" : ""));
      check(node.children[i]);
    }
  };
  check(*tree);

  auto missing = orvandel::utils::collect_backup_files(root_ / "missing", {}, pool_);
  // A root that does not exist is an error, not an empty tree.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, support::error::ErrorKind::NotFound);
}

TEST_F(UtilsTest, TreeBuilders) {
  // No such file is created: the builder works from the paths alone. It returns a folder node for
  // the file's parent with the file as its one child, and that child keeps the relative path given
  // here.
  BackupFileTree one = BackupFileTree::single_file("Assets/a.txt", root_ / "Assets" / "a.txt");
  EXPECT_EQ(one.relative_path, "");
  EXPECT_EQ(one.source_path, root_ / "Assets");
  one.prefix_paths("projects/p1");
  // The separating slash is added by prefix_paths, to the root's empty path as well as in front of
  // the child's.
  EXPECT_EQ(one.relative_path, "projects/p1/");
  ASSERT_EQ(one.children.size(), 1u);
  EXPECT_EQ(one.children[0].relative_path, "projects/p1/Assets/a.txt");
}

TEST_F(UtilsTest, DirectorySizeAndAncestors) {
  file("a/one", "abc");
  file("a/b/two", "defgh");
  file("outside/big", std::string(10000, 'x'));
  fs::create_directory_symlink(root_ / "outside", root_ / "a" / "folder-link");
  fs::create_symlink(root_ / "outside" / "big", root_ / "a" / "file-link");
  const auto link_sizes = fs::read_symlink(root_ / "a" / "folder-link").string().size() +
                          fs::read_symlink(root_ / "a" / "file-link").string().size();
  // The two files hold 3 and 5 bytes. Each link adds the length of its target's text, and the
  // 10000 bytes behind the links do not count.
  EXPECT_EQ(orvandel::utils::directory_size(root_ / "a"), 8 + link_sizes);
  EXPECT_EQ(orvandel::utils::directory_size(root_ / "missing"), 0u);
  // A link handed in itself counts as the link, not what it leads to.
  EXPECT_EQ(orvandel::utils::directory_size(root_ / "a" / "folder-link"),
            fs::read_symlink(root_ / "a" / "folder-link").string().size());

  EXPECT_EQ(orvandel::utils::existing_ancestor_or_home(root_ / "a" / "b" / "none" / "deeper"), root_ / "a" / "b");
  // a/one exists but is a file, so the answer is the folder above it.
  EXPECT_EQ(orvandel::utils::existing_ancestor_or_home(root_ / "a" / "one" / "x"), root_ / "a");
  ::setenv("HOME", root_.c_str(), 1);
  // No part of this relative path exists, so the home folder set above is the result.
  EXPECT_EQ(orvandel::utils::existing_ancestor_or_home("no-such-relative/x"), root_);
}

TEST_F(UtilsTest, NewProjectsGoBelowTheGivenLocalAppDataElseTheProfile) {
  ::setenv("HOME", root_.c_str(), 1);
  struct Case {
    const char* local_app_data;  // nullptr: not set
    fs::path expected;
  };
  // An empty or relative value is treated like an unset one and falls back to HOME; only an
  // absolute path is used, whether or not the folder exists.
  const std::vector<Case> cases = {
      {nullptr, root_ / "ZIZevoDudadirEzevavaru" / "Projects"},
      {"", root_ / "ZIZevoDudadirEzevavaru" / "Projects"},
      {"relative/local", root_ / "ZIZevoDudadirEzevavaru" / "Projects"},
      {"/srv/other/local", fs::path("/srv/other/local/ZIZevoDudadirEzevavaru/Projects")},
  };
  for (const Case& c : cases) {
    if (c.local_app_data) {
      ::setenv("LOCALAPPDATA", c.local_app_data, 1);
    } else {
      ::unsetenv("LOCALAPPDATA");
    }
    // Fresh settings for each case, because a path stored by an earlier call would be returned in
    // place of a new default.
    velmoth_vpm::environment::Settings settings;
    bool changed = false;
    EXPECT_EQ(orvandel::utils::default_project_path(settings, changed), c.expected.string())
        << (c.local_app_data ? c.local_app_data : "(unset)");
    EXPECT_TRUE(changed);
  }
  ::unsetenv("LOCALAPPDATA");
}

TEST_F(UtilsTest, DefaultFoldersAreStoredOnce) {
  ::setenv("HOME", root_.c_str(), 1);
  ::setenv("LOCALAPPDATA", (root_ / "local").c_str(), 1);
  velmoth_vpm::environment::Settings settings;
  bool changed = false;
  EXPECT_EQ(orvandel::utils::default_project_path(settings, changed),
            (root_ / "local" / "ZIZevoDudadirEzevavaru" / "Projects").string());
  EXPECT_TRUE(changed);
  // The default is also written into the settings, and the flag tells the caller that they now
  // differ from what was loaded.
  EXPECT_EQ(settings.vpm.as_json.default_project_path,
            (root_ / "local" / "ZIZevoDudadirEzevavaru" / "Projects").string());
  // Cleared by hand, so that the check below shows that a call finding a stored path leaves the
  // flag alone.
  changed = false;
  settings.set_default_project_path("/elsewhere");
  EXPECT_EQ(orvandel::utils::default_project_path(settings, changed), "/elsewhere");
  EXPECT_FALSE(changed);

  // The backup folder has a default of its own, not derived from the project path "/elsewhere".
  // The flag is still false here, so the true below comes from this call.
  EXPECT_EQ(orvandel::utils::default_project_backup_path(settings, changed),
            (root_ / "local" / "ZIZevoDudadirEzevavaru" / "ProjectBackups").string());
  EXPECT_TRUE(changed);
  ::unsetenv("LOCALAPPDATA");
}

TEST_F(UtilsTest, PackageCountFileValidity) {
  using orvandel::utils::parse_package_counts;
  // Valid text is one object whose values are arrays of exactly three whole numbers, none
  // negative, with nothing but white space after it. The count must fit 32 bits: 4294967296 is one
  // too many, while 4294967295 is accepted below.
  for (std::string_view invalid : {"", "[]", "null", R"({"a": [1, 2, 3, 4]})", R"({"a": [1, 2]})",
                                   R"({"a": [1, 2, 4294967296]})", R"({"a": [-1, 2, 3]})", R"({"a": [1.5, 2, 3]})",
                                   R"({"a": 3})", R"({"a": [1, 2, 3]} x)", R"({"a": [1, 2, 3],})"}) {
    EXPECT_FALSE(parse_package_counts(invalid)) << invalid;
  }
  auto empty = parse_package_counts(" {} \n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // The key /p occurs twice and the later value wins, hence two entries and a count of 6. Its time
  // has 19 digits, more than a double can hold exactly, so it must be read as an integer.
  auto entries = parse_package_counts(R"({"/p": [1, 2, 3], "/q": [0, 0, 4294967295], "/p": [1700000000123456789, 5, 6]})");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ(entries->at("/p").manifest_time.time_since_epoch().count(), 1700000000123456789);
  EXPECT_EQ(entries->at("/p").count, 6u);
  EXPECT_EQ(entries->at("/q").manifest_time.time_since_epoch().count(), 0);
  EXPECT_EQ(entries->at("/q").count, 4294967295u);
  EXPECT_EQ(parse_package_counts(orvandel::utils::package_counts_to_json(*entries)), entries);

  // Times before 1970 are written as 0.
  orvandel::utils::PackageCountMap early;
  // The folder time is left at its default, the epoch, so the first 0 in the result is the raised
  // -5 and the second a true zero.
  early["/old"] = {orvandel::utils::FileTime(std::chrono::nanoseconds(-5)), {}, 1};
  EXPECT_EQ(orvandel::utils::package_counts_to_json(early), R"({"/old":[0,0,1]})");

  // Missing and broken files give an empty cache.
  EXPECT_TRUE(orvandel::utils::load_package_count_cache(root_ / "missing.json").empty());
  // The loader returns a plain map, so a caller cannot tell a broken file from a missing one; both
  // just mean counting again.
  file("broken.json", R"({"a": [1, 2, 3, 4]})");
  EXPECT_TRUE(orvandel::utils::load_package_count_cache(root_ / "broken.json").empty());
}

TEST_F(UtilsTest, PackageCountsHitAfterARestart) {
  file("p/Packages/vpm-manifest.json", "{}");
  // A modification time that needs all nine digits of its fraction.
  timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  // The times are set after the manifest has been made, since adding an entry to a folder renews
  // the folder's own modification time.
  ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / "p/Packages/vpm-manifest.json").c_str(), times, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / "p/Packages").c_str(), times, 0), 0);
  auto manifest = orvandel::utils::modified_time(root_ / "p/Packages/vpm-manifest.json");
  auto folder = orvandel::utils::modified_time(root_ / "p/Packages");
  ASSERT_TRUE(manifest && folder);

  orvandel::utils::PackageCountCache first;
  first.insert("/p", {*manifest, *folder, 7});
  // Written outside p/Packages, so saving the cache does not change the folder time it has just
  // recorded.
  file("package-counts.json", orvandel::utils::package_counts_to_json(first.snapshot()));
  // The next run reads the file and compares fresh times with the stored ones.
  orvandel::utils::PackageCountCache next(orvandel::utils::load_package_count_cache(root_ / "package-counts.json"));
  EXPECT_EQ(next.lookup("/p", *orvandel::utils::modified_time(root_ / "p/Packages/vpm-manifest.json"),
                        *orvandel::utils::modified_time(root_ / "p/Packages")),
            7u);
  // Times must match exactly; a single nanosecond makes the stored count stale.
  EXPECT_FALSE(next.lookup("/p", *manifest + std::chrono::nanoseconds(1), *folder));
  EXPECT_FALSE(next.lookup("/other", *manifest, *folder));
}

TEST_F(UtilsTest, TrashDeleteRunsOnTheBlockingPool) {
  ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  // With XDG_DATA_HOME pointing into root_, the trash is made there and the user's own is not
  // touched.
  file("gone.txt", "bye");
  ASSERT_TRUE(orvandel::utils::trash_delete(root_ / "gone.txt", pool_));
  EXPECT_FALSE(fs::exists(root_ / "gone.txt"));
  EXPECT_TRUE(fs::exists(root_ / "data" / "Trash" / "info" / "gone.txt.trashinfo"));
  // The file is already gone, and deleting a missing file is reported as a failure.
  EXPECT_FALSE(orvandel::utils::trash_delete(root_ / "gone.txt", pool_));
  ::unsetenv("XDG_DATA_HOME");
}

// A copy onto a full file system tells the user so (the system's copy
// called a short transfer an input/output error); a copy replaces a file.
TEST_F(UtilsTest, AFileCopyOntoAFullDiskSaysSo) {
  file("big.bin", std::string(200'000, 'x'));
  const fs::path from = root_ / "big.bin";
  // On Linux, /dev/full can be opened but fails each write for lack of space, so this case needs
  // no special rights.
  auto full = orvandel::utils::copy_one_file(from, "/dev/full");
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().message, "No space left on device");
  // A small file system of its own, where one can be made.
  const support::testing::SmallDisk disk{64 * 1024};
  // Mounting may not be permitted where the tests run, and this part is then passed over. The
  // disk's 64 KiB are less than the 200,000 bytes to copy, so the room runs out.
  if (disk.mounted()) {
    auto short_of_room = orvandel::utils::copy_one_file(from, disk / "copy.bin");
    ASSERT_FALSE(short_of_room.has_value());
    EXPECT_EQ(short_of_room.error().message, "No space left on device");
  }
  // Larger than the source on purpose: a size of 200,000 afterwards shows that nothing of the old
  // file's end remains.
  file("copy.bin", std::string(300'000, 'y'));
  const fs::path to = root_ / "copy.bin";
  ASSERT_TRUE(orvandel::utils::copy_one_file(from, to).has_value());
  EXPECT_EQ(fs::file_size(to), 200'000U);
  auto missing = orvandel::utils::copy_one_file(root_ / "none", to);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "No such file or directory");
}

}  // namespace
