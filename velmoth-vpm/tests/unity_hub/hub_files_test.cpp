// Unity Hub's files: the accepted shapes of "editors-v2.json",
// "secondaryInstallPath.json" and the Hub settings files, each read whole
// or not at all, and the file loaders that never fail.

#include <velmoth_vpm/unity_hub/hub_files.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

namespace hub_files_test {

using namespace velmoth_vpm::unity_hub;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::write_file;

/// The entries as "paths version arch", "; " between entries ("-" for no
/// architecture, paths joined by ","), or "malformed".
std::string describe(std::string_view bytes) {
  // A failed parse ends here, so a document with one bad entry prints "malformed" and not the
  // entries before it.
  auto document = parse_editors_v2(bytes);
  if (!document) return "malformed";
  std::string out;
  for (const LocatedEditor& e : document->data) {
    // The separator goes in front of the second and later entries, so a document with no entries
    // gives the empty string. The table relies on that to tell an accepted but empty file ("")
    // from a refused one ("malformed").
    if (!out.empty()) out += "; ";
    std::string paths;
    // A comma goes before a path once something has been collected: two locations give
    // "/a/Unity,/b/Unity". An empty location list adds nothing, so its entry starts with the space
    // that follows the paths, as in " v -".
    for (const auto& p : e.paths()) paths += (paths.empty() ? "" : ",") + p;
    // An absent architecture and a null one both print as "-", because both leave the optional
    // empty.
    out += paths + " " + e.version + " " + e.architecture.value_or("-");
  }
  return out;
}

// One row of a table test, shared by the three parser tests below. The views point at string
// literals, which live as long as the program. A view made from a plain literal ends at the first
// zero byte, so a text with such a byte inside would need an explicit length.
struct Case {
  std::string_view name;
  std::string_view text;
  std::string_view expected;
};

// Checks the parser on objects and on arrays that stand for an object by position. The outer array
// has one position, the entry list: [[{...}]] is accepted, while [{...}] fails because its single
// element is an object where a list must stand.
TEST(EditorsV2File, Shapes) {
  // An entry written as an array is read as location, version, architecture. Two elements are
  // enough, since the architecture may be left out; one or four are refused. The row with "Data"
  // gives no entries although its entry lacks a version: the capital letter makes it an unknown
  // key, and the content of unknown keys is not checked.
  const Case cases[] = {
      {"list under data",
       R"({"data": [{"location": "/a/Unity", "version": "2022.3.22f1", "architecture": "x86_64"},
                    {"location": "/b/Unity", "version": "6000.0.1f1"}]})",
       "/a/Unity 2022.3.22f1 x86_64; /b/Unity 6000.0.1f1 -"},
      {"one-element array form", R"([[{"location": "/a/Unity", "version": "1.2.3f1"}]])", "/a/Unity 1.2.3f1 -"},
      {"empty array form", "[]", ""},
      {"bare array of entries", R"([{"location": "/a/Unity", "version": "1.2.3f1"}])", "malformed"},
      {"two-element array form", R"([[], 1])", "malformed"},
      {"empty object", "{}", ""},
      {"empty data", R"({"data": []})", ""},
      {"data null", R"({"data": null})", "malformed"},
      {"unknown keys of any type",
       R"({"a": [1, {"b": null}], "data": [{"x": {"y": [true]}, "location": "/a/Unity", "version": "v"}], "c": "t",
           "d": 1.5, "e": false, "f": null})",
       "/a/Unity v -"},
      {"location list of two", R"({"data": [{"location": ["/a/Unity", "/b/Unity"], "version": "v"}]})",
       "/a/Unity,/b/Unity v -"},
      {"location empty list", R"({"data": [{"location": [], "version": "v"}]})", " v -"},
      {"location list holding a number", R"({"data": [{"location": ["/a/Unity", 3], "version": "v"}]})",
       "malformed"},
      {"location a number", R"({"data": [{"location": 3, "version": "v"}]})", "malformed"},
      {"location an object", R"({"data": [{"location": {}, "version": "v"}]})", "malformed"},
      {"entry as two-element array", R"({"data": [["/a/Unity", "v"]]})", "/a/Unity v -"},
      {"entry as three-element array", R"({"data": [[["/a/Unity"], "v", "arm64"]]})", "/a/Unity v arm64"},
      {"entry as four-element array", R"({"data": [["/a/Unity", "v", null, 1]]})", "malformed"},
      {"entry as one-element array", R"({"data": [["/a/Unity"]]})", "malformed"},
      {"architecture null", R"({"data": [{"location": "/a/Unity", "version": "v", "architecture": null}]})",
       "/a/Unity v -"},
      {"architecture a number", R"({"data": [{"location": "/a/Unity", "version": "v", "architecture": 1}]})",
       "malformed"},
      {"one entry without version among good ones",
       R"({"data": [{"location": "/a", "version": "v"}, {"location": "/b"}, {"location": "/c", "version": "v"}]})",
       "malformed"},
      {"a version that is no Unity version is kept", R"({"data": [{"location": "/a", "version": "nope"}]})",
       "/a nope -"},
      {"duplicate key in an entry", R"({"data": [{"location": "/a", "version": "v", "version": "w"}]})",
       "malformed"},
      {"duplicate data", R"({"data": [], "data": []})", "malformed"},
      {"letter case of keys counts", R"({"Data": [{"location": "/a"}]})", ""},
      {"escapes decoded", R"({"data": [{"location": "C:\\U\u00e9\\Unity.exe", "version": "v"}]})",
       "C:\\U\xc3\xa9\\Unity.exe v -"},
      {"byte order mark", "\xEF\xBB\xBF{}", "malformed"},
      {"whitespace after the value", "{} \t\r\n", ""},
      {"trailing text", "{} x", "malformed"},
      {"a second value", "{}{}", "malformed"},
      {"trailing comma", R"({"data": [],})", "malformed"},
      {"comment", "{} // c", "malformed"},
      {"a string", R"("data")", "malformed"},
      {"empty file", "", "malformed"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the streamed name tells which row failed.
  for (const Case& c : cases) {
    EXPECT_EQ(describe(c.text), c.expected) << c.name;
  }
}

