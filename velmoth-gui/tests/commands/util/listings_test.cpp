// A project's backup archives and a folder's size by entry and by file type,
// through the commands on temporary folders.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <map>
#include <tuple>

#include <fmt/format.h>

#include <orvandel/commands/util/backups.hpp>
#include <orvandel/commands/util/dir_size.hpp>
#include <orvandel/commands/util/storage.hpp>
#include <orvandel/state/settings_state.hpp>
#include <support/log/log.hpp>

#include "util_fixture.hpp"

namespace listings_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace util = orvandel::commands::util;
using orvandel::testing::read_file;
using orvandel::testing::write_file;

/// Stands for an absent number: no wanted size or count is this large.
constexpr std::uint64_t missing_number = std::numeric_limits<std::uint64_t>::max();

/// Sets the modification time of `path` (links not followed) to `seconds` since 1970.
void set_mtime(const fs::path& path, std::int64_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // A failed ASSERT returns from this helper alone; the test that called it goes on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class Listings : public util_fixture::UtilCommands {
 protected:
  // Registers the environment access and the settings state with the app before a test body can
  // call a command.
  Listings() {
    auto io = velmoth_vpm::io::DefaultEnvironmentIo::for_local_app_data();
    // Gtest's ASSERT macros cannot be used in a constructor because they return, so a failure is
    // recorded here and the `if` below keeps `io` from being dereferenced without a value.
    EXPECT_TRUE(io.has_value());
    if (io) (void)fake.app()->state().manage(std::move(*io));
    (void)fake.app()->state().manage_shared(std::make_shared<orvandel::state::SettingsState>());
  }
  /// Stores `folder` as the project backup folder in the settings file.
  void use_backup_folder(const fs::path& folder) {
    // Replaces the whole settings file with this one key, so call it before writing other settings
    // and before the command that should see it.
    json::Object settings;
    (void)settings.insert("projectBackupPath", json::Value(folder.string()));
    write_file(environment() / "settings.json", json::to_compact(json::Value(std::move(settings))));
  }
  // Runs the command and returns the file names in the order of the answer, which the tests
  // compare as it is.
  std::vector<std::string> listed_names(std::string_view project_path) {
    json::Object args;
    (void)args.insert("projectPath", json::Value(std::string(project_path)));
    auto answer = fake.call("project_list_backups", json::Value(std::move(args))).wait();
    EXPECT_TRUE(answer.ok) << answer.json;
    std::vector<std::string> out;
    const json::Value value = answer.value();
    if (const auto* list = value.if_array()) {
      for (const auto& item : *list) out.emplace_back(*item.if_object()->find("file_name")->if_string());
    }
    return out;
  }
  fs::path backups = dir / "backups";
};

