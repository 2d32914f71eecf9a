// Collection backups: the folder and its listing, writing an archive, and
// restoring one.

#include <orvandel/commands/collections/backup.hpp>
#include <orvandel/commands/collections/backups.hpp>
#include <orvandel/commands/collections/restore.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utime.h>
#include <csignal>
#include <thread>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/testing/scoped_env.hpp>
#include <support/text/utf8.hpp>
#include <support/zip/archive.hpp>
#include <support/zip/writer.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/utils/extract_zip.hpp>

#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/collections/arms.hpp>
#include <orvandel/commands/collections/store.hpp>
#include <orvandel/utils/backup_listing.hpp>

#include "../project_list_fixture.hpp"
#include "collections_fixture.hpp"

namespace collections_backups_test {

using namespace collections_fixture;
using orvandel::commands::PluginGroupItem;
using orvandel::testing::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Blanks at the ends are trimmed, and each remaining character that is not allowed becomes one
// underscore: the tab in "a\tb" is replaced, while the one at the end of the first name falls
// away. Letters and digits of other scripts stay. The nine forbidden signs give nine underscores,
// and the emoji gives one although it takes four bytes. A name with nothing left becomes
// "Collection".
TEST(SanitizeBackupName, MapsEveryCharacterOrFallsBack) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  Summer 2024: avatars/props \t", "Summer 2024_ avatars_props"},
      {"アバター衣装", "アバター衣装"},
      {"Привет мир", "Привет мир"},
      {"a\tb", "a_b"},
      {"<>:\"/\\|?*", "_________"},
      {"x (1)-_.y", "x (1)-_.y"},
      {"", "Collection"},
      {" \t\u3000 ", "Collection"},
      {"٣٤ ²", "٣٤ ²"},
      {"Ⅻ", "Ⅻ"},
      {"a😀b", "a_b"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(collections::sanitize_backup_name(name), expected) << name;
  }
}

// The folder was once named with a space. backups_dir_in renames it when the new name is free, and
// it answers the new path in all three situations, even where the rename did not happen.
TEST(BackupsDir, MovesTheOlderFolderOnlyWhenAlone) {
  orvandel::testing::TempDir root;
  {
    const fs::path env = root / "only-old";
    write_file(env / "Collection Backups" / "a.zip", "x");
    EXPECT_EQ(collections::backups_dir_in(env), env / "CollectionBackups");
    EXPECT_TRUE(fs::exists(env / "CollectionBackups" / "a.zip"));
    EXPECT_FALSE(fs::exists(env / "Collection Backups"));
  }
  {
    const fs::path env = root / "both";
    // With both folders present nothing is merged or moved: a.zip stays in the older folder and
    // does not appear in the new one.
    write_file(env / "Collection Backups" / "a.zip", "x");
    write_file(env / "CollectionBackups" / "b.zip", "y");
    EXPECT_EQ(collections::backups_dir_in(env), env / "CollectionBackups");
    EXPECT_TRUE(fs::exists(env / "Collection Backups" / "a.zip"));
    EXPECT_FALSE(fs::exists(env / "CollectionBackups" / "a.zip"));
  }
  {
    // A dangling link holds the new name without existing: the folder
    // cannot be renamed onto it, also for a privileged user.
    const fs::path env = root / "failing";
    write_file(env / "Collection Backups" / "a.zip", "x");
    fs::create_symlink("nowhere", env / "CollectionBackups");
    // Must exist before the call, as it collects what is logged during its lifetime.
    support::log::CaptureSink logs;
    EXPECT_EQ(collections::backups_dir_in(env), env / "CollectionBackups");
    EXPECT_TRUE(fs::exists(env / "Collection Backups" / "a.zip"));
    // Exactly one warning is expected. The reason that follows the colon comes from the system, so
    // the text is compared up to there.
    EXPECT_THAT(logs.messages(support::log::Level::Warn),
                ElementsAre(HasSubstr(R"(Couldn't migrate old "Collection Backups" folder to "CollectionBackups": )")));
  }
}

// The search tries the plain name first and then "(2)", "(3)" and so on up to "(999)".
TEST(FreeFolderName, ProbesNumberedNames) {
  orvandel::testing::TempDir root;
  fs::create_directories(root / "a" / "Scene");
  fs::create_directories(root / "a" / "Scene (2)");
  EXPECT_EQ(collections::free_folder_name(root / "a", "Scene"), root / "a" / "Scene (3)");
  // The plain name is free here, so it is taken even though a numbered one exists already.
  fs::create_directories(root / "b" / "Scene (2)");
  EXPECT_EQ(collections::free_folder_name(root / "b", "Scene"), root / "b" / "Scene");
  // A file blocks a name just as a folder does. With the plain name and the numbers 2 to 999 all
  // taken, the search gives up and returns no path.
  write_file(root / "c" / "Scene", "");
  for (int k = 2; k <= 999; ++k) write_file(root / "c" / fmt::format("Scene ({})", k), "");
  EXPECT_EQ(collections::free_folder_name(root / "c", "Scene"), std::nullopt);
}

/// The collection commands with the environment folder in the temporary root.
class CollectionBackupsFixture : public CollectionsFixture {
 public:
  // Leads the program's local data folder into the temporary root for as long as the fixture
  // lives; `backups` below is the folder that the commands derive from it.
  support::testing::ScopedEnv local{"LOCALAPPDATA", root.path().string()};
  fs::path backups = root / std::string(velmoth_vpm::io::environment_folder_name) / "CollectionBackups";

