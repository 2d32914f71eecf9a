// The health check over small hand-made projects: which findings each
// project gets and in which order, their exact JSON, the locked-version and
// time-stamp helpers, and a check job that does not complete.

#include <orvandel/commands/project_health/check.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include <support/log/log.hpp>

#include <orvandel/commands/project_health/runner.hpp>

#include "health_fixture.hpp"

namespace project_health_check_test {

using namespace health_fixture;
namespace health = orvandel::commands::project_health;
using orvandel::testing::TempDir;

/// What one fixture project holds; absent parts are not written.
struct Project {
  // The default values let each case name only the parts it needs. Designated initializers must
  // follow the declaration order, so moving a field here breaks the tables below.
  std::optional<std::string> version = std::nullopt;
  std::optional<std::string> vpm = std::nullopt;
  // This view and the one below own nothing, so the text has to outlive the Project; constants and
  // literals do. The version and VPM texts are often built on the spot and are therefore owned
  // strings.
  std::optional<std::string_view> settings = std::nullopt;
  std::optional<std::string_view> manifest = std::nullopt;
  enum class Loom { None, Folder, File } loom = Loom::None;
  // Puts a folder where the settings file belongs, so reading it fails. It uses the same path as
  // settings, so a case sets one or the other.
  bool settings_unreadable = false;
};

// Writes into an empty folder and leaves out whatever the spec leaves out. Parts that share a
// path, such as the two LoomSharp forms, exclude each other.
void make(const fs::path& p, const Project& spec) {
  if (spec.version) write_file(p / "ProjectSettings/ProjectVersion.txt", *spec.version);
  if (spec.vpm) write_file(p / "Packages/vpm-manifest.json", *spec.vpm);
  if (spec.settings) write_file(p / "ProjectSettings/ProjectSettings.asset", *spec.settings);
  if (spec.settings_unreadable) fs::create_directories(p / "ProjectSettings/ProjectSettings.asset");
  if (spec.manifest) write_file(p / "Packages/manifest.json", *spec.manifest);
  // The folder comes into being through the file inside it; the File form below occupies the same
  // path with a plain file.
  if (spec.loom == Project::Loom::Folder) write_file(p / "Assets/LoomSharp/Loom.cs", "class Loom {}");
  if (spec.loom == Project::Loom::File) write_file(p / "Assets/LoomSharp", "not a folder");
}

// Keeps the order of the findings, so comparing with an expected list checks the order as well as
// the set.
std::vector<std::string> ids(const std::vector<health::HealthFinding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(f.id);
  return out;
}

using Ids = std::vector<std::string>;
const std::string kDefines = "stale-world-defines";
const std::string kLoom = "legacy-loomsharp-folder";
const std::string kTooOld = "sdk-too-old-for-unity-6";
const std::string kNeeds6 = "sdk-needs-unity-6";
const std::string kVscode = "unity6-vscode-package";

// Runs check_project directly on each project and compares ids only; the exact wording is left to
// the command test below.
TEST(HealthCheck, FindingsOfEachProject) {
  using Loom = Project::Loom;
  const std::string u6 = version_file("6000.0.23f1");
  const std::string u2022 = version_file("2022.3.22f1");
  // The text in what is more than a label: the loop below looks for one of these strings to
  // prepare its project.
  struct Case {
    const char* what;
    Project project;
    Ids expected;
  };
  // One minor version below the 3.11 limit, so it is too old for Unity 6 but fits a 2022 project.
  const std::string base_3_10 = vpm_manifest("3.10.2");
  // The expected lists follow a few rules. The define finding needs a locked base SDK, no locked
  // worlds SDK and readable settings with the defines. Unity 6 starts at major 6000, so 5999 gets
  // nothing. The SDK limit is 3.11 by major and minor alone: 3.11.0-beta.1 passes on Unity 6
  // although semantic versioning orders it before 3.11.0, and 4.0.0 counts as newer. A version
  // without a minor part gives no SDK finding, yet the later package check still runs.
  const std::vector<Case> cases = {
      {"no version file",
       {.vpm = base_3_10, .settings = kSettingsWithLoom, .manifest = kManifestWithVscode, .loom = Loom::Folder},
       {}},
      {"version file is a folder",
       {.vpm = base_3_10, .settings = kSettingsWithLoom, .manifest = kManifestWithVscode, .loom = Loom::Folder},
       {}},
      {"everything at once on Unity 6",
       {.version = u6,
        .vpm = base_3_10,
        .settings = kSettingsWithLoom,
        .manifest = kManifestWithVscode,
        .loom = Loom::Folder},
       {kDefines, kLoom, kTooOld, kVscode}},
      {"everything at once on 2022",
       {.version = u2022,
        .vpm = vpm_manifest("3.11.0"),
        .settings = kSettingsWithLoom,
        .manifest = kManifestWithVscode,
        .loom = Loom::Folder},
       {kDefines, kLoom, kNeeds6}},
      {"Unity 6 with the 3.11 beta", {.version = u6, .vpm = vpm_manifest("3.11.0-beta.1")}, {}},
      {"Unity 6 with SDK 4.0", {.version = u6, .vpm = vpm_manifest("4.0.0")}, {}},
      {"2022 with SDK 3.10.2", {.version = u2022, .vpm = base_3_10}, {}},
      {"2022 with SDK 4.0", {.version = u2022, .vpm = vpm_manifest("4.0.0")}, {kNeeds6}},
      {"Unity 5999 is not Unity 6", {.version = version_file("5999.1.0f1"), .vpm = base_3_10}, {}},
      {"a bare 3 gives no SDK finding, the package check still runs",
       {.version = u6, .vpm = vpm_manifest("3"), .manifest = kManifestWithVscode},
       {kVscode}},
      {"a base version that is no number", {.version = u6, .vpm = vpm_manifest("latest.11")}, {}},
      {"worlds locked: no define finding",
       {.version = u2022, .vpm = vpm_manifest("3.10.2", "3.10.2"), .settings = kSettingsWithLoom},
       {}},
      {"settings without the defines", {.version = u2022, .vpm = base_3_10, .settings = kSettingsClean}, {}},
      {"unreadable player settings", {.version = u2022, .vpm = base_3_10, .settings_unreadable = true}, {}},
      {"LoomSharp as a file", {.version = u2022, .vpm = base_3_10, .loom = Loom::File}, {}},
      {"neither SDK: only the package finding",
       {.version = u6,
        .vpm = vpm_manifest(std::nullopt),
        .settings = kSettingsWithLoom,
        .manifest = kManifestWithVscode,
        .loom = Loom::Folder},
       {kVscode}},
      {"no VPM manifest: only the package finding",
       {.version = u6, .settings = kSettingsWithLoom, .manifest = kManifestWithVscode, .loom = Loom::Folder},
       {kVscode}},
      {"broken VPM manifest",
       {.version = u6,
        .vpm = "{\"locked\":",
        .settings = kSettingsWithLoom,
        .manifest = kManifestWithVscode,
        .loom = Loom::Folder},
       {kVscode}},
      {"vscode in a 2022 project", {.version = u2022, .manifest = kManifestWithVscode}, {}},
      {"vscode outside dependencies",
       {.version = u6, .manifest = R"({"dependencies":{},"com.unity.ide.vscode":"1.2.5"})"},
       {}},
      {"no editor version line: defines and LoomSharp only",
       {.version = "m_EditorVersionWithRevision: 6000.0.23f1 (abc)\n",
        .vpm = base_3_10,
        .settings = kSettingsWithLoom,
        .manifest = kManifestWithVscode,
        .loom = Loom::Folder},
       {kDefines, kLoom}},
      {"editor version with CR LF and blanks",
       {.version = "m_EditorVersion:   6000.0.23f1 \r\nm_EditorVersionWithRevision: 6000.0.23f1 (abc)\r\n",
        .vpm = base_3_10},
       {kTooOld}},
      // The version the project loads as, read by the project engine's reader.
      {"a byte order mark", {.version = "\xEF\xBB\xBF" + u6, .vpm = base_3_10}, {kTooOld}},
      {"an indented key", {.version = "  " + u6, .vpm = base_3_10}, {kTooOld}},
      {"the key twice, the first inside a line",
       {.version = "# m_EditorVersion: 6000.0.23f1\n" + u2022, .vpm = base_3_10},
       {kTooOld}},
      {"the key twice at line starts", {.version = u2022 + u6, .vpm = base_3_10}, {}},
      {"a revision line the project does not load with: no Unity checks",
       {.version = "m_EditorVersion: 6000.0.23f1\nm_EditorVersionWithRevision: x\n", .vpm = base_3_10},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew in each round, so no file of one case is left over for the next.
    TempDir dir;
    make(dir.path(), c.project);
    // Project has no field for this shape, so the case is found by its text. If the string in the
    // table changes, this one must change with it; otherwise the case silently repeats "no version
    // file" and still passes.
    if (std::string_view(c.what) == "version file is a folder") {
      fs::create_directories(dir / "ProjectSettings/ProjectVersion.txt");
    }
    // An unreadable or broken input gives fewer findings, not an exception, so each case can be
    // compared the same way.
    EXPECT_EQ(ids(health::check_project(dir.path())), c.expected);
  }
}

// Goes through the command, so field names, field order and texts are all pinned, character by
// character.
TEST(HealthCheck, TheCommandAnswersTheFindingsExactly) {
  HealthEnv env;
  TempDir unity6;
  // The same mix as the "everything at once on Unity 6" case, which yields four findings and so
  // covers three severities and both values of fixable in one answer.
  make(unity6.path(), {.version = version_file("6000.0.23f1"),
                       .vpm = vpm_manifest("3.10.2"),
                       .settings = kSettingsWithLoom,
                       .manifest = kManifestWithVscode,
                       .loom = Project::Loom::Folder});
  const auto answer = env.check(unity6.path());
  EXPECT_TRUE(answer.ok);
  // The raw strings use the delimiter x because the text itself contains a closing parenthesis
  // followed by a quote, in "(nothing is deleted)", which would end a plain raw string. A finding
  // that cannot be fixed carries a null fix_label; the key is not left out.
  EXPECT_EQ(
      answer.json,
      R"x([{"id":"stale-world-defines","severity":"error","title":"Leftover world scripting defines",)x"
      R"x("detail":"This avatar project still has LOOM / LOOMSHARP defines in its Player settings. Unity tries )x"
      R"x(to compile world code that is not installed, which shows up as compile errors inside the VIRoze SDK.",)x"
      R"x("fixable":true,"fix_label":"Remove the defines"},)x"
      R"x({"id":"legacy-loomsharp-folder","severity":"error","title":"Old LoomSharp folder in Assets",)x"
      R"x("detail":"Assets/LoomSharp is a copy from before LoomSharp became part of the VIRoze SDK. Two copies )x"
      R"x(cause duplicate-type compile errors.","fixable":true,"fix_label":"Move it aside (nothing is deleted)"},)x"
      R"x({"id":"sdk-too-old-for-unity-6","severity":"warning","title":"SDK 3.10.2 is not built for Unity 6",)x"
      R"x("detail":"Unity 6 needs VIRoze SDK 3.11 or newer (currently a beta). Turn on pre-release packages and )x"
      R"x(update the VIRoze packages.","fixable":false,"fix_label":null},)x"
      R"x({"id":"unity6-vscode-package","severity":"info","title":"Unused Visual Studio Code package",)x"
      R"x("detail":"com.unity.ide.vscode is not used by Unity 6 and can trigger package warnings.",)x"
      R"x("fixable":true,"fix_label":"Remove it"}])x");

  TempDir unity2022;
  // The title repeats the locked SDK version and the detail repeats the editor version, so both
  // values must reach the text unchanged.
  make(unity2022.path(), {.version = version_file("2022.3.22f1"), .vpm = vpm_manifest("3.11.0")});
  EXPECT_EQ(env.check(unity2022.path()).json,
            R"x([{"id":"sdk-needs-unity-6","severity":"warning","title":"SDK 3.11.0 is the Unity 6 SDK",)x"
            R"x("detail":"This project uses Unity 2022.3.22f1. SDK 3.11 targets Unity 6, so either migrate the )x"
            R"x(project to Unity 6 or install SDK 3.10.","fixable":false,"fix_label":null}])x");

  TempDir empty;
  // A folder without a project gives an empty list, not an error.
  EXPECT_EQ(env.check(empty.path()).json, "[]");
}

