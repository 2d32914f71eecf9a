/*
 * Runs migrate_vpm on small Unity projects written to a temporary folder and checks what is left
 * on disk and in the log. Each migration test keeps one order: write the project files, build the
 * collection, which also puts the package archives on the fake server, load the project, migrate,
 * then read the folder again. Results are read back from disk, so a change that was made in memory
 * but not saved would fail. Two helpers, the one-character replacement and the choice of curated
 * packages, are tested first without a project folder.
 */
#include <velmoth_vpm/unity_project/migrate_vpm.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/tree_snapshot.hpp"
#include "migration_fixture.hpp"

namespace migrate_vpm_test {

using namespace velmoth_vpm;
using support::log::CaptureSink;
using support::log::Level;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using unity_project::migrate_vpm;
using velmoth_vpm::testing::inode_of;
using velmoth_vpm::testing::kCuratedId;
using velmoth_vpm::testing::kOfficialId;
using velmoth_vpm::testing::listing;
using velmoth_vpm::testing::logged;
using velmoth_vpm::testing::MigrationFixture;
using velmoth_vpm::testing::pkg;
using velmoth_vpm::testing::read_file;
using velmoth_vpm::testing::tree_of;
using velmoth_vpm::testing::with_legacy_folder;
using velmoth_vpm::testing::with_unity;
using velmoth_vpm::testing::write_file;

// logged() compares targets for equality, so any other spelling here would give empty lists rather
// than an error.
constexpr std::string_view migrate_vpm_target = "velmoth_vpm::unity_project::migrate_vpm";
// This key and the next end in a colon and a space, because settings() puts the value straight
// after them.
constexpr std::string_view kNative = "enableNativePlatformBackendsForNewInputSystem: ";
constexpr std::string_view kOldInput = "disableOldInputManagerSupport: ";

// Builds a settings text with two indented keys. settings("0", "1") gives the PlayerSettings:
// line, then the native key with 0, then the old input key with 1. The eol argument fills all
// three {0} slots, the last one included, so the text ends in a line break.
std::string settings(std::string_view native, std::string_view old_input, std::string_view eol = "\n") {
  return fmt::format("PlayerSettings:{0}  {1}{2}{0}  {3}{4}{0}", eol, kNative, native, kOldInput, old_input);
}

/// The SDK packages for a 2022.3 editor, the worlds SDK dropping the legacy
/// SDK folder; a worlds prerelease that is never chosen with prereleases off.
std::vector<version::PackageManifest> official_packages() {
  // Worlds and avatars both depend on base, so installing either one locks two packages. Of these,
  // just worlds 3.5.0 declares Assets/VIRSDK as a legacy folder; avatars does not, so an avatars
  // migration gives no reason to expect that folder to go.
  return {
      with_unity(pkg("com.viroze.base@3.5.0"), 2022, 3),
      with_legacy_folder(with_unity(pkg("com.viroze.worlds@3.5.0", {{"com.viroze.base", "^3.5.0"}}), 2022, 3),
                         "Assets/VIRSDK"),
      with_unity(pkg("com.viroze.worlds@3.6.0-beta.1", {{"com.viroze.base", "^3.5.0"}}), 2022, 3),
      with_unity(pkg("com.viroze.avatars@3.5.0", {{"com.viroze.base", "^3.5.0"}}), 2022, 3),
  };
}

// Lays out a project with an SDK copied into Assets and no VPM manifest, since the fixture skips
// an empty one. The name of the DLL decides the project type: VIRSDK3.dll makes it a worlds
// project, VIRSDK3A.dll an avatars project.
void legacy_project(MigrationFixture& f, std::string_view dll) {
  f.project("2022.3.22f1", {}, R"({"dependencies": {}})");
  write_file(f.project_dir / "Assets/VIRSDK/Plugins" / dll, "sdk");
  // The .meta file lies beside the folder, not in it, so removing the folder alone would leave it
  // behind.
  write_file(f.project_dir / "Assets/VIRSDK.meta", "guid: 0123456789abcdef0123456789abcdef\n");
  // No package declares this folder, so it has to survive the migration.
  write_file(f.project_dir / "Assets/Mine/keep.cs", "mine");
}

// A match needs the start of the text or white space before the pattern and the expected character
// right after it. If the first occurrence fails either test, the search ends there and later ones
// are not tried.
TEST(ReplaceCharAfterPattern, OnlyTheFirstOccurrenceAfterWhiteSpaceAndOnlyOneCharacter) {
  struct Case {
    std::string text;
    char expected;
    std::optional<std::string> out;  // none: unchanged, false returned
  };
  // In " key: 12" just the 1 is replaced, giving 02, so the rest of the value is not looked at.
  // Form feed counts as white space, but vertical tab and the two-byte no-break space do not. The
  // row that ends right after the pattern checks that a missing value is treated as no match.
  const std::vector<Case> cases = {
      {"key: 0", '0', "key: 1"},
      {"a:\r\n  key: 0\r\n", '0', "a:\r\n  key: 1\r\n"},
      {"\tkey: 0", '0', "\tkey: 1"},
      {"\fkey: 0", '0', "\fkey: 1"},
      {" key: 12", '1', " key: 02"},
      {"xkey: 0\n key: 0", '0', std::nullopt},  // the first occurrence ends a longer word
      {"\vkey: 0", '0', std::nullopt},
      {"\xC2\xA0key: 0", '0', std::nullopt},
      {" key: 1\n key: 0", '0', std::nullopt},
      {" key: ", '0', std::nullopt},
      {" key:0", '0', std::nullopt},
      {"", '0', std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    // The replacement is the opposite digit, so a wrongly made change always shows in the text.
    EXPECT_EQ(unity_project::replace_char_after_pattern(text, "key: ", c.expected, c.expected == '0' ? "1" : "0"),
              c.out.has_value());
    EXPECT_EQ(text, c.out.value_or(c.text));
  }
}

// Candidates come from the first repository with the curated id, one version for each package
// name, and a package with no fitting version is left out.
TEST(CuratedRepositoryPackages, BestVersionOfEachPackageOfTheFirstCuratedRepository) {
  std::vector<environment::PackageCollection::RepositorySlot> slots;
  slots.emplace_back(std::nullopt);
  slots.emplace_back(velmoth_vpm::testing::repository_of("com.example.other", {pkg("x@1.0.0")}));
  // With prereleases off and a 2022.3 editor, b falls back from 1.1.0-beta to 1.0.0, c drops out
  // as yanked, d drops out because it needs Unity 6000.0, and a gives 2.0.0 although 1.0.0 is
  // listed after it.
  slots.emplace_back(velmoth_vpm::testing::repository_of(
      std::string(kCuratedId), {pkg("b@1.0.0"), pkg("b@1.1.0-beta"), velmoth_vpm::testing::yanked(pkg("c@1.0.0")),
                                with_unity(pkg("d@1.0.0"), 6000, 0), pkg("a@2.0.0"), pkg("a@1.0.0")}));
  // A second repository with the same id: its z must not appear in the result.
  slots.emplace_back(velmoth_vpm::testing::repository_of(std::string(kCuratedId), {pkg("z@1.0.0")}));
  const environment::PackageCollection collection(std::move(slots), {});
  const auto unity = version::UnityVersion::parse("2022.3.22f1");

  std::vector<std::string> found;
  for (const auto& info :
       unity_project::curated_repository_packages(collection, version::VersionSelector::latest(false, unity))) {
    found.push_back(fmt::format("{}@{}", info.manifest().name, info.manifest().version));
    // Compares addresses, not contents: the result has to point at the repository held in slot 2
    // of this collection, so the collection must outlive the result.
    EXPECT_EQ(std::get<version::PackageInfo::Remote>(info.source).repository, &*collection.repositories()[2]);
  }
  // The order follows the repository's own listing, where b comes before a, not the alphabet.
  EXPECT_THAT(found, ElementsAre("b@1.0.0", "a@2.0.0"));

  const environment::PackageCollection without({}, {});
  EXPECT_TRUE(
      unity_project::curated_repository_packages(without, version::VersionSelector::latest(true, unity)).empty());
}

// Covers the whole path for worlds: SDK and base installed, matching curated package kept, legacy
// copies removed, settings switched.
TEST(MigrateVpm, LegacyWorldsProjectGetsTheSdkAndTheCuratedPackagesWhoseLegacyCopiesItHolds) {
  MigrationFixture f;
  legacy_project(f, "VIRSDK3.dll");
  write_file(f.project_dir / "Assets/CuratedA/a.cs", "legacy copy");
  // Windows line endings, with both values opposite to the wanted ones, so the later comparison
  // also proves that the endings are kept.
  const std::string before_settings = settings("0", "1", "\r\n");
  write_file(f.project_dir / "ProjectSettings/ProjectSettings.asset", before_settings);
  // The project holds Assets/CuratedA but not Assets/CuratedB, so just curated-a should stay. The
  // third curated package has a prerelease only and is ruled out by the selector.
  const auto collection = f.collection({
      {kOfficialId, official_packages()},
      {kCuratedId,
       {with_legacy_folder(pkg("com.example.curated-a@1.0.0"), "Assets/CuratedA"),
        with_legacy_folder(pkg("com.example.curated-b@1.0.0"), "Assets/CuratedB"), pkg("com.example.beta@2.0.0-beta")}},
  });

  CaptureSink sink;
  auto project = f.load();
  auto migrated = migrate_vpm(project, collection, f.installer(), /*include_prereleases=*/false);
  ASSERT_TRUE(migrated.has_value()) << migrated.error().to_string();

  // Loads the project afresh from disk, so this checks the saved manifest and not the object that
  // was migrated.
  EXPECT_THAT(f.locked_on_disk(),
              ElementsAre("com.example.curated-a@1.0.0", "com.viroze.base@3.5.0", "com.viroze.worlds@3.5.0"));
  // curated-b was a candidate, as the debug message below shows, yet it must leave no folder here.
  EXPECT_EQ(listing(f.project_dir / "Packages"),
            "com.example.curated-a com.viroze.base com.viroze.worlds manifest.json vpm-manifest.json");
  // Comparing the full tree shows that the SDK folder, its .meta file and CuratedA are gone and
  // that nothing else was touched.
  EXPECT_EQ(tree_of(f.project_dir / "Assets"), "Mine/\nMine/keep.cs=mine\n");
  EXPECT_EQ(read_file(f.project_dir / "ProjectSettings/ProjectSettings.asset"), settings("1", "0", "\r\n"));
  // The folder listing would also reveal a temporary file left over from saving the settings.
  EXPECT_EQ(listing(f.project_dir / "ProjectSettings"), "ProjectSettings.asset ProjectVersion.txt");

  EXPECT_THAT(logged(sink, Level::Info, migrate_vpm_target),
              ElementsAre("Migrating Worlds Project", "We found migrate curated package: com.example.curated-a"));
  const auto debug = logged(sink, Level::Debug, migrate_vpm_target);
  // Stops the test here if there is no message, since debug[0] is read next.
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_THAT(debug[0],
              StartsWith("Trying to add the following curated packages to find legacy curated packages "
                         "with legacyAssets: [PackageInfo { json: PackageManifest { name: \"com.example.curated-a\""));
  EXPECT_NE(debug[0].find("\"com.example.curated-b\""), std::string::npos);
  EXPECT_EQ(debug[0].find("\"com.example.beta\""), std::string::npos);
}

TEST(MigrateVpm, WithoutCuratedRepositoryOrSettingsFileOnlyTheSdkIsInstalled) {
  MigrationFixture f;
  legacy_project(f, "VIRSDK3A.dll");
  write_file(f.project_dir / "Assets/CuratedA/a.cs", "stays: nothing declares it");
  const auto collection = f.collection({{kOfficialId, official_packages()}});

  CaptureSink sink;
  auto project = f.load();
  auto migrated = migrate_vpm(project, collection, f.installer(), false);
  ASSERT_TRUE(migrated.has_value()) << migrated.error().to_string();
  EXPECT_THAT(f.locked_on_disk(), ElementsAre("com.viroze.avatars@3.5.0", "com.viroze.base@3.5.0"));
  EXPECT_TRUE(std::filesystem::exists(f.project_dir / "Assets/CuratedA/a.cs"));
  EXPECT_THAT(logged(sink, Level::Info, migrate_vpm_target),
              ElementsAre("Migrating Avatars Project", "No legacy curated packages found"));
  // A missing settings file is logged as an error but does not fail the migration, and the file is
  // not created.
  EXPECT_THAT(logged(sink, Level::Error, migrate_vpm_target), ElementsAre("ProjectSettings.asset not found"));
  EXPECT_FALSE(std::filesystem::exists(f.project_dir / "ProjectSettings/ProjectSettings.asset"));
}

TEST(MigrateVpm, RefusesBeforeChangingAnything) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string message;
  };
  const std::string worlds_manifest =
      R"({"dependencies": {"com.viroze.worlds": {"version": "3.5.0"}}, "locked": {"com.viroze.worlds": {"version": "3.5.0"}}})";
  // The first three rows are refused for their project type, found from the manifest or the DLL.
  // The last has the right type but no worlds version that fits the editor with prereleases off.
  const std::vector<Case> cases = {
      {"a VPM worlds project", {{"Packages/vpm-manifest.json", worlds_manifest}}, "Project type is Worlds"},
      {"a VPM project without an SDK",
       {{"Packages/vpm-manifest.json", R"({"dependencies": {"com.example.x": {"version": "1.0.0"}}, "locked": {}})"}},
       "Project type is VpmStarter"},
      {"an SDK2 project", {{"Assets/VIRSDK/Plugins/VIRSDK2.dll", "sdk"}}, "Project type is LegacySdk2"},
      {"no worlds SDK release for the editor",
       {{"Assets/VIRSDK/Plugins/VIRSDK3.dll", "sdk"}},
       "VPM package com.viroze.worlds not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MigrationFixture f;
    f.project("2022.3.22f1");
    for (const auto& [path, text] : c.files) write_file(f.project_dir / path, text);
    // Both values would need changing, so a settings write made before the refusal would show in
    // the tree comparison.
    write_file(f.project_dir / "ProjectSettings/ProjectSettings.asset", settings("0", "1"));
    // The only worlds release needs Unity 6000; the 2022.3 one is a prerelease.
    const auto collection = f.collection({{kOfficialId,
                                           {with_unity(pkg("com.viroze.worlds@3.5.0"), 6000, 0),
                                            with_unity(pkg("com.viroze.worlds@3.6.0-beta.1"), 2022, 3)}}});
    // Taken before load(), so loading must not write to the project either.
    const auto before = tree_of(f.project_dir.path());
    auto project = f.load();
    auto migrated = migrate_vpm(project, collection, f.installer(), false);
    ASSERT_FALSE(migrated.has_value());
    EXPECT_EQ(migrated.error().message(), c.message);
    EXPECT_EQ(tree_of(f.project_dir.path()), before);
  }
}

TEST(MigrateVpm, SettingsAreRewrittenOnlyWhenAKeyChangesAndMustBeText) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
    bool rewritten;
    std::string error;  // empty: success
  };
  // The last row starts with the byte FF, which cannot occur in UTF-8. Its keys would need
  // changing, but the migration must report the error and leave the bytes as they were.
  const std::vector<Case> cases = {
      {"both keys already set", settings("1", "0"), settings("1", "0"), false, ""},
      {"only the first key to change", settings("0", "0"), settings("1", "0"), true, ""},
      {"only the second key to change", settings("1", "1"), settings("1", "0"), true, ""},
      {"not UTF-8", "\xFF" + settings("0", "1"), "\xFF" + settings("0", "1"), false,
       "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MigrationFixture f;
    legacy_project(f, "VIRSDK3.dll");
    const auto path = f.project_dir / "ProjectSettings/ProjectSettings.asset";
    write_file(path, c.in);
    // Must be read before the migration, as it is the value the later check compares against.
    const auto inode = inode_of(path);
    const auto collection = f.collection({{kOfficialId, official_packages()}});
    auto project = f.load();
    auto migrated = migrate_vpm(project, collection, f.installer(), false);
    if (c.error.empty()) {
      EXPECT_TRUE(migrated.has_value()) << migrated.error().to_string();
    } else {
      ASSERT_FALSE(migrated.has_value());
      EXPECT_EQ(migrated.error().to_string(), c.error);
    }
    EXPECT_EQ(read_file(path), c.out);
    // Text alone cannot show a needless save of equal content; a changed inode does.
    EXPECT_EQ(inode_of(path) != inode, c.rewritten);
    // The packages stay installed whatever happens to the settings.
    EXPECT_THAT(f.locked_on_disk(), ElementsAre("com.viroze.base@3.5.0", "com.viroze.worlds@3.5.0"));
  }
}

}  // namespace