  /// Names and contents of the archive's entries.
  static std::vector<std::pair<std::string, std::string>> entries_of(const fs::path& archive) {
    std::vector<std::pair<std::string, std::string>> out;
    auto opened = support::zip::ZipArchive::open_file(archive);
    EXPECT_TRUE(opened.has_value());
    // The failed expectation above does not stop the test, so an archive that can't be opened is
    // reported and then treated as one without entries.
    if (!opened) return out;
    for (const auto& e : opened->entries()) {
      auto data = opened->read_entry(e.index, 1 << 20);
      std::string text;
      // An entry that can't be read keeps its place in the list with an empty text.
      if (data) text.assign(reinterpret_cast<const char*>(data->data()), data->size());
      out.emplace_back(e.raw_name, text);
    }
    return out;
  }
  static std::vector<std::string> names_of(const fs::path& archive) {
    std::vector<std::string> out;
    for (auto& [name, text] : entries_of(archive)) out.push_back(name);
    return out;
  }
  // Sorted, since a directory listing has no fixed order. A missing folder gives an empty list, so
  // a test may also ask when no backup was ever started.
  [[nodiscard]] std::vector<std::string> folder_names() const {
    std::vector<std::string> out;
    if (!fs::exists(backups)) return out;
    for (const auto& e : fs::directory_iterator(backups)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// An archive belongs to a collection when its name is the collection's name, a hyphen, a time
// stamp and ".zip", and when it is a regular file. The list is ordered by modification time,
// newest first.
TEST_F(CollectionBackupsFixture, ListsOnlyTheCollectionsOwnArchives) {
  // One name is the beginning of the other, so a plain comparison of prefixes would give Art the
  // archives of Art-Old.
  seed({record("a", "Art"), record("b", "Art-Old")});
  EXPECT_EQ(json::to_compact(ok("collections_list_backups", args({{"id", "a"}}))), "[]");  // no folder yet
  // Sets the modification time, which the listing reports as created_at. The assertion inside
  // leaves just the lambda, not the test.
  const auto at = [](const fs::path& p, std::int64_t seconds) {
    const struct utimbuf times { seconds, seconds };
    ASSERT_EQ(::utime(p.c_str(), &times), 0);
  };
  write_file(backups / "Art-2025-03-07T14-05-09.zip", "newest");
  at(backups / "Art-2025-03-07T14-05-09.zip", 2'000'000'000);
  write_file(backups / "Art-2025-03-07T14-05-01.zip", "old");
  // A time before 1970. It is reported as 0 below and not as a negative number.
  at(backups / "Art-2025-03-07T14-05-01.zip", -100);
  write_file(backups / "Art-2025-03-07T14-05-02.zip", "same");
  at(backups / "Art-2025-03-07T14-05-02.zip", 1'000'000'000);
  // None of these fits "Art-" plus stamp plus ".zip": after "Art-" the first goes on with "Old-",
  // the next two have no stamp, and the last has another beginning.
  for (const char* name : {"Art-Old-2025-03-07T14-05-09.zip", "Art-notes.zip", "Art-x.ZIP", ".index-1.json"}) {
    write_file(backups / name, "other");
  }
  // A folder and a link whose names fit perfectly must still be left out; the link is not followed
  // to the real archive behind it.
  fs::create_directories(backups / "Art-2025-03-07T14-05-10.zip");
  fs::create_symlink(backups / "Art-2025-03-07T14-05-09.zip", backups / "Art-2025-03-07T14-05-11.zip");

  const json::Value listed = ok("collections_list_backups", args({{"id", "a"}}));
  const json::Array* list = listed.if_array();
  ASSERT_NE(list, nullptr);
  std::vector<std::string> names;
  for (const json::Value& v : *list) names.push_back(v.if_object()->find("file_name")->if_string()->str());
  EXPECT_THAT(names,
              ElementsAre("Art-2025-03-07T14-05-09.zip", "Art-2025-03-07T14-05-02.zip", "Art-2025-03-07T14-05-01.zip"));
  const json::Object& first = *(*list)[0].if_object();
  EXPECT_EQ(first.find("path")->if_string()->str(), (backups / "Art-2025-03-07T14-05-09.zip").string());
  // The file time in seconds becomes milliseconds: 2'000'000'000 turns into 2'000'000'000'000.
  EXPECT_EQ(first.find("created_at")->as_i64(), 2'000'000'000'000);
  // The size of the file, whose content is the six letters of "newest".
  EXPECT_EQ(first.find("bytes")->as_u64(), 6U);
  EXPECT_EQ((*list)[2].if_object()->find("created_at")->as_i64(), 0);

  // The other collection lists its own archive only.
  const json::Value other = ok("collections_list_backups", args({{"id", "b"}}));
  ASSERT_EQ(other.if_array()->size(), 1U);

  EXPECT_EQ(failure("collections_list_backups", args({{"id", "zz"}})), "collection not found");
  // A renamed collection no longer lists the archives of its former name.
  seed({record("a", "Sculpt")});
  EXPECT_EQ(json::to_compact(ok("collections_list_backups", args({{"id", "a"}}))), "[]");
}

// Files with the same time must keep the order in which the folder lists them, so the sort has to
// be stable. Calls the listing helper directly, as the command adds nothing to this rule.
TEST_F(CollectionBackupsFixture, EqualTimesKeepTheListingOrder) {
  write_file(backups / "A-2025-01-01T00-00-00.zip", "");
  write_file(backups / "A-2025-01-01T00-00-01.zip", "");
  for (const char* n : {"A-2025-01-01T00-00-00.zip", "A-2025-01-01T00-00-01.zip"}) {
    const struct utimbuf times { 5, 5 };
    ASSERT_EQ(::utime((backups / n).c_str(), &times), 0);
  }
  // The order of a directory is up to the file system, so it is read here and not assumed. The
  // folder does not change between this pass and the one inside the helper.
  std::vector<std::string> listed_order;
  for (const auto& e : fs::directory_iterator(backups)) listed_order.push_back(e.path().filename());
  auto listed = orvandel::utils::list_backup_zips(backups.string(), "A", orvandel::utils::BackupNameRule::StampOnly);
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 2U);
  EXPECT_EQ((*listed)[0].file_name, listed_order[0]);
  EXPECT_EQ((*listed)[1].file_name, listed_order[1]);
}

// Asking for the folder must not create it; the folder appears with the first backup.
TEST_F(CollectionBackupsFixture, BackupDirGetAnswersAPathThatDoesNotExistYet) {
  EXPECT_EQ(ok("collections_backup_dir_get").if_string()->str(), backups.string());
  EXPECT_FALSE(fs::exists(backups));
}

// Backs up a collection in which some members are missing. The missing ones are named in the
// answer and in the log, and the archive is made from the rest.
TEST_F(CollectionBackupsFixture, WritesProjectsBlenderVersionsAndPluginFiles) {
  const fs::path p = root / "work" / "Avatars";
  write_file(p / "Assets" / "a.txt", "asset");
  // Names com.x as a locked package. The package folder written next is then absent from the
  // archive, while this manifest is in it.
  write_file(p / "Packages" / "vpm-manifest.json", R"({"locked":{"com.x":{"version":"1.0.0"}}})");
  write_file(p / "Packages" / "com.x" / "package.json", "{}");
  write_file(p / "Library" / "cache.bin", "skip");
  // Has the same folder name as the first project, so it goes into the archive as "Avatars (2)".
  const fs::path p2 = root / "other" / "Avatars";
  write_file(p2 / "Assets" / "b.txt", "second");
  write_file(root / "plug" / "one.dll", "1");
  write_file(root / "plug2" / "one.dll", "3");
  Collection c = record("a", "  Summer 2024: avatars/props ");
  c.project_paths = {p.string(), p2.string(), (root / "gone").string()};
  c.blender_versions = {"4.2"};  // no such folder
  // Each plug-in file gets a folder numbered by its position in this list. The missing second item
  // leaves a gap, so the folders are plugins/0 and plugins/2, and the two files named one.dll
  // don't collide.
  c.plugin_items = {PluginGroupItem{"x", (root / "plug" / "one.dll").string(), "One"},
                    PluginGroupItem{"y", (root / "missing.dll").string(), "Two"},
                    PluginGroupItem{"z", (root / "plug2" / "one.dll").string(), "Three \"q\""}};
  seed({c});
  // The folder root/blender was never made, so version 4.2 counts as missing. The override
  // outlasts this test unless it is taken back, which happens right after the backup.
  orvandel::blender::set_versions_dir_override((root / "blender").string());

  support::log::CaptureSink logs;
  const json::Value answer = ok("collections_backup", args({{"id", "a"}}));
  const std::string path = answer.if_object()->find("path")->if_string()->str();
  orvandel::blender::set_versions_dir_override(std::nullopt);
  // The members left out are named in the answer, which the toast shows.
  std::vector<std::string> skipped;
  for (const json::Value& line : *answer.if_object()->find("skipped")->if_array())
    skipped.push_back(line.if_string()->str());
  EXPECT_THAT(skipped, ElementsAre("missing project " + (root / "gone").string(), "missing Blender version 4.2",
                                   "missing plugin file " + (root / "missing.dll").string()));
  EXPECT_THAT(path, ::testing::StartsWith((backups / "Summer 2024_ avatars_props-").string()));
  // The path ends in a stamp of 19 characters and the 4 of ".zip", so the stamp starts 23
  // characters before the end.
  EXPECT_TRUE(orvandel::utils::is_backup_stamp(path.substr(path.size() - 23, 19))) << path;
  // The finished archive is the one file in the folder: the working files of the run are gone by
  // now.
  EXPECT_THAT(folder_names(), ElementsAre(fs::path(path).filename().string()));
  // The log has the same three lines as the answer, each with the prefix "collection backup:
  // skipping ".
  EXPECT_THAT(logs.messages(support::log::Level::Warn),
              ElementsAre("collection backup: skipping missing project " + (root / "gone").string(),
                          "collection backup: skipping missing Blender version 4.2",
                          "collection backup: skipping missing plugin file " + (root / "missing.dll").string()));

  const auto entries = entries_of(path);
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const auto& e : entries) names.push_back(e.first);
  // The order of the entries is not what this test checks. After sorting, "Avatars (2)/" stands
  // before "Avatars/", because a space sorts before a slash.
  std::sort(names.begin(), names.end());
  // The Library folder is in the archive as an empty folder; its cache.bin is not.
  EXPECT_THAT(names, ElementsAre("plugins/", "plugins/0/", "plugins/0/one.dll", "plugins/2/", "plugins/2/one.dll",
                                 "plugins/index.json", "projects/Avatars (2)/", "projects/Avatars (2)/Assets/",
                                 "projects/Avatars (2)/Assets/b.txt", "projects/Avatars/", "projects/Avatars/Assets/",
                                 "projects/Avatars/Assets/a.txt", "projects/Avatars/Library/",
                                 "projects/Avatars/Packages/", "projects/Avatars/Packages/vpm-manifest.json"));
  for (const auto& [name, text] : entries) {
    if (name != "plugins/index.json") continue;
    // Doubled braces are fmt's way to write a single one. The index holds each file's former path
    // and its entry in the archive, which a restore needs to put the file back, and the quotes in
    // the third name must come out escaped.
    EXPECT_EQ(text, fmt::format(R"([
  {{
    "pluginId": "x",
    "path": "{}",
    "name": "One",
    "entry": "plugins/0/one.dll"
  }},
  {{
    "pluginId": "z",
    "path": "{}",
    "name": "Three \"q\"",
    "entry": "plugins/2/one.dll"
  }}
])",
                                (root / "plug" / "one.dll").string(), (root / "plug2" / "one.dll").string()));
  }
  EXPECT_EQ(stored(), std::vector<Collection>{c});  // the collection itself is untouched
}

// Keeps three refusals apart: a collection whose items are all missing from the disk, one without
// any items, and an id that does not exist. The first must leave no file behind.
TEST_F(CollectionBackupsFixture, RefusesWhatHasNothingOnDisk) {
  Collection missing = record("m", "");
  missing.project_paths = {(root / "gone").string()};
  missing.plugin_items = {PluginGroupItem{"x", (root / "nope.dll").string(), "n"}};
  seed({missing, record("e", "Empty")});
  EXPECT_EQ(failure("collections_backup", args({{"id", "m"}})), "none of the collection's items were found on disk");
  EXPECT_TRUE(folder_names().empty());
  EXPECT_EQ(failure("collections_backup", args({{"id", "e"}})), "collection has nothing to back up");
  EXPECT_EQ(failure("collections_backup", args({{"id", "zz"}})), "collection not found");
}

// The stamp in the name counts whole seconds, so two backups in a row would get the same name
// unless the second one moves to another.
TEST_F(CollectionBackupsFixture, TwoBackupsInOneSecondBothSurviveAndABlankNameIsCollection) {
  write_file(root / "plug" / "a.dll", "1");
  Collection c = record("a", " ");
  c.plugin_items = {PluginGroupItem{"x", (root / "plug" / "a.dll").string(), "A"}};
  seed({c});
  const std::string first = ok("collections_backup", args({{"id", "a"}})).if_object()->find("path")->if_string()->str();
  const std::string second =
      ok("collections_backup", args({{"id", "a"}})).if_object()->find("path")->if_string()->str();
  EXPECT_NE(first, second);
  EXPECT_THAT(fs::path(first).filename().string(), ::testing::StartsWith("Collection-"));
  // The folder's names are sorted, so this also demands that the second archive's name sorts after
  // the first.
  EXPECT_THAT(folder_names(), ElementsAre(fs::path(first).filename().string(), fs::path(second).filename().string()));
  // Both names still have the form with a stamp; otherwise the listing would leave one out.
  EXPECT_EQ(ok("collections_list_backups", args({{"id", "a"}})).if_array()->size(), 2U);
}

// Stands outside the fixture and calls create_collection_backup itself, since the compressor's
// options can be passed in there.
TEST(CollectionBackupFailure, ACompressorFailureLeavesNothing) {
  orvandel::testing::TempDir root;
  support::testing::ScopedEnv local{"LOCALAPPDATA", root.path().string()};
  const fs::path env_root = root / "env";
  const velmoth_vpm::io::DefaultEnvironmentIo io(env_root);
  write_file(root / "plug" / "a.dll", "1");
  Collection c = record("a", "A");
  c.plugin_items = {PluginGroupItem{"x", (root / "plug" / "a.dll").string(), "A"}};
  // Puts the collection where the backup looks for it, without going through a command.
  write_file(env_root / "velmoth" / "collections.json", collections::collections_file_text({c}));
  support::tasks::Pool blocking{{.name = "test-blocking"}};
  orvandel::compressor::CompressOptions options;
  // Swaps the archive's real output for one that refuses the first bytes, as a full disk would.
  options.wrap_sink = [](support::zip::Sink) -> support::zip::Sink {
    return [](std::span<const std::byte>) -> std::expected<void, support::error::IoError> {
      return std::unexpected(support::error::IoError(support::error::ErrorKind::Other, "disk full"));
    };
  };
  const auto written = collections::create_collection_backup(
      io, blocking, [] { return std::chrono::system_clock::now(); }, "a", options);
  EXPECT_FALSE(written.has_value());
  const fs::path backups = root / std::string(velmoth_vpm::io::environment_folder_name) / "CollectionBackups";
  // is_empty reports an error for a missing folder, so the backup got as far as making the folder
  // and then removed its partial files.
  EXPECT_TRUE(fs::is_empty(backups));
}

// A backup holds back commands that change the collections until it is done, while listing them
// goes on. The test stops a backup in the middle of its writing and tries both.
TEST_F(CollectionBackupsFixture, ChangesWaitForABackupWhileReadersDoNot) {
  write_file(root / "plug" / "a.dll", "1");
  Collection c = record("a", "A");
  c.plugin_items = {PluginGroupItem{"x", (root / "plug" / "a.dll").string(), "A"}};
  seed({c});
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  // The sink is called for each piece of output, but a promise accepts a value once and throws on
  // a second try. The flag lets just the first call signal and wait.
  bool signalled = false;
  collections::CollectionsArmsOptions options;
  // Held inside the backup by its sink until released.
  support::tasks::Pool own{{.name = "hold"}};
  orvandel::compressor::CompressOptions hold;
  hold.wrap_sink = [&](support::zip::Sink inner) -> support::zip::Sink {
    // The inner sink is captured by copy because the returned function outlives the call that
    // received it; the rest is captured by reference and lives until the end of the test.
    return [&, inner](std::span<const std::byte> bytes) {
      if (!signalled) {
        signalled = true;
        entered.set_value();
        released.wait();
      }
      return inner(bytes);
    };
  };
  auto backup = std::async(std::launch::async, [&] {
    return collections::create_collection_backup(
        io(), own, [] { return std::chrono::system_clock::now(); }, "a", hold);
  });
  // Returns once the backup is inside its sink. Without this wait the update could come first and
  // the test would prove nothing.
  entered.get_future().wait();
  auto update = std::async(std::launch::async, [&] {
    return call("collections_update", args({{"id", "a"}, {"name", "B"}}));
  });
  // Must answer while the backup is still stopped.
  EXPECT_EQ(ok("collections_list").if_array()->size(), 1U);
  // A timeout is the wanted result: the update is still waiting after 200 ms.
  EXPECT_EQ(update.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // Has to come before both get calls, which would otherwise wait for a backup that can't go on.
  release.set_value();
  EXPECT_TRUE(backup.get().has_value());
  EXPECT_TRUE(update.get().ok);
  EXPECT_EQ(stored()[0].name, "B");
}

}  // namespace collections_backups_test

// The restore: the name rule, a round trip through the backup command with
// a real project database, every error line and silent case, the temporary
// folder, and the collections lock.

namespace collections_restore_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace collections = orvandel::commands::collections;
using orvandel::testing::read_file;
using orvandel::testing::write_file;
using support::error::ErrorKind;
using support::error::IoError;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Builds an archive in memory with exactly the given entries in the given order. Tests can thus
// offer a restore names that a backup would not write, such as "../outside.txt".
std::string archive_bytes(const Entries& entries) {
  std::string out;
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
  // Writes the directory at the end of the archive. A zip can't be read without it, so it has to
  // come before the bytes are returned.
  EXPECT_TRUE(writer.finish().has_value());
  return out;
}

// The content for ProjectSettings/ProjectVersion.txt, the file that makes a restored folder count
// as a Unity project.
const std::string project_version(project_list_fixture::kVersionFile);

/// The texts of a JSON array of texts.
std::vector<std::string> texts_of(const json::Value* v) {
  // A missing member and one that is no array both give an empty list, so an expectation of
  // "empty" can't tell them apart. An element that is no text shows up as "?" instead of
  // vanishing.
  std::vector<std::string> out;
  if (!v || !v->is_array()) return out;
  for (const json::Value& item : *v->if_array()) out.push_back(item.if_string() ? item.if_string()->str() : "?");
  return out;
}

/// The file's bytes, or `fallback` when there is no file.
std::string text_or(const fs::path& path, std::string_view fallback) {
  return fs::exists(path) ? read_file(path) : std::string(fallback);
}

/// The names in a folder, sorted; empty when it does not exist.
std::vector<std::string> names_in(const fs::path& folder) {
  // Hidden names are included, so working folders such as ".restoring-..." show up in the
  // comparisons.
  std::vector<std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// The name is the file's stem without its last 20 bytes, provided the stem is longer than 20 bytes
// and a hyphen stands at the cut. What follows the hyphen is not checked: "a-bcdefghijklmnopqrst"
// has 21 bytes with the hyphen second, so "a" remains. The result is trimmed, a blank one becomes
// "Collection", and " (Restored)" is added.
TEST(RestoredCollectionName, FromTheBackupsFileName) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/b/Old Group-2025-01-31T09-05-00.zip", "Old Group (Restored)"},
      {"abc.zip", "abc (Restored)"},
      {"X-2025-01-31T09-05-00.zip", "X (Restored)"},                       // 21 bytes
      {"/b/-2025-01-31T09-05-00.zip", "-2025-01-31T09-05-00 (Restored)"},  // 20 bytes, not cut
      {"   -2025-01-31T09-05-00.zip", "Collection (Restored)"},            // three spaces
      {" \t .zip", "Collection (Restored)"},                               // a blank stem
      {"a-bcdefghijklmnopqrst.zip", "a (Restored)"},                       // any hyphen there
      {"ab-cdefghijklmnopqrst.zip", "ab-cdefghijklmnopqrst (Restored)"},   // not 20 from the end
      {"/b/.hidden.zip", ".hidden (Restored)"},
      {"/b/.hidden", ".hidden (Restored)"},
      {"/b/", "b (Restored)"},
      {"", "Collection (Restored)"},  // no file name
      {"/b/..", "Collection (Restored)"},
      {"/", "Collection (Restored)"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(collections::restored_collection_name(path), name) << path;
}

// Runs restores against a real project database. The clock is fixed, and the moves into place go
// through functions that a test can replace.
class CollectionRestoreTest : public project_list_fixture::ProjectListTest {
 protected:
  // Defines the collections commands with the test's options. The members with initialisers,
  // `versions` among them, are ready before this body runs.
  CollectionRestoreTest() {
    orvandel::blender::set_versions_dir_override(versions.string());
    collections::CollectionsArmsOptions options;
    // A fixed time, so created_at can be compared to the millisecond.
    options.clock = [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123)); };
    // Looks up the member `rename` at each call and not now, so a test can assign another function
    // after the commands are defined.
    options.restore_moves.rename = [this](const fs::path& from, const fs::path& to) { return rename(from, to); };
    options.restore_moves.copy = [this](const fs::path& from, const fs::path& to) { return copy(from, to); };
    collections::define_collections_arms(dispatcher, *blocking, std::move(options));
  }
  // The override is not tied to this object, so it must be taken back or later tests would look in
  // a deleted folder.
  ~CollectionRestoreTest() override { orvandel::blender::set_versions_dir_override(std::nullopt); }

