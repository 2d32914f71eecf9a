// The three migration commands through real calls of the dispatcher, on
// fixture projects whose packages come from a fake archive server: what each
// migration changes, the errors they answer (and that nothing changes then),
// the prerelease setting of the move to VPM, and the database stamp only
// after success.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../../../../velmoth-vpm/tests/support/tree_snapshot.hpp"
#include "apply_fixture.hpp"

namespace migrate_test {

using namespace apply_fixture;
using support::log::Level;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using velmoth_vpm::testing::kCuratedId;
using velmoth_vpm::testing::kOfficialId;
using velmoth_vpm::testing::pkg;
using velmoth_vpm::testing::read_file;
using velmoth_vpm::testing::tree_of;
using velmoth_vpm::testing::vpm;
using velmoth_vpm::testing::with_unity;
using velmoth_vpm::testing::write_file;

// `logged` takes this text with a level, so the warning has to be recorded under exactly this
// target to be found.
constexpr std::string_view migration_target = "velmoth_vpm::unity_project::migrate_unity_2022";

// Each test fills the repository list, writes a project and calls one command through the
// dispatcher, then reads the results back from disk. `stamps` shows the database side: one entry
// after a success, none after a refusal.
class Migrate : public ProjectCommandsTest {
 protected:
  /// Serves the manifests as the official repository of the package list.
  void official(std::vector<v::PackageManifest> manifests) {
    // Each manifest is moved through `f.served` and its result put back in the same slot, so the
    // repository below holds the served form.
    for (auto& m : manifests) m = f.served(std::move(m));
    // This appends. A second call in one test would add another repository under the same id, not
    // replace the first.
    repositories.emplace_back(std::string(kOfficialId), std::move(manifests));
  }

  orvandel::shell::FakeAnswer migrate(std::string_view command) {
    // The path goes in through `json_text`, so characters that JSON must escape survive; the
    // doubled braces are how fmt writes a single one.
    return call(std::string(command),
                fmt::format(R"({{"projectPath":{}}})", planning_fixture::json_text(project_path())));
  }

