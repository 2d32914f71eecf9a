// Detecting unadded projects on a generated tree of roots, and the watched
// project folders kept in the interface configuration.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "../support/config_text.hpp"
#include "project_list_fixture.hpp"

namespace project_detect_test {

using namespace project_list_fixture;
namespace json = support::json;
using orvandel::shell::PickedEntry;
using orvandel::shell::PickedUrl;
using orvandel::testing::j;
using orvandel::testing::read_file;
using orvandel::testing::stored;


std::vector<std::string> sorted(std::vector<std::string> v) {
  std::ranges::sort(v);
  return v;
}

std::vector<std::string> strings_of(const json::Value& v) {
  std::vector<std::string> out;
  for (const json::Value& e : *v.if_array()) out.emplace_back(e.if_string()->view());
  return out;
}

class Detection : public ProjectListTest {
 protected:
  orvandel::shell::FakeAnswer detect() { return fake.call("environment_detect_unadded_projects", json::Object{}).wait(); }
};

TEST_F(Detection, FindsUnknownProjectsOneLevelBelowEachRoot) {
  const auto D = tree / "Default";
  const auto W = tree / "Watched";
  make_project(D / "A");
  make_project(D / "A/Nested");           // inside a project: not descended into
  make_project(D / "Plain/Nested");       // two levels down: not found
  make_project(D / "Known");              // stored exactly: filtered
  make_project(D / "KnownElsewise");      // stored with a trailing separator: still reported
  make_project(tree / "Target");
  fs::create_directory_symlink(tree / "Target", D / "Link");  // a link to a project: skipped
  write_file(D / "Broken/ProjectSettings/ProjectVersion.txt", "nothing\n");
  write_file(D / "notes.txt", "a file");
  make_project(W / "C");
  write_file(tree / "a-file", "a plain file as a watched folder");
  manage(fmt::format(R"({{"watchedProjectFolders": ["{}", "{}", "{}"]}})", (tree / "Missing").string(), W.string(),
                     (tree / "a-file").string()));
  write_file(root / "settings.json", fmt::format(R"({{"defaultProjectPath": "{}"}})", D.string()));
  store({doc({{"Path", BsonValue((D / "Known").string())}}), doc({{"Path", BsonValue((D / "KnownElsewise").string() + "/")}})});

  auto answer = detect();
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto found = strings_of(answer.value());
  // The default folder's projects come first, then the watched folder's.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(sorted({found[0], found[1]}), sorted({(D / "A").string(), (D / "KnownElsewise").string()}));
  EXPECT_EQ(found[2], (W / "C").string());
  // Only read: the records are as they were.
  EXPECT_EQ(stored_paths().size(), 2u);
}

TEST_F(Detection, StoresTheDefaultFolderWhenTheSettingsHadNoneAndOpensNoDatabaseWithoutCandidates) {
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  manage();
  auto answer = detect();
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "[]");
  EXPECT_EQ(stored(read_file(root / "settings.json"), "defaultProjectPath"),
            "\"" + (home / "ZIZevoDudadirEzevavaru/Projects").string() + "\"");
  EXPECT_FALSE(fs::exists(velmoth_litedb::database_lock_file(root.path())));
}

// ---- watched folders ----

class WatchedFolders : public ProjectListTest {
 protected:
  orvandel::shell::FakeAnswer add() {
    return fake.call("environment_add_watched_project_folder", json::Object{}).wait();
  }
  orvandel::shell::FakeAnswer remove(std::string_view folder) {
    return fake.call("environment_remove_watched_project_folder", j(fmt::format(R"({{"folder": "{}"}})", folder))).wait();
  }
  orvandel::shell::FakeAnswer list() { return fake.call("environment_watched_project_folders", json::Object{}).wait(); }
  std::string saved() const {
    return stored(read_file(root / "velmoth/gui-config.json"), "watchedProjectFolders").value_or("(absent)");
  }
};

TEST_F(WatchedFolders, AddsPickedFoldersOnceByExactText) {
  manage();
  auto& script = fake.script_dialogs();
  EXPECT_EQ(list().json, "[]");

  script.answer({fs::path("/w/One")});
  EXPECT_EQ(add().json, "\"Successful\"");
  EXPECT_EQ(saved(), R"(["/w/One"])");

  // The same text again: no write (a hand-formatted file stays as it is).
  const std::string hand = "{\n \"watchedProjectFolders\" : [ \"/w/One\" ]\n}";
  write_file(root / "velmoth/gui-config.json", hand);
  script.answer({fs::path("/w/One")});
  EXPECT_EQ(add().json, "\"AlreadyWatched\"");
  EXPECT_EQ(read_file(root / "velmoth/gui-config.json"), hand);

  // Other letter case or a trailing separator is another folder; a file URL is converted.
  script.answer({fs::path("/w/one")});
  EXPECT_EQ(add().json, "\"Successful\"");
  script.answer({PickedUrl{"file:///w/Two%20Words"}});
  EXPECT_EQ(add().json, "\"Successful\"");
  EXPECT_EQ(saved(), R"(["/w/One","/w/one","/w/Two Words"])");
  EXPECT_EQ(list().json, R"(["/w/One","/w/one","/w/Two Words"])");

  // Cancelled, a bad URL, an entry that is not UTF-8: no folder, no write.
  const std::string before = read_file(root / "velmoth/gui-config.json");
  for (std::vector<PickedEntry> entries :
       {std::vector<PickedEntry>{}, std::vector<PickedEntry>{PickedUrl{"ftp://x/y"}},
        std::vector<PickedEntry>{fs::path("/w/\xfe")}}) {
    script.answer(std::move(entries));
    EXPECT_EQ(add().json, "\"NoFolderSelected\"");
  }
  EXPECT_EQ(read_file(root / "velmoth/gui-config.json"), before);

  for (const auto& ask : script.asked()) {
    EXPECT_EQ(ask.kind, "pick_folders");
    EXPECT_FALSE(ask.options.multiple);
  }
}

TEST_F(WatchedFolders, RemovesEveryCopyOfTheExactTextAndAlwaysSaves) {
  manage(R"({"watchedProjectFolders": ["/w/A", "/w/B", "/w/A"]})");
  auto answer = remove("/w/A");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(saved(), R"(["/w/B"])");

  // Another letter case removes nothing, yet the file is written again.
  write_file(root / "velmoth/gui-config.json", "{ \"watchedProjectFolders\": [\"/w/B\"] }");
  EXPECT_EQ(remove("/w/b").json, "null");
  EXPECT_THAT(read_file(root / "velmoth/gui-config.json"), ::testing::Not(::testing::StartsWith("{ ")));
  EXPECT_EQ(saved(), R"(["/w/B"])");
  EXPECT_EQ(list().json, R"(["/w/B"])");
}

// The list is read from one configuration while another call replaces it:
// each answer holds the configuration it read until it is written.
TEST_F(WatchedFolders, AListReadWhileTheConfigurationIsReplacedIsWhole) {
  manage(R"({"watchedProjectFolders": ["/w/A", "/w/B"]})");
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Removing a folder that is not there still saves, and so replaces the configuration.
    while (!done.load()) EXPECT_TRUE(remove("/w/none").ok);
  });
  for (int i = 0; i < 300; ++i) {
    auto answer = list();
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, R"(["/w/A","/w/B"])");
  }
  done = true;
  writer.join();
}

}  // namespace project_detect_test