  orvandel::shell::FakeAnswer call(std::string name, json::Object arguments) {
    return fake.call(std::move(name), json::Value(std::move(arguments))).wait();
  }
  // For runs that are expected to succeed: a failed command fails the test here. Tests of refusals
  // use call.
  json::Value restore(const fs::path& archive, const fs::path& into) {
    json::Object args;
    args.insert("backupPath", json::Value(archive.string()));
    args.insert("projectBasePath", json::Value(into.string()));
    auto answer = call("collections_restore_backup", std::move(args));
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.value();
  }
  // Writes outside the backups folder, so whatever is found there after a run comes from the
  // restore itself. A second archive with the same name replaces the first. The default name leads
  // to "Group (Restored)".
  fs::path archive_of(const Entries& entries, std::string_view name = "Group-2025-01-31T09-05-00.zip") {
    const fs::path path = tree / "archives" / name;
    write_file(path, archive_bytes(entries));
    return path;
  }
  // Reads the file from the disk again, so it shows what was really saved.
  [[nodiscard]] std::vector<collections::Collection> stored_collections() const {
    return collections::load_collections(io).collections;
  }
  /// The `userProjects` of the creator tool's settings file.
  [[nodiscard]] std::vector<std::string> user_projects() const {
    auto settings = json::parse(read_file(root / "settings.json"));
    if (!settings || !settings->is_object()) return {};
    return texts_of(settings->if_object()->find("userProjects"));
  }
  /// What the backups folder holds besides archives (".restore-" folders).
  [[nodiscard]] std::vector<std::string> leftovers() const { return names_in(backups); }

  support::testing::ScopedEnv local{"LOCALAPPDATA", (tree / "local").string()};
  // Plug-in files return to their former folder only if it lies below the home folder, so the
  // tests need a home of their own.
  support::testing::ScopedEnv home{"HOME", (tree / "home").string()};
  fs::path backups = tree / "local" / std::string(velmoth_vpm::io::environment_folder_name) / "CollectionBackups";
  fs::path versions = tree / "blender";
  /// The program's moves, which the tests below wrap or replace.
  const collections::RestoreMoves program;
  // Starts as the program's own move. It is copied from `program`, which therefore has to be
  // declared before it.
  collections::RestoreMoves::Move rename = program.rename;
  collections::RestoreMoves::Move copy = program.copy;
};

