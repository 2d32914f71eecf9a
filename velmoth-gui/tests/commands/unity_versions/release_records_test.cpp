// The release and module records read from the release service's JSON, and
// their JSON forms.

#include <orvandel/commands/unity_versions/release_records.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <support/json/json.hpp>

namespace release_records_test {

namespace json = support::json;
namespace uv = orvandel::commands::unity_versions;

// A fixed platform in place of the build's own, so the expected records are the same on every
// system.
const uv::InstallerPlatform kWindows{"WINDOWS", {"EXE"}};

// Text that does not parse is reported as a test failure, and a default value is returned so the
// caller can go on without dereferencing an empty result.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

std::optional<uv::UnityRelease> read_release(std::string_view text,
                                             const uv::InstallerPlatform& platform = kWindows) {
  // Reads for kWindows unless the test passes another platform, which decides the download entry
  // that the sizes come from.
  return uv::UnityRelease::from_json(parsed(text), platform);
}

TEST(UnityReleaseRecord, ReleaseDateIsAWholeRfc3339DateTimeInUnixSeconds) {
  struct Case {
    std::string date;  // the JSON value of "releaseDate"
    std::optional<std::int64_t> seconds;
  };
  // 2024-03-22T10:00:00Z
  constexpr std::int64_t base = 1711101600;
  // An offset of +01:00 means the moment came an hour earlier in UTC, so 1711101600 becomes
  // 1711098000. Fractions are dropped from the seconds field, which rounds down: half a second
  // before 1970 gives -1, not 0. A lower-case "t", a space as separator and " UTC" as zone are
  // accepted; a text without a time or zone is not, and neither is a bare number.
  const Case cases[] = {
      {R"("2024-03-22T10:00:00Z")", base},
      {R"("2024-03-22T10:00:00+01:00")", base - 3600},
      {R"("2024-03-22T10:00:00.999Z")", base},
      {R"("1969-12-31T23:59:59.5Z")", -1},
      {R"("2024-03-22t10:00:00Z")", base},
      {R"("2024-03-22 10:00:00Z")", base},
      {R"("2024-03-22T10:00:00 UTC")", base},
      {R"("2024-03-22")", std::nullopt},
      {R"("2024-03-22T10:00:00")", std::nullopt},
      {R"(1711101600)", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const Case& c : cases) {
    // The date is spliced in as raw JSON, so a row carries its own quotes and can also hold a
    // number or null.
    auto release = read_release(R"({"version":"2022.3.22f1","unityHubDeepLink":"l","releaseDate":)" + c.date + "}");
    // An unreadable date costs the release its date and nothing else; the record itself must still
    // be there.
    ASSERT_TRUE(release.has_value()) << c.date;
    EXPECT_EQ(release->release_date, c.seconds) << c.date;
  }
}

TEST(UnityReleaseRecord, AbsentMembersAreWrittenAsNull) {
  struct Case {
    std::string release;
    std::string json;  // "" when it is no release
  };
  // A text version and a text deep link are what make a release. Other members of the wrong type
  // fall back: stream 7 becomes "", recommended "yes" becomes false, and a download size of -1
  // becomes null. In the 6000.0.67f1 row the ZIP entry comes first, but kWindows accepts just EXE,
  // so the size is 100 and not 9.
  const Case cases[] = {
      {R"({"version":"2021.3.1f1","unityHubDeepLink":"unityhub://2021.3.1f1/x"})",
       R"({"version":"2021.3.1f1","stream":"","releaseDate":null,"recommended":false,"viroze":false,"deepLink":"unityhub://2021.3.1f1/x","size":null,"androidModuleSize":null,"iosModuleSize":null})"},
      {R"({"version":"2019.4.31f1","unityHubDeepLink":"d","stream":7,"recommended":"yes","downloads":[{"platform":"WINDOWS","type":"EXE","downloadSize":{"value":-1},"modules":[{"id":"ios","downloadSize":{"value":3}}]}]})",
       R"({"version":"2019.4.31f1","stream":"","releaseDate":null,"recommended":false,"viroze":true,"deepLink":"d","size":null,"androidModuleSize":null,"iosModuleSize":3})"},
      {R"({"version":"6000.0.67f1","unityHubDeepLink":"d","stream":"LTS","recommended":true,"releaseDate":"2025-01-01T00:00:00Z","downloads":[{"platform":"WINDOWS","type":"ZIP","downloadSize":{"value":9}},{"platform":"WINDOWS","type":"EXE","downloadSize":{"value":100},"modules":[{"id":"android","downloadSize":{"value":20}},{"id":"ios","downloadSize":{"value":30}}]}]})",
       R"({"version":"6000.0.67f1","stream":"LTS","releaseDate":1735689600,"recommended":true,"viroze":true,"deepLink":"d","size":100,"androidModuleSize":20,"iosModuleSize":30})"},
      // exact texts only: not a creator-tool version
      {R"({"version":"2022.3.22F1","unityHubDeepLink":"d"})",
       R"({"version":"2022.3.22F1","stream":"","releaseDate":null,"recommended":false,"viroze":false,"deepLink":"d","size":null,"androidModuleSize":null,"iosModuleSize":null})"},
      {R"({"version":"2022.3.22f1"})", ""},
      {R"({"unityHubDeepLink":"d"})", ""},
      {R"({"version":2022,"unityHubDeepLink":"d"})", ""},
      {R"(["2022.3.22f1","d"])", ""},
  };
  for (const Case& c : cases) {
    auto release = read_release(c.release);
    // An empty expected text means the input must be refused, and then there is no record to write
    // out.
    if (c.json.empty()) {
      EXPECT_FALSE(release.has_value()) << c.release;
      continue;
    }
    ASSERT_TRUE(release.has_value()) << c.release;
    // Compared as compact text, so the order of the members is checked along with their values.
    EXPECT_EQ(json::to_compact(release->to_json()), c.json);
  }
}

TEST(UnityReleaseRecord, SizesComeFromTheBuildsInstallerEntry) {
  const std::string text =
      R"({"version":"2022.3.22f1","unityHubDeepLink":"d","downloads":[)"
      R"({"platform":"WINDOWS","type":"EXE","downloadSize":{"value":1},"modules":[{"id":"android","downloadSize":{"value":2}}]},)"
      R"({"platform":"LINUX","type":"TAR_XZ","downloadSize":{"value":10},"modules":[{"id":"android","downloadSize":{"value":20}}]}]})";
  // Same text, different platform: the LINUX entry is found although the WINDOWS one stands first,
  // and the sizes of the installer and its modules come from that one entry.
  auto linux_release = read_release(text, {"LINUX", {"TAR_XZ", "TAR_GZ", "ZIP"}});
  ASSERT_TRUE(linux_release.has_value());
  EXPECT_EQ(linux_release->size, 10u);
  EXPECT_EQ(linux_release->android_module_size, 20u);
  auto windows_release = read_release(text);
  ASSERT_TRUE(windows_release.has_value());
  EXPECT_EQ(windows_release->size, 1u);
  EXPECT_EQ(windows_release->android_module_size, 2u);
  // Without an entry for the platform the release is still read, just without a size. The arrow
  // relies on that, since the optional is not checked first.
  EXPECT_EQ(read_release(text, {"MAC_OS", {"PKG"}})->size, std::nullopt);
}

// Writes each module as compact JSON, so a test can compare the whole list, its order included.
std::vector<std::string> module_json(std::string_view download, const uv::InstallerPlatform& platform = kWindows) {
  std::vector<std::string> out;
  for (const auto& m : uv::modules_of_download(parsed(download), platform)) out.push_back(json::to_compact(m.to_json()));
  return out;
}

TEST(UnityModuleRecord, FlatListWithSubModulesOneLevelDown) {
  const std::string download = R"({"modules":[
    {"id":"android","name":"Android Build Support","category":"PLATFORM","type":"EXE","downloadSize":{"value":5},"installedSize":{"value":6},
     "subModules":[{"id":"android-sdk","name":"SDK","category":"PLATFORM","type":"EXE",
                    "subModules":[{"id":"deep","name":"Deep","category":"PLATFORM","type":"EXE"}]},
                   {"id":"android-docs","name":"Docs","category":"DOCUMENTATION","type":"EXE"}]},
    {"id":"hidden-parent","name":"Hidden","category":"PLATFORM","type":"EXE","hidden":true,
     "subModules":[{"id":"visible-child","name":"Child","category":"PLATFORM","type":"EXE"}]},
    {"id":7,"name":"No text id","category":"PLATFORM","type":"EXE",
     "subModules":[{"id":"orphan","name":"Orphan","category":"PLATFORM","type":"EXE",
                    "subModules":[{"id":"orphan-child","name":"Orphan child","category":"PLATFORM","type":"EXE"}]}]}
  ]})";
  // "deep" sits two levels below a listed module and is dropped, and "android-docs" falls out by
  // its category. A hidden parent is not listed, but its child is and still names it. A parent
  // without a text id cannot be named, so "orphan" moves up to the top level with a null parent,
  // and its own child then counts as the one level that is read.
  const std::vector<std::string> expected = {
      R"({"id":"android","name":"Android Build Support","downloadSize":5,"installedSize":6,"parent":null})",
      R"({"id":"android-sdk","name":"SDK","downloadSize":null,"installedSize":null,"parent":"android"})",
      R"({"id":"visible-child","name":"Child","downloadSize":null,"installedSize":null,"parent":"hidden-parent"})",
      R"({"id":"orphan","name":"Orphan","downloadSize":null,"installedSize":null,"parent":null})",
      R"({"id":"orphan-child","name":"Orphan child","downloadSize":null,"installedSize":null,"parent":"orphan"})",
  };
  EXPECT_EQ(module_json(download), expected);
  // A download without modules, with modules that are no array, or that is no object gives an
  // empty list and no error.
  EXPECT_TRUE(module_json(R"({"url":"u"})").empty());
  EXPECT_TRUE(module_json(R"({"modules":{}})").empty());
  EXPECT_TRUE(module_json(R"([])").empty());
}