// The helper returns the version text as it stands, even when it is empty or not a version. Any
// other shape gives no value: a missing key, a key in another letter case, a list where an object
// belongs, or a number as the version.
TEST(HealthCheck, LockedPackageVersion) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"locked":{"com.a":{"version":"1.2.3-beta.1"}}})", "1.2.3-beta.1"},
      {R"({"locked":{"com.a":{"version":""}}})", ""},
      {R"({"locked":{"com.a":{"version":"not a version"}}})", "not a version"},
      {R"({"dependencies":{"com.a":{"version":"1.0.0"}}})", std::nullopt},
      {R"({"Locked":{"com.a":{"version":"1.0.0"}}})", std::nullopt},
      {R"({"locked":[]})", std::nullopt},
      {R"({"locked":{"com.b":{"version":"1.0.0"}}})", std::nullopt},
      {R"({"locked":{"com.a":"1.0.0"}})", std::nullopt},
      {R"({"locked":{"com.a":{"version":1}}})", std::nullopt},
      {R"({"locked":{"com.a":{}}})", std::nullopt},
      {R"(["locked"])", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const auto manifest = json::parse(text);
    // Stops the test before the dereference below if a table entry is not valid JSON.
    ASSERT_TRUE(manifest.has_value()) << text;
    EXPECT_EQ(health::locked_package_version(*manifest, "com.a"), expected) << text;
  }
}