// Takes a collection through the real backup command and back. The originals still exist, so each
// item has to find a free name, and the new collection must refer to those names.
TEST_F(CollectionRestoreTest, ABackupOfTheBackupCommandComesBackUnderFreeNames) {
  manage();
  // Two projects with the same folder name, each with a file of its own by which it can be
  // recognised later.
  project_list_fixture::make_project(tree / "one/Avatars");
  write_file(tree / "one/Avatars/Assets/a.txt", "first");
  project_list_fixture::make_project(tree / "two/Avatars");
  write_file(tree / "two/Avatars/Assets/b.txt", "second");
  write_file(versions / "4.2/blender", "bin");
  // Gives the program its execute bit, which has to survive the archive.
  fs::permissions(versions / "4.2/blender", fs::perms(0700));
  write_file(versions / "4.2/lib/libx.so.1", "lib");
  // The link's target is relative to its own folder. After the restore a plain file with the
  // library's content stands in its place.
  fs::create_symlink("libx.so.1", versions / "4.2/lib/libx.so");
  // A folder called temp inside a Blender version is ordinary content and must not be skipped.
  write_file(versions / "4.2/temp/kept", "k");
  const fs::path plugins = tree / "home/plug";
  write_file(plugins / "notes.txt", "n");
  write_file(plugins / "tool.dll", "t");
  // Has no extension, so " (Restored)" goes at the end of the name; in the other two files it goes
  // before the extension.
  write_file(plugins / "README", "r");
  collections::Collection source;
  source.id = "g1";
  source.name = "Worlds";
  source.project_paths = {(tree / "one/Avatars").string(), (tree / "two/Avatars").string()};
  source.blender_versions = {"4.2"};
  source.plugin_items = {{"p", (plugins / "notes.txt").string(), "Notes"},
                         {"p", (plugins / "tool.dll").string(), "Tool"},
                         {"q", (plugins / "README").string(), "Readme"}};
  write_file(root / "velmoth/collections.json", collections::collections_file_text({source}));

  json::Object backup_args;
  backup_args.insert("id", json::Value("g1"));
  const auto written = call("collections_backup", std::move(backup_args));
  ASSERT_TRUE(written.ok) << written.json;
  const fs::path archive = written.value().if_object()->find("path")->if_string()->str();

  const fs::path base = tree / "restored";
  const json::Value answer = restore(archive, base);
  const json::Object& r = *answer.if_object();
  // Collects the answer's keys as they stand, because their order is compared too.
  const std::vector<std::string> keys = [&] {
    std::vector<std::string> out;
    for (const auto& member : r) out.push_back(member.key.str());
    return out;
  }();
  EXPECT_THAT(keys, ElementsAre("collection_id", "collection_name", "restored_projects", "restored_blender_versions",
                                "restored_plugin_items", "errors"));
  const std::vector<std::string> projects = {(base / "Avatars").string(), (base / "Avatars (2)").string()};
  // Compared without order, as the archive lists the folders in the order the file system gave
  // them.
  EXPECT_THAT(texts_of(r.find("restored_projects")), ::testing::UnorderedElementsAreArray(projects));
  EXPECT_THAT(texts_of(r.find("restored_blender_versions")), ElementsAre("4.2 (2)"));
  const std::vector<std::string> files = {(plugins / "notes (Restored).txt").string(),
                                          (plugins / "tool (Restored).dll").string(),
                                          (plugins / "README (Restored)").string()};
  // Plug-in files follow the index, so here the order is fixed.
  EXPECT_EQ(texts_of(r.find("restored_plugin_items")), files);
  EXPECT_TRUE(texts_of(r.find("errors")).empty());
  EXPECT_EQ(r.find("collection_name")->if_string()->str(), "Worlds (Restored)");

  // Both project folders, whichever listing order the archive gave.
  std::vector<std::string> contents = {
      text_or(base / "Avatars/Assets/a.txt", "") + text_or(base / "Avatars/Assets/b.txt", ""),
      text_or(base / "Avatars (2)/Assets/a.txt", "") + text_or(base / "Avatars (2)/Assets/b.txt", "")};
  // Each restored folder must hold one of the two files. Had both landed in the first folder, the
  // texts would be "firstsecond" and "".
  std::sort(contents.begin(), contents.end());
  EXPECT_THAT(contents, ElementsAre("first", "second"));
  EXPECT_EQ(read_file(versions / "4.2 (2)/blender"), "bin");
  EXPECT_EQ(read_file(versions / "4.2/blender"), "bin");
  // The Blender version whole, with its program's bits and its library link as the file.
  EXPECT_EQ(fs::status(versions / "4.2 (2)/blender").permissions() & fs::perms::owner_all, fs::perms::owner_all);
  EXPECT_EQ(read_file(versions / "4.2 (2)/lib/libx.so"), "lib");
  EXPECT_FALSE(fs::is_symlink(versions / "4.2 (2)/lib/libx.so"));
  EXPECT_EQ(read_file(versions / "4.2 (2)/temp/kept"), "k");
  EXPECT_EQ(read_file(plugins / "notes.txt"), "n");  // the file in the way stays
  EXPECT_EQ(read_file(plugins / "notes (Restored).txt"), "n");

  // Registered: in a new connection's records and in the settings list.
  std::vector<std::string> stored = stored_paths();
  // `projects` is already in sorted order, so sorting the records is enough to compare them.
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, projects);
  EXPECT_THAT(user_projects(), ::testing::UnorderedElementsAreArray(projects));

  const auto all = stored_collections();
  ASSERT_EQ(all.size(), 2U);
  // A restore adds a record at the end and leaves the source collection as it was.
  EXPECT_EQ(all[0], source);
  const collections::Collection& made = all[1];
  EXPECT_EQ(made.id, r.find("collection_id")->if_string()->str());
  EXPECT_THAT(made.id, ::testing::MatchesRegex("[0-9a-f]{32}"));
  EXPECT_EQ(made.name, "Worlds (Restored)");
  // The record names the same paths in the same order as the answer.
  EXPECT_EQ(made.project_paths, texts_of(r.find("restored_projects")));
  EXPECT_THAT(made.blender_versions, ElementsAre("4.2 (2)"));
  // The display names get " (Restored)" as well as the file names, while the plug-in ids stay the
  // same.
  EXPECT_EQ(made.plugin_items,
            (std::vector<orvandel::commands::PluginGroupItem>{{"p", files[0], "Notes (Restored)"},
                                                              {"p", files[1], "Tool (Restored)"},
                                                              {"q", files[2], "Readme (Restored)"}}));
  EXPECT_EQ(made.created_at, 1'700'000'000'123);
  EXPECT_EQ(made.updated_at, made.created_at);
  EXPECT_TRUE(made.tags.empty());
  EXPECT_FALSE(made.favorite);
  // The restore's temporary folder lies in the backups folder while it runs; afterwards just the
  // archive is left there.
  EXPECT_EQ(leftovers(), std::vector<std::string>{archive.filename().string()});

  // Again: a second collection of the same name, every item under the next name.
  const json::Value again = restore(archive, base);
  EXPECT_THAT(texts_of(again.if_object()->find("restored_blender_versions")), ElementsAre("4.2 (3)"));
  EXPECT_EQ(texts_of(again.if_object()->find("restored_plugin_items"))[0],
            (plugins / "notes (Restored 2).txt").string());
  const auto twice = stored_collections();
  ASSERT_EQ(twice.size(), 3U);
  EXPECT_EQ(twice[2].name, "Worlds (Restored)");
  EXPECT_NE(twice[2].id, twice[1].id);
}

// The filter must match the folder name "Library" exactly. Longer names that start with it and
// other spellings are the user's own data.
TEST_F(CollectionRestoreTest, OnlyUnitysLibraryFolderIsLeftOutOfTheRoundTrip) {
  manage();
  const fs::path project = tree / "src/Avatars";
  project_list_fixture::make_project(project);
  // What has to come back. The last one is the exception: a single file inside Library that is
  // backed up.
  const std::vector<std::pair<std::string, std::string>> kept = {
      {"LibraryData/settings.asset", std::string(70000, 'd')},
      {"LibraryData/deep/more.bin", "more"},
      {"Library Assets/Textures/skin.png", "png"},
      {"libraryfiles/notes.txt", "notes"},
      {"Library/LastSceneManagerSetup.txt", "scene"},
  };
  for (const auto& [name, data] : kept) write_file(project / name, data);
  // Cache content, which the backup leaves out.
  write_file(project / "Library/ArtifactDB", "cache");
  write_file(project / "Library/ScriptAssemblies/a.dll", "dll");
  collections::Collection source;
  source.id = "g1";
  source.name = "Libraries";
  source.project_paths = {project.string()};
  write_file(root / "velmoth/collections.json", collections::collections_file_text({source}));
  json::Object backup_args;
  backup_args.insert("id", json::Value("g1"));
  const auto written = call("collections_backup", std::move(backup_args));
  ASSERT_TRUE(written.ok) << written.json;

  const fs::path base = tree / "restored";
  const json::Value answer = restore(written.value().if_object()->find("path")->if_string()->str(), base);
  EXPECT_THAT(texts_of(answer.if_object()->find("restored_projects")), ElementsAre((base / "Avatars").string()));
  for (const auto& [name, data] : kept) EXPECT_EQ(text_or(base / "Avatars" / name, "(missing)"), data) << name;
  // The folder is there but holds just the exempted file.
  EXPECT_EQ(names_in(base / "Avatars/Library"), std::vector<std::string>{"LastSceneManagerSetup.txt"});
}

// Items come back in the order in which they first appear in the archive.
TEST_F(CollectionRestoreTest, RestoredItemsKeepTheArchivesOrder) {
  manage();
  // Neither rising nor falling by alphabet, so a sort anywhere on the way would change the result.
  const std::vector<std::string> order = {"Zeta", "Alpha", "Mid", "Omega", "Beta", "Kappa"};
  Entries entries;
  for (const std::string& name : order) {
    entries.emplace_back("projects/" + name + "/ProjectSettings/ProjectVersion.txt", project_version);
  }
  for (const std::string& name : order) entries.emplace_back("blender/" + name + "/x", name);
  const fs::path base = tree / "base";
  const json::Value answer = restore(archive_of(entries), base);
  std::vector<std::string> projects;
  projects.reserve(order.size());
  for (const std::string& name : order) projects.push_back((base / name).string());
  EXPECT_EQ(texts_of(answer.if_object()->find("restored_projects")), projects);
  EXPECT_EQ(texts_of(answer.if_object()->find("restored_blender_versions")), order);
  ASSERT_EQ(stored_collections().size(), 1U);
  // The saved collection must have the order of the answer.
  EXPECT_EQ(stored_collections()[0].project_paths, projects);
  EXPECT_EQ(stored_collections()[0].blender_versions, order);
}

// A collection's name can be longer than a file name may be. The cut name has to be valid, found
// again by the listing and used by the restore.
TEST_F(CollectionRestoreTest, LongAndCjkNamesAreBackedUpListedAndRestored) {
  manage();
  write_file(tree / "home/plug/a.txt", "a");
  const std::vector<std::pair<std::string, std::string>> names = {
      {"long", std::string(300, 'x')},
      {"cjk",
       [] {
         std::string out;
         // 100 characters of 3 bytes make 300 bytes, the same length as the plain name above, but
         // a cut may now fall inside a character.
         for (int i = 0; i < 100; ++i) out += "組";  // 3 bytes each
         return out;
       }()},
      {"short", "アバター衣装"},
  };
  for (const auto& [id, name] : names) {
    SCOPED_TRACE(id);
    collections::Collection c;
    c.id = id;
    c.name = name;
    c.plugin_items = {{"p", (tree / "home/plug/a.txt").string(), "A"}};
    // Replaces the whole collections file, so the collection restored in the previous round is
    // gone as well.
    write_file(root / "velmoth/collections.json", collections::collections_file_text({c}));
    json::Object backup_args;
    backup_args.insert("id", json::Value(id));
    const auto written = call("collections_backup", std::move(backup_args));
    ASSERT_TRUE(written.ok) << written.json;
    const fs::path archive = written.value().if_object()->find("path")->if_string()->str();
    const std::string file_name = archive.filename().string();
    // The longest stem has 178 bytes. With the hyphen, the 19 characters of the stamp and the 4 of
    // ".zip" that makes 202, and 202 + 39 + 14 is exactly 255.
    EXPECT_LE(file_name.size() + 39 + 14, 255U);
    // Fails if the cut splits one of the characters of 3 bytes.
    EXPECT_TRUE(support::text::is_valid_utf8(file_name));
    const std::string stem = collections::sanitize_backup_name(name);
    // Before the "~" a cut name is the plain beginning of the original. An uncut name has no "~",
    // so find returns npos and the whole stem is compared.
    EXPECT_TRUE(name.starts_with(stem.substr(0, stem.find('~'))));
    EXPECT_EQ(file_name.substr(0, stem.size() + 1), stem + "-");
    json::Object list_args;
    list_args.insert("id", json::Value(id));
    const auto listed = call("collections_list_backups", std::move(list_args));
    ASSERT_TRUE(listed.ok) << listed.json;
    ASSERT_EQ(listed.value().if_array()->size(), 1U);
    EXPECT_EQ((*listed.value().if_array())[0].if_object()->find("file_name")->if_string()->str(), file_name);
    const json::Value answer = restore(archive, tree / "base");
    // The restore knows the name from the archive's file name alone, so a long name comes back in
    // its cut form.
    EXPECT_EQ(answer.if_object()->find("collection_name")->if_string()->str(), stem + " (Restored)");
    fs::remove(archive);
  }
  // A cut name has up to 169 bytes of the original, then "~" and 8 more bytes: 169 + 1 + 8 is 178.
  EXPECT_EQ(collections::sanitize_backup_name(names[0].second).size(), 178U);
  // 56 characters take 168 bytes, and a 57th would make 171, more than the 169 allowed. So the
  // result is 168 + 1 + 8, which is 177.
  EXPECT_EQ(collections::sanitize_backup_name(names[1].second).size(), 177U);  // 56 whole characters and the hash
}