  /// A Unity 2019 avatars project at SDK 3.4.0 that still lists both XR packages.
  void avatars_2019() {
    // com.viroze.base stands only in the locked list, as a dependency of avatars. com.unity.a sits
    // between the two XR entries as the control: a migration may take its neighbours out but has
    // to leave it.
    f.project("2019.4.31f1",
              vpm({{"com.viroze.avatars", "3.4.0"}},
                  {{"com.viroze.base@3.4.0"}, {"com.viroze.avatars@3.4.0", {{"com.viroze.base", "3.4.0"}}}}),
              R"({"dependencies": {"com.unity.xr.oculus.standalone": "1.0.0", "com.unity.a": "1.0.0", )"
              R"("com.unity.xr.openvr.standalone": "1.0.0"}})");
    f.installed("com.viroze.base", "3.4.0");
    f.installed("com.viroze.avatars", "3.4.0");
  }
};

TEST_F(Migrate, To2022UpdatesTheSdkWithoutPrereleasesAndDropsTheXrPackages) {
  avatars_2019();
  // The beta is the highest avatars version, and base 3.5.0 meets its range ^3.5.0. It could
  // therefore be installed, and only the rule against prereleases keeps it out of the result.
  official({with_unity(pkg("com.viroze.base@3.5.0"), 2022, 3),
            with_unity(pkg("com.viroze.avatars@3.5.0", {{"com.viroze.base", "^3.5.0"}}), 2022, 3),
            with_unity(pkg("com.viroze.avatars@3.6.0-beta.1", {{"com.viroze.base", "^3.5.0"}}), 2022, 3)});
  show_prerelease(true);  // the move to 2022 takes releases whatever the settings say
  auto answer = migrate("project_migrate_project_to_2022");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  // `ElementsAre` also fixes the order and the count, so a package added by mistake fails here
  // too.
  EXPECT_THAT(f.locked_on_disk(), ElementsAre("com.viroze.base@3.5.0", "com.viroze.avatars@3.5.0"));
  // Compared byte for byte: the one-line input comes back indented by two spaces, without a
  // newline at the end.
  EXPECT_EQ(read_file(f.project_dir / "Packages/manifest.json"),
            "{\n  \"dependencies\": {\n    \"com.unity.a\": \"1.0.0\"\n  }\n}");
  EXPECT_EQ(stamps.size(), 1u);
}

// With no SDK package locked the XR entries are still taken out and saved.
TEST_F(Migrate, To2022WithoutAnSdkWarnsAndSavesTheManifest) {
  // `official` is not called here: the migration has to succeed without this test serving any
  // package.
  f.project("2019.4.31f1", {},
            R"({"dependencies": {"com.unity.xr.openvr.standalone": "1.0.0", "com.unity.a": "1.0.0"}})");
  auto answer = migrate("project_migrate_project_to_2022");
  ASSERT_TRUE(answer.ok) << answer.json;
  // The whole message is compared, odd wording included, and it must be the only warning on this
  // target.
  EXPECT_THAT(logged(Level::Warn, migration_target),
              ElementsAre("It looks migrating projects without vpm VIRSDK. this may not intended"));
  EXPECT_EQ(read_file(f.project_dir / "Packages/manifest.json"),
            "{\n  \"dependencies\": {\n    \"com.unity.a\": \"1.0.0\"\n  }\n}");
  EXPECT_EQ(stamps.size(), 1u);
}

// `show_prerelease` is not called: the move to 6000 takes the betas by itself, unlike the move to
// 2022 above.
TEST_F(Migrate, To6000TakesPrereleasesWritesTheMarkerAndCleansTheDefines) {
  f.project("2022.3.22f1",
            vpm({{"com.viroze.avatars", "3.5.1"}},
                {{"com.viroze.base@3.5.1"}, {"com.viroze.avatars@3.5.1", {{"com.viroze.base", "^3.5.0"}}}}),
            R"({"dependencies": {"com.unity.ide.vscode": "1.2.3"}})");
  f.installed("com.viroze.base", "3.5.1");
  f.installed("com.viroze.avatars", "3.5.1");
  // One define that the migration removes and one of the user's own. "LOOM;MINE" has to become
  // "MINE", with the separator gone and the other lines untouched.
  write_file(f.project_dir / "ProjectSettings/ProjectSettings.asset",
             "PlayerSettings:\n  scriptingDefineSymbols:\n    Standalone: LOOM;MINE\n  other: 1\n");
  // Only the betas are marked for Unity 6000.0; the releases stay at 2022.3. The avatars beta also
  // asks for ^3.11.0-beta.1 of base, so both packages have to move together.
  official({with_unity(pkg("com.viroze.base@3.5.1"), 2022, 3),
            with_unity(pkg("com.viroze.base@3.11.0-beta.1"), 6000, 0),
            with_unity(pkg("com.viroze.avatars@3.5.1"), 2022, 3),
            with_unity(pkg("com.viroze.avatars@3.11.0-beta.1", {{"com.viroze.base", "^3.11.0-beta.1"}}), 6000, 0)});
  auto answer = migrate("project_migrate_project_to_6000");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_THAT(f.locked_on_disk(), ElementsAre("com.viroze.base@3.11.0-beta.1", "com.viroze.avatars@3.11.0-beta.1"));
  // Taking out the last entry leaves an empty object; the `dependencies` key itself stays.
  EXPECT_EQ(read_file(f.project_dir / "Packages/manifest.json"), "{\n  \"dependencies\": {}\n}");
  // The marker names the Unity version the project had before the move. The rest of the file is
  // left open by this check.
  EXPECT_THAT(read_file(f.project_dir / "Library/VIRProjectUpgradeMarker.json"), HasSubstr("\"full\": \"2022.3.22f1\""));
  EXPECT_EQ(read_file(f.project_dir / "ProjectSettings/ProjectSettings.asset"),
            "PlayerSettings:\n  scriptingDefineSymbols:\n    Standalone: MINE\n  other: 1\n");
  EXPECT_EQ(stamps.size(), 1u);
}

// A refused migration answers its error, changes nothing and stamps nothing.
TEST_F(Migrate, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    const char* command;
    std::string unity;
    std::string answer;
  };
  // Each case is refused on a different ground. The first two fail on the Unity version; the third
  // has the right version, but the SDK is served for 2019.4 only; the last already locks the
  // avatars package, which gives the project its type.
  const std::vector<Case> cases = {
      {"a 2021 project to 2022", "project_migrate_project_to_2022", "2021.3.5f1",
       R"({"type":"Unrecoverable","message":"Unity version is not 2019.x"})"},
      {"a 2019 project to 6000", "project_migrate_project_to_6000", "2019.4.31f1",
       R"({"type":"Unrecoverable","message":"Unity version is not 2022.x"})"},
      {"no 2022 release of the locked SDK", "project_migrate_project_to_2022", "2019.4.31f1",
       R"({"type":"Unrecoverable","message":"VPM package com.viroze.avatars not found"})"},
      {"a VPM project to VPM", "project_migrate_project_to_vpm", "2022.3.22f1",
       R"({"type":"Unrecoverable","message":"Project type is Avatars"})"},
  };
  // Only a 2019 build of the avatars SDK.
  official({with_unity(pkg("com.viroze.avatars@3.4.0"), 2019, 4)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The manifest holds an XR entry and the vscode entry, which successful moves to 2022 and 6000
    // take out. A migration that edited first and refused later would therefore show up in the
    // snapshot.
    f.project(c.unity,
              vpm({{"com.viroze.avatars", "3.4.0"}}, {{"com.viroze.avatars@3.4.0"}}),
              R"({"dependencies": {"com.unity.xr.oculus.standalone": "1.0.0", "com.unity.ide.vscode": "1.2.3"}})");
    f.installed("com.viroze.avatars", "3.4.0");
    // Taken after the set-up and before the call, so that any difference comes from the migration.
    const std::string before = tree_of(f.project_dir.path());
    auto answer = migrate(c.command);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, c.answer);
    EXPECT_EQ(tree_of(f.project_dir.path()), before);
  }
  // Checked once after the loop: a stamp from any of the cases would still be in the list.
  EXPECT_THAT(stamps, IsEmpty());
}