TEST(UnityModuleRecord, OnlyInstallableModulesAreListed) {
  struct Case {
    std::string module;
    bool listed;
  };
  // Only the boolean true hides a module; the text "true" does not. Category and type are compared
  // exactly, so "platform" fails and so does a type missing from the platform's installer types.
  // Both id and name must be text.
  const Case cases[] = {
      {R"({"id":"a","name":"A","category":"PLATFORM","type":"EXE"})", true},
      {R"({"id":"a","name":"A","category":"PLATFORM","type":"EXE","hidden":false})", true},
      {R"({"id":"a","name":"A","category":"PLATFORM","type":"EXE","hidden":"true"})", true},
      {R"({"id":"a","name":"A","category":"PLATFORM","type":"EXE","hidden":true})", false},
      {R"({"id":"a","name":"A","category":"LANGUAGE_PACK","type":"EXE"})", false},
      {R"({"id":"a","name":"A","category":"platform","type":"EXE"})", false},
      {R"({"id":"a","name":"A","category":"PLATFORM","type":"ZIP"})", false},
      {R"({"id":"a","name":"A","category":"PLATFORM"})", false},
      {R"({"id":1,"name":"A","category":"PLATFORM","type":"EXE"})", false},
      {R"({"id":"a","name":null,"category":"PLATFORM","type":"EXE"})", false},
      {R"("a")", false},
  };
  for (const Case& c : cases) {
    // Each row is one module in an otherwise fixed list, so the result has one entry or none.
    EXPECT_EQ(module_json("{\"modules\":[" + c.module + "]}").size(), c.listed ? 1u : 0u) << c.module;
  }
  // The type filter takes the build's installer types.
  EXPECT_EQ(module_json(R"({"modules":[{"id":"a","name":"A","category":"PLATFORM","type":"TAR_XZ"}]})",
                        {"LINUX", {"TAR_XZ", "ZIP"}})
                .size(),
            1u);
}