TEST_F(Listings, ProjectArchivesByPrefixAndExtensionNewestFirst) {
  use_backup_folder(backups);
  // A listed name has to start with the project's name and "-", and end in ".zip", both with
  // matching letter case. So "MyWorld.zip" fails for want of the dash, "myworld-..." and
  // "MyWorld-old.ZIP" for their case, while "MyWorld-Test-..." passes although it could belong to
  // a project of that name.
  const std::vector<std::pair<std::string, std::int64_t>> files = {
      {"MyWorld-2024-05-01T10-00-00.zip", 1714557600},
      {"MyWorld-Test-2024-05-02T09-00-00.zip", 1714640400},
      {"myworld-2024-05-01T10-00-00.zip", 1714557600},
      {"MyWorld-old.ZIP", 1714557600},
      {"MyWorld.zip", 1714557600},
      {"MyWorld-before-1970.zip", -86400},
      {"MyWorld-b-same.zip", 1700000000},
      {"MyWorld-a-same.zip", 1700000000},
      {"-orphan.zip", 1700000000},
  };
  for (const auto& [name, time] : files) {
    write_file(backups / name, "zip");
    // Set after the write, which would otherwise replace it with the current time.
    set_mtime(backups / name, time);
  }
  // A sub-folder and a link named like archives are no archives.
  fs::create_directories(backups / "MyWorld-x.zip");
  fs::create_symlink(backups / "MyWorld.zip", backups / "MyWorld-link.zip");
  // Equal times keep the listing order, whatever it is.
  std::vector<std::string> same;
  // Read once all entries exist, since adding one could change the order the folder is listed in.
  for (const auto& e : fs::directory_iterator(backups)) {
    const std::string n = e.path().filename().string();
    if (n.ends_with("-same.zip")) same.push_back(n);
  }
  // The times fall from 1714640400 over 1714557600 to the two at 1700000000, and the one before
  // 1970 comes last.
  const std::vector<std::string> want = {"MyWorld-Test-2024-05-02T09-00-00.zip", "MyWorld-2024-05-01T10-00-00.zip",
                                         same[0], same[1], "MyWorld-before-1970.zip"};
  const std::string project = (dir / "projects" / "MyWorld").string();
  EXPECT_EQ(listed_names(project), want);
  EXPECT_EQ(listed_names(project + "/"), want) << "a trailing separator";
  EXPECT_EQ(listed_names(project + "/."), want) << "a trailing dot component";
  // No final name: the prefix "-".
  EXPECT_EQ(listed_names("/"), std::vector<std::string>{"-orphan.zip"});
  // A path ending in ".." has no final name and is not resolved to "projects", which would give
  // the prefix "projects-".
  EXPECT_EQ(listed_names(project + "/.."), std::vector<std::string>{"-orphan.zip"});

  // The record of one archive: name, path, size and time in milliseconds; 0 before 1970.
  json::Object args;
  (void)args.insert("projectPath", json::Value(project));
  const json::Value answer = fake.call("project_list_backups", json::Value(std::move(args))).wait().value();
  const json::Value& first = (*answer.if_array())[0];
  // The 3 bytes are the text "zip", and 1714640400 seconds become 1714640400000 milliseconds.
  EXPECT_EQ(
      json::to_compact(first),
      fmt::format(
          R"({{"file_name":"MyWorld-Test-2024-05-02T09-00-00.zip","path":"{}","bytes":3,"created_at":1714640400000}})",
          (backups / "MyWorld-Test-2024-05-02T09-00-00.zip").string()));
  // The negative time still sorts the archive last; the clamp to 0 touches the number shown.
  EXPECT_EQ(*(*answer.if_array()).back().if_object()->find("created_at"), json::Value(std::int64_t{0}));
}

TEST_F(Listings, AMissingFolderIsEmptyAndAFileThereFails) {
  use_backup_folder(backups);
  support::log::CaptureSink log;
  // Storing the setting did not create the folder, so the command meets a missing path and answers
  // with an empty list and no error record.
  EXPECT_EQ(listed_names("/p/MyWorld"), std::vector<std::string>{});
  EXPECT_TRUE(log.messages(support::log::Level::Error).empty());
  write_file(backups, "not a folder");
  auto answer = call("project_list_backups", R"({"projectPath": "/p/MyWorld"})");
  ASSERT_FALSE(answer.ok);
  // The tail of the message is the system's wording, so the fixed part alone is compared.
  EXPECT_TRUE(failure_text(answer).starts_with(fmt::format("list backups: reading {}: ", backups.string())))
      << failure_text(answer);
  EXPECT_EQ(log.messages(support::log::Level::Error), std::vector<std::string>{failure_text(answer)});
}

