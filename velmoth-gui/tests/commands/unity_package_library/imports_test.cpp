// The import records: the file's text byte for byte, what the reader takes
// from it, and recording into the file and the configuration's
// `importedUnityPackages`, including the failures and a damaged file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <support/log/log.hpp>

#include "project_fixture.hpp"

namespace unity_package_imports_test {

using namespace unity_package_project_fixture;
using library::UnityPackageImportRecord;
using orvandel::testing::read_file;
using orvandel::testing::write_file;
using Paths = std::vector<std::string>;

// Checks the records at two levels. The plain TEST cases pass strings through the serializer and
// the parser in memory, while the cases on this fixture record through the library and then look
// at the files on disk and at the configuration. Within one fixture case the state builds up from
// call to call, so the order of the recordings is part of what is expected. The records file and
// the configuration are checked separately, because a recording changes both.
class UnityPackageImports : public ProjectFixture {
 protected:
  // For recordings that must succeed. The check is not fatal, so a failure is reported with its
  // text and the case runs on; error() is asked for only when there is no value. A case that
  // expects a failure calls the library function directly.
  void record(std::string_view project_path, std::string_view id, Paths paths) {
    auto recorded = library::record_unity_package_import(io(), *config_state, project_path, id, std::move(paths));
    EXPECT_TRUE(recorded.has_value()) << (recorded ? "" : std::string(recorded.error().text()));
  }
};

TEST(UnityPackageImportsFile, IsWrittenWithTheThreeKeysInOrderAndTwoSpaces) {
  EXPECT_EQ(library::serialize_unity_package_imports({}), "[]");
  const std::vector<UnityPackageImportRecord> records = {
      {.project_path = "/p", .package_id = "a", .paths = {"Assets/A.png", "Assets/B"}},
      {.project_path = "C:\\p", .package_id = "b", .paths = {}},
  };
  // The comparison covers the whole text: there is no newline after the last bracket, and an empty
  // `paths` stays on one line as []. The single backslash in C:\p becomes two in the file, hence
  // four in this literal. As neither record has folders, this also pins that no "folders" key is
  // written for them.
  EXPECT_EQ(library::serialize_unity_package_imports(records),
            "[\n"
            "  {\n"
            "    \"projectPath\": \"/p\",\n"
            "    \"packageId\": \"a\",\n"
            "    \"paths\": [\n"
            "      \"Assets/A.png\",\n"
            "      \"Assets/B\"\n"
            "    ]\n"
            "  },\n"
            "  {\n"
            "    \"projectPath\": \"C:\\\\p\",\n"
            "    \"packageId\": \"b\",\n"
            "    \"paths\": []\n"
            "  }\n"
            "]");
  EXPECT_EQ(library::parse_unity_package_imports(library::serialize_unity_package_imports(records)).records, records);
}

TEST(UnityPackageImportsFile, FoldersTheImportMadeAreKeptOnlyWhenThereAreAny) {
  const std::vector<UnityPackageImportRecord> records = {
      {.project_path = "/p", .package_id = "a", .paths = {"Assets/F/A.png"}, .folders = {"Assets/F"}},
  };
  const std::string text = library::serialize_unity_package_imports(records);
  EXPECT_THAT(text, ::testing::HasSubstr("\"folders\": [\n      \"Assets/F\"\n    ]"));
  EXPECT_EQ(library::parse_unity_package_imports(text).records, records);
  // A file written before folders were recorded reads as none.
  const auto old = library::parse_unity_package_imports(R"([{"projectPath":"/p","packageId":"a","paths":[]}])");
  // Fatal, because the next line indexes the first record.
  ASSERT_EQ(old.records.size(), 1U);
  EXPECT_TRUE(old.records[0].folders.empty());
  EXPECT_FALSE(old.damaged);
}

TEST(UnityPackageImportsFile, ReadsObjectsInAnyOrderAndTheArrayFormAndNothingOfABadFile) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<UnityPackageImportRecord> records;
    bool damaged;
  };
  const UnityPackageImportRecord a{.project_path = "/p", .package_id = "a", .paths = {"Assets/x"}};
  const UnityPackageImportRecord b{.project_path = "/q", .package_id = "b", .paths = {}};
  // Damage is all or nothing. In "an element without paths" the first element is well formed and
  // equals `a`, yet no record is expected, because the second one lacks a key. An unknown key is
  // tolerated, a repeated one is not, even when both values agree. Empty text counts as damaged,
  // unlike an empty array.
  const std::vector<Case> cases = {
      {"an empty array", " [ ] ", {}, false},
      {"keys in another order, an unknown key",
       R"([{"paths": ["Assets/x"], "extra": {"k": [1]}, "packageId": "a", "projectPath": "/p"}])",
       {a},
       false},
      {"the three-element array form",
       R"([["/p", "a", ["Assets/x"]], {"projectPath": "/q", "packageId": "b", "paths": []}])",
       {a, b},
       false},
      {"a repeated key", R"([{"projectPath": "/p", "projectPath": "/p", "packageId": "a", "paths": []}])", {}, true},
      {"a top-level object", R"({"projectPath": "/p", "packageId": "a", "paths": []})", {}, true},
      {"an element without paths", R"([["/p", "a", ["Assets/x"]], {"projectPath": "/q", "packageId": "b"}])", {}, true},
      {"a path that is no text", R"([["/p", "a", [1]]])", {}, true},
      {"an array of two", R"([["/p", "a"]])", {}, true},
      {"trailing text", R"([] [])", {}, true},
      {"no text at all", "", {}, true},
  };
  for (const Case& c : cases) {
    const library::UnityPackageImports read = library::parse_unity_package_imports(c.text);
    EXPECT_EQ(read.records, c.records) << c.what;
    EXPECT_EQ(read.damaged, c.damaged) << c.what;
  }
}