TEST(HealthCheck, CompactLocalTimestamp) {
  ::setenv("TZ", "Asia/Tokyo", 1);
  ::tzset();
  using std::chrono::seconds;
  using std::chrono::system_clock;
  // Tokyo is nine hours ahead of UTC, so 05:05:09 becomes 14:05:09 and second 0 becomes 09:00:00
  // on the first day of 1970. The second and third entries are one second apart and fall on
  // different local days and months. The last one is beyond the range of a signed 32-bit time.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {1738299909, "20250131-140509"},                                   // 05:05:09 UTC
      {1738335599, "20250131-235959"}, {1738335600, "20250201-000000"},  // a new local day, 15:00 UTC
      {0, "19700101-090000"},          {4102412399, "20991231-235959"},
  };
  for (const auto& [at, expected] : cases) {
    EXPECT_EQ(health::compact_local_timestamp(system_clock::time_point(seconds(at))), expected) << at;
  }
  ::unsetenv("TZ");
  ::tzset();
  // Without an argument the stamp takes the current time, so only its length can be checked: eight
  // digits, a dash and six digits make 15. That holds in any time zone, so it does not matter that
  // TZ is already cleared.
  EXPECT_EQ(health::compact_local_timestamp().size(), 15u);
}

TEST(HealthCheck, AJobThatDoesNotCompleteFailsTheCheck) {
  // Declared before the environment, so it is in place when the command logs and is destroyed
  // after it.
  support::log::CaptureSink log;
  health::HealthOptions options;
  // Stands in for the real check and throws inside the job. The command must turn that into a
  // failed answer, with the exception's text after "task panicked: ".
  options.check = [](const fs::path&) -> std::vector<health::HealthFinding> { throw std::runtime_error("boom"); };
  HealthEnv env(std::move(options));
  TempDir dir;
  const auto answer = env.check(dir.path());
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, R"({"type":"Unrecoverable","message":"health check failed: task panicked: boom"})");
  bool logged = false;
  for (const auto& r : log.records()) {
    // The log must carry the same message as the answer. Other records may be present, so one
    // match among them is enough.
    logged |= r.level == support::log::Level::Error && r.target == "orvandel::commands" &&
              r.message == "health check failed: task panicked: boom";
  }
  EXPECT_TRUE(logged);
}

}  // namespace project_health_check_test