TEST_F(Listings, TheDefaultBackupFolderIsStoredOnTheFirstCallOnly) {
  fs::create_directories(environment());
  // No backup folder is stored, so the first call has to fall back to ProjectBackups and write it
  // into the settings.
  write_file(environment() / "settings.json", "{}");
  EXPECT_EQ(listed_names("/p/MyWorld"), std::vector<std::string>{});
  const std::string stored = read_file(environment() / "settings.json");
  EXPECT_NE(stored.find((environment() / "ProjectBackups").string()), std::string::npos) << stored;
  struct stat first {};
  ASSERT_EQ(::stat((environment() / "settings.json").c_str(), &first), 0);
  // A time far in the past makes a second write visible: rewriting the file would move it to the
  // present.
  set_mtime(environment() / "settings.json", 1000);
  EXPECT_EQ(listed_names("/p/MyWorld"), std::vector<std::string>{});
  struct stat second {};
  ASSERT_EQ(::stat((environment() / "settings.json").c_str(), &second), 0);
  EXPECT_EQ(second.st_mtim.tv_sec, 1000) << "not written again";
}

TEST(BackupNames, TheNameAndTheWindowsFileTime) {
  // Trailing separators and "." components are passed over before the last name is taken. The byte
  // FF is not valid UTF-8 and turns into U+FFFD, written EF BF BD.
  for (const auto& [path, want] : std::vector<std::pair<std::string, std::string>>{{"/p/MyWorld", "MyWorld"},
                                                                                   {"/p/MyWorld/", "MyWorld"},
                                                                                   {"/p/MyWorld//./", "MyWorld"},
                                                                                   {"MyWorld", "MyWorld"},
                                                                                   {"", ""},
                                                                                   {"/", ""},
                                                                                   {"/p/..", ""},
                                                                                   {".", ""},
                                                                                   {"/p/a\xff", "a\xEF\xBF\xBD"}}) {
    EXPECT_EQ(util::project_backup_name(path), want) << path;
  }
  // The unit is 100 ns, so 10000 make one millisecond and 19999 still count as one.
  // 116444736000000000 is the start of 1970; earlier values give 0 instead of wrapping in unsigned
  // arithmetic. In the last check, (133594560000000000 - 116444736000000000) / 10000 is
  // 1714982400000.
  EXPECT_EQ(util::file_time_to_unix_millis(116444736000000000ULL), 0);
  EXPECT_EQ(util::file_time_to_unix_millis(116444736000000000ULL - 1), 0);
  EXPECT_EQ(util::file_time_to_unix_millis(0), 0);
  EXPECT_EQ(util::file_time_to_unix_millis(116444736000000000ULL + 10000), 1);
  EXPECT_EQ(util::file_time_to_unix_millis(116444736000000000ULL + 19999), 1);
  EXPECT_EQ(util::file_time_to_unix_millis(133594560000000000ULL), 1714982400000);
}

TEST(DirSize, ExtensionKeys) {
  // The key is what follows the last dot, in lower case, so "archive.tar.gz" counts as "gz".
  // Lower-casing goes beyond ASCII and looks at the position: the capital sigma at the start
  // becomes "σ", and the one at the end "ς".
  for (const auto& [name, want] : std::vector<std::pair<std::string, std::string>>{
           {"Photo.JPG", "jpg"},
           {"archive.tar.gz", "gz"},
           {".gitignore", ""},
           {"README", ""},
           {"notes.", ""},
           {"..", ""},
           {"a.ÄRGER", "ärger"},
           {"x.ΣΟΦΟΣ", "σοφος"},
       }) {
    EXPECT_EQ(util::extension_key(name), want) << name;
  }
}

class DirSizes : public util_fixture::UtilCommands {
 protected:
  json::Value breakdown(const fs::path& path) {
    json::Object args;
    (void)args.insert("path", json::Value(path.string()));
    auto answer = fake.call("util_dir_size_breakdown", json::Value(std::move(args))).wait();
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.value();
  }
  fs::path root = dir / "measured";
};