// The whole file has to be one JSON string; white space after it is accepted, a second value is
// not. An empty string is a valid answer, while null is refused.
TEST(SecondaryInstallPathFile, Shapes) {
  // The first row is escaped twice: C++ turns four backslashes into two, and JSON turns those two
  // into the single one in the expected path.
  const Case cases[] = {
      {"string and line break", "\"D:\\\\Unity\\\\Editors\"\n", "D:\\Unity\\Editors"},
      {"empty string", R"("")", ""},
      {"null", "null", "malformed"},
      {"number", "3", "malformed"},
      {"object", R"({"path": "/a"})", "malformed"},
      {"byte order mark", "\xEF\xBB\xBF\"/a\"", "malformed"},
      {"trailing text", R"("/a" "/b")", "malformed"},
  };
  for (const Case& c : cases) {
    auto folder = parse_secondary_install_path(c.text);
    // The parser's failure is mapped to the word "malformed", so one text comparison covers both
    // outcomes.
    EXPECT_EQ(folder ? *folder : std::string("malformed"), c.expected) << c.name;
  }
}

// Three outcomes are kept apart: a refused file ("malformed"), an accepted file without a location
// ("none"), and a location, which may be the empty text.
TEST(HubSettingsFile, Shapes) {
  // The key counts at the top level alone: in the first row the same key inside "other" neither
  // supplies the value nor counts as a duplicate. Unlike the editors file, an empty array is
  // refused here, because the single position must be filled, if only with null.
  const Case cases[] = {
      {"object with an unknown array member",
       R"({"other": [1, [2], {"machineWideSecondaryInstallLocation": "no"}],
           "machineWideSecondaryInstallLocation": "D:\\Hub"})",
       "D:\\Hub"},
      {"one-element array", R"(["D:\\Hub"])", "D:\\Hub"},
      {"one-element array holding null", "[null]", "none"},
      {"empty array", "[]", "malformed"},
      {"two-element array", R"(["a", "b"])", "malformed"},
      {"key twice", R"({"machineWideSecondaryInstallLocation": "a", "machineWideSecondaryInstallLocation": "b"})",
       "malformed"},
      {"key null", R"({"machineWideSecondaryInstallLocation": null})", "none"},
      {"key absent", R"({"x": 1})", "none"},
      {"empty text is a value", R"({"machineWideSecondaryInstallLocation": ""})", ""},
      {"wrong type", R"({"machineWideSecondaryInstallLocation": 5})", "malformed"},
      {"byte order mark", "\xEF\xBB\xBF{\"machineWideSecondaryInstallLocation\": \"a\"}", "malformed"},
      {"a string", R"("a")", "malformed"},
  };
  for (const Case& c : cases) {
    auto settings = UnityHubSettings::parse(c.text);
    // The parse result has to be tested before its member is read. value_or then replaces a
    // missing location but leaves an empty one as it is, which keeps "" and "none" distinct.
    const std::string got = !settings ? "malformed"
                                      : settings->machine_wide_secondary_install_location.value_or("none");
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// The loaders fold each kind of failure into the same answer as "nothing there": an empty list or
// nullopt. A caller cannot learn from the result whether a file was missing, unreadable or
// malformed.
TEST(HubFileLoaders, ReadWholeFilesAndNeverFail) {
  TempDir dir;
  write_file(dir / "editors-v2.json", R"({"data": [{"location": "/a/Unity", "version": "v"}]})");
  // The entry has no version, so the parser refuses the document. The "broken" folder is not made
  // beforehand, so the test counts on write_file to create it.
  write_file(dir / "broken/editors-v2.json", R"({"data": [{"location": "/a/Unity"}]})");
  write_file(dir / "secondaryInstallPath.json", "\"/mnt/editors\"\n");
  write_file(dir / "settings.json", R"({"machineWideSecondaryInstallLocation": "/opt/editors"})");
  write_file(dir / "Settings", R"({"machineWideSecondaryInstallLocation": null})");
  // A folder with a file's name covers a path that exists but cannot be read as a file.
  std::filesystem::create_directories(dir / "folder.json");

  auto editors = load_editors_v2(dir / "editors-v2.json");
  // ASSERT stops the test here on a wrong count, since editors[0] on an empty vector would be
  // undefined behaviour.
  ASSERT_EQ(editors.size(), 1u);
  EXPECT_EQ(editors[0].paths(), std::vector<std::string>{"/a/Unity"});
  EXPECT_TRUE(load_editors_v2(dir / "broken/editors-v2.json").empty());
  EXPECT_TRUE(load_editors_v2(dir / "missing.json").empty());
  EXPECT_TRUE(load_editors_v2(dir / "folder.json").empty());

  // The line break written after the closing quote is white space to JSON and does not reach the
  // path.
  EXPECT_EQ(load_secondary_install_path(dir / "secondaryInstallPath.json"), "/mnt/editors");
  EXPECT_EQ(load_secondary_install_path(dir / "missing.json"), std::nullopt);
  EXPECT_EQ(load_secondary_install_path(dir / "folder.json"), std::nullopt);

  // load_in takes the folder and the file name separately, while load takes the full path. The two
  // constants have to lead to "settings.json" and "Settings" as written above: the first holds a
  // location, the second a null one.
  EXPECT_EQ(UnityHubSettings::load_in(dir.path(), HUB_SETTINGS_FILE), "/opt/editors");
  EXPECT_EQ(UnityHubSettings::load_in(dir.path(), HUB_SETTINGS_FILE_NO_EXTENSION), std::nullopt);
  EXPECT_EQ(UnityHubSettings::load(dir / "missing.json"), std::nullopt);
  EXPECT_EQ(UnityHubSettings::load(dir / "folder.json"), std::nullopt);
  EXPECT_EQ(UnityHubSettings::load(dir / "editors-v2.json"), std::nullopt);  // another record: no such key
}

}  // namespace hub_files_test