// Two names that differ only after byte 200 look the same once cut. The hash at the end keeps
// their archives apart.
TEST_F(CollectionRestoreTest, CutNamesThatShareTheirStartListTheirOwnBackups) {
  manage();
  write_file(tree / "home/plug/a.txt", "a");
  const std::string start(200, 'x');
  std::vector<collections::Collection> pair;
  for (const char* id : {"one", "two"}) {
    collections::Collection c;
    c.id = id;
    c.name = start + id;
    c.plugin_items = {{"p", (tree / "home/plug/a.txt").string(), "A"}};
    pair.push_back(std::move(c));
  }
  write_file(root / "velmoth/collections.json", collections::collections_file_text(pair));
  const std::string one = collections::sanitize_backup_name(pair[0].name);
  const std::string two = collections::sanitize_backup_name(pair[1].name);
  EXPECT_NE(one, two);
  EXPECT_EQ(one.substr(0, 170), std::string(169, 'x') + "~");
  // A backup made before cut names carried their hash is still its group's.
  const std::optional<std::string> older = collections::legacy_cut_backup_name(pair[0].name);
  ASSERT_TRUE(older.has_value());
  const std::string legacy = older.value_or("");
  // The older form was the first 178 bytes without a hash, which is the same text for both
  // collections.
  EXPECT_EQ(legacy, std::string(178, 'x'));
  // A name that was never cut has no older form.
  EXPECT_FALSE(collections::legacy_cut_backup_name("short").has_value());
  // Planted by hand in the older form. Its content doesn't matter, since listing goes by name and
  // file type.
  write_file(backups / (legacy + "-2024-01-31T09-05-00.zip"), "an older archive");
  std::vector<std::string> made;
  for (const collections::Collection& c : pair) {
    json::Object args;
    args.insert("id", json::Value(c.id));
    const auto written = call("collections_backup", std::move(args));
    ASSERT_TRUE(written.ok) << written.json;
    made.push_back(fs::path(written.value().if_object()->find("path")->if_string()->str()).filename().string());
  }
  // Returns the names sorted, so the times of the archives play no part in the comparison.
  const auto listed = [&](const std::string& id) {
    json::Object args;
    args.insert("id", json::Value(id));
    const auto answer = call("collections_list_backups", std::move(args));
    EXPECT_TRUE(answer.ok) << answer.json;
    const json::Value list = answer.value();
    std::vector<std::string> names;
    for (const json::Value& v : *list.if_array()) names.push_back(v.if_object()->find("file_name")->if_string()->str());
    std::sort(names.begin(), names.end());
    return names;
  };
  // The older backup stands in both groups' lists, as it did before.
  std::vector<std::string> first = {made[0], legacy + "-2024-01-31T09-05-00.zip"};
  std::vector<std::string> second = {made[1], legacy + "-2024-01-31T09-05-00.zip"};
  // The expected lists are sorted too, to match what `listed` returns.
  std::sort(first.begin(), first.end());
  std::sort(second.begin(), second.end());
  EXPECT_EQ(listed("one"), first);
  EXPECT_EQ(listed("two"), second);
}