TEST_F(DirSizes, EntriesAndExtensionsOfATree) {
  write_file(root / "big" / "Photo.JPG", std::string(300, 'x'));
  write_file(root / "big" / "deep" / "photo.jpg", std::string(200, 'x'));
  write_file(root / "big" / ".gitignore", std::string(5, 'x'));
  write_file(root / "README", std::string(50, 'x'));
  write_file(root / "b.txt", std::string(7, 'x'));
  write_file(root / "a.txt", std::string(7, 'x'));
  write_file(dir / "outside" / "huge.bin", std::string(4096, 'x'));
  fs::create_directories(root / "empty");
  // One link sits at the top and one deeper down, both leading to the 4096 bytes outside; if
  // either were followed, the total would exceed 569.
  fs::create_directory_symlink(dir / "outside", root / "link");
  fs::create_directory_symlink(dir / "outside", root / "big" / "inner-link");
  const json::Value got = breakdown(root);
  const json::Object& o = *got.if_object();
  // 300 + 200 + 5 below "big", plus 50, 7 and 7, make 569.
  EXPECT_EQ(*o.find("total_bytes"), json::Value(std::uint64_t{569}));
  // Equal sizes keep the listing order.
  std::vector<std::string> listing;
  for (const auto& e : fs::directory_iterator(root)) listing.push_back(e.path().filename().string());
  const auto position = [&](std::string_view n) {
    return std::find(listing.begin(), listing.end(), n) - listing.begin();
  };
  std::vector<std::pair<std::string, std::uint64_t>> entries;
  for (const auto& e : *o.find("entries")->if_array()) {
    const json::Object& r = *e.if_object();
    // A field that does not read as an unsigned number becomes missing_number, which then fails
    // the comparison below.
    entries.emplace_back(*r.find("name")->if_string(), r.find("bytes")->as_u64().value_or(missing_number));
  }
  const bool a_first = position("a.txt") < position("b.txt");
  const bool empty_first = position("empty") < position("link");
  // Largest first, with "big" counting its whole subtree. The link is still listed, with 0 bytes,
  // and so ties with the empty folder.
  const std::vector<std::pair<std::string, std::uint64_t>> want = {
      {"big", 505},
      {"README", 50},
      {a_first ? "a.txt" : "b.txt", 7},
      {a_first ? "b.txt" : "a.txt", 7},
      {empty_first ? "empty" : "link", 0},
      {empty_first ? "link" : "empty", 0},
  };
  EXPECT_EQ(entries, want);
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> by_extension;
  std::uint64_t extension_total = 0;
  for (const auto& e : *o.find("by_extension")->if_array()) {
    const json::Object& r = *e.if_object();
    by_extension[std::string(*r.find("extension")->if_string())] = {r.find("count")->as_u64().value_or(missing_number),
                                                                    r.find("bytes")->as_u64().value_or(missing_number)};
    extension_total += r.find("bytes")->as_u64().value_or(missing_number);
  }
  using Tally = std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>;
  // README (50) and .gitignore (5) share the row for names without an extension, which gives 55.
  // With 500 for jpg and 14 for txt the rows add up to the total of 569.
  EXPECT_EQ(by_extension, (Tally{{"jpg", {2, 500}}, {"", {2, 55}}, {"txt", {2, 14}}}));
  EXPECT_EQ(extension_total, 569U);
}

TEST_F(DirSizes, AFileOrAMissingPathFails) {
  write_file(root / "file.txt", "x");
  for (const fs::path& path : {root / "file.txt", root / "missing"}) {
    json::Object args;
    (void)args.insert("path", json::Value(path.string()));
    auto answer = fake.call("util_dir_size_breakdown", json::Value(std::move(args))).wait();
    ASSERT_FALSE(answer.ok);
    EXPECT_TRUE(failure_text(answer).starts_with(fmt::format("dir size: reading {}: ", path.string())))
        << failure_text(answer);
  }
}

