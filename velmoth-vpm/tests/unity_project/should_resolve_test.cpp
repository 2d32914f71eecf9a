// The resolve-needed check over small project folders: each rule firing and
// not firing, and the Info line of the two lock-entry rules.

#include <velmoth_vpm/unity_project/resolve.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <support/log/log.hpp>

#include "planning_fixture.hpp"

namespace should_resolve_test {

using velmoth_vpm::testing::PlanProject;
using velmoth_vpm::testing::vpm;

/// A package.json text.
std::string package_json(std::string_view name, std::string_view version, std::string_view extra = "") {
  // Doubled braces are literal ones in a format string. extra is raw JSON for further members, and
  // its comma is written only when there is some: package_json("com.a", "1.0.0") gives
  // {"name":"com.a","version":"1.0.0"}.
  return fmt::format(R"({{"name":"{}","version":"{}"{}{}}})", name, version, extra.empty() ? "" : ",", extra);
}

struct Case {
  const char* what;
  std::string manifest;  // Packages/vpm-manifest.json; empty: none
  std::vector<std::pair<std::string, std::string>> folders;  // folder, package.json ("" for none)
  bool expected;
  std::string info;  // the Info line on the resolve target, if any
};

TEST(ShouldResolve, RuleTable) {
  // Holds a lock entry and no direct dependency, so the cases using it are not affected by the
  // rules on dependencies.
  const std::string locked_a = vpm({}, {{"com.a@1.0.0"}});
  // A direct dependency is met by a lock entry, by an unlocked manifest of that name, or by a
  // present package that lists it in legacyPackages. A folder without package.json meets nothing,
  // so com.n as a dependency still calls for a resolve. Lock entries are compared with the
  // folder's manifest: 1.0.0+build5 counts as 1.0.0, 1.0.0-beta.1 does not. Only a mismatch there
  // comes with an Info text; the other rules answer true silently.
  const std::vector<Case> cases = {
      {"nothing at all", "", {}, false, ""},
      {"locked and installed", locked_a, {{"com.a", package_json("com.a", "1.0.0")}}, false, ""},
      {"locked, folder missing", locked_a, {}, true, "Package com.a is not installed"},
      {"locked, folder names another package", locked_a, {{"com.a", package_json("com.other", "1.0.0")}}, true,
       "Package com.a is not installed"},
      {"build metadata is not compared", locked_a, {{"com.a", package_json("com.a", "1.0.0+build5")}}, false, ""},
      {"a pre-release is another version", locked_a, {{"com.a", package_json("com.a", "1.0.0-beta.1")}}, true,
       "Package com.a is installed with version 1.0.0-beta.1 but locked to 1.0.0"},
      {"the lock entries' own dependencies play no part", vpm({}, {{"com.a@1.0.0", {{"com.z", "^1.0.0"}}}}),
       {{"com.a", package_json("com.a", "1.0.0")}}, false, ""},
      {"a dependency that is locked", vpm({{"com.a", "1.0.0"}}, {{"com.a@1.0.0"}}),
       {{"com.a", package_json("com.a", "1.0.0")}}, false, ""},
      {"a dependency with nothing locked or unlocked", vpm({{"com.d", "^1.0.0"}}, {}), {}, true, ""},
      {"a dependency named by an unlocked manifest", vpm({{"com.d", "^1.0.0"}}, {}),
       {{"com.d", package_json("com.d", "1.0.0")}}, false, ""},
      {"a dependency an installed package replaces",
       vpm({{"com.old", "^1.0.0"}}, {{"com.a@1.0.0"}}),
       {{"com.a", package_json("com.a", "1.0.0", R"("legacyPackages":["com.old"])")}}, false, ""},
      {"a dependency an unlocked package replaces", vpm({{"com.old", "^1.0.0"}}, {}),
       {{"com.u", package_json("com.u", "1.0.0", R"("legacyPackages":["com.old"])")}}, false, ""},
      {"a dependency whose folder has no package.json", vpm({{"com.n", "^1.0.0"}}, {}), {{"com.n", ""}}, true, ""},
      {"an unlocked folder without package.json requires nothing", "", {{"com.n", ""}}, false, ""},
      {"an unlocked manifest's dependency that is missing", "",
       {{"com.u", package_json("com.u", "1.0.0", R"("vpmDependencies":{"com.x":"^1.0.0"})")}}, true, ""},
      {"an unlocked manifest's dependency that is locked", locked_a,
       {{"com.a", package_json("com.a", "1.0.0")},
        {"com.u", package_json("com.u", "1.0.0", R"("vpmDependencies":{"com.a":"^1.0.0"})")}},
       false, ""},
      {"an unlocked manifest's dependency on another unlocked one", "",
       {{"com.u", package_json("com.u", "1.0.0", R"("vpmDependencies":{"com.v":"^1.0.0"})")},
        {"com.v", package_json("com.v", "1.0.0")}},
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Given the manifest alone, because its constructor writes a package.json for each folder and
    // some cases need a folder without one. The project it loads predates the folders and is not
    // used.
    PlanProject fixture(c.manifest);
    for (const auto& [folder, json] : c.folders) {
      const auto dir = fixture.dir / "Packages" / folder;
      // Created even when there is no JSON to write, since an empty folder and no folder are
      // different cases.
      std::filesystem::create_directories(dir);
      if (!json.empty()) velmoth_vpm::testing::write_file(dir / "package.json", json);
    }
    // Loaded again now that the folders exist; the lists of installed and unlocked packages come
    // from what is on disk at this moment.
    auto project = velmoth_vpm::unity_project::UnityProject::load(fixture.dir.path());
    ASSERT_TRUE(project.has_value());
    // Created after loading, so that it sees the records of the check itself.
    support::log::CaptureSink log;
    EXPECT_EQ(velmoth_vpm::unity_project::should_resolve(*project), c.expected);
    std::vector<std::string> info;
    for (const auto& r : log.records()) {
      // Records of other targets are skipped, which keeps the comparison below independent of what
      // else gets logged.
      if (r.target == "velmoth_vpm::unity_project::resolve") info.push_back(r.message);
    }
    // The whole list is compared, so a case without an info text also proves that the check logged
    // nothing under this target, and a second line would fail the others.
    EXPECT_EQ(info, c.info.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.info});
  }
}

}  // namespace should_resolve_test