// A run that is killed can't tidy up after itself. The next backup or restore removes what it
// left, and this test checks both ways in.
TEST_F(CollectionRestoreTest, LeftoversOfKilledRunsAreSweptAtTheNextStart) {
  manage();
  write_file(tree / "home/plug/a.txt", "a");
  collections::Collection c;
  c.id = "g";
  c.name = "G";
  c.plugin_items = {{"p", (tree / "home/plug/a.txt").string(), "A"}};
  write_file(root / "velmoth/collections.json", collections::collections_file_text({c}));
  const std::string kept = "G-2025-01-31T09-05-00.zip";
  const std::string id = "0123456789abcdef0123456789abcdef";
  // The forms of the working files: a plug-in index, an unfinished archive, and a restore's folder
  // once with content and once empty. Each carries an id of 32 hex digits, by which the sweep
  // knows it.
  const std::vector<std::string> swept = {".index-" + id + ".json", ".G-2025-01-31T09-05-00.zip.part-" + id,
                                          ".restore-" + id + "/projects/A/x",
                                          ".restore-fedcba9876543210fedcba9876543210"};
  // Fills the folder with things to keep and things to sweep. It is run once before the backup and
  // once before the restore.
  const auto plant = [&] {
    write_file(backups / kept, "an archive");
    write_file(backups / "notes.json", "kept");
    for (const std::string& name : swept) {
      // The last name stands for an empty folder, so it can't be made by writing a file.
      if (name == swept.back()) {
        fs::create_directories(backups / name);
      } else {
        write_file(backups / name, "left");
      }
    }
    // A link in the form of a restore's folder is no folder of a restore.
    fs::create_symlink(tree / "home", backups / (".restore-" + std::string(32, 'a')));
  };
  plant();
  json::Object backup_args;
  backup_args.insert("id", json::Value("g"));
  const auto written = call("collections_backup", std::move(backup_args));
  ASSERT_TRUE(written.ok) << written.json;
  const std::string made = fs::path(written.value().if_object()->find("path")->if_string()->str()).filename().string();
  // What must survive: the link, both archives and a file that has nothing to do with backups.
  std::vector<std::string> expected = {".restore-" + std::string(32, 'a'), kept, made, "notes.json"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(leftovers(), expected);
  // Had the sweep followed the link, the files in the home folder would be gone.
  EXPECT_TRUE(fs::exists(tree / "home/plug/a.txt"));
  // The second call of plant makes this link again, and create_symlink fails when the name exists.
  fs::remove(backups / (".restore-" + std::string(32, 'a')));

  fs::remove(backups / made);
  plant();
  json::Object restore_args;
  restore_args.insert("backupPath", json::Value((backups / kept).string()));
  restore_args.insert("projectBasePath", json::Value((tree / "base").string()));
  // Not an archive: the restore fails after its sweep.
  EXPECT_FALSE(call("collections_restore_backup", std::move(restore_args)).ok);
  // The archive that could not be read stays; just the working files were removed.
  EXPECT_EQ(leftovers(), (std::vector<std::string>{".restore-" + std::string(32, 'a'), kept, "notes.json"}));
}

/// Runs the backups folder's sweep in another process, as a second copy of
/// the program on the same data folder does at its backup or restore.
void sweep_in_another_process(const fs::path& backups) {
  // The child is a copy of the test process with the same files on disk. It runs the sweep and
  // leaves by _exit, which skips the exit handlers and never returns into the test.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    collections::sweep_backup_leftovers(backups);
    ::_exit(0);
  }
  int status = 0;
  // Waits for the child, so the sweep is finished when this function returns.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The sweep must tell a killed run's folder from one still in use, and working files from archives
// and user files with similar names.
TEST_F(CollectionRestoreTest, AnotherCopysSweepLeavesARunningRestoreAndNamesThatAreNotItsOwn) {
  manage();
  write_file(tree / "home/plug/a.txt", "a");
  // Groups whose backups look like leftovers to a sweep that matched less.
  std::vector<collections::Collection> groups;
  // These names produce archives such as ".part-" or ".restore-old-" plus a stamp. They begin like
  // working files but have no id of 32 hex digits.
  for (const char* name : {".part", ".restore-old"}) {
    collections::Collection c;
    c.id = name;
    c.name = name;
    c.plugin_items = {{"p", (tree / "home/plug/a.txt").string(), "A"}};
    groups.push_back(std::move(c));
  }
  write_file(root / "velmoth/collections.json", collections::collections_file_text(groups));
  std::vector<std::string> archives;
  for (const collections::Collection& c : groups) {
    json::Object args;
    args.insert("id", json::Value(c.id));
    const auto written = call("collections_backup", std::move(args));
    ASSERT_TRUE(written.ok) << written.json;
    archives.push_back(fs::path(written.value().if_object()->find("path")->if_string()->str()).filename().string());
  }
  // Looks like an unfinished archive but lacks the long id, so it has to stay.
  write_file(backups / ".notes.part-1", "the user's");
  // What killed runs of the program left.
  const std::string id = "00112233445566778899aabbccddeeff";
  // This and the next two have the exact form and no running owner, so they have to go although a
  // restore is under way.
  write_file(backups / (".index-" + id + ".json"), "[]");
  write_file(backups / (".X-2025-01-31T09-05-00.zip.part-" + id), "partial");
  write_file(backups / (".restore-" + id + "/projects/A/x"), "x");

  // A restore of this copy, stopped while it moves its first folder out of
  // its temporary folder.
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  // Stops the restore at its first move. The archive holds a single project and its name is free,
  // so the function runs once, which matters because set_value may be called just once.
  rename = [&](const fs::path& from, const fs::path& to) {
    entered.set_value();
    released.wait();
    return program.rename(from, to);
  };
  const fs::path archive = archive_of({{"projects/A/ProjectSettings/ProjectVersion.txt", project_version}});
  auto restoring = std::async(std::launch::async, [&] { return restore(archive, tree / "base"); });
  // Makes sure the restore's temporary folder exists and is in use when the other process sweeps.
  entered.get_future().wait();
  sweep_in_another_process(backups);
  release.set_value();
  const json::Value answer = restoring.get();
  const json::Object& r = *answer.if_object();
  // The move went through after the pause, so the folder it takes its files from was still there.
  EXPECT_TRUE(texts_of(r.find("errors")).empty()) << json::to_compact(answer);
  EXPECT_THAT(texts_of(r.find("restored_projects")), ElementsAre((tree / "base/A").string()));
  EXPECT_EQ(read_file(tree / "base/A/ProjectSettings/ProjectVersion.txt"), project_version);

  std::vector<std::string> expected = archives;
  expected.emplace_back(".notes.part-1");
  std::sort(expected.begin(), expected.end());
  // The archives and the user's file remain. The killed runs' files were swept, and the finished
  // restore removed its own folder.
  EXPECT_EQ(leftovers(), expected);
  for (const collections::Collection& c : groups) {
    json::Object args;
    args.insert("id", json::Value(c.id));
    const auto listed = call("collections_list_backups", std::move(args));
    ASSERT_TRUE(listed.ok) << listed.json;
    EXPECT_EQ(listed.value().if_array()->size(), 1U) << c.name;
  }
}

// When a destination lies on another disk, a restore first copies into a ".restoring-" folder
// beside it. A killed run leaves that folder behind, and the next restore into the same base
// removes it unless another process holds it.
TEST_F(CollectionRestoreTest, TheNextRestoreOntoADiskRemovesTheCopiesOfKilledRestoresOnly) {
  manage();
  const fs::path base = tree / "base";
  const std::string killed = ".restoring-00112233445566778899aabbccddeeff";
  const std::string running = ".restoring-ffeeddccbbaa99887766554433221100";
  write_file(base / killed / "A/big.bin", "39 MB once");
  write_file(base / running / "B/x", "another copy is copying");
  // Shares the prefix but has no id after it, so it is not a restore's folder.
  write_file(base / ".restoring-notes", "not a restore's");
  // Another copy's restore holds its folder.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const std::string held = (base / running).string();
  // The lock is held by another process, as it would be with a second copy of the program.
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open(held.c_str(), O_RDONLY | O_DIRECTORY);
    // An exclusive lock on the folder marks it as in use. The system drops such a lock when its
    // process ends, so the folder of a killed restore has none.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
    const char c = 'h';
    if (::write(ready[1], &c, 1) != 1) ::_exit(3);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  // The restore may start only after the child has the lock, or it would find the folder free and
  // remove it.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  // Reports "another file system" for each move out of the backups folder, which forces the way
  // through a copy. The later rename from the copy to its final name is a real one.
  rename = [this](const fs::path& from, const fs::path& to) -> velmoth_vpm::io::IoResult<void> {
    if (from.string().starts_with(backups.string())) return std::unexpected(velmoth_vpm::io::os_error(EXDEV));
    return program.rename(from, to);
  };
  const json::Value answer =
      restore(archive_of({{"projects/A/ProjectSettings/ProjectVersion.txt", project_version}}), base);
  ::kill(holder, SIGKILL);
  // Collects the killed child, so no dead process is left behind.
  int status = 0;
  ::waitpid(holder, &status, 0);
  EXPECT_THAT(texts_of(answer.if_object()->find("restored_projects")), ElementsAre((base / "A").string()));
  // The killed run's folder and this restore's own copy folder are gone; the held folder and the
  // similar name are still there.
  EXPECT_EQ(names_in(base), (std::vector<std::string>{running, ".restoring-notes", "A"}));
}

/// One archive restored into a fresh base folder, and what must come of it.
struct Case {
  std::string what;
  // Called before the restore with the case's base folder. It may put files in the way and returns
  // the entries of the archive.
  std::function<Entries(const fs::path& base)> setup;
  // The complete list of error lines in their order. Empty means that the case passes without a
  // word to the user.
  std::vector<std::string> errors;
  std::vector<std::string> projects;  // relative to the base folder
  std::vector<std::string> versions;
  // Based on the tree and not on the base folder, since plug-in files may go back to their former
  // place under the home folder.
  std::vector<std::string> files;  // relative to the test's tree
  // Does nothing by default, so a case may leave out its last fields.
  std::function<void(const fs::path& base)> check = [](const fs::path&) {};
};

// A problem with one item gives an error line or is passed over, and the command still succeeds.
// The cases share the home folder and the versions folder, so files from an earlier case are still
// there in a later one.
TEST_F(CollectionRestoreTest, EveryErrorLineAndSilentCase) {
  manage();
  const fs::path former = tree / "home/work";
  fs::create_directories(former);
  fs::create_directories(tree / "home/.config/autostart");
  fs::create_directories(tree / "outside");
  fs::create_symlink(tree / "outside", tree / "home/linked");
  // Builds one element of the plug-in index. The values pass through the JSON writer, so quotes
  // and backslashes in them are escaped.
  const auto plugin = [](std::string path, std::string name, std::string entry) {
    return fmt::format(R"({{"pluginId":"p","path":{},"name":{},"entry":{}}})", json::to_compact(json::Value(path)),
                       json::to_compact(json::Value(name)), json::to_compact(json::Value(entry)));
  };
  const std::string notes = (former / "notes.txt").string();
  const std::vector<Case> cases = {
      {"a project name taken through (999)",
       [](const fs::path& base) {
         // Takes the plain name and each number up to 999, so the search for a free name finds
         // nothing.
         fs::create_directories(base / "Foo");
         for (int k = 2; k <= 999; ++k) write_file(base / fmt::format("Foo ({})", k), "");
         return Entries{{"projects/Foo/ProjectSettings/ProjectVersion.txt", project_version}};
       },
       {"Foo: couldn't find a free folder name"}},
      {"a folder that is no Unity project",
       [](const fs::path&) {
         // Junk has no version file and is refused with an error. The stray file lies directly
         // under projects, belongs to no project folder and is ignored without one.
         return Entries{{"projects/Junk/readme.txt", "x"},
                        {"projects/Good/ProjectSettings/ProjectVersion.txt", project_version},
                        {"projects/stray.txt", "a file beside the projects"}};
       },
       {"Junk: not a valid Unity project"},
       {"Good"},
       {},
       {},
       [](const fs::path& base) { EXPECT_EQ(names_in(base), std::vector<std::string>{"Good"}); }},
      {"a Blender version whose name is taken twice",
       [this](const fs::path&) {
         // A folder holds the plain name and a file holds "(2)", and both count as taken, so the
         // version becomes "3.6 (3)". The file directly under blender is ignored.
         write_file(versions / "3.6/x", "old");
         write_file(versions / "3.6 (2)", "a file");
         return Entries{{"blender/3.6/x", "new"}, {"blender/readme.txt", "ignored"}};
       },
       {},
       {},
       {"3.6 (3)"},
       {},
       [this](const fs::path&) { EXPECT_EQ(read_file(versions / "3.6/x"), "old"); }},
      {"entries that are no plain relative path, or name nothing",
       [&](const fs::path&) {
         // An entry must be a plain relative path to a file in the archive.
         // "plugins/./0/notes.txt" is refused although it would lead to a real file once tidied
         // up. The last item has an empty name, so its error line starts with the colon.
         const std::string index =
             "[" + plugin(notes, "Abs", "/etc/hostname") + "," + plugin(notes, "Drive", "C:/plugins/0/notes.txt") +
             "," + plugin(notes, "Dot", "plugins/./0/notes.txt") + "," +
             plugin(notes, "Up", "plugins/0/../0/notes.txt") + "," +
             plugin(notes, "Back", "plugins\\..\\plugins\\0\\notes.txt") + "," +
             plugin(notes, "Nothing", "plugins/9/notes.txt") + "," + plugin(notes, "Folder", "plugins/0") + "," +
             plugin(notes, "Empty", "") + "," + plugin(notes, "", "plugins/8/none") + "]";
         return Entries{{"plugins/0/notes.txt", "n"}, {"plugins/index.json", index}};
       },
       {"Abs: missing from the backup", "Drive: missing from the backup", "Dot: missing from the backup",
        "Up: missing from the backup", "Back: missing from the backup", "Nothing: missing from the backup",
        "Folder: missing from the backup", "Empty: missing from the backup", ": missing from the backup"}},
      {"backslashes split an entry; notes.txt comes back under restored names",
       [&](const fs::path&) {
         // Occupies the former place. The first item becomes "notes (Restored).txt", and the
         // second, with the same former path, "notes (Restored 2).txt".
         write_file(former / "notes.txt", "in the way");
         const std::string index =
             "[" + plugin(notes, "A", "plugins\\0\\notes.txt") + "," + plugin(notes, "B", "plugins/1/notes.txt") + "]";
         return Entries{{"plugins/0/notes.txt", "a"}, {"plugins/1/notes.txt", "b"}, {"plugins/index.json", index}};
       },
       {},
       {},
       {},
       {"home/work/notes (Restored).txt", "home/work/notes (Restored 2).txt"},
       [&](const fs::path&) {
         EXPECT_EQ(read_file(former / "notes.txt"), "in the way");
         EXPECT_EQ(read_file(former / "notes (Restored 2).txt"), "b");
       }},
      {"former folders outside the home folder, hidden, through a link, or gone",
       [&](const fs::path&) {
         // A former folder is used only if it exists below the home folder without a hidden part
         // or a link on the way. "home/work/../../outside" climbs out of it. All five files go to
         // the base folder instead, which is base5 because this case has index 5 in the table; a
         // case inserted before it would change that.
         const std::string index =
             "[" + plugin((tree / "outside/a.txt").string(), "Out", "plugins/0/a.txt") + "," +
             plugin((tree / "home/.config/autostart/b.desktop").string(), "Hidden", "plugins/1/b.desktop") + "," +
             plugin((tree / "home/linked/c.txt").string(), "Linked", "plugins/2/c.txt") + "," +
             plugin((tree / "home/work/../../outside/d.txt").string(), "Climbing", "plugins/3/d.txt") + "," +
             plugin((tree / "home/gone/e.txt").string(), "Gone", "plugins/4/e.txt") + "]";
         return Entries{{"plugins/0/a.txt", "a"}, {"plugins/1/b.desktop", "b"}, {"plugins/2/c.txt", "c"},
                        {"plugins/3/d.txt", "d"}, {"plugins/4/e.txt", "e"},     {"plugins/index.json", index}};
       },
       {},
       {},
       {},
       {"base5/a (Restored).txt", "base5/b (Restored).desktop", "base5/c (Restored).txt", "base5/d (Restored).txt",
        "base5/e (Restored).txt"},
       [&](const fs::path&) {
         // Nothing may arrive in the places that the index asked for.
         EXPECT_TRUE(names_in(tree / "outside").empty());
         EXPECT_TRUE(names_in(tree / "home/.config/autostart").empty());
       }},
      {"an empty path and elements that are no object are skipped",
       [&](const fs::path&) {
         // Elements that are no object, have no path, or have a path that names no file are passed
         // over without an error line, and the items beside them are still looked at. Nothing is
         // restored here.
         const std::string index = "[" + plugin("", "NoPath", "plugins/0/a.txt") + R"(,7,"x",null,[],{"name":"N"},)" +
                                   plugin((tree / "home/work/..").string(), "Up", "plugins/0/a.txt") + "]";
         return Entries{{"plugins/0/a.txt", "a"}, {"plugins/index.json", index}};
       }},
      {"an index that is an object",
       [](const fs::path&) {
         // The index must be an array. Anything else counts as no plug-in files at all and is no
         // error.
         return Entries{{"plugins/index.json", R"({"a":1})"}};
       }},
      {"an index that is no JSON",
       [](const fs::path&) {
         return Entries{{"plugins/0/a", "a"}, {"plugins/index.json", "[{"}};
       }},
      {"none of the three parts",
       [](const fs::path&) {
         // Files under plugins mean nothing without an index.json that lists them.
         return Entries{{"readme.txt", "r"}, {"plugins/x", "y"}};
       }},
  };
  std::vector<std::string> warnings;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    // Keeps the records of earlier cases from being counted again below.
    log.clear();
    // The marker keeps a missing file apart from an empty one, so creating an empty file would
    // show.
    const std::string before = text_or(root / "velmoth/collections.json", "(none)");
    const fs::path base = tree / fmt::format("base{}", i);
    const fs::path archive = archive_of(c.setup(base));
    const json::Value answer = restore(archive, base);
    const json::Object& r = *answer.if_object();
    EXPECT_EQ(texts_of(r.find("errors")), c.errors);
    std::vector<std::string> projects;
    projects.reserve(c.projects.size());
    for (const std::string& p : c.projects) projects.push_back((base / p).string());
    EXPECT_EQ(texts_of(r.find("restored_projects")), projects);
    EXPECT_EQ(texts_of(r.find("restored_blender_versions")), c.versions);
    std::vector<std::string> files;
    files.reserve(c.files.size());
    for (const std::string& f : c.files) files.push_back((tree / f).string());
    EXPECT_EQ(texts_of(r.find("restored_plugin_items")), files);
    EXPECT_EQ(r.find("collection_name")->if_string()->str(), "Group (Restored)");
    // A collection is made as soon as one item of any kind came back.
    const bool made = !projects.empty() || !c.versions.empty() || !files.empty();
    EXPECT_EQ(r.find("collection_id")->is_null(), !made);
    if (made) {
      EXPECT_EQ(stored_collections().back().id, r.find("collection_id")->if_string()->str());
    } else {
      // With nothing restored, the id is null and the collections file is neither changed nor
      // created.
      EXPECT_EQ(text_or(root / "velmoth/collections.json", "(none)"), before);
    }
    c.check(base);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});  // the archives lie elsewhere
    for (const auto& record : log.records()) {
      // The log is shared with other parts of the program, so just the collections' own warnings
      // are gathered.
      if (record.level == support::log::Level::Warn && record.target == collections::collections_target) {
        warnings.push_back(record.message);
      }
    }
  }
  // Over all cases there is a single warning, for Junk. The other problems show in the answer or
  // not at all.
  EXPECT_THAT(warnings, ElementsAre(StartsWith("collection restore: Junk isn't a valid Unity project: ")));
}

