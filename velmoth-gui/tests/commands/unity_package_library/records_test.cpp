// The library's records and file: what the tolerant reader keeps of small
// files, the written text byte for byte, the extension test, where a
// version's stored file is found, and the free names of `unique_file_path`.

#include <orvandel/commands/unity_package_library/add.hpp>
#include <orvandel/commands/unity_package_library/library_file.hpp>
#include <orvandel/commands/unity_package_library/records.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include "../../support/temp_dir.hpp"

namespace unity_package_records_test {

namespace fs = std::filesystem;
namespace library = orvandel::commands::unity_package_library;
using library::UnityPackageLibraryItem;
using library::UnityPackageLibraryVersion;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;

// Runs the library's loader, parser, writer and path helpers against expectations spelled out as
// literals. The reader tests assemble item text with `item_json` and reduce the result to ids with
// `ids_of`, so a row compares which elements survived and in what order. Table rows that touch the
// disk get their own temporary folder. The last test does the reverse: it fills a single folder
// step by step, so its statements depend on their order.
std::vector<std::string> ids_of(const std::vector<UnityPackageLibraryItem>& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

// An item object in the current form, with `extra` members and `version`
// as its one version object.
std::string item_json(std::string_view id, std::string_view extra = R"("addedAt": 5)",
                      std::string_view version = R"({"id": "v", "version": "1", "fileName": "a.unitypackage", "sizeBytes": 3, "addedAt": 5})") {
  // Doubled braces are literal ones for fmt. `extra` stands between two commas, so it must hold at
  // least one member and no comma at its end. Passing it replaces the default, which is why
  // callers give `addedAt` again. The current id stays "v" whatever `version` holds.
  return fmt::format(R"({{"id": "{}", "name": "N", {}, "versions": [{}], "currentVersionId": "v"}})", id, extra, version);
}

// An unreadable element is dropped and its neighbours are kept, while a file that is no JSON array
// gives no items. `damaged` separates the empty results: a missing file and `[]` lost nothing, a
// file of zero bytes did.
TEST(UnityPackageLibraryReader, KeepsTheElementsThatReadAndTellsWhetherAnyWereLost) {
  struct Case {
    const char* what;
    std::optional<std::string> content;  // none: no file; "/": a folder in its place
    std::vector<std::string> kept;
    bool damaged;
  };
  // Numbers are judged by how they are written: 5.0 and 1e3 are whole, yet both cost the item.
  // 9223372036854775808 is 2^63, one more than a signed 64-bit value holds. A bad version takes
  // its whole item along. A flat item may lack `sizeBytes` but not `fileName`, and a
  // `currentVersionId` that names no version is no damage.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, {}, false},
      {"zero bytes", "", {}, true},
      {"an object", item_json("a"), {}, true},
      {"not JSON", "[{\"id\": ", {}, true},
      {"a folder in its place", "/", {}, true},
      {"an empty array", "[]", {}, false},
      {"a number, a string, an item without name, a valid item",
       std::string("[1, \"x\", ") + R"({"id": "n", "addedAt": 1, "versions": [], "currentVersionId": ""}, )" + item_json("ok") + "]",
       {"ok"},
       true},
      {"addedAt with a fraction", "[" + item_json("f", R"("addedAt": 5.0)") + "]", {}, true},
      {"addedAt with an exponent", "[" + item_json("e", R"("addedAt": 1e3)") + "]", {}, true},
      {"addedAt beyond 64 bits", "[" + item_json("b", R"("addedAt": 9223372036854775808)") + "]", {}, true},
      {"addedAt negative", "[" + item_json("neg", R"("addedAt": -5)") + "]", {"neg"}, false},
      {"a negative sizeBytes",
       "[" + item_json("s", R"("addedAt": 5)", R"({"id": "v", "version": "1", "fileName": "a", "sizeBytes": -1, "addedAt": 5})") +
           "]",
       {},
       true},
      {"a version without fileName",
       "[" + item_json("s", R"("addedAt": 5)", R"({"id": "v", "version": "1", "sizeBytes": 1, "addedAt": 5})") + "]",
       {},
       true},
      {"source empty", "[" + item_json("se", R"("addedAt": 5, "source": "")") + "]", {"se"}, false},
      {"source a number", "[" + item_json("sn", R"("addedAt": 5, "source": 4)") + "]", {}, true},
      {"source null", "[" + item_json("sz", R"("addedAt": 5, "source": null)") + "]", {"sz"}, false},
      {"flat with sizeBytes", R"([{"id": "f1", "name": "F", "addedAt": 7, "fileName": "a.unitypackage", "sizeBytes": 12}])",
       {"f1"},
       false},
      {"flat without sizeBytes", R"([{"id": "f2", "name": "F", "addedAt": 7, "fileName": "a.unitypackage"}])", {"f2"}, false},
      {"flat without fileName", R"([{"id": "f3", "name": "F", "addedAt": 7, "sizeBytes": 1}])", {}, true},
      {"flat with a number as id", R"([{"id": 4, "name": "F", "addedAt": 7, "fileName": "a.unitypackage"}])", {}, true},
      {"flat with a fileName that is no string", R"([{"id": "f5", "name": "F", "addedAt": 7, "fileName": 3}])", {}, true},
      {"an unknown currentVersionId and empty versions",
       R"([{"id": "u", "name": "U", "addedAt": 1, "versions": [], "currentVersionId": "nowhere"}])", {"u"}, false},
  };
  // Lives outside the loop so that it spans the loads of all rows: even a damaged file is read
  // without a log record, and the caller learns of the loss from `damaged`.
  support::log::CaptureSink logs;
  for (const Case& c : cases) {
    TempDir root;
    const fs::path file = root / "velmoth" / "unity-package-library.json";
    // An optional without a value is unequal to "/" and false in the second test, so the row
    // without a file writes nothing. The zero-byte row holds a value, the empty text, and gets a
    // real file.
    if (c.content == "/") {
      fs::create_directories(file);
    } else if (c.content) {
      write_file(file, *c.content);
    }
    const auto loaded = library::load_unity_package_library(velmoth_vpm::io::DefaultEnvironmentIo(root.path()));
    EXPECT_EQ(ids_of(loaded.items), c.kept) << c.what;
    EXPECT_EQ(loaded.damaged, c.damaged) << c.what;
  }
  EXPECT_TRUE(logs.records().empty());
}

// A flat item, which names its file on the item itself, becomes an item with one version. Where a
// `versions` array exists, it wins over the item-level file keys. Unknown keys such as `extra` and
// `note` are no damage.
TEST(UnityPackageLibraryReader, ReadsTheValuesOfBothForms) {
  const auto loaded = library::parse_unity_package_library(
      "[" + item_json("neg", R"("addedAt": -5, "source": " from the store ")") + "," +
      R"({"id": "f", "name": "Flat", "addedAt": 7, "fileName": "old.unitypackage", "currentVersionId": "x", "extra": 1},)" +
      R"({"id": "flat", "name": "Sized", "addedAt": 9, "fileName": "s.unitypackage", "sizeBytes": 12},)" +
      R"({"id": "both", "name": "B", "addedAt": 2, "fileName": "item.unitypackage", "sizeBytes": 99,)" +
      R"( "versions": [{"id": "v1", "version": "2.0", "fileName": "b.unitypackage", "sizeBytes": 18446744073709551615, "addedAt": 3, "note": true}],)" +
      R"( "currentVersionId": "v1"}])");
  ASSERT_EQ(loaded.items.size(), 4u);
  EXPECT_FALSE(loaded.damaged);
  const UnityPackageLibraryItem& neg = loaded.items[0];
  EXPECT_EQ(neg.added_at, -5);
  EXPECT_EQ(neg.source, " from the store ");
  // The single version borrows from the item: its id "f" and its time 7. Its number is "1", and
  // its size is 0 because none was given. The stored `currentVersionId` "x" would name no version
  // here, so "f" takes its place.
  EXPECT_EQ(loaded.items[1], (UnityPackageLibraryItem{
                                 .id = "f",
                                 .name = "Flat",
                                 .added_at = 7,
                                 .versions = {{.id = "f", .version = "1", .file_name = "old.unitypackage", .size_bytes = 0, .added_at = 7}},
                                 .current_version_id = "f",
                                 .source = std::nullopt}));
  EXPECT_EQ(loaded.items[2].versions.front().size_bytes, 12u);
  const UnityPackageLibraryItem& both = loaded.items[3];
  // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value. A detour through a double
  // would round it up to 2^64, so the equality shows that no digit is lost.
  EXPECT_EQ(both.versions, (std::vector<UnityPackageLibraryVersion>{
                               {.id = "v1", .version = "2.0", .file_name = "b.unitypackage", .size_bytes = 18446744073709551615u, .added_at = 3}}));
  // Written again, the item-level keys of the old form are gone.
  EXPECT_EQ(library::serialize_unity_package_library(std::vector{both}).find("item.unitypackage"), std::string::npos);
}

// The text is compared whole, so key order, two-space indentation, the written null and the lack
// of a final line break are all fixed.
TEST(UnityPackageLibraryWriter, WritesSixItemKeysAndFiveVersionKeysInOrder) {
  const std::vector<UnityPackageLibraryItem> items = {
      {.id = "i1",
       .name = "Shader \"Pack\"",
       .added_at = -1,
       .versions = {{.id = "v1", .version = "1", .file_name = "Shader Pack.unitypackage", .size_bytes = 42, .added_at = 1700000000000}},
       .current_version_id = "v1",
       .source = std::nullopt},
      {.id = "i2", .name = "", .added_at = 0, .versions = {}, .current_version_id = "", .source = "https://example.com"},
  };
  const std::string text = library::serialize_unity_package_library(items);
  EXPECT_EQ(text,
            "[\n"
            "  {\n"
            "    \"id\": \"i1\",\n"
            "    \"name\": \"Shader \\\"Pack\\\"\",\n"
            "    \"addedAt\": -1,\n"
            "    \"versions\": [\n"
            "      {\n"
            "        \"id\": \"v1\",\n"
            "        \"version\": \"1\",\n"
            "        \"fileName\": \"Shader Pack.unitypackage\",\n"
            "        \"sizeBytes\": 42,\n"
            "        \"addedAt\": 1700000000000\n"
            "      }\n"
            "    ],\n"
            "    \"currentVersionId\": \"v1\",\n"
            "    \"source\": null\n"
            "  },\n"
            "  {\n"
            "    \"id\": \"i2\",\n"
            "    \"name\": \"\",\n"
            "    \"addedAt\": 0,\n"
            "    \"versions\": [],\n"
            "    \"currentVersionId\": \"\",\n"
            "    \"source\": \"https://example.com\"\n"
            "  }\n"
            "]");
  EXPECT_EQ(library::parse_unity_package_library(text).items, items);
  EXPECT_EQ(library::serialize_unity_package_library({}), "[]");
}

// The last real component decides, so a slash or `/.` behind the name does not hide it, although
// `fs::path::extension` alone finds nothing there. The ending of a parent folder does not count,
// and a name made of just the dot and the word has no extension.
TEST(UnityPackagePaths, ExtensionTest) {
  struct Case {
    const char* path;
    bool passes;
  };
  const Case cases[] = {
      {"/home/u/Shader Pack.unitypackage", true},
      {"Mixed.UnityPackage", true},
      {"UPPER.UNITYPACKAGE", true},
      {"my.pack.v2.unitypackage", true},
      {"trailing/x.unitypackage/", true},
      {"trailing/x.unitypackage/.", true},
      {".unitypackage", false},
      {"dir/.UnityPackage", false},
      {"a.unitypackage.zip", false},
      {"a.unitypackage.", false},
      {"noext", false},
      {"notes.txt", false},
      {"pkgs.unitypackage/readme.txt", false},
      {"pkgs/x.unitypackage/..", false},
      {"/", false},
      {"", false},
      {"x.unitypac\u212Age", false},  // KELVIN SIGN, which Unicode folds to "k"
  };
  for (const Case& c : cases) EXPECT_EQ(library::is_unitypackage_path(fs::path(c.path)), c.passes) << c.path;
}

// The item's folder is tried first, then the storage folder, then a file named by the id. When
// none exists the answer is still the path in the item's folder, so a result does not prove that
// the file is there.
TEST(UnityPackagePaths, StoredFileIsFoundInAnyOfTheThreeLayouts) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // under the storage folder
    const char* id;
    const char* file_name;
    std::optional<std::string> expected;  // relative to the storage folder
  };
  // The first two rows plant two candidates each to fix the order. An id's own extension is
  // replaced, so "old.v2" leads to "old.unitypackage". For the id ".." a file lies where the
  // second layout would find it, so the refusal must come before the search.
  const std::vector<Case> cases = {
      {"in the item's folder", {"id1/p.unitypackage", "p.unitypackage"}, "id1", "p.unitypackage", "id1/p.unitypackage"},
      {"directly in the storage folder", {"p.unitypackage", "id1.unitypackage"}, "id1", "p.unitypackage", "p.unitypackage"},
      {"named by the id", {"id1.unitypackage"}, "id1", "p.unitypackage", "id1.unitypackage"},
      {"named by an id with a dot", {"old.unitypackage"}, "old.v2", "p.unitypackage", "old.unitypackage"},
      {"found nowhere", {}, "id1", "p.unitypackage", "id1/p.unitypackage"},
      {"an id of ..", {"p.unitypackage"}, "..", "p.unitypackage", std::nullopt},
      {"an id with a slash", {}, "a/b", "p.unitypackage", std::nullopt},
      {"an empty id", {}, "", "p.unitypackage", std::nullopt},
      {"a file name climbing out", {}, "id1", "../../secret", std::nullopt},
      {"a file name with a backslash", {}, "id1", "a\\b.unitypackage", std::nullopt},
      {"a file name of .", {}, "id1", ".", std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir root;
    const fs::path storage = root / "UnityPackages";
    fs::create_directories(storage);
    for (const std::string& f : c.files) write_file(storage / f, "x");
    const auto found = library::unity_package_version_path(storage, c.id, c.file_name);
    const std::optional<fs::path> expected = c.expected ? std::optional(storage / *c.expected) : std::nullopt;
    EXPECT_EQ(found, expected) << c.what;
  }
}

