#include <orvandel/commands/collections/backup.hpp>
#include <orvandel/commands/collections/backups.hpp>

#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/log/log.hpp>
#include <support/testing/scoped_env.hpp>
#include <support/zip/archive.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/utils/backup_listing.hpp>

#include "collections_fixture.hpp"

namespace collections_backups_test {

using namespace collections_fixture;
using orvandel::commands::PluginGroupItem;
using orvandel::testing::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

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
    support::log::CaptureSink logs;
    EXPECT_EQ(collections::backups_dir_in(env), env / "CollectionBackups");
    EXPECT_TRUE(fs::exists(env / "Collection Backups" / "a.zip"));
    EXPECT_THAT(logs.messages(support::log::Level::Warn),
                ElementsAre(HasSubstr(R"(Couldn't migrate old "Collection Backups" folder to "CollectionBackups": )")));
  }
}

TEST(FreeFolderName, ProbesNumberedNames) {
  orvandel::testing::TempDir root;
  fs::create_directories(root / "a" / "Scene");
  fs::create_directories(root / "a" / "Scene (2)");
  EXPECT_EQ(collections::free_folder_name(root / "a", "Scene"), root / "a" / "Scene (3)");
  fs::create_directories(root / "b" / "Scene (2)");
  EXPECT_EQ(collections::free_folder_name(root / "b", "Scene"), root / "b" / "Scene");
  write_file(root / "c" / "Scene", "");
  for (int k = 2; k <= 999; ++k) write_file(root / "c" / fmt::format("Scene ({})", k), "");
  EXPECT_EQ(collections::free_folder_name(root / "c", "Scene"), std::nullopt);
}

/// The collection commands with the environment folder in the temporary root.
class CollectionBackupsFixture : public CollectionsFixture {
 public:
  support::testing::ScopedEnv local{"LOCALAPPDATA", root.path().string()};
  fs::path backups = root / std::string(velmoth_vpm::io::environment_folder_name) / "CollectionBackups";

