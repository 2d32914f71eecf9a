/*
 * Checks the migrations of a project from Unity 2019 to 2022 and from 2022 to 6000, together with
 * the steps they are made of: writing the upgrade marker, taking stale scripting defines out of
 * the settings and dropping UPM dependencies. The step tests call these functions directly on
 * small inputs. The migration tests lay out a project on disk through MigrationFixture, build a
 * package collection, load the project, run the migration and then read the files back. The ones
 * that look at warnings put up a capture sink before loading.
 */
#include <velmoth_vpm/unity_project/migrate_unity_2022.hpp>

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/json/json.hpp>

#include "../support/temp_dir.hpp"
#include "../support/tree_snapshot.hpp"
#include "migration_fixture.hpp"

namespace migrate_unity_2022_test {

using velmoth_vpm::io::ProjectRootIo;
using velmoth_vpm::testing::read_file;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::write_file;
using velmoth_vpm::unity_project::remove_world_scripting_defines;

const std::string kGuid = "0123456789abcdef0123456789abcdef";

// Of the five candidates one gets into the list. NoMeta.unity has no .meta file to take a GUID
// from, and Upper.UNITY and .unity do not count as scenes: the extension is matched by case, and a
// name that is just .unity has no extension.
TEST(UpgradeMarker, ListsSceneGuidsWithTheVersionUpgradedFrom) {
  TempDir dir;
  write_file(dir / "Assets/Scenes/Main.unity", "scene");
  write_file(dir / "Assets/Scenes/Main.unity.meta", "fileFormatVersion: 2\r\nguid: " + kGuid + "\r\n");
  write_file(dir / "Assets/NoMeta.unity", "scene");
  write_file(dir / "Assets/Upper.UNITY", "not a scene");
  write_file(dir / "Assets/Upper.UNITY.meta", "guid: ffffffffffffffffffffffffffffffff\n");
  write_file(dir / "Assets/.unity", "not a scene");
  write_file(dir / "Assets/.unity.meta", "guid: eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee\n");
  write_file(dir / "Assets/Empty.unity", "scene");
  // The first guid line is blank and settles the matter: the scene is left out, and the second
  // line is not used in its place.
  write_file(dir / "Assets/Empty.unity.meta", "guid:   \nguid: dddddddddddddddddddddddddddddddd\n");
  const auto version = *velmoth_vpm::version::UnityVersion::parse("2022.3.22f1");
  ASSERT_TRUE(velmoth_vpm::unity_project::write_vir_upgrade_marker(ProjectRootIo(dir.path()), version).has_value());
  // The version is written both whole and in parts; the f1 suffix appears in the full text alone.
  // The comparison is byte for byte, so the indentation, the order of the keys and the lack of a
  // final newline are part of the format.
  EXPECT_EQ(read_file(dir / "Library/VIRProjectUpgradeMarker.json"),
            "{\n  \"upgradedFrom\": {\n    \"full\": \"2022.3.22f1\",\n    \"major\": 2022,\n    \"minor\": 3,\n"
            "    \"patch\": 22\n  },\n  \"wizardCompleted\": false,\n  \"sceneList\": [\n    \"" +
                kGuid + "\"\n  ]\n}");

  // This project has not even an Assets folder. The marker is still written, the Library folder is
  // made for it, and the scene list is empty.
  TempDir bare;
  ASSERT_TRUE(velmoth_vpm::unity_project::write_vir_upgrade_marker(ProjectRootIo(bare.path()), version).has_value());
  // Compares the end of the file alone, as the part before it was checked above.
  EXPECT_NE(read_file(bare / "Library/VIRProjectUpgradeMarker.json").find("\"sceneList\": []\n}"), std::string::npos);
}

TEST(StaleLoomDefines, AreTakenOutOfEveryBuildTarget) {
  struct Case {
    // Empty when the text has nothing to take out, which a caller can tell from a changed text
    // without comparing the two.
    std::string in;
    std::optional<std::string> out;
  };
  const std::string head = "PlayerSettings:\n  scriptingDefineSymbols:\n";
  // Names are compared whole, so LOOM_EXTRA stays. The list is cut at semicolons and an empty
  // entry is kept: A;;LOOM is A, nothing and LOOM, and becomes "A;". A target that loses its last
  // define keeps its key and the space after the colon. A blank line does not end the block, but a
  // line no deeper than the key does. Line ends stay as they were, whether CRLF, LF or none at the
  // end.
  const std::vector<Case> cases = {
      {head + "    Android: LOOM;LOOMSHARP;MY_DEFINE\n    Standalone: VIR_ENABLE_PLAYER_PERSISTENCE\n  other: 1\n",
       head + "    Android: MY_DEFINE\n    Standalone: \n  other: 1\n"},
      {head + "    Standalone: LOOM_EXTRA;A\n", std::nullopt},
      {head + "  Standalone: LOOM\n", std::nullopt},  // not deeper than the key: outside the block
      {"  scriptingDefineSymbols: {}\n    Standalone: LOOM\n", std::nullopt},
      {head + "\n    Standalone: A;;LOOM\n", head + "\n    Standalone: A;\n"},
      {"a:\r\n  scriptingDefineSymbols:\r\n    Standalone: LOOM;B\r\n  x: 1\r\n",
       "a:\r\n  scriptingDefineSymbols:\r\n    Standalone: B\r\n  x: 1\r\n"},
      {"  scriptingDefineSymbols:\n    iPhone: LOOMSHARP", "  scriptingDefineSymbols:\n    iPhone: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(remove_world_scripting_defines(c.in), c.out);
  }
}

TEST(StaleLoomDefines, ProjectSettingsAreRewrittenWholeOrNotAtAll) {
  TempDir dir;
  const ProjectRootIo io(dir.path());
  // A project without a settings file counts as success, and the call must not create the folder
  // either.
  ASSERT_TRUE(velmoth_vpm::unity_project::remove_world_scripting_defines_in_project(io).has_value());
  EXPECT_FALSE(std::filesystem::exists(dir / "ProjectSettings"));
  write_file(dir / "ProjectSettings/ProjectSettings.asset",
             "x:\r\n  scriptingDefineSymbols:\r\n    Standalone: LOOM;B\r\n");
  ASSERT_TRUE(velmoth_vpm::unity_project::remove_world_scripting_defines_in_project(io).has_value());
  EXPECT_EQ(read_file(dir / "ProjectSettings/ProjectSettings.asset"),
            "x:\r\n  scriptingDefineSymbols:\r\n    Standalone: B\r\n");
  // The folder holds the settings file and nothing else, so no temporary file is left behind by
  // the rewrite.
  EXPECT_EQ(velmoth_vpm::testing::listing(dir / "ProjectSettings"), "ProjectSettings.asset");
}

// ---- the migrations ----

using support::log::CaptureSink;
using support::log::Level;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using velmoth_vpm::testing::inode_of;
using velmoth_vpm::testing::kOfficialId;
using velmoth_vpm::testing::listing;
using velmoth_vpm::testing::logged;
using velmoth_vpm::testing::MigrationFixture;
using velmoth_vpm::testing::pkg;
using velmoth_vpm::testing::tree_of;
using velmoth_vpm::testing::vpm;
using velmoth_vpm::testing::with_unity;
using velmoth_vpm::testing::yanked;
namespace up = velmoth_vpm::unity_project;

// Both migrations log their warnings under this target, so the tests for 6000 filter by it as
// well.
constexpr std::string_view migrate_unity_2022_target = "velmoth_vpm::unity_project::migrate_unity_2022";

// Lets one table of cases run either migration through the function below.
enum class To { U2022, U6000 };

std::expected<void, up::MigrateUnityError> migrate(To to, MigrationFixture& f, up::UnityProject& project,
                                                   const velmoth_vpm::environment::PackageCollection& collection) {
  return to == To::U2022 ? up::migrate_unity_2022(project, collection, f.installer())
                         : up::migrate_unity_6000(project, collection, f.installer());
}

// Parses a test's own JSON text. Text that is not a JSON object is a mistake in the test, so the
// run is aborted instead of reporting a failed check. The object is returned by value because the
// parsed document ends with the call.
support::json::Object object_of(std::string_view text) {
  auto parsed = support::json::parse(text);
  if (!parsed || !parsed->if_object()) std::abort();
  return *parsed->if_object();
}

TEST(RemoveUpmDependency, MarksTheManifestAndMovesTheLastMemberIntoTheGap) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Removing b from a, b, c, d puts the last member into the gap, which gives a, d, c. When b is
  // itself the last, nothing moves. A manifest without b, without dependencies or with an array in
  // their place keeps its contents.
  const std::vector<Case> cases = {
      {R"({"dependencies": {"a": "1", "b": "2", "c": "3", "d": "4"}, "x": 1})",
       R"({"dependencies": {"a": "1", "d": "4", "c": "3"}, "x": 1})"},
      {R"({"dependencies": {"a": "1", "b": "2"}})", R"({"dependencies": {"a": "1"}})"},
      {R"({"dependencies": {"a": "1"}})", R"({"dependencies": {"a": "1"}})"},
      {R"({"dependencies": ["b"]})", R"({"dependencies": ["b"]})"},
      {R"({"other": {"b": "2"}})", R"({"other": {"b": "2"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // The changed flag starts as false, so the check below shows that the call set it.
    up::UpmManifest manifest{object_of(c.in), {}, false};
    up::remove_upm_dependency(manifest, "b");
    // Expected in the rows where nothing was removed too: the flag says that the removal was asked
    // for, not that the contents differ.
    EXPECT_TRUE(manifest.changed);
    EXPECT_EQ(manifest.json, object_of(c.out));
  }
}

TEST(MigrateUnity, RefusesBeforeWritingAnything) {
  struct Case {
    const char* what;
    To to;
    std::string unity;
    std::string locked;  // the locked SDK package, none when empty
    std::string message;
  };
  // The first three rows fail on the editor version: each migration takes projects of one major
  // version, so 2019 cannot go straight to 6000. The last two pass that check and fail because the
  // collection offers no fitting version of the locked SDK package.
  const std::vector<Case> cases = {
      {"a 2021 project to 2022", To::U2022, "2021.3.5f1", "", "Unity version is not 2019.x"},
      {"a 2021 project to 6000", To::U6000, "2021.3.5f1", "", "Unity version is not 2022.x"},
      {"a 2019 project to 6000", To::U6000, "2019.4.31f1", "", "Unity version is not 2022.x"},
      {"no 2022 release of the avatars SDK", To::U2022, "2019.4.31f1", "com.viroze.avatars@3.4.0",
       "VPM package com.viroze.avatars not found"},
      {"no 6000 version of the worlds SDK", To::U6000, "2022.3.22f1", "com.viroze.worlds@3.5.0",
       "VPM package com.viroze.worlds not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MigrationFixture f;
    // The manifest holds one dependency that the migration to 2022 removes and one that the
    // migration to 6000 removes. If either wrote its changes before it had checked everything, the
    // tree would differ afterwards.
    f.project(c.unity, c.locked.empty() ? "" : vpm({}, {{c.locked}}),
              R"({"dependencies": {"com.unity.xr.oculus.standalone": "1.0.0", "com.unity.ide.vscode": "1.2.3"}})");
    // For 2022 only a prerelease and a yanked release; for 6000 only 2022 builds.
    const auto collection =
        f.collection({{kOfficialId,
                       {pkg("com.viroze.avatars@3.4.0"), with_unity(pkg("com.viroze.avatars@3.5.0-beta.1"), 2022, 3),
                        yanked(with_unity(pkg("com.viroze.avatars@3.5.1"), 2022, 3)),
                        with_unity(pkg("com.viroze.worlds@3.5.0"), 2022, 3)}}});
    // Taken before loading, so the comparison at the end covers the load as well as the failed
    // migration.
    const auto before = tree_of(f.project_dir.path());
    auto project = f.load();
    auto migrated = migrate(c.to, f, project, collection);
    ASSERT_FALSE(migrated.has_value());
    EXPECT_EQ(migrated.error().message(), c.message);
    EXPECT_EQ(tree_of(f.project_dir.path()), before);
  }
}

TEST(MigrateUnity2022, WithoutAnSdkWarnsAndSavesTheManifestWithoutTheXrPackages) {
  MigrationFixture f;
  // The two XR packages stand between others to show the moves. Taking oculus out of a, oculus, b,
  // openvr, c puts c in its place; openvr is then the last member and just drops off. That leaves
  // a, c, b, the order expected below.
  f.project("2019.4.31f1", {},
            R"({"dependencies": {"com.unity.a": "1.0.0", "com.unity.xr.oculus.standalone": "1.0.0", )"
            R"("com.unity.b": "1.0.0", "com.unity.xr.openvr.standalone": "1.0.0", "com.unity.c": "1.0.0"}})");
  // An SDK package is on offer but none is locked, so the migration must not add it on its own.
  const auto collection = f.collection({{kOfficialId, {with_unity(pkg("com.viroze.base@3.5.0"), 2022, 3)}}});
  CaptureSink sink;
  auto project = f.load();
  auto migrated = up::migrate_unity_2022(project, collection, f.installer());
  ASSERT_TRUE(migrated.has_value()) << migrated.error().to_string();
  // A project without a locked SDK package gets a warning, and the migration still succeeds.
  EXPECT_THAT(logged(sink, Level::Warn, migrate_unity_2022_target),
              ElementsAre("It looks migrating projects without vpm VIRSDK. this may not intended"));
  EXPECT_EQ(read_file(f.project_dir / "Packages/manifest.json"),
            "{\n  \"dependencies\": {\n    \"com.unity.a\": \"1.0.0\",\n    \"com.unity.c\": \"1.0.0\",\n"
            "    \"com.unity.b\": \"1.0.0\"\n  }\n}");
  // No VPM manifest and no package folder may appear when there was nothing to install.
  EXPECT_EQ(listing(f.project_dir / "Packages"), "manifest.json");
}

TEST(MigrateUnity2022, MovesTheLockedSdkPackagesToTheirNewest2022Releases) {
  MigrationFixture f;
  // The avatars package locks base as its dependency, so both have to move together. The resolver
  // is locked at 0.3.0, above the 0.2.0 that the collection offers.
  f.project("2019.4.31f1",
            vpm({{"com.viroze.avatars", "3.4.0"}, {"com.viroze.core.vpm-resolver", "0.3.0"}},
                {{"com.viroze.base@3.4.0"},
                 {"com.viroze.avatars@3.4.0", {{"com.viroze.base", "3.4.0"}}},
                 {"com.viroze.core.vpm-resolver@0.3.0"}}),
            R"({"dependencies": {"com.unity.xr.openvr.standalone": "1.0.0", "com.unity.x": "2.0.0"}})");
  f.installed("com.viroze.base", "3.4.0");
  f.installed("com.viroze.avatars", "3.4.0");
  f.installed("com.viroze.core.vpm-resolver", "0.3.0");
  // For base, 3.5.1 is the answer: 3.6.0-beta.1 is a prerelease and 3.7.0 needs Unity 6000. For
  // avatars it is 3.5.1 as well, since 3.5.2 is yanked. The worlds package fits 2022 but is not
  // locked in this project, so it must not be added.
  const auto collection =
      f.collection({{kOfficialId,
                     {
                         pkg("com.viroze.base@3.4.0"),
                         with_unity(pkg("com.viroze.base@3.5.0"), 2022, 3),
                         with_unity(pkg("com.viroze.base@3.5.1"), 2022, 3),
                         with_unity(pkg("com.viroze.base@3.6.0-beta.1"), 2022, 3),
                         with_unity(pkg("com.viroze.base@3.7.0"), 6000, 0),
                         pkg("com.viroze.avatars@3.4.0", {{"com.viroze.base", "3.4.0"}}),
                         with_unity(pkg("com.viroze.avatars@3.5.1", {{"com.viroze.base", "^3.5.0"}}), 2022, 3),
                         yanked(with_unity(pkg("com.viroze.avatars@3.5.2"), 2022, 3)),
                         with_unity(pkg("com.viroze.worlds@3.5.1"), 2022, 3),
                         pkg("com.viroze.core.vpm-resolver@0.2.0"),
                     }}});
  CaptureSink sink;
  auto project = f.load();
  auto migrated = up::migrate_unity_2022(project, collection, f.installer());
  ASSERT_TRUE(migrated.has_value()) << migrated.error().to_string();

  // The resolver, locked above the newest release, keeps its version.
  EXPECT_THAT(f.locked_on_disk(),
              ElementsAre("com.viroze.base@3.5.1", "com.viroze.avatars@3.5.1", "com.viroze.core.vpm-resolver@0.3.0"));
  // The new version has to be in the package folder itself and not just in the lock entries.
  EXPECT_EQ(read_file(f.project_dir / "Packages/com.viroze.base/package.json"),
            R"({"name": "com.viroze.base", "version": "3.5.1"})");
  EXPECT_EQ(read_file(f.project_dir / "Packages/manifest.json"),
            "{\n  \"dependencies\": {\n    \"com.unity.x\": \"2.0.0\"\n  }\n}");
  // The migration leaves the editor version as it was, so the file still names 2019.4.31f1 after a
  // successful run.
  EXPECT_EQ(read_file(f.project_dir / "ProjectSettings/ProjectVersion.txt"), "m_EditorVersion: 2019.4.31f1\n");
  EXPECT_THAT(logged(sink, Level::Warn, migrate_unity_2022_target), IsEmpty());
  // The upgrade marker belongs to the migration to 6000, so this one must not create the Library
  // folder.
  EXPECT_FALSE(std::filesystem::exists(f.project_dir / "Library"));
}

const std::string kSceneGuid = "00112233445566778899aabbccddeeff";

// The scenes are pasted in as they are, so the caller passes a finished JSON array with its own
// indentation: four spaces before an item and two before the closing bracket, or just [] for none.
// The version is fixed, so the helper fits projects on 2022.3.22f1.
std::string marker(std::string_view scenes) {
  return "{\n  \"upgradedFrom\": {\n    \"full\": \"2022.3.22f1\",\n    \"major\": 2022,\n    \"minor\": 3,\n"
         "    \"patch\": 22\n  },\n  \"wizardCompleted\": false,\n  \"sceneList\": " +
         std::string(scenes) + "\n}";
}

TEST(MigrateUnity6000, UpgradesToPrereleasesWritesTheMarkerAndCleansTheDefines) {
  MigrationFixture f;
  f.project("2022.3.22f1",
            vpm({{"com.viroze.avatars", "3.5.1"}, {"com.viroze.core.vpm-resolver", "0.2.0"}},
                {{"com.viroze.base@3.5.1"},
                 {"com.viroze.avatars@3.5.1", {{"com.viroze.base", "^3.5.0"}}},
                 {"com.viroze.core.vpm-resolver@0.2.0"}}),
            R"({"dependencies": {"com.unity.ide.vscode": "1.2.3", "com.unity.x": "2.0.0"}})");
  f.installed("com.viroze.base", "3.5.1");
  f.installed("com.viroze.avatars", "3.5.1");
  f.installed("com.viroze.core.vpm-resolver", "0.2.0");
  write_file(f.project_dir / "Assets/Scenes/Main.unity", "scene");
  write_file(f.project_dir / "Assets/Scenes/Main.unity.meta", "fileFormatVersion: 2\r\nguid: " + kSceneGuid + "\r\n");
  // Both build targets hold stale defines: one keeps a define of its own, the other ends up empty.
  // The CRLF line ends have to survive the rewrite.
  const std::string settings_before =
      "PlayerSettings:\r\n  scriptingDefineSymbols:\r\n    Android: LOOM;MINE\r\n    Standalone: LOOMSHARP;LOOM\r\n"
      "  other: 1\r\n";
  write_file(f.project_dir / "ProjectSettings/ProjectSettings.asset", settings_before);
  // The only 6000 versions of base and avatars are prereleases, and avatars asks for ^3.8.0-beta.1
  // of base. The migration has to accept prereleases here, which the one to 2022 does not.
  const auto collection = f.collection(
      {{kOfficialId,
        {
            with_unity(pkg("com.viroze.base@3.5.1"), 2022, 3),
            with_unity(pkg("com.viroze.base@3.8.0-beta.1"), 6000, 0),
            with_unity(pkg("com.viroze.avatars@3.5.1"), 2022, 3),
            with_unity(pkg("com.viroze.avatars@3.8.0-beta.1", {{"com.viroze.base", "^3.8.0-beta.1"}}), 6000, 0),
            pkg("com.viroze.core.vpm-resolver@0.3.0"),
        }}});
  CaptureSink sink;
  auto project = f.load();
  auto migrated = up::migrate_unity_6000(project, collection, f.installer());
  ASSERT_TRUE(migrated.has_value()) << migrated.error().to_string();

  // The resolver stays at 0.2.0 although the collection has 0.3.0, so this migration moves the SDK
  // packages and leaves the resolver alone.
  EXPECT_THAT(f.locked_on_disk(), ElementsAre("com.viroze.base@3.8.0-beta.1", "com.viroze.avatars@3.8.0-beta.1",
                                              "com.viroze.core.vpm-resolver@0.2.0"));
  EXPECT_EQ(read_file(f.project_dir / "Packages/manifest.json"),
            "{\n  \"dependencies\": {\n    \"com.unity.x\": \"2.0.0\"\n  }\n}");
  // The marker names the version the project comes from, which is why it says 2022.3.22f1 and not
  // a 6000 version.
  EXPECT_EQ(read_file(f.project_dir / "Library/VIRProjectUpgradeMarker.json"),
            marker("[\n    \"" + kSceneGuid + "\"\n  ]"));
  // Only the lists of defines differ from the text before: the CRLF line ends and the entry after
  // the block are the same, and Standalone keeps its key with an empty list.
  EXPECT_EQ(read_file(f.project_dir / "ProjectSettings/ProjectSettings.asset"),
            "PlayerSettings:\r\n  scriptingDefineSymbols:\r\n    Android: MINE\r\n    Standalone: \r\n  other: 1\r\n");
  EXPECT_EQ(listing(f.project_dir / "ProjectSettings"), "ProjectSettings.asset ProjectVersion.txt");
  // This is the same version as before the migration, as changing the editor is not part of it.
  EXPECT_EQ(read_file(f.project_dir / "ProjectSettings/ProjectVersion.txt"), "m_EditorVersion: 2022.3.22f1\n");
  EXPECT_THAT(logged(sink, Level::Warn, migrate_unity_2022_target), IsEmpty());
}

TEST(MigrateUnity6000, MarkerAndSettingsProblemsOnlyWarn) {
  const std::string loom = "a:\n  scriptingDefineSymbols:\n    Standalone: LOOM;B\n";
  struct Case {
    const char* what;
    bool worlds;
    // Prepares the disk for one case. It runs after the fixture has laid out the project, so it
    // can add files or put something in the way.
    std::function<void(const std::filesystem::path&)> setup;
    std::string settings_after;  // empty: no settings file
    // Tells a file that was replaced from one that was left alone, which equal contents could not
    // show.
    bool settings_rewritten;
    bool marker_written;
    std::vector<std::string> warning_starts;
  };
  // A worlds project still uses the LOOM defines, so its settings file must not even be rewritten.
  // In the other rows one step fails: a settings file that cannot be read does not hold back the
  // marker, and a marker that cannot be written does not hold back the settings.
  const std::vector<Case> cases = {
      {"a worlds project keeps its defines",
       true,
       [&](const auto& root) { write_file(root / "ProjectSettings/ProjectSettings.asset", loom); },
       loom,
       false,
       true,
       {}},
      {"no settings file", false, [](const auto&) {}, "", false, true, {"could not read ProjectSettings.asset: "}},
      {"Library cannot be made",
       false,
       [&](const auto& root) {
         // A plain file named Library makes it impossible to create the folder that the marker
         // goes into.
         write_file(root / "Library", "a file in the way");
         write_file(root / "ProjectSettings/ProjectSettings.asset", loom);
       },
       "a:\n  scriptingDefineSymbols:\n    Standalone: B\n",
       true,
       false,
       {"could not write the VIRoze upgrade marker: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MigrationFixture f;
    f.project("2022.3.22f1", c.worlds ? vpm({{"com.viroze.worlds", "3.8.0"}}, {{"com.viroze.worlds@3.8.0"}}) : "",
              R"({"dependencies": {"com.unity.ide.vscode": "1.2.3"}})");
    if (c.worlds) f.installed("com.viroze.worlds", "3.8.0");
    c.setup(f.project_dir.path());
    const auto settings = f.project_dir / "ProjectSettings/ProjectSettings.asset";
    // Has to be read after the setup, which writes the file, and before the migration, which may
    // replace it.
    const auto inode = inode_of(settings);
    const auto collection = f.collection({{kOfficialId, {with_unity(pkg("com.viroze.worlds@3.8.0"), 6000, 0)}}});
    CaptureSink sink;
    auto project = f.load();
    auto migrated = up::migrate_unity_6000(project, collection, f.installer());
    ASSERT_TRUE(migrated.has_value()) << migrated.error().to_string();

    // The manifest is saved in every case, so the failing steps do not undo the main part of the
    // migration. Its one dependency was removed, which leaves an empty object.
    EXPECT_EQ(read_file(f.project_dir / "Packages/manifest.json"), "{\n  \"dependencies\": {}\n}");
    if (c.worlds) {
      EXPECT_THAT(f.locked_on_disk(), ElementsAre("com.viroze.worlds@3.8.0"));
    }
    if (c.marker_written) {
      EXPECT_EQ(read_file(f.project_dir / "Library/VIRProjectUpgradeMarker.json"), marker("[]"));
    }
    if (c.settings_after.empty()) {
      // With no settings file to begin with, the migration must not create one.
      EXPECT_FALSE(std::filesystem::exists(settings));
    } else {
      EXPECT_EQ(read_file(settings), c.settings_after);
      // A rewrite puts a new file in place of the old one, so the inode changes. In the worlds
      // case the same inode proves that nothing was written.
      EXPECT_EQ(inode_of(settings) != inode, c.settings_rewritten);
    }
    const auto warnings = logged(sink, Level::Warn, migrate_unity_2022_target);
    // The count has to match exactly, so two of the cases also show that this migration does not
    // warn about a project without an SDK package. Stopping here keeps the loop below within the
    // expected list.
    ASSERT_EQ(warnings.size(), c.warning_starts.size());
    // Only the start is compared, because what follows the colon is the error's own text and can
    // differ between systems.
    for (std::size_t i = 0; i < warnings.size(); ++i) EXPECT_THAT(warnings[i], StartsWith(c.warning_starts[i]));
  }
}

}  // namespace