TEST_F(DirSizes, ADeepTreeAndAWideFolderAreAnswered) {
  // 20,000 levels: made and removed relative to each level, as no path could name the deepest.
  fs::create_directories(root / "deep");
  int fd = ::open((root / "deep").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  constexpr int depth = 20000;
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0) << i;
    // The next level is opened before the current one is closed, so at most two descriptors of the
    // chain are held at a time, whatever the depth.
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0) << i;
  }
  const int file = ::openat(fd, "bottom.bin", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "12345", 5), 5);
  ::close(file);
  ::close(fd);
  for (int i = 0; i < 10000; ++i) write_file(root / "wide" / fmt::format("f{}.dat", i), "ab");
  const json::Value got = breakdown(root);
  const json::Object& o = *got.if_object();
  // 10000 files of 2 bytes and the 5 bytes at the bottom.
  EXPECT_EQ(*o.find("total_bytes"), json::Value(std::uint64_t{20005}));
  util::ExtensionTally tally;
  // The function starts from an open folder and a name in it, and fills the tally passed in;
  // "wide" is not part of this sum.
  const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(util::sum_sizes_by_extension(top, "deep", tally), 5U);
  ::close(top);
  EXPECT_EQ(tally, (util::ExtensionTally{{"bin", {1, 5}}}));
  // Cleaned up from the top: each round lifts the tree one level, so no path grows long.
  const fs::path deep = root / "deep";
  // Each round moves the second "d" out as "t", removes the emptied first one and renames "t" back
  // to "d". After 19999 rounds one "d" is left with bottom.bin; it has no "d" inside, so the
  // rename fails and ends the loop.
  while (::rename((deep / "d" / "d").c_str(), (deep / "t").c_str()) == 0) {
    ASSERT_EQ(::rmdir((deep / "d").c_str()), 0);
    ASSERT_EQ(::rename((deep / "t").c_str(), (deep / "d").c_str()), 0);
  }
}

TEST(StorageMeasure, FilesAndBytesOfATreeWithoutTheLinksInside) {
  orvandel::testing::TempDir dir;
  const fs::path folder = dir / "measured";
  write_file(folder / "one.bin", std::string(1536, 'x'));
  write_file(folder / "sub" / "a.txt", std::string(10, 'x'));
  write_file(folder / "sub" / "b.txt", std::string(10, 'x'));
  write_file(dir / "elsewhere" / "huge.bin", std::string(100000, 'x'));
  fs::create_directory_symlink(dir / "elsewhere", folder / "linked-folder");
  fs::create_symlink(dir / "elsewhere" / "huge.bin", folder / "linked-file");
  const util::MeasuredFolder m = util::measure_folder(folder.string());
  EXPECT_TRUE(m.exists);
  // 1536 + 10 + 10 are 1556 bytes in 3 files; the links inside add neither bytes nor a file.
  EXPECT_EQ(m.files, 3U);
  EXPECT_EQ(m.bytes, 1556U);
  // A linked top folder is measured through the link.
  fs::create_directory_symlink(folder, dir / "top-link");
  const util::MeasuredFolder through = util::measure_folder((dir / "top-link").string());
  EXPECT_TRUE(through.exists);
  EXPECT_EQ(through.files, 3U);
  // A sub-folder that cannot be listed counts nothing; its siblings count.
  const util::MeasuredFolder refused =
      util::measure_folder(folder.string(), [](const std::string& f) { return f.ends_with("/sub"); });
  EXPECT_EQ(refused.files, 1U);
  EXPECT_EQ(refused.bytes, 1536U);
  // Missing, and a file at the path: not there.
  for (const fs::path& p : {dir / "missing", folder / "one.bin", folder / "linked-file"}) {
    const util::MeasuredFolder none = util::measure_folder(p.string());
    EXPECT_FALSE(none.exists) << p;
    EXPECT_EQ(none.files, 0U) << p;
    EXPECT_EQ(none.bytes, 0U) << p;
  }
  fs::create_directories(dir / "empty");
  // `exists` is what tells an empty folder from a missing one, as both measure zero.
  EXPECT_TRUE(util::measure_folder((dir / "empty").string()).exists);
}