// Project registration refuses a relative path, but this must not stop the Blender version and the
// plug-in files from coming back.
TEST_F(CollectionRestoreTest, ARelativeBaseFailsTheRegistrationOnly) {
  manage();
  // Changes the working folder and puts it back when the test ends, also when an assertion ends it
  // early. The old folder is stored before the constructor's body moves away from it.
  struct Cwd {
    std::string was = fs::current_path();
    explicit Cwd(const fs::path& to) { fs::current_path(to); }
    ~Cwd() { fs::current_path(was); }
  } cwd(tree.path());
  write_file(tree / "home/work/notes.txt", "x");
  // A relative former path names no folder, even one below the working folder and the home folder.
  const std::string index = R"([{"pluginId":"p","path":)" +
                            json::to_compact(json::Value((tree / "home/work/notes.txt").string())) +
                            R"(,"name":"Notes","entry":"plugins/0/notes.txt"},)" +
                            R"({"pluginId":"p","path":"home/work/rel.txt","name":"Rel","entry":"plugins/1/rel.txt"}])";
  const fs::path archive = archive_of({{"projects/A/ProjectSettings/ProjectVersion.txt", project_version},
                                       {"projects/B/ProjectSettings/ProjectVersion.txt", project_version},
                                       {"blender/4.2/x", "x"},
                                       {"plugins/0/notes.txt", "n"},
                                       {"plugins/1/rel.txt", "r"},
                                       {"plugins/index.json", index}});
  const json::Value answer = restore(archive, "relative/base");
  const json::Object& r = *answer.if_object();
  // Two projects give a single line, because they are registered together.
  EXPECT_THAT(texts_of(r.find("errors")),
              ElementsAre(StartsWith("registering restored projects: Unrecoverable { message: \"")));
  EXPECT_TRUE(texts_of(r.find("restored_projects")).empty());
  EXPECT_THAT(texts_of(r.find("restored_blender_versions")), ElementsAre("4.2"));
  // The first file returns to its former folder under the home. The second has a relative former
  // path and therefore lands in the base folder.
  EXPECT_THAT(texts_of(r.find("restored_plugin_items")),
              ElementsAre((tree / "home/work/notes (Restored).txt").string(), "relative/base/rel (Restored).txt"));
  // The folders A and B were taken away again after the failed registration.
  EXPECT_EQ(names_in(tree / "relative/base"), std::vector<std::string>{"rel (Restored).txt"});
  EXPECT_FALSE(fs::exists(tree / "home/work/rel (Restored).txt"));
  EXPECT_TRUE(stored_paths().empty());
  const auto made = stored_collections();
  ASSERT_EQ(made.size(), 1U);
  // The new collection lists what was restored and registered, so it has no projects.
  EXPECT_TRUE(made[0].project_paths.empty());
  EXPECT_THAT(made[0].blender_versions, ElementsAre("4.2"));
}

// Registration saves the database first and the settings after it. When just the second step
// fails, the projects are known already, so their folders must not be removed as they are in the
// test above.
TEST_F(CollectionRestoreTest, ASettingsFailureAfterTheDatabaseSaveKeepsFoldersAndRecords) {
  settings_files.save = [](const velmoth_vpm::environment::Settings&, const velmoth_vpm::io::DefaultEnvironmentIo&,
                           const orvandel::state::SettingsCheck&) -> orvandel::state::SettingsIoResult {
    return std::unexpected(IoError(ErrorKind::PermissionDenied, "settings not writable"));
  };
  manage();
  const fs::path base = tree / "base";
  const json::Value answer =
      restore(archive_of({{"projects/A/ProjectSettings/ProjectVersion.txt", project_version}}), base);
  const json::Object& r = *answer.if_object();
  EXPECT_THAT(texts_of(r.find("errors")),
              ElementsAre(AllOf(StartsWith("registering restored projects: Unrecoverable { message: "),
                                HasSubstr("settings not writable"))));
  // The project counts as restored although an error line is reported for it.
  EXPECT_THAT(texts_of(r.find("restored_projects")), ElementsAre((base / "A").string()));
  EXPECT_TRUE(fs::is_regular_file(base / "A/ProjectSettings/ProjectVersion.txt"));
  EXPECT_EQ(stored_paths(), std::vector<std::string>{(base / "A").string()});
  ASSERT_EQ(stored_collections().size(), 1U);
}