TEST_F(UnityPackageImports, RecordsPerProjectAndPackageAndListsEachIdOnce) {
  record("/home/u/Game", "a", {"Assets/A.png", "Assets/B.png"});
  EXPECT_EQ(read_file(records_file()),
            "[\n  {\n    \"projectPath\": \"/home/u/Game\",\n    \"packageId\": \"a\",\n    \"paths\": [\n"
            "      \"Assets/A.png\",\n      \"Assets/B.png\"\n    ]\n  }\n]");
  // The second recording of a pair replaces its list; new pairs are appended.
  record("/home/u/Game", "a", {"Assets/B.png"});
  record("/home/u/Game", "b", {});
  // These differ from the first project path only in case, separators or a trailing slash, and
  // each must get a record of its own. Each one's own path serves as its list, so a mix-up between
  // them would show.
  for (const char* other : {"/home/u/game", "\\home\\u\\Game", "/home/u/Game/"}) record(other, "a", {other});
  // Six recordings leave five records: the second one of "a" replaced the list in place, so that
  // pair still comes first, ahead of "b".
  const std::vector<UnityPackageImportRecord> expected = {
      {"/home/u/Game", "a", {"Assets/B.png"}},   {"/home/u/Game", "b", {}},
      {"/home/u/game", "a", {"/home/u/game"}},   {"\\home\\u\\Game", "a", {"\\home\\u\\Game"}},
      {"/home/u/Game/", "a", {"/home/u/Game/"}},
  };
  EXPECT_EQ(records(), expected);
  EXPECT_EQ(imported("/home/u/Game"), (Paths{"a", "b"}));
  for (const char* other : {"/home/u/game", "\\home\\u\\Game", "/home/u/Game/"})
    EXPECT_EQ(imported(other), Paths{"a"}) << other;

  // An id already listed is not added again, yet the configuration is saved.
  fs::remove(config_file());
  // The file was just removed, so finding it afterwards proves that this call saved it, although
  // the list of ids stays a, b.
  record("/home/u/Game", "b", {"Assets/C.png"});
  EXPECT_TRUE(fs::exists(config_file()));
  EXPECT_EQ(imported("/home/u/Game"), (Paths{"a", "b"}));
}

TEST_F(UnityPackageImports, OnlyTheFirstRecordOfAPairListedTwiceIsUpdated) {
  // The reader keeps both entries of the repeated pair instead of merging them or calling the file
  // damaged, so the update has to choose one.
  write_file(records_file(), R"([["/p", "a", ["one"]], ["/p", "b", []], ["/p", "a", ["two"]]])");
  record("/p", "a", {"three"});
  const std::vector<UnityPackageImportRecord> expected = {
      {"/p", "a", {"three"}}, {"/p", "b", {}}, {"/p", "a", {"two"}}};
  EXPECT_EQ(records(), expected);
}

TEST_F(UnityPackageImports, AFailedRecordsSaveLeavesTheConfigurationUntouched) {
  // A folder where the file goes: it can neither be read nor replaced.
  fs::create_directories(records_file() / "inner");
  auto recorded = library::record_unity_package_import(io(), *config_state, "/p", "a", {"Assets/x"});
  ASSERT_FALSE(recorded.has_value());
  EXPECT_THAT(std::string(recorded.error().text()), ::testing::HasSubstr("unity-package-imports.json"));
  // No entry at all for the project, which is different from an empty list. The configuration must
  // therefore change only after the records are saved.
  EXPECT_EQ(imported("/p"), std::nullopt);
  EXPECT_FALSE(fs::exists(config_file()));
  EXPECT_TRUE(fs::is_directory(records_file() / "inner"));
}

TEST_F(UnityPackageImports, ADamagedFileIsKeptAsideBeforeTheNextSaveReplacesIt) {
  // The first element could be read by itself, but the second lacks two keys, so the whole file
  // counts as damaged. "old" then survives only in the copy kept aside, not in the new records.
  const std::string damaged = R"([["/p", "old", ["Assets/Old.png"]], {"projectPath": "/p"}])";
  write_file(records_file(), damaged);
  // Has to exist before the recording, whose warning it collects.
  support::log::CaptureSink logs;
  record("/p", "new", {"Assets/New.png"});

  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(records_file().parent_path())) {
    if (e.path().filename().string().starts_with("unity-package-imports.json.broken-")) kept.push_back(e.path());
  }
  // Fatal, since the checks below index the only copy.
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_TRUE(std::regex_match(kept[0].filename().string(), std::regex(R"(unity-package-imports\.json\.broken-\d+)")));
  EXPECT_EQ(read_file(kept[0]), damaged);
  const std::vector<std::string> warnings = logs.messages(support::log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_THAT(warnings[0], ::testing::HasSubstr(kept[0].string()));
  bool toast = false;
  // The level and the toast flag must meet on the same log record; two separate records with one
  // each would not do.
  for (const auto& r : logs.records()) toast = toast || (r.level == support::log::Level::Warn && r.gui_toast == true);
  EXPECT_TRUE(toast);

  const std::vector<UnityPackageImportRecord> expected = {{"/p", "new", {"Assets/New.png"}}};
  EXPECT_EQ(records(), expected);
  // The file reads whole now: the next recording keeps nothing aside.
  record("/p", "other", {});
  std::size_t broken = 0;
  for (const auto& e : fs::directory_iterator(records_file().parent_path())) {
    broken += e.path().filename().string().starts_with("unity-package-imports.json.broken-") ? 1 : 0;
  }
  // Still the one copy from the first recording.
  EXPECT_EQ(broken, 1U);
}

}  // namespace unity_package_imports_test