TEST_F(Migrate, SettingsAndProjectFailuresAreAnsweredBeforeAnything) {
  // Called before `f.project` has written anything. Only the start of the answer is fixed, since
  // the message depends on how reading the project fails.
  auto no_project = migrate("project_migrate_project_to_6000");
  EXPECT_FALSE(no_project.ok);
  EXPECT_THAT(no_project.json, ::testing::StartsWith(R"({"type":"Unrecoverable","message":")"));
  settings_fail = true;
  clock.advance(std::chrono::seconds(2));  // the settings read before are stale
  // A 2022 project is one this command accepts, so the error that follows can come only from the
  // settings.
  f.project("2022.3.22f1");
  EXPECT_EQ(migrate("project_migrate_project_to_6000").json,
            R"({"type":"Unrecoverable","message":"settings unreadable"})");
  EXPECT_THAT(stamps, IsEmpty());
}

class MigrateToVpm : public Migrate {
 protected:
  /// A legacy worlds project: the SDK as files under Assets.
  void legacy_worlds() {
    f.project("2022.3.22f1", {}, R"({"dependencies": {}})");
    write_file(f.project_dir / "Assets/VIRSDK/Plugins/VIRSDK3.dll", "sdk");
    write_file(f.project_dir / "Assets/VIRSDK.meta", "guid: 0123456789abcdef0123456789abcdef\n");
    // Both settings start at the opposite of what the migration writes, 0 to 1 and 1 to 0, so
    // neither check can pass without a change.
    write_file(f.project_dir / "ProjectSettings/ProjectSettings.asset",
               "PlayerSettings:\n  enableNativePlatformBackendsForNewInputSystem: 0\n"
               "  disableOldInputManagerSupport: 1\n");
  }
};

// The worlds SDK exists only as a prerelease: found exactly when the
// settings show prereleases.
TEST_F(MigrateToVpm, HonoursShowPrereleasePackages) {
  legacy_worlds();
  official({with_unity(pkg("com.viroze.base@3.6.0-beta.1"), 2022, 3),
            with_unity(pkg("com.viroze.worlds@3.6.0-beta.1", {{"com.viroze.base", "^3.6.0-beta.1"}}), 2022, 3)});
  repositories.emplace_back(std::string(kCuratedId), std::vector<v::PackageManifest>{});
  const std::string before = tree_of(f.project_dir.path());
  // The refusal has to leave the project as it was, because the second call below migrates the
  // same folder.
  EXPECT_EQ(migrate("project_migrate_project_to_vpm").json,
            R"({"type":"Unrecoverable","message":"VPM package com.viroze.worlds not found"})");
  EXPECT_EQ(tree_of(f.project_dir.path()), before);
  EXPECT_THAT(stamps, IsEmpty());

  // Only this setting differs between the two calls, so it alone explains the different answers.
  show_prerelease(true);
  auto answer = migrate("project_migrate_project_to_vpm");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_THAT(f.locked_on_disk(), ElementsAre("com.viroze.base@3.6.0-beta.1", "com.viroze.worlds@3.6.0-beta.1"));
  EXPECT_EQ(read_file(f.project_dir / "ProjectSettings/ProjectSettings.asset"),
            "PlayerSettings:\n  enableNativePlatformBackendsForNewInputSystem: 1\n"
            "  disableOldInputManagerSupport: 0\n");
  // One stamp for two calls: the refused one added none.
  EXPECT_EQ(stamps.size(), 1u);
}

TEST_F(MigrateToVpm, MissingDependenciesAreHandleable) {
  legacy_worlds();
  // The worlds package is a release and can be found, but no repository serves base, so its range
  // ^3.5.0 cannot be met.
  official({with_unity(pkg("com.viroze.worlds@3.5.0", {{"com.viroze.base", "^3.5.0"}}), 2022, 3)});
  const std::string before = tree_of(f.project_dir.path());
  auto answer = migrate("project_migrate_project_to_vpm");
  EXPECT_FALSE(answer.ok);
  // The text of the message is left open; the body is exact, with each dependency as a pair of
  // name and range.
  EXPECT_THAT(answer.json, ::testing::StartsWith(R"({"type":"Handleable","message":")"));
  EXPECT_THAT(answer.json,
              ::testing::EndsWith(R"("body":{"type":"MissingDependencies","dependencies":[["com.viroze.base","^3.5.0"]]}})"));
  EXPECT_EQ(tree_of(f.project_dir.path()), before);
  EXPECT_THAT(stamps, IsEmpty());
}

// The stamp reaches the project's record in the real database.
TEST_F(Migrate, StampsTheProjectRecord) {
  add_project_record();
  f.project("2022.3.22f1", {}, R"({"dependencies": {}})");
  // Without this check, a record that was stamped from the start would let the test pass.
  ASSERT_FALSE(record_stamped());
  ASSERT_TRUE(migrate("project_migrate_project_to_6000").ok);
  EXPECT_TRUE(record_stamped());
  EXPECT_THAT(stderr_lines, IsEmpty());
}

}  // namespace migrate_test