// The system is an argument, so both sets of codes are checked on one host. The same number
// changes its meaning with it: 17 counts on Windows and not on Linux, 18 the other way round.
TEST(UnityPackagePaths, CrossDeviceRenameCodes) {
  using library::OsFamily;
  EXPECT_TRUE(library::is_cross_device_rename_code(17, OsFamily::Windows));
  EXPECT_TRUE(library::is_cross_device_rename_code(18, OsFamily::Linux));
  EXPECT_FALSE(library::is_cross_device_rename_code(17, OsFamily::Linux));  // EEXIST there
  EXPECT_FALSE(library::is_cross_device_rename_code(18, OsFamily::Windows));
  EXPECT_FALSE(library::is_cross_device_rename_code(2, OsFamily::Linux));
}

// The number goes between the stem and the last extension, starting at 2. The steps share one
// folder, and a name must be taken on disk before the next check expects it to be skipped.
TEST(UnityPackagePaths, UniqueFilePathCountsUpThenFallsBackToAUuid) {
  TempDir root;
  const fs::path folder = root.path();
  auto name_of = [&](std::string_view file_name) { return library::unique_file_path(folder, file_name).second; };

  EXPECT_EQ(library::unique_file_path(folder, "Shader Pack.unitypackage"),
            std::pair(folder / "Shader Pack.unitypackage", std::string("Shader Pack.unitypackage")));
  write_file(folder / "Shader Pack.unitypackage", "1");
  EXPECT_EQ(name_of("Shader Pack.unitypackage"), "Shader Pack (2).unitypackage");
  fs::create_directory(folder / "Shader Pack (2).unitypackage");  // a folder takes the name as well
  EXPECT_EQ(name_of("Shader Pack.unitypackage"), "Shader Pack (3).unitypackage");
  write_file(folder / "README", "1");
  // Without an extension the number goes at the end; a name whose only dot comes first is treated
  // alike.
  EXPECT_EQ(name_of("README"), "README (2)");
  write_file(folder / ".unitypackage", "1");
  EXPECT_EQ(name_of(".unitypackage"), ".unitypackage (2)");
  write_file(folder / "a.b.unitypackage", "1");
  EXPECT_EQ(name_of("a.b.unitypackage"), "a.b (2).unitypackage");

  // The plain name is taken by a file and (2) by a folder, so 3 to 999 use up the rest. (1000) is
  // still free, yet the next call must not return it: counting ends there.
  for (int n = 3; n <= 999; ++n) write_file(folder / fmt::format("Shader Pack ({}).unitypackage", n), "1");
  const auto [path, name] = library::unique_file_path(folder, "Shader Pack.unitypackage");
  // The shape of a version 4 UUID: the third group starts with 4, the fourth with 8, 9, a or b.
  // The extension stays last.
  EXPECT_TRUE(std::regex_match(name, std::regex("Shader Pack-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.unitypackage")))
      << name;
  EXPECT_EQ(path, folder / name);
}

}  // namespace unity_package_records_test