TEST(StorageMeasure, TheBackslashJoin) {
  // A backslash is added unless the base already ends in one of the two separators. The slashes
  // within the base and the name stay as they are, so mixed paths can come out.
  for (const auto& [base, name, want] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"C:\\Users\\me\\Data", "Repos", "C:\\Users\\me\\Data\\Repos"},
           {"C:\\Data\\", "Repos", "C:\\Data\\Repos"},
           {"C:/Data/", "Cache", "C:/Data/Cache"},
           {"C:\\Data", "velmoth/themes", "C:\\Data\\velmoth/themes"},
       }) {
    EXPECT_EQ(util::join_with_backslash(base, name), want) << base;
  }
}

TEST_F(Listings, TheOverviewHasNineRowsInOrder) {
  const fs::path env = environment();
  fs::create_directories(env);
  write_file(env / "settings.json", "{}");
  write_file(env / "Repos" / "one.bin", std::string(1536, 'x'));
  write_file(env / "Repos" / "sub" / "a.json", std::string(10, 'x'));
  write_file(env / "Repos" / "sub" / "b.json", std::string(10, 'x'));
  write_file(env / "Cache", "a file where the folder would be");
  write_file(env / "Collection Backups" / "Group-2024-01-01T00-00-00.zip", std::string(7, 'x'));
  auto answer = call("util_storage_overview");
  ASSERT_TRUE(answer.ok) << answer.json;
  const json::Value rows = answer.value();
  std::vector<std::string> ids;
  std::map<std::string, json::Object> by_id;
  for (const auto& row : *rows.if_array()) {
    const json::Object& o = *row.if_object();
    ids.emplace_back(*o.find("id")->if_string());
    by_id[ids.back()] = o;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"project-backups", "group-backups", "blender-backups", "plugin-backups",
                                           "package-cache", "catalog-cache", "logs", "plugins", "themes"}));
  // The id has to be one of the rows, as a missing key gives an empty object without a "path".
  const auto path_of = [&](const std::string& id) { return std::string(*by_id[id].find("path")->if_string()); };
  EXPECT_EQ(path_of("project-backups"), (env / "ProjectBackups").string());
  // Asking for the overview also stores the default backup folder, as listing the backups does.
  EXPECT_NE(read_file(env / "settings.json").find((env / "ProjectBackups").string()), std::string::npos) << "stored";
  EXPECT_EQ(path_of("group-backups"), (env / "CollectionBackups").string());
  EXPECT_EQ(path_of("blender-backups"), (env / "BlenderVersionBackups").string());
  EXPECT_EQ(path_of("plugin-backups"), (env / "PluginBackups").string());
  EXPECT_EQ(path_of("package-cache"), (env / "Repos").string());
  EXPECT_EQ(path_of("catalog-cache"), (env / "Cache").string());
  // The last three rows lie under a root that is not compared here; their final two components
  // are.
  EXPECT_TRUE(path_of("logs").ends_with("/velmoth/gui-logs"));
  EXPECT_TRUE(path_of("plugins").ends_with("/velmoth/plugins"));
  EXPECT_TRUE(path_of("themes").ends_with("/velmoth/themes"));
  // The package cache in the reply's own text: 3 files and 1556.0 bytes.
  EXPECT_NE(answer.json.find(fmt::format(R"({{"id":"package-cache","path":{},"exists":true,"bytes":1556.0,"files":3}})",
                                         quoted((env / "Repos").string()))),
            std::string::npos)
      << answer.json;
  EXPECT_EQ(*by_id["catalog-cache"].find("exists"), json::Value(false)) << "a file at the folder's path";
  EXPECT_EQ(*by_id["blender-backups"].find("exists"), json::Value(false));
  EXPECT_NE(answer.json.find(fmt::format(R"({{"id":"blender-backups","path":{},"exists":false,"bytes":0.0,"files":0}})",
                                         quoted((env / "BlenderVersionBackups").string()))),
            std::string::npos);
  // The older collection backups folder, renamed and measured.
  EXPECT_FALSE(fs::exists(env / "Collection Backups"));
  // The archive moved with its folder, so the new name counts one file.
  EXPECT_EQ(*by_id["group-backups"].find("files"), json::Value(std::uint64_t{1}));
}

}  // namespace listings_test