// Five situations in a row on the same home and versions folders. The numbers expected in a later
// block depend on the files that the earlier ones left.
TEST_F(CollectionRestoreTest, MovesThatFailOrFindTheirNameTaken) {
  manage();
  write_file(tree / "home/work/notes.txt", "x");
  const std::string index = R"([{"pluginId":"p","path":)" +
                            json::to_compact(json::Value((tree / "home/work/notes.txt").string())) +
                            R"(,"name":"Notes","entry":"plugins/0/notes.txt"}])";
  // One item of each kind; the last two blocks use just the plug-in file and its index.
  const Entries entries = {{"projects/A/ProjectSettings/ProjectVersion.txt", project_version},
                           {"blender/4.2/x", "x"},
                           {"plugins/0/notes.txt", "n"},
                           {"plugins/index.json", index}};
  // The temporary folder lies on one disk, every destination on another.
  const auto across_disks = [this](const fs::path& from, const fs::path& to) -> velmoth_vpm::io::IoResult<void> {
    // Fails only for sources in the temporary folder. A rename from a copy beside the destination
    // works, since both lie on the same disk.
    if (from.string().starts_with(backups.string())) return std::unexpected(velmoth_vpm::io::os_error(EXDEV));
    return program.rename(from, to);
  };
  {
    SCOPED_TRACE("another file system");
    // With copying left as it is, the restore has to end exactly as if the moves had worked.
    rename = across_disks;
    const fs::path base = tree / "exdev";
    const json::Value answer = restore(archive_of(entries), base);
    const json::Object& r = *answer.if_object();
    EXPECT_TRUE(texts_of(r.find("errors")).empty());
    EXPECT_THAT(texts_of(r.find("restored_projects")), ElementsAre((base / "A").string()));
    EXPECT_THAT(texts_of(r.find("restored_blender_versions")), ElementsAre("4.2"));
    EXPECT_THAT(texts_of(r.find("restored_plugin_items")),
                ElementsAre((tree / "home/work/notes (Restored).txt").string()));
    EXPECT_EQ(read_file(base / "A/ProjectSettings/ProjectVersion.txt"), project_version);
    EXPECT_EQ(read_file(versions / "4.2/x"), "x");
    EXPECT_EQ(read_file(tree / "home/work/notes (Restored).txt"), "n");
    EXPECT_EQ(stored_paths(), std::vector<std::string>{(base / "A").string()});
    // No hidden copy beside the destinations, no temporary folder.
    EXPECT_EQ(names_in(base), std::vector<std::string>{"A"});
    EXPECT_EQ(names_in(versions), std::vector<std::string>{"4.2"});
    EXPECT_TRUE(leftovers().empty());
  }
  {
    SCOPED_TRACE("another file system without room");
    rename = across_disks;
    // Room for the archive beside the backups, none at the destinations.
    velmoth_vpm::utils::set_restore_free_space_override([this](const fs::path& at) {
      return at.string().starts_with(backups.string()) ? std::nullopt : std::optional<std::uint64_t>(0);
    });
    const fs::path base = tree / "full";
    const json::Value answer = restore(archive_of(entries), base);
    velmoth_vpm::utils::set_restore_free_space_override({});
    const json::Object& r = *answer.if_object();
    // The space is checked for each folder before it is copied: the project takes the size of its
    // version file, and the Blender version takes 1 byte for "x". The plug-in file gives no error
    // line.
    EXPECT_THAT(texts_of(r.find("errors")),
                ElementsAre(fmt::format("A: not enough free space on the disk of {}: the folder takes {} bytes, only "
                                        "0 bytes are free",
                                        base.string(), project_version.size()),
                            fmt::format("4.2: not enough free space on the disk of {}: the folder takes 1 bytes, only "
                                        "0 bytes are free",
                                        versions.string())));
    EXPECT_TRUE(texts_of(r.find("restored_projects")).empty());
    // A refused copy leaves nothing at the destination, not even a hidden folder.
    EXPECT_TRUE(names_in(base).empty());
    EXPECT_EQ(names_in(versions), std::vector<std::string>{"4.2"});
    EXPECT_TRUE(leftovers().empty());
    // Clears the way for the next block, which expects the names "4.2" and "(Restored 2)" to be
    // free at first.
    fs::remove_all(versions / "4.2");
    fs::remove(tree / "home/work/notes (Restored 2).txt");
  }
  {
    SCOPED_TRACE("a destination made between the probe and the move");
    // The first move of each item finds its destination just taken, by a file.
    auto moved = std::make_shared<std::set<std::string>>();
    rename = [this, moved](const fs::path& from, const fs::path& to) {
      // insert reports true for the first attempt at a source, and a file is put in its way then.
      // The real move refuses that name, and the second attempt, with the next free name, goes
      // through.
      if (moved->insert(from.string()).second) write_file(to, "taken");
      return program.rename(from, to);
    };
    // A taken name must lead to another name and not to a copy. Any copy would fail here and show
    // up as an error line.
    copy = [](const fs::path&, const fs::path&) -> velmoth_vpm::io::IoResult<void> {
      return std::unexpected(velmoth_vpm::io::os_error(EIO));
    };
    const fs::path base = tree / "race";
    const json::Value answer = restore(archive_of(entries), base);
    const json::Object& r = *answer.if_object();
    EXPECT_TRUE(texts_of(r.find("errors")).empty());
    EXPECT_THAT(texts_of(r.find("restored_projects")), ElementsAre((base / "A (2)").string()));
    EXPECT_THAT(texts_of(r.find("restored_blender_versions")), ElementsAre("4.2 (2)"));
    // "(Restored)" is left from the first block and "(Restored 2)" was just taken by the file in
    // the way, so the third name is the one used.
    EXPECT_THAT(texts_of(r.find("restored_plugin_items")),
                ElementsAre((tree / "home/work/notes (Restored 3).txt").string()));
    EXPECT_EQ(read_file(base / "A"), "taken");
    EXPECT_EQ(read_file(versions / "4.2"), "taken");
    // The copy of the previous restore, then the file made in the way.
    EXPECT_EQ(read_file(tree / "home/work/notes (Restored).txt"), "n");
    EXPECT_EQ(read_file(tree / "home/work/notes (Restored 2).txt"), "taken");
  }
  {
    SCOPED_TRACE("a link that leads nowhere at the first free name");
    // The search follows links, so it finds the name free; the move refuses
    // it, and the file goes to the next name, the link left as it was.
    rename = program.rename;
    copy = program.copy;
    fs::create_symlink("nowhere", tree / "home/work/notes (Restored 4).txt");
    const json::Value answer = restore(archive_of({entries[2], entries[3]}), tree / "link");
    const json::Object& r = *answer.if_object();
    EXPECT_TRUE(texts_of(r.find("errors")).empty());
    EXPECT_THAT(texts_of(r.find("restored_plugin_items")),
                ElementsAre((tree / "home/work/notes (Restored 5).txt").string()));
    EXPECT_EQ(read_file(tree / "home/work/notes (Restored 5).txt"), "n");
    // Reads the link itself, which shows that it was neither replaced nor written through.
    EXPECT_EQ(fs::read_symlink(tree / "home/work/notes (Restored 4).txt"), "nowhere");
  }
  {
    SCOPED_TRACE("a copy that fails");
    rename = [](const fs::path&, const fs::path&) -> velmoth_vpm::io::IoResult<void> {
      return std::unexpected(velmoth_vpm::io::os_error(EXDEV));
    };
    copy = [](const fs::path&, const fs::path&) -> velmoth_vpm::io::IoResult<void> {
      return std::unexpected(velmoth_vpm::io::os_error(EIO));
    };
    const json::Value answer = restore(archive_of({entries[2], entries[3]}), tree / "copy");
    // The line is made of the item's name and the system's error text. As it was the only item, no
    // collection is made.
    EXPECT_THAT(texts_of(answer.if_object()->find("errors")),
                ElementsAre("Notes: " + velmoth_vpm::io::os_error(EIO).to_string()));
    EXPECT_TRUE(answer.if_object()->find("collection_id")->is_null());
  }
}

// Checks the program's own two operations. A plain rename on POSIX silently replaces a file or an
// empty folder, so the refusal has to come from the operation itself.
TEST(RestoreMoves, NeitherMoveNorCopyReplacesAnything) {
  orvandel::testing::TempDir root;
  const collections::RestoreMoves moves;
  write_file(root / "a.txt", "data");
  write_file(root / "taken.txt", "kept");
  fs::create_directories(root / "empty");
  fs::create_directories(root / "folder/inside");
  for (const char* to : {"taken.txt", "empty"}) {
    SCOPED_TRACE(to);
    const auto copied = moves.copy(root / "a.txt", root / to);
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error().kind, ErrorKind::AlreadyExists);
  }
  // A file onto a file and a folder onto an empty folder are the two replacements that a plain
  // rename would carry out.
  EXPECT_EQ(moves.rename(root / "a.txt", root / "taken.txt").error().kind, ErrorKind::AlreadyExists);
  EXPECT_EQ(moves.rename(root / "folder", root / "empty").error().kind, ErrorKind::AlreadyExists);
  EXPECT_EQ(read_file(root / "taken.txt"), "kept");
  EXPECT_TRUE(fs::is_directory(root / "folder/inside"));
  ASSERT_TRUE(moves.copy(root / "a.txt", root / "b.txt").has_value());
  EXPECT_EQ(read_file(root / "b.txt"), "data");
  // The source doesn't exist, and the failed copy must not leave an empty destination behind.
  EXPECT_FALSE(moves.copy(root / "missing.txt", root / "c.txt").has_value());
  EXPECT_FALSE(fs::exists(root / "c.txt"));
}

// Unlike trouble with a single item, these errors make the command itself fail. Whatever was
// unpacked by then has to be removed.
TEST_F(CollectionRestoreTest, FailuresOfTheWholeRunLeaveNoTemporaryFolder) {
  manage();
  // Starts like a zip entry but has no archive behind it, so it fails when it is opened.
  write_file(tree / "archives/damaged.zip", "PK\x03\x04 not really");
  json::Object args;
  args.insert("backupPath", json::Value((tree / "archives/damaged.zip").string()));
  args.insert("projectBasePath", json::Value((tree / "base").string()));
  auto damaged = call("collections_restore_backup", std::move(args));
  EXPECT_FALSE(damaged.ok);
  EXPECT_THAT(damaged.json, HasSubstr("bad zip: "));
  EXPECT_TRUE(leftovers().empty());

  // One entry that climbs out of the folder refuses the whole archive, even though the other entry
  // is harmless.
  const fs::path escaping = archive_of({{"plugins/index.json", "[]"}, {"../outside.txt", "x"}});
  json::Object escape_args;
  escape_args.insert("backupPath", json::Value(escaping.string()));
  escape_args.insert("projectBasePath", json::Value((tree / "base").string()));
  auto escaped = call("collections_restore_backup", std::move(escape_args));
  EXPECT_FALSE(escaped.ok);
  EXPECT_THAT(escaped.json, HasSubstr("directory traversal detected in zip"));
  EXPECT_TRUE(leftovers().empty());

  // A base folder that cannot be made, under a file.
  write_file(tree / "file", "");
  json::Object blocked_args;
  blocked_args.insert(
      "backupPath",
      json::Value(archive_of({{"projects/A/ProjectSettings/ProjectVersion.txt", project_version}}).string()));
  blocked_args.insert("projectBasePath", json::Value((tree / "file/base").string()));
  auto blocked = call("collections_restore_backup", std::move(blocked_args));
  EXPECT_FALSE(blocked.ok);
  EXPECT_THAT(blocked.json, HasSubstr("general:error:failed to create dir"));
  EXPECT_TRUE(leftovers().empty());
  // None of the three failed runs got as far as saving a collection.
  EXPECT_FALSE(fs::exists(root / "velmoth/collections.json"));

  // Arguments that are missing or no texts are refused before anything runs.
  json::Object missing;
  // The path is a number and the base folder is missing altogether.
  missing.insert("backupPath", json::Value(1));
  EXPECT_FALSE(call("collections_restore_backup", std::move(missing)).ok);
}

// A restore keeps other changes waiting until it has saved. Otherwise an update could save a list
// without the restored collection, or be overwritten by it.
TEST_F(CollectionRestoreTest, ChangesStartedDuringARestoreCompleteAfterIt) {
  manage();
  collections::Collection existing;
  existing.id = "g1";
  existing.name = "Before";
  write_file(root / "velmoth/collections.json", collections::collections_file_text({existing}));
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  // Stops the restore in its move. The archive has one item and its name is free, so set_value is
  // reached just once.
  rename = [&](const fs::path& from, const fs::path& to) {
    entered.set_value();
    released.wait();
    return program.rename(from, to);
  };
  const fs::path archive = archive_of({{"blender/4.2/x", "x"}});
  auto restoring = std::async(std::launch::async, [&] { return restore(archive, tree / "base"); });
  // The update may start only when the restore is in the middle of its work, or it could finish
  // before it.
  entered.get_future().wait();
  auto update = std::async(std::launch::async, [&] {
    json::Object args;
    args.insert("id", json::Value("g1"));
    args.insert("name", json::Value("After"));
    return call("collections_update", std::move(args));
  });
  // A timeout is the wanted result: the update is still waiting while the restore is stopped.
  EXPECT_EQ(update.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // Must come before the get calls below, as neither command can finish until the restore goes on.
  release.set_value();
  const json::Value answer = restoring.get();
  EXPECT_FALSE(answer.if_object()->find("collection_id")->is_null());
  EXPECT_TRUE(update.get().ok);
  const auto stored = stored_collections();
  ASSERT_EQ(stored.size(), 2U);
  EXPECT_EQ(stored[0].name, "After");  // the update ran on the list the restore saved
  EXPECT_EQ(stored[1].name, "Group (Restored)");
}

}  // namespace collections_restore_test
