/*
 * Loads settings.json from temporary folders into a VpmSettings record and saves records back,
 * checking results, error texts and debug logs. A load has three outcomes: an error, success with
 * no record for a missing or blank file, and success with a record. Known keys are decoded into
 * typed fields of as_json, while other top-level keys are kept in order in other_keys. Saving is
 * compared with a golden file and with a second load, so reading and writing have to agree on the
 * same form.
 */
#include <velmoth_vpm/environment/vpm_settings.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/testing/expected_matchers.hpp>

#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/project_root_io.hpp>

#include "../support/temp_dir.hpp"

namespace fs = std::filesystem;
using support::testing::FailsWithKind;
using support::testing::FailsWithText;
using support::testing::Succeeded;
using support::error::ErrorKind;
using support::log::CaptureSink;
using support::log::Level;
using velmoth_vpm::environment::AsJson;
using velmoth_vpm::environment::VpmSettings;
using velmoth_vpm::io::DefaultEnvironmentIo;
using velmoth_vpm::testing::read_file;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::write_file;

namespace vpm_settings_test {

const fs::path fixtures = fs::path(ORVANDEL_FIXTURES) / "settings";

// Blank means empty or made up of spaces and NUL bytes. Such a file is treated as if it did not
// exist, down to the same log message, and is not a syntax error.
TEST(VpmSettingsLoad, MissingAndBlankFilesAreAbsent) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file
  };
  // The strings with NUL bytes are built with an explicit length; the constructor that takes just
  // a C string would stop at the first NUL and test something shorter.
  const Case cases[] = {
      {"missing", std::nullopt},
      {"empty", std::string()},
      {"three spaces", std::string("   ")},
      {"NUL bytes", std::string(4, '\0')},
      {"spaces and NULs", std::string(" \0 \0", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.content) write_file(dir / "settings.json", *c.content);
    // Created before the load so that it sees the message, and anew for each case so that the list
    // holds the output of one load.
    CaptureSink logs;
    auto loaded = VpmSettings::load_from(DefaultEnvironmentIo(dir.path()), "settings.json");
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    // loaded itself succeeded; the inner value is what is empty.
    EXPECT_FALSE(*loaded);
    EXPECT_EQ(logs.messages(Level::Debug),
              std::vector<std::string>{"VpmSettings Configuration file not found at settings.json"});
  }
}