  /// Names and contents of the archive's entries.
  static std::vector<std::pair<std::string, std::string>> entries_of(const fs::path& archive) {
    std::vector<std::pair<std::string, std::string>> out;
    auto opened = support::zip::ZipArchive::open_file(archive);
    EXPECT_TRUE(opened.has_value());
    if (!opened) return out;
    for (const auto& e : opened->entries()) {
      auto data = opened->read_entry(e.index, 1 << 20);
      std::string text;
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
  [[nodiscard]] std::vector<std::string> folder_names() const {
    std::vector<std::string> out;
    if (!fs::exists(backups)) return out;
    for (const auto& e : fs::directory_iterator(backups)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(CollectionBackupsFixture, ListsOnlyTheCollectionsOwnArchives) {
  seed({record("a", "Art"), record("b", "Art-Old")});
  EXPECT_EQ(json::to_compact(ok("collections_list_backups", args({{"id", "a"}}))), "[]");  // no folder yet
  const auto at = [](const fs::path& p, std::int64_t seconds) {
    const struct utimbuf times { seconds, seconds };
    ASSERT_EQ(::utime(p.c_str(), &times), 0);
  };
  write_file(backups / "Art-2025-03-07T14-05-09.zip", "newest");
  at(backups / "Art-2025-03-07T14-05-09.zip", 2'000'000'000);
  write_file(backups / "Art-2025-03-07T14-05-01.zip", "old");
  at(backups / "Art-2025-03-07T14-05-01.zip", -100);
  write_file(backups / "Art-2025-03-07T14-05-02.zip", "same");
  at(backups / "Art-2025-03-07T14-05-02.zip", 1'000'000'000);
  for (const char* name : {"Art-Old-2025-03-07T14-05-09.zip", "Art-notes.zip", "Art-x.ZIP", ".index-1.json"}) {
    write_file(backups / name, "other");
  }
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
  EXPECT_EQ(first.find("created_at")->as_i64(), 2'000'000'000'000);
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

TEST_F(CollectionBackupsFixture, EqualTimesKeepTheListingOrder) {
  write_file(backups / "A-2025-01-01T00-00-00.zip", "");
  write_file(backups / "A-2025-01-01T00-00-01.zip", "");
  for (const char* n : {"A-2025-01-01T00-00-00.zip", "A-2025-01-01T00-00-01.zip"}) {
    const struct utimbuf times { 5, 5 };
    ASSERT_EQ(::utime((backups / n).c_str(), &times), 0);
  }
  std::vector<std::string> listed_order;
  for (const auto& e : fs::directory_iterator(backups)) listed_order.push_back(e.path().filename());
  auto listed = orvandel::utils::list_backup_zips(backups.string(), "A", orvandel::utils::BackupNameRule::StampOnly);
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 2U);
  EXPECT_EQ((*listed)[0].file_name, listed_order[0]);
  EXPECT_EQ((*listed)[1].file_name, listed_order[1]);
}

TEST_F(CollectionBackupsFixture, BackupDirGetAnswersAPathThatDoesNotExistYet) {
  EXPECT_EQ(ok("collections_backup_dir_get").if_string()->str(), backups.string());
  EXPECT_FALSE(fs::exists(backups));
}

TEST_F(CollectionBackupsFixture, WritesProjectsBlenderVersionsAndPluginFiles) {
  const fs::path p = root / "work" / "Avatars";
  write_file(p / "Assets" / "a.txt", "asset");
  write_file(p / "Packages" / "vpm-manifest.json", R"({"locked":{"com.x":{"version":"1.0.0"}}})");
  write_file(p / "Packages" / "com.x" / "package.json", "{}");
  write_file(p / "Library" / "cache.bin", "skip");
  const fs::path p2 = root / "other" / "Avatars";
  write_file(p2 / "Assets" / "b.txt", "second");
  write_file(root / "plug" / "one.dll", "1");
  write_file(root / "plug2" / "one.dll", "3");
  Collection c = record("a", "  Summer 2024: avatars/props ");
  c.project_paths = {p.string(), p2.string(), (root / "gone").string()};
  c.blender_versions = {"4.2"};  // no such folder
  c.plugin_items = {PluginGroupItem{"x", (root / "plug" / "one.dll").string(), "One"},
                    PluginGroupItem{"y", (root / "missing.dll").string(), "Two"},
                    PluginGroupItem{"z", (root / "plug2" / "one.dll").string(), "Three \"q\""}};
  seed({c});
  orvandel::blender::set_versions_dir_override((root / "blender").string());

  support::log::CaptureSink logs;
  const std::string path = ok("collections_backup", args({{"id", "a"}})).if_string()->str();
  orvandel::blender::set_versions_dir_override(std::nullopt);
  EXPECT_THAT(path, ::testing::StartsWith((backups / "Summer 2024_ avatars_props-").string()));
  EXPECT_TRUE(orvandel::utils::is_backup_stamp(path.substr(path.size() - 23, 19))) << path;
  EXPECT_THAT(folder_names(), ElementsAre(fs::path(path).filename().string()));
  EXPECT_THAT(logs.messages(support::log::Level::Warn),
              ElementsAre("collection backup: skipping missing plugin file " + (root / "missing.dll").string()));

  const auto entries = entries_of(path);
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const auto& e : entries) names.push_back(e.first);
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("plugins/", "plugins/0/", "plugins/0/one.dll", "plugins/2/", "plugins/2/one.dll",
                                 "plugins/index.json", "projects/Avatars (2)/", "projects/Avatars (2)/Assets/",
                                 "projects/Avatars (2)/Assets/b.txt", "projects/Avatars/", "projects/Avatars/Assets/",
                                 "projects/Avatars/Assets/a.txt", "projects/Avatars/Library/",
                                 "projects/Avatars/Packages/", "projects/Avatars/Packages/vpm-manifest.json"));
  for (const auto& [name, text] : entries) {
    if (name != "plugins/index.json") continue;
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

TEST_F(CollectionBackupsFixture, TwoBackupsInOneSecondBothSurviveAndABlankNameIsCollection) {
  write_file(root / "plug" / "a.dll", "1");
  Collection c = record("a", " ");
  c.plugin_items = {PluginGroupItem{"x", (root / "plug" / "a.dll").string(), "A"}};
  seed({c});
  const std::string first = ok("collections_backup", args({{"id", "a"}})).if_string()->str();
  const std::string second = ok("collections_backup", args({{"id", "a"}})).if_string()->str();
  EXPECT_NE(first, second);
  EXPECT_THAT(fs::path(first).filename().string(), ::testing::StartsWith("Collection-"));
  EXPECT_THAT(folder_names(), ElementsAre(fs::path(first).filename().string(), fs::path(second).filename().string()));
  EXPECT_EQ(ok("collections_list_backups", args({{"id", "a"}})).if_array()->size(), 2U);
}

TEST(CollectionBackupFailure, ACompressorFailureLeavesNothing) {
  orvandel::testing::TempDir root;
  support::testing::ScopedEnv local{"LOCALAPPDATA", root.path().string()};
  const fs::path env_root = root / "env";
  const velmoth_vpm::io::DefaultEnvironmentIo io(env_root);
  write_file(root / "plug" / "a.dll", "1");
  Collection c = record("a", "A");
  c.plugin_items = {PluginGroupItem{"x", (root / "plug" / "a.dll").string(), "A"}};
  write_file(env_root / "velmoth" / "collections.json", collections::collections_file_text({c}));
  support::tasks::Pool blocking{{.name = "test-blocking"}};
  orvandel::compressor::CompressOptions options;
  options.wrap_sink = [](support::zip::Sink) -> support::zip::Sink {
    return [](std::span<const std::byte>) -> std::expected<void, support::error::IoError> {
      return std::unexpected(support::error::IoError(support::error::ErrorKind::Other, "disk full"));
    };
  };
  const auto written = collections::create_collection_backup(
      io, blocking, [] { return std::chrono::system_clock::now(); }, "a", options);
  EXPECT_FALSE(written.has_value());
  const fs::path backups = root / std::string(velmoth_vpm::io::environment_folder_name) / "CollectionBackups";
  EXPECT_TRUE(fs::is_empty(backups));
}

TEST_F(CollectionBackupsFixture, ChangesWaitForABackupWhileReadersDoNot) {
  write_file(root / "plug" / "a.dll", "1");
  Collection c = record("a", "A");
  c.plugin_items = {PluginGroupItem{"x", (root / "plug" / "a.dll").string(), "A"}};
  seed({c});
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  bool signalled = false;
  collections::CollectionsArmsOptions options;
  // Held inside the backup by its sink until released.
  support::tasks::Pool own{{.name = "hold"}};
  orvandel::compressor::CompressOptions hold;
  hold.wrap_sink = [&](support::zip::Sink inner) -> support::zip::Sink {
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
  entered.get_future().wait();
  auto update = std::async(std::launch::async, [&] {
    return call("collections_update", args({{"id", "a"}, {"name", "B"}}));
  });
  EXPECT_EQ(ok("collections_list").if_array()->size(), 1U);
  EXPECT_EQ(update.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  release.set_value();
  EXPECT_TRUE(backup.get().has_value());
  EXPECT_TRUE(update.get().ok);
  EXPECT_EQ(stored()[0].name, "B");
}

}  // namespace collections_backups_test