TEST(UnityModuleRecord, InstalledSizeSaturatesIntoSixtyFourBits) {
  struct Case {
    std::string value;
    std::optional<std::uint64_t> size;
  };
  // Fractions are cut, so 1500.9 gives 1500, and negative numbers become 0. 18446744073709551615
  // is the largest value 64 bits can hold and comes through exactly; one more, or 1e300, stays at
  // that maximum instead of wrapping round. Text and null are no size at all, which is kept apart
  // from 0.
  const Case cases[] = {
      {"1500", 1500u},
      {"1.5e3", 1500u},
      {"1500.9", 1500u},
      {"-4", 0u},
      {"-0.5", 0u},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", UINT64_MAX},
      {"1e300", UINT64_MAX},
      {"\"5\"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    auto modules = uv::modules_of_download(
        parsed(R"({"modules":[{"id":"a","name":"A","category":"PLATFORM","type":"EXE","installedSize":{"value":)" + c.value +
               "}}]}"),
        kWindows);
    // ASSERT stops the test here, because modules[0] below would read past the end of an empty
    // list.
    ASSERT_EQ(modules.size(), 1u) << c.value;
    // Checks the field itself and not its JSON form, so the top of the 64-bit range is compared as
    // an integer.
    EXPECT_EQ(modules[0].installed_size, c.size) << c.value;
  }
}

}  // namespace release_records_test