// Line feeds and tabs are not blank in the sense of the test above, so they reach the decoder and
// fail there. A leading byte order mark is skipped and not counted: followed by two spaces, it
// gives an error at column 2. Text after the closing brace is ignored.
TEST(VpmSettingsLoad, WhatFollowsTheBlankRuleIsDecoded) {
  struct Case {
    const char* name;
    std::string content;
    std::optional<std::string> error;  // none: loads as the default record
  };
  const std::string bom = "\xEF\xBB\xBF";
  const Case cases[] = {
      {"byte order mark then object", bom + "{}", std::nullopt},
      {"text after the object", "{} and more", std::nullopt},
      {"line feed", "\n", "EOF while parsing a value at line 2 column 0"},
      {"tab", "\t", "EOF while parsing a value at line 1 column 1"},
      {"byte order mark then spaces", bom + "  ", "EOF while parsing a value at line 1 column 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "settings.json", c.content);
    CaptureSink logs;
    auto loaded = VpmSettings::load_from(DefaultEnvironmentIo(dir.path()), "settings.json");
    // A failed load logs nothing and a successful one logs a single debug line, so the two
    // branches expect different sinks.
    if (c.error) {
      EXPECT_THAT(loaded, FailsWithKind(ErrorKind::InvalidData));
      EXPECT_THAT(loaded, FailsWithText("syntax error loading settings.json: " + *c.error));
      EXPECT_TRUE(logs.records().empty());  // the caller reports errors
    } else {
      ASSERT_THAT(loaded, Succeeded());
      ASSERT_TRUE(*loaded);
      // An empty object leaves each field at its default.
      EXPECT_EQ((*loaded)->as_json, AsJson{});
      EXPECT_EQ(logs.messages(Level::Debug), std::vector<std::string>{"Parsed VpmSettings at settings.json"});
    }
  }
}

// Each error starts with the path to the offending value, with list positions counted from 0: a
// bad url in the second repository reads userRepos[1].url. Faults in the top-level value itself,
// such as a wrong type or a duplicate field, have no path in front.
TEST(VpmSettingsLoad, ReaderFailuresNameTheirPlace) {
  struct Case {
    std::string json;
    std::string error;  // the reader's text before " at line .. column .."
  };
  // Null is refused where a string or map is expected, rather than being read as a missing key. An
  // empty array given for a repository fails on its length, 0 instead of 5, and not on its type.
  const Case cases[] = {
      {"[]", "invalid type: sequence, expected struct AsJson"},
      {"\"text\"", "invalid type: string \"text\", expected struct AsJson"},
      {R"({"allowPii": true, "allowPii": false})", "duplicate field `allowPii`"},
      {R"({"allowPii": "yes"})", "allowPii: invalid type: string \"yes\", expected a boolean"},
      {R"({"pathToUnityExe": null})", "pathToUnityExe: invalid type: null, expected a string"},
      {R"({"selectedProviders": -1})", "selectedProviders: invalid value: integer `-1`, expected u64"},
      {R"({"lastUIState": 1.5})", "lastUIState: invalid type: floating point `1.5`, expected i64"},
      {R"({"unityEditors": [1]})", "unityEditors[0]: invalid type: integer `1`, expected a string"},
      {R"({"userProjects": {}})", "userProjects: invalid type: map, expected a sequence"},
      {R"({"userPackageFolders": [true]})",
       "userPackageFolders[0]: invalid type: boolean `true`, expected path string"},
      {R"({"preferredUnityEditors": []})", "preferredUnityEditors: invalid type: sequence, expected a map"},
      {R"({"windowSizeData": null})", "windowSizeData: invalid type: null, expected a map"},
      {R"({"userRepos": {}})", "userRepos: invalid type: map, expected a sequence"},
      {R"({"userRepos": [5]})", "userRepos[0]: invalid type: integer `5`, expected struct UserRepoSetting"},
      {R"({"userRepos": [{"name": "x"}]})", "userRepos[0]: missing field `localPath`"},
      {R"({"userRepos": [[]]})",
       "userRepos[0]: invalid length 0, expected struct UserRepoSetting with 5 elements"},
      {R"({"userRepos": [{"localPath": "a", "name": "b", "name": "c"}]})",
       "userRepos[0]: duplicate field `name`"},
      {R"({"userRepos": [{"localPath": 1}]})",
       "userRepos[0].localPath: invalid type: integer `1`, expected path string"},
      {R"({"userRepos": [{"localPath": "a"}, {"localPath": "b", "url": 3}]})",
       "userRepos[1].url: invalid type: integer `3`, expected a string representing an URL"},
      {R"({"userRepos": [{"localPath": "a", "headers": null}]})",
       "userRepos[0].headers: invalid type: null, expected a map"},
      {R"({"userRepos": [{"localPath": "a", "headers": {"X": 1}}]})",
       "userRepos[0].headers.X: invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    TempDir dir;
    write_file(dir / "settings.json", c.json);
    auto loaded = VpmSettings::load_from(DefaultEnvironmentIo(dir.path()), "settings.json");
    ASSERT_THAT(loaded, FailsWithKind(ErrorKind::InvalidData));
    const std::string text = loaded.error().to_string();
    // Every input is a single line, so the line number is fixed at 1. The column is left out of
    // the comparison, which is why this checks a prefix.
    EXPECT_TRUE(text.starts_with("syntax error loading settings.json: " + c.error + " at line 1 column "))
        << text;
  }
}

TEST(VpmSettingsLoad, ThroughAnyFileAccessOnTheBlockingPool) {
  TempDir dir;
  write_file(dir / "settings.json", R"({"pathToUnityExe": "unity"})");
  const velmoth_vpm::io::ProjectRootIo io(dir.path());
  support::tasks::Pool blocking({.name = "blocking", .max_threads = 1});
  // The lambda captures io by reference; that works because run_blocking hands back the result
  // here, while io is still in scope.
  auto loaded = support::tasks::run_blocking(blocking, [&] { return VpmSettings::load_from(io, "settings.json"); });
  ASSERT_THAT(loaded, Succeeded());
  ASSERT_TRUE(*loaded);
  EXPECT_EQ((*loaded)->as_json.path_to_unity_exe, "unity");
  // that access's own refusals come back unchanged
  EXPECT_THAT(VpmSettings::load_from(io, "../settings.json"), FailsWithKind(ErrorKind::InvalidInput));
}

// Of the four members, userRepos is a known key and the two b entries merge, which leaves two. The
// second b replaces the value 1 with 3 but keeps the place ahead of a.
TEST(VpmSettingsLoad, RepeatedOtherKeysKeepFirstPlaceAndLastValue) {
  TempDir dir;
  write_file(dir / "settings.json", R"({"b": 1, "a": 2, "userRepos": [], "b": 3})");
  auto loaded = VpmSettings::load_from(DefaultEnvironmentIo(dir.path()), "settings.json");
  ASSERT_TRUE(loaded && *loaded);
  const auto& other = (*loaded)->as_json.other_keys;
  ASSERT_EQ(other.size(), 2u);
  EXPECT_EQ(other.at_index(0).key, "b");
  EXPECT_EQ(other.at_index(0).value.as_u64(), std::optional<std::uint64_t>(3));
  EXPECT_EQ(other.at_index(1).key, "a");
  EXPECT_FALSE(other.contains("userRepos"));
}

TEST(VpmSettingsSave, TheDefaultRecordIsWrittenAsTheGoldenFile) {
  TempDir dir;
  // The folder is not created beforehand, so the save has to make it.
  const DefaultEnvironmentIo env(dir / "root-made-by-the-save");
  ASSERT_TRUE(VpmSettings{}.save_to(env, "settings.json"));
  EXPECT_EQ(read_file(env.root() / "settings.json"), read_file(fixtures / "default.json"));
}

// \xff cannot occur in UTF-8 at all, and \xc3 opens a two-byte sequence that "(" cannot complete.
// JSON text has to be Unicode, so the save fails as a whole instead of writing an altered path.
TEST(VpmSettingsSave, APathThatIsNotUtf8WritesNothing) {
  TempDir dir;
  const DefaultEnvironmentIo env(dir.path());
  VpmSettings bad_folder;
  bad_folder.as_json.user_package_folders.emplace_back("/home/\xff");
  VpmSettings bad_repo;
  bad_repo.as_json.user_repos.emplace_back().local_path = "/repos/\xc3(.json";
  for (const VpmSettings* s : {&bad_folder, &bad_repo}) {
    const auto r = s->save_to(env, "settings.json");
    EXPECT_THAT(r, FailsWithKind(ErrorKind::InvalidData));
    EXPECT_THAT(r, FailsWithText("path contains invalid UTF-8 characters"));
    // Both records are saved to the same folder, so this also shows that the first failure left
    // nothing for the second.
    EXPECT_FALSE(fs::exists(dir / "settings.json"));
  }
}

// The scheme and host come back in lower case and /x/../index.json shrinks to /index.json. The
// unknown key "extra" inside the repository entry is not written back, unlike unknown keys at the
// top level, which other_keys keeps.
TEST(VpmSettingsSave, UserReposComeBackWithNormalisedUrlsAndTheirHeaders) {
  TempDir dir;
  const DefaultEnvironmentIo env(dir.path());
  write_file(dir / "settings.json",
             R"({"userRepos": [{"localPath": "Repos/a.json", "url": "HTTPS://Example.COM/x/../index.json",)"
             R"( "headers": {"Authorization": "Bearer t", "X-Key": "k"}, "extra": 1}]})");
  auto loaded = VpmSettings::load_from(env, "settings.json");
  ASSERT_TRUE(loaded && *loaded);
  ASSERT_TRUE((*loaded)->save_to(env, "settings.json"));
  const std::string text = read_file(dir / "settings.json");
  // The closing bracket is matched without what follows it, so the test does not depend on whether
  // another key comes next.
  const std::string entry =
      "  \"userRepos\": [\n"
      "    {\n"
      "      \"localPath\": \"Repos/a.json\",\n"
      "      \"url\": \"https://example.com/index.json\",\n"
      "      \"headers\": {\n"
      "        \"Authorization\": \"Bearer t\",\n"
      "        \"X-Key\": \"k\"\n"
      "      }\n"
      "    }\n"
      "  ]";
  EXPECT_NE(text.find(entry), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // Loading the saved text has to give an equal record; otherwise each load and save would change
  // the settings a little further.
  auto again = VpmSettings::load_from(env, "settings.json");
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->as_json, (*loaded)->as_json);
}

}  // namespace vpm_settings_test
