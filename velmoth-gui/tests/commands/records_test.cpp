/*
 * Pins the exact JSON text of command records and the exact messages their readers give for bad
 * input. A value is built in C++ or read from a literal through parse(), written as compact JSON
 * and mostly compared as one string, so the order of members and null against a missing member
 * count as much as the contents. Readers answer a value or an error, and the error is looked at
 * after an assertion that there is no value. The tests share no state, and the one that needs the
 * disk works in a temporary folder of its own.
 */
#include <orvandel/commands/feature_records.hpp>
#include <orvandel/commands/records.hpp>

#include <gtest/gtest.h>

#include <sys/time.h>

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>

#include "../support/temp_dir.hpp"

namespace records_test {

namespace commands = orvandel::commands;
namespace json = support::json;
using commands::GuiRepositoryDescriptor;

// Text that does not parse is recorded as a failure without stopping the test. A default value is
// handed on instead, so the empty result is not dereferenced and the caller's own check still
// runs.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// These variants are written flat: the variant's name goes into "type" and its fields stand beside
// it. PackageChangePayload further down nests its fields under the name instead, so the two forms
// cannot be exchanged for one another.
TEST(SharedRecords, WrittenForms) {
  using E = commands::UpdateDownloadEvent;
  // An unknown total is written as null and not left out, so a reader finds the member in both
  // cases.
  EXPECT_EQ(json::to_compact(E{E::DownloadProgress{10, std::nullopt}}.to_json()),
            R"({"type":"DownloadProgress","received":10,"total":null})");
  EXPECT_EQ(json::to_compact(E{E::DownloadProgress{10, 20}}.to_json()), R"({"type":"DownloadProgress","received":10,"total":20})");
  // A variant without fields is still an object with its "type", not a bare string.
  EXPECT_EQ(json::to_compact(E{E::DownloadComplete{}}.to_json()), R"({"type":"DownloadComplete"})");

  using P = commands::PickDirectoryResult;
  EXPECT_EQ(json::to_compact(P{P::NoFolderSelected{}}.to_json()), R"({"type":"NoFolderSelected"})");
  EXPECT_EQ(json::to_compact(P{P::InvalidSelection{}}.to_json()), R"({"type":"InvalidSelection"})");
  EXPECT_EQ(json::to_compact(P{P::Successful{"/home/u/Projects"}}.to_json()),
            R"({"type":"Successful","new_path":"/home/u/Projects"})");

  // 18446744073709551615 is 2^64 - 1, the largest 64-bit count. It must come out digit for digit:
  // through a double it would become 18446744073709551616, and as a signed number -1.
  EXPECT_EQ(json::to_compact(commands::FileProgress64{18446744073709551615u, 1, "a"}.to_json()),
            R"({"total":18446744073709551615,"proceed":1,"last_proceed":"a"})");
}

TEST(RepositoryDescriptor, ReadFormsAndFailures) {
  // The object form tolerates a member it does not know, here "name". The list form goes by
  // position, address first and headers second, and takes exactly two elements, as the cases below
  // show.
  auto from_object = GuiRepositoryDescriptor::deserialize(parse(R"({"url":"https://vpm.example","headers":{},"name":"x"})"));
  auto from_list = GuiRepositoryDescriptor::deserialize(parse(R"(["https://vpm.example", {}])"));
  ASSERT_TRUE(from_object.has_value());
  ASSERT_TRUE(from_list.has_value());
  EXPECT_EQ(from_object->url, from_list->url);
  // Written back in the parser's normalised form: the bare host gets its "/".
  EXPECT_EQ(json::to_compact(from_object->to_json()), R"({"url":"https://vpm.example/","headers":{}})");

  auto with_headers = GuiRepositoryDescriptor::deserialize(
      parse(R"({"headers":{"X-B":"2","Authorization":"Bearer t"},"url":"https://vpm.example/index.json"})"));
  ASSERT_TRUE(with_headers.has_value());
  // The record fixes the order of its own members, so url comes first although the input had it
  // last. Inside headers the input's order stays: sorting would put Authorization before X-B.
  EXPECT_EQ(json::to_compact(with_headers->to_json()),
            R"({"url":"https://vpm.example/index.json","headers":{"X-B":"2","Authorization":"Bearer t"}})");
  // The debug form keeps credentials out: header names only, the address
  // without user information and query.
  auto secret = GuiRepositoryDescriptor::deserialize(
      parse(R"({"url":"https://u:pw@vpm.example:8443/i.json?token=t","headers":{"Authorization":"Bearer t"}})"));
  ASSERT_TRUE(secret.has_value());
  // The port 8443 and the path stay, while u:pw@ and ?token=t go. This holds for the debug form
  // alone: to_json() writes header values in full, as the check above shows.
  EXPECT_EQ(support::text::debug_string(*secret),
            R"(GuiRepositoryDescriptor { url: "https://vpm.example:8443/i.json", headers: {"Authorization": <redacted>} })");

  struct Case {
    std::string_view input;
    std::string_view message;
  };
  // A message starts with a path when the fault lies inside a member, so "headers.h" names the
  // header whose value is wrong. A missing field or a wrong length belongs to the record itself
  // and has no path. Too long and too short a list have different wordings.
  const Case cases[] = {
      {R"({"url":"https://a/"})", "missing field `headers`"},
      {R"(["https://a/", {}, 1])", "invalid length 3, expected fewer elements in array"},
      {R"(["https://a/"])", "invalid length 1, expected struct GuiRepositoryDescriptor with 2 elements"},
      {R"({"url":"https://a/","headers":5})", "headers: invalid type: integer `5`, expected a map"},
      {R"({"url":"https://a/","headers":{"h":1}})", "headers.h: invalid type: integer `1`, expected a string"},
      // A token in the wrong place is never quoted back.
      {R"({"url":"https://a/","headers":"Bearer s3cret"})", "headers: invalid type: a string, expected a map"},
      {R"({"url":"https://a/","headers":{"h":{"v":"s3cret"}}})", "headers.h: invalid type: map, expected a string"},
      {R"({"url":"not a url","headers":{}})", "url: relative URL without a base"},
      {R"("https://a/")", R"(invalid type: string "https://a/", expected struct GuiRepositoryDescriptor)"},
  };
  for (const auto& c : cases) {
    auto r = GuiRepositoryDescriptor::deserialize(parse(c.input));
    ASSERT_FALSE(r.has_value()) << c.input;
    EXPECT_EQ(r.error().to_string(), c.message) << c.input;
  }
  // The first element is good and in list form, the second is an object with a bad address. The
  // path counts elements from zero, hence [1].url.
  auto list = GuiRepositoryDescriptor::deserialize_list(parse(R"([["https://a/", {}], {"url":"x","headers":{}}])"));
  ASSERT_FALSE(list.has_value());  // one bad element fails the whole list
  EXPECT_EQ(list.error().to_string(), "[1].url: relative URL without a base");
}

TEST(IdVersionPairs, ExactlyTwoTexts) {
  auto good = commands::read_id_version_pairs(parse(R"([["com.a","1.0.0"],["com.b","2.0.0"]])"));
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(*good, (std::vector<std::pair<std::string, std::string>>{{"com.a", "1.0.0"}, {"com.b", "2.0.0"}}));
  struct Case {
    std::string_view input;
    std::string_view message;
  };
  // A number is not turned into text, and a pair with one element too many is refused, not cut.
  // The texts compared are those of message(), which carry no path such as [0][1], unlike
  // to_string() in the descriptor test.
  const Case cases[] = {
      {R"([["com.a"]])", "invalid length 1, expected a tuple of size 2"},
      {R"([["com.a","1","x"]])", "invalid length 3, expected fewer elements in array"},
      {R"([["com.a",1]])", "invalid type: integer `1`, expected a string"},
      {R"(["com.a"])", R"(invalid type: string "com.a", expected a tuple of size 2)"},
      {R"({})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto r = commands::read_id_version_pairs(parse(c.input));
    ASSERT_FALSE(r.has_value()) << c.input;
    EXPECT_EQ(r.error().message(), c.message) << c.input;
  }
}

TEST(BackupFileInfo, TimesBeforeTheEpochAreZero) {
  orvandel::testing::TempDir dir;
  const auto file = dir / "Avatar-2025-01-31.zip";
  orvandel::testing::write_file(file, "12345");
  // utimes() takes the access time first and the modification time second, as seconds and
  // microseconds. Both are set to 1000 seconds before 1970, which has to give 0 and neither a
  // negative number nor a huge unsigned one.
  const timeval times[2] = {{-1000, 0}, {-1000, 0}};
  ASSERT_EQ(::utimes(file.c_str(), times), 0);
  auto info = commands::BackupFileInfo::of_file(file);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(json::to_compact(info->to_json()),
            fmt::format(R"({{"file_name":"Avatar-2025-01-31.zip","path":"{}","bytes":5,"created_at":0}})", file.string()));
  // created_at counts milliseconds: 1738299909 s and 123456 us give 1738299909 * 1000 + 123 =
  // 1738299909123, and the last 456 us are dropped.
  const timeval later[2] = {{1738299909, 123456}, {1738299909, 123456}};
  ASSERT_EQ(::utimes(file.c_str(), later), 0);
  EXPECT_EQ(commands::BackupFileInfo::of_file(file)->created_at, 1738299909123);
  EXPECT_FALSE(commands::BackupFileInfo::of_file(dir / "missing.zip").has_value());
}

// The result of parsing is dereferenced unchecked, so pass only texts that are valid versions.
velmoth_vpm::version::Version version(std::string_view text) { return *velmoth_vpm::version::Version::parse(text); }

TEST(FeatureRecords, PackageFields) {
  EXPECT_EQ(json::to_compact(commands::version_json(version("1.0.0"))),
            R"({"major":1,"minor":0,"patch":0,"pre":"","build":""})");
  // The "-" and "+" separators belong to neither part: "-beta.1+abc" gives pre "beta.1" and build
  // "abc". A version without them has empty texts there, not null.
  EXPECT_EQ(json::to_compact(commands::version_json(version("1.2.3-beta.1+abc"))),
            R"({"major":1,"minor":2,"patch":3,"pre":"beta.1","build":"abc"})");
  EXPECT_EQ(json::to_compact(commands::unity_json(std::nullopt)), "null");
  EXPECT_EQ(json::to_compact(commands::unity_json(velmoth_vpm::version::PartialUnityVersion{2022, 3})), "[2022,3]");
  velmoth_vpm::version::DependencyMap deps;
  EXPECT_EQ(json::to_compact(commands::dependencies_json(deps)), "[]");
  // com.b goes in before com.a and must come out first: the list keeps the order of insertion and
  // is not sorted by name.
  deps.insert("com.b", *velmoth_vpm::version::VersionRange::parse(">=1.0.0"));
  deps.insert("com.a", *velmoth_vpm::version::VersionRange::parse("1.2.3"));
  EXPECT_EQ(json::to_compact(commands::dependencies_json(deps)),
            R"([{"name":"com.b","version":">=1.0.0"},{"name":"com.a","version":"1.2.3"}])");
}

TEST(FeatureRecords, PackageSource) {
  velmoth_vpm::version::PackageManifest manifest;
  const std::filesystem::path folder = "/packages/com.a";
  auto local = velmoth_vpm::version::PackageInfo::local(manifest, folder);
  json::Object info;
  info.insert("name", json::Value("com.a"));
  // The source is added behind the members that the caller's info object already has. For a local
  // package it is a bare string, for a remote one an object.
  EXPECT_EQ(json::to_compact(commands::make_ui_package_record(local, info)), R"({"name":"com.a","source":"LocalUser"})");

  velmoth_vpm::repository::LocalCachedRepository repo;
  repo.repo.view.url = *support::url::Url::parse("https://vpm.example/index.json");
  // The package is made once and repo is changed afterwards, yet the later calls see the new id
  // and name. The package therefore refers to the repository, which has to outlive it.
  auto remote = velmoth_vpm::version::PackageInfo::remote(manifest, repo);
  // With neither id nor name set, the address serves as both. Once there is an id it replaces the
  // address in both places, and a name then changes display_name alone.
  EXPECT_EQ(json::to_compact(commands::PackageSource::of(remote).to_json()),
            R"({"Remote":{"id":"https://vpm.example/index.json","display_name":"https://vpm.example/index.json"}})");
  repo.repo.view.id = "com.example.vpm";
  EXPECT_EQ(json::to_compact(commands::PackageSource::of(remote).to_json()),
            R"({"Remote":{"id":"com.example.vpm","display_name":"com.example.vpm"}})");
  repo.repo.view.name = "Example";
  EXPECT_EQ(json::to_compact(commands::PackageSource::of(remote).to_json()),
            R"({"Remote":{"id":"com.example.vpm","display_name":"Example"}})");
}

TEST(FeatureRecords, SettingsPluginsThemesAndDatabases) {
  // An installation is written as a list by position: path, version, flag. Its readers have no
  // names to go by, so the order must not change.
  EXPECT_EQ(json::to_compact(commands::unity_paths_json({{"/opt/unity/2022.3.22f1/Editor/Unity", "2022.3.22f1", true}})),
            R"([["/opt/unity/2022.3.22f1/Editor/Unity","2022.3.22f1",true]])");
  // Arguments that were not set are null, which keeps them apart from a list of arguments.
  EXPECT_EQ(json::to_compact(commands::default_unity_arguments_json(std::nullopt)), "null");
  EXPECT_EQ(json::to_compact(commands::default_unity_arguments_json(std::vector<std::string>{"-a", "b"})), R"(["-a","b"])");

  EXPECT_EQ(json::to_compact(commands::PluginPage{"p", "Page", "index.html", "sidebar", std::nullopt, "#fff"}.to_json()),
            R"({"id":"p","title":"Page","entry":"index.html","location":"sidebar","icon":null,"accent":"#fff"})");
  EXPECT_EQ(json::to_compact(commands::PluginCommand{"c", "Run", {}}.to_json()), R"({"id":"c","title":"Run","menus":[]})");
  EXPECT_EQ(json::to_compact(commands::PluginGroupItem{"plug", "/x", "X"}.to_json()), R"({"pluginId":"plug","path":"/x","name":"X"})");
  EXPECT_EQ(json::to_compact(commands::list_json(std::vector<commands::BlenderVersionThemeEntry>{})), "[]");
  EXPECT_EQ(json::to_compact(commands::list_json(std::vector<commands::BlenderVersionThemeEntry>{{"4.2", std::nullopt}})),
            R"([{"version":"4.2","theme_id":null}])");
  EXPECT_EQ(json::to_compact(commands::to_json(commands::AddProjectResult::AlreadyAdded)), R"("AlreadyAdded")");

  // from_stored() accepts this local struct, which derives from nothing, so it depends on the
  // names of the members and not on one stored type.
  struct Stored {
    std::string id, name, url, kind;
    bool enabled;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  const Stored with_header{"d1", "Mine", "https://db.example/list.json", "vpmm", true, {{"Authorization", "secret"}}};
  const auto listed = commands::GuiCustomDatabase::from_stored(with_header).to_json();
  EXPECT_EQ(json::to_compact(listed),
            R"({"id":"d1","name":"Mine","url":"https://db.example/list.json","kind":"vpmm","enabled":true,"has_credentials":true})");
  // Of the headers nothing but their presence is told, as has_credentials. The value "secret" must
  // not occur anywhere in the listed text.
  EXPECT_EQ(json::to_compact(listed).find("secret"), std::string::npos);
  EXPECT_FALSE(commands::GuiCustomDatabase::from_stored(Stored{"d2", "", "", "", false, {}}).has_credentials);
}

}  // namespace

#include <orvandel/commands/pending_changes.hpp>

namespace records_test {

TEST(PendingChanges, PayloadGoldens) {
  namespace c = orvandel::commands;
  c::PendingChangesPayload empty{7, {}, {}, {}, {}};
  EXPECT_EQ(json::to_compact(empty.to_json()),
            R"({"changes_version":7,"package_changes":[],"remove_legacy_files":[],"remove_legacy_folders":[],"conflicts":[]})");

  json::Object info;
  info.insert("name", json::Value("com.a"));
  c::PendingChangesPayload plan;
  plan.changes_version = 3;
  plan.package_changes.emplace_back("com.a", c::PackageChangePayload{c::PackageChangePayload::InstallNew{json::Value(info)}});
  plan.package_changes.emplace_back("com.b", c::PackageChangePayload{c::PackageChangePayload::Remove{c::RemoveReason::Legacy}});
  // The byte 0xff cannot occur in UTF-8, so it is replaced by U+FFFD, the bytes ef bf bd. The text
  // is for display: the real file name cannot be recovered from it.
  plan.remove_legacy_files.push_back(c::path_text_lossy(std::string("Assets/Old\xff.dll")));
  plan.conflicts.emplace_back("com.c", c::ConflictInfoPayload{{"com.d"}, true, {"com.e"}});
  // The middle piece is an ordinary literal because a raw string would keep \xef\xbf\xbd as typed
  // characters instead of bytes. Changes and conflicts are lists of [name, details] pairs, not
  // objects keyed by name.
  EXPECT_EQ(json::to_compact(plan.to_json()),
            R"({"changes_version":3,"package_changes":[["com.a",{"InstallNew":{"name":"com.a"}}],["com.b",{"Remove":"Legacy"}]],)"
            "\"remove_legacy_files\":[\"Assets/Old\xef\xbf\xbd.dll\"],"
            R"("remove_legacy_folders":[],"conflicts":[["com.c",{"packages":["com.d"],"unity_conflict":true,"unlocked_names":["com.e"]}]]})");
}

}  // namespace

#include <orvandel/commands/long_running.hpp>

namespace records_test {

TEST(LongRunningTypes, ResultsAndProgressAsJson) {
  namespace c = orvandel::commands;
  c::ImportDownloadResult result;
  // An item is a repository with the outcome of its download, written as a two-element list. The
  // address again gains its "/".
  result.items.emplace_back(*c::GuiRepositoryDescriptor::deserialize(parse(R"(["https://vpm.example", {"A":"1"}])")),
                            parse(R"({"type":"BadUrl"})"));
  EXPECT_EQ(json::to_compact(c::value_json(result)),
            R"([[{"url":"https://vpm.example/","headers":{"A":"1"}},{"type":"BadUrl"}]])");
  // A task that ends without a result answers null, so there is a value to send in this case too.
  EXPECT_EQ(json::to_compact(c::value_json(std::monostate{})), "null");
  EXPECT_EQ(json::to_compact(c::value_json(std::uint64_t{4})), "4");
  EXPECT_EQ(json::to_compact(c::value_json(std::string("Importing"))), R"("Importing")");
  c::UpdateDownloadEvent complete{c::UpdateDownloadEvent::DownloadComplete{}};
  EXPECT_EQ(json::to_compact(c::value_json(complete)), R"({"type":"DownloadComplete"})");
}

}  // namespace
