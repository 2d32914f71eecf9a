// The Unity editor registry and the Unity Hub lookup, against a fake Hub
// layer: candidate places in a temporary folder and a registry answer given
// by the test.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <platform/registry/registry.hpp>
#include <support/testing/expected_matchers.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_vpm/environment/unity_management.hpp>

#include "../support/temp_dir.hpp"

namespace unity_management_test {

using namespace velmoth_vpm::environment;
using velmoth_litedb::bson::BsonValue;
using velmoth_litedb::bson::Null;
using velmoth_litedb::file_io::DatabaseFile;
using velmoth_vpm::io::DefaultEnvironmentIo;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::write_file;
using velmoth_vpm::version::UnityVersion;
using support::testing::Succeeded;
using ::testing::ElementsAre;

// Both the field lookup and the string conversion are dereferenced unchecked, so each record
// passed in must have a Path that is a string. The order of the records is kept.
std::vector<std::string> paths_of(const std::vector<UnityVersionRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(*r.document.get("Path")->as_string());
  return out;
}

// Adding does not look for an equal path: "/u/a/Unity" goes in twice and is listed twice, in the
// order of insertion.
TEST(UnityInstallations, AddListRemove) {
  DatabaseFile db = DatabaseFile::new_empty();
  EXPECT_TRUE(get_unity_installations(db).empty());
  ASSERT_THAT(add_unity_installation(db, "/u/a/Unity", std::nullopt, false), Succeeded());
  ASSERT_THAT(add_unity_installation(db, "/u/b/Unity", UnityVersion::parse("2022.3.22f1"), true), Succeeded());
  ASSERT_THAT(add_unity_installation(db, "/u/a/Unity", std::nullopt, false), Succeeded());

  // A snapshot taken before the removals. Its documents carry the _id values by which the calls
  // further down name their targets.
  const auto records = get_unity_installations(db);
  EXPECT_THAT(paths_of(records), ElementsAre("/u/a/Unity", "/u/b/Unity", "/u/a/Unity"));
  std::vector<std::string> names;
  // Reads the field names in stored order. The _id comes last because the document is built first
  // and gets its id when it is inserted.
  for (const auto& field : records[1].document) names.push_back(field.name);
  EXPECT_THAT(names, ElementsAre("Path", "Version", "LoadedFromHub", "_id"));
  // A version that was not given is stored as an explicit Null; the field itself is still present.
  EXPECT_EQ(*records[0].document.get("Version"), BsonValue(Null{}));
  EXPECT_EQ(*records[1].document.get("Version"), BsonValue("2022.3.22f1"));
  EXPECT_EQ(*records[1].document.get("LoadedFromHub"), BsonValue(true));

  remove_unity_installation(db, UnityVersionRecord{});  // no `_id`: nothing
  // Removal goes by _id and not by path, so the other record with the same path stays. The
  // repeated call finds its record already gone and changes nothing.
  remove_unity_installation(db, records[0]);
  remove_unity_installation(db, records[0]);
  EXPECT_THAT(paths_of(get_unity_installations(db)), ElementsAre("/u/b/Unity", "/u/a/Unity"));
}

TEST(UnityHub, CandidateList) {
  // The folder from the first argument gets the file name appended and is placed before the given
  // defaults. A trailing backslash is not doubled, and without a folder the defaults stand alone.
  EXPECT_THAT(make_unity_hub_candidate_paths("D:\\Apps\\Unity Hub", {std::string(DEFAULT_WINDOWS_UNITY_HUB)}),
              ElementsAre("D:\\Apps\\Unity Hub\\Unity Hub.exe", "C:\\Program Files\\Unity Hub\\Unity Hub.exe"));
  EXPECT_THAT(make_unity_hub_candidate_paths("D:\\Apps\\Unity Hub\\", {}),
              ElementsAre("D:\\Apps\\Unity Hub\\Unity Hub.exe"));
  EXPECT_THAT(make_unity_hub_candidate_paths(std::nullopt, {"x"}), ElementsAre("x"));

  EXPECT_THAT(default_unity_hub_locations(platform::path::Style::Windows, std::nullopt),
              ElementsAre("C:\\Program Files\\Unity Hub\\Unity Hub.exe"));
  EXPECT_THAT(default_unity_hub_locations(platform::path::Style::Posix, "/home/u"),
              ElementsAre("/usr/bin/unityhub", "/opt/unityhub/unityhub", "/home/u/Applications/UnityHub.AppImage",
                          "/home/u/Applications/Unity Hub.AppImage"));
  // The two places below the home folder drop out when no home is known, leaving the fixed ones.
  EXPECT_THAT(default_unity_hub_locations(platform::path::Style::Posix, std::nullopt),
              ElementsAre("/usr/bin/unityhub", "/opt/unityhub/unityhub"));

  // This system has no registry, so the machine's list is the defaults alone,
  // the same list on every call.
  EXPECT_EQ(platform::registry::read_string(platform::registry::Hive::LocalMachine, UNITY_HUB_REGISTRY_KEY,
                                            UNITY_HUB_REGISTRY_VALUE),
            std::nullopt);
  // Equal addresses show that both calls return one stored list and not two equal copies.
  EXPECT_EQ(&unity_hub_candidate_paths(), &unity_hub_candidate_paths());
  EXPECT_EQ(unity_hub_candidate_paths().front(), "/usr/bin/unityhub");
}

// The configured path is tried first, then the candidates in order, and a candidate that is found
// is written back into the settings.
TEST(UnityHub, Find) {
  TempDir dir;
  // The io gets a root of its own, apart from the folders that hold the fake Hubs.
  const DefaultEnvironmentIo io(dir / "root");
  // The fake Hub layer: the folder the registry names, and a default place.
  const std::string registry_hub = (dir / "Registry/Unity Hub.exe").string();
  const std::string default_hub = (dir / "Default/Unity Hub.exe").string();
  const std::string configured = (dir / "Configured/hub").string();
  const std::string missing = (dir / "Missing/hub").string();
  // Empty files are enough, as the lookup asks whether a file is there and not what it contains.
  write_file(configured, "");
  write_file(default_hub, "");
  std::filesystem::create_directories(dir / "Registry/Unity Hub.exe");  // a folder is no Hub

  struct Case {
    const char* what;
    std::string setting;
    std::vector<std::string> candidates;
    std::optional<std::string> found;
    // The setting expected after the call, which differs from setting in the rows where a
    // candidate replaced it.
    std::string setting_after;
  };
  // In the second row the setting is missing, registry_hub is a folder and is passed over, so
  // default_hub is returned and also stored. When nothing is found the old setting stays, even if
  // it names no file.
  const std::vector<Case> cases = {
      {"the setting names a file", configured, {registry_hub, default_hub}, configured, configured},
      {"the setting names no file", missing, {registry_hub, default_hub}, default_hub, default_hub},
      {"the setting names a folder", (dir / "Default").string(), {default_hub}, default_hub, default_hub},
      {"no setting, nothing found", "", {registry_hub, missing}, std::nullopt, ""},
      {"a missing setting is kept when nothing is found", missing, {}, std::nullopt, missing},
  };
  for (const Case& c : cases) {
    // Made anew for each row because the lookup may change the setting.
    VpmSettings settings;
    settings.as_json.path_to_unity_hub = c.setting;
    EXPECT_EQ(find_unity_hub(settings, io, c.candidates), c.found) << c.what;
    EXPECT_EQ(settings.as_json.path_to_unity_hub, c.setting_after) << c.what;
  }

  // With the machine's own list a configured file is still found.
  VpmSettings settings;
  settings.as_json.path_to_unity_hub = configured;
  // The configured file is found before the machine's list matters, so the result does not depend
  // on what is installed.
  EXPECT_EQ(find_unity_hub(settings, io), configured);
}

}  // namespace
