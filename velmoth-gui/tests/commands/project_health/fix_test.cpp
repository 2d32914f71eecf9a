// The health repairs through the fix command: the two refusals, the ids it
// does not repair, each repair's files and copies (named with an injected
// clock), the failures of the system and the parser, and the log line.

#include <orvandel/commands/project_health/fix.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include <support/log/log.hpp>

#include <orvandel/commands/project_health/runner.hpp>

#include "health_fixture.hpp"

namespace project_health_fix_test {

using namespace health_fixture;
namespace health = orvandel::commands::project_health;
using orvandel::testing::listing;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using support::log::Level;

// A fixed moment, so the names of copies and folders that carry a time stamp are known beforehand.
const std::chrono::system_clock::time_point kNow{std::chrono::seconds(1'760'000'000)};

// Gives each test a folder that passes as a Unity 6 project, and a command environment whose clock
// stands still at kNow.
class HealthFix : public ::testing::Test {
 protected:
  // The environment is built before dir and project, which are declared later. The version file
  // can therefore only be written here in the body, once all members exist; without it each repair
  // would be refused.
  HealthFix() : env(options()) {
    write_file(project / "ProjectSettings/ProjectVersion.txt", version_file("6000.0.23f1"));
  }

  // Static because it runs in the initializer list, before the object is complete, and needs none
  // of its members.
  static health::HealthOptions options() {
    health::HealthOptions o;
    o.now = [] { return kNow; };
    return o;
  }
  /// The fix's answer: its message, or its failure's message.
  std::string fix(std::string_view issue) {
    // Folds both outcomes into one string: a success gives its message, an error gets the prefix
    // "failed: ". An answer of another shape comes back as raw JSON, so a mismatch shows all of
    // it.
    const auto answer = env.fix(project, issue);
    const json::Value value = answer.value();
    if (answer.ok) return value.if_string() ? value.if_string()->str() : answer.json;
    const json::Object* error = value.if_object();
    EXPECT_TRUE(error && error->find("type") && *error->find("type") == json::Value("Unrecoverable")) << answer.json;
    // The expectation above does not stop the function, so the pointer is tested again here.
    const json::Value* message = error ? error->find("message") : nullptr;
    return message && message->if_string() ? "failed: " + message->if_string()->str() : answer.json;
  }
  // Uses the same formatter as the repairs instead of a literal, because the stamp is in local
  // time and differs with the machine's zone.
  [[nodiscard]] std::string stamp() const { return health::compact_local_timestamp(kNow); }
  std::vector<std::string> messages(Level level, std::string_view target) const {
    std::vector<std::string> out;
    for (const auto& r : log.records()) {
      if (r.level == level && r.target == target) out.push_back(r.message);
    }
    return out;
  }

  support::log::CaptureSink log;
  HealthEnv env;
  TempDir dir;
  // Built from dir, which must stay declared before it.
  fs::path project = dir / "Proj";
};

// Mixes repairable, report-only and unknown ids. The refusals must come out the same for all of
// them, which shows that the project is checked before the id is looked at.
const std::vector<std::string> kAllIds = {"stale-world-defines", "legacy-loomsharp-folder", "unity6-vscode-package",
                                          "sdk-too-old-for-unity-6", "nope"};

TEST_F(HealthFix, RefusesOutsideAProjectAndWhileUnityHoldsIt) {
  write_file(project / "ProjectSettings/ProjectSettings.asset", kSettingsWithLoom);
  TempDir other;
  write_file(other / "ProjectSettings/ProjectSettings.asset", kSettingsWithLoom);
  fs::create_directories(other / "ProjectSettings/ProjectVersion.txt");  // a folder does not count
  for (const auto& id : kAllIds) {
    EXPECT_EQ(env.fix(other.path(), id).json,
              R"({"type":"Unrecoverable","message":"That folder is not a Unity project."})");
  }
  for (bool as_folder : {false, true}) {
    SCOPED_TRACE(as_folder ? "lock folder" : "lock file");
    // Clears the lock file of the first round, since a folder cannot be made where a file has the
    // name.
    fs::remove_all(project / "Temp");
    if (as_folder) {
      fs::create_directories(project / "Temp/UnityLockfile");
    } else {
      write_file(project / "Temp/UnityLockfile", "");
    }
    for (const auto& id : kAllIds) EXPECT_EQ(fix(id), "failed: Close Unity first. It would overwrite the fix.") << id;
  }
  EXPECT_EQ(read_file(project / "ProjectSettings/ProjectSettings.asset"), kSettingsWithLoom);
  // A repair that got as far as its copy would leave a third name here.
  EXPECT_EQ(listing(project / "ProjectSettings"), "ProjectSettings.asset ProjectVersion.txt");
  // Failures are the command layer's errors, not repairs.
  EXPECT_EQ(messages(Level::Info, "orvandel::health"), std::vector<std::string>{});
  EXPECT_EQ(messages(Level::Error, "orvandel::commands").back(), "Close Unity first. It would overwrite the fix.");
}

TEST_F(HealthFix, OnlyThreeFindingsAreRepaired) {
  // Two real findings without a repair, a known id in other letter case, an empty id and an
  // unknown one: ids are compared exactly, and whatever does not match gets the same message.
  for (const char* id : {"sdk-too-old-for-unity-6", "sdk-needs-unity-6", "Stale-World-Defines", "", "nope"}) {
    EXPECT_EQ(fix(id), "failed: This problem cannot be fixed automatically.") << id;
  }
}

TEST_F(HealthFix, WorldDefinesAreRemovedAfterACopy) {
  const fs::path settings = project / "ProjectSettings/ProjectSettings.asset";
  const std::string crlf =
      "PlayerSettings:\r\n  scriptingDefineSymbols:\r\n    1: LOOM;A;VIR_ENABLE_PLAYER_PERSISTENCE\r\n"
      "    4: LOOMSHARP\r\n  productName: P\r\n";
  write_file(settings, crlf);
  ::chmod(settings.c_str(), 0640);
  const fs::path copy = project / "ProjectSettings" / ("ProjectSettings.asset.orvandel-backup-" + stamp());
  EXPECT_EQ(fix("stale-world-defines"), "Removed the world defines. A copy of the old settings is at " + copy.string());
  EXPECT_EQ(read_file(copy), crlf);
  EXPECT_EQ(read_file(settings),
            "PlayerSettings:\r\n  scriptingDefineSymbols:\r\n    1: A\r\n    4: \r\n  productName: P\r\n");
  // Rewriting the file must not reset its mode to the default of a new file.
  EXPECT_EQ(fs::status(settings).permissions(), fs::perms(0640));
  EXPECT_EQ(messages(Level::Info, "orvandel::health"),
            std::vector<std::string>{
                "stale-world-defines: Removed the world defines. A copy of the old settings is at " + copy.string()});

  // Again: nothing to do, and no second copy.
  fs::remove(copy);
  // Whether there is anything to remove is decided before the copy is made. The clock stands
  // still, so a second copy would have the old name; that is why the first one was deleted just
  // above.
  EXPECT_EQ(fix("stale-world-defines"), "failed: The defines are already gone.");
  EXPECT_EQ(listing(project / "ProjectSettings"), "ProjectSettings.asset ProjectVersion.txt");
}

TEST_F(HealthFix, FailuresOfTheSystemLeaveTheSettings) {
  const fs::path settings = project / "ProjectSettings/ProjectSettings.asset";
  // The fixture writes no settings file, so the first read fails and the system's own text is
  // passed on.
  EXPECT_EQ(fix("stale-world-defines"), "failed: No such file or directory");
  // The copy cannot be made where a folder has its name: nothing is written.
  write_file(settings, kSettingsWithLoom);
  // Takes the very name the copy would get. The copy is made before the settings are written, so
  // its failure leaves them untouched.
  fs::create_directories(project / "ProjectSettings" / ("ProjectSettings.asset.orvandel-backup-" + stamp()));
  EXPECT_EQ(fix("stale-world-defines"), "failed: Is a directory");
  EXPECT_EQ(read_file(settings), kSettingsWithLoom);
}

TEST_F(HealthFix, TheVscodePackageIsSwapRemoved) {
  const fs::path manifest = project / "Packages/manifest.json";
  // The package is second of four. A swap-remove moves the last entry into the gap, so A, vscode,
  // C, D becomes A, D, C and not A, C, D.
  const std::string before =
      R"({"dependencies":{"A":"1.0.0","com.unity.ide.vscode":"1.2.5","C":"2.0.0","D":"3.0.0"},)"
      R"("scopedRegistries":[],"x":{}})";
  write_file(manifest, before);
  const fs::path copy = project / "Packages" / ("manifest.json.orvandel-backup-" + stamp());
  EXPECT_EQ(fix("unity6-vscode-package"),
            "Removed com.unity.ide.vscode. A copy of the old manifest is at " + copy.string());
  EXPECT_EQ(read_file(copy), before);
  // The whole file is written anew with two-space indents and a final line break, although the
  // input was compact.
  EXPECT_EQ(read_file(manifest),
            "{\n  \"dependencies\": {\n    \"A\": \"1.0.0\",\n    \"D\": \"3.0.0\",\n    \"C\": \"2.0.0\"\n  },\n"
            "  \"scopedRegistries\": [],\n  \"x\": {}\n}\n");
  EXPECT_EQ(fix("unity6-vscode-package"), "failed: The package is already gone.");

  // A list at the top, a list as dependencies, and the package under another key all count as
  // already gone, not as errors.
  for (const char* gone : {R"([])", R"({"dependencies":[]})", R"({"other":{"com.unity.ide.vscode":"1"}})"}) {
    write_file(manifest, gone);
    EXPECT_EQ(fix("unity6-vscode-package"), "failed: The package is already gone.") << gone;
  }
  write_file(manifest, "{\n  \"dependencies\": {\n    \"A\": \"1.0.0\",\n");
  EXPECT_EQ(fix("unity6-vscode-package"), "failed: EOF while parsing a value at line 4 column 0");
  fs::remove(manifest);
  EXPECT_EQ(fix("unity6-vscode-package"), "failed: No such file or directory");
}

TEST_F(HealthFix, LoomSharpIsMovedAside) {
  // The folder is named by the stamp alone, so with the fixed clock each repair in this test aims
  // at the same place. That is why it is removed between the steps.
  const fs::path target = project / "Orvandel-Removed" / stamp();
  write_file(project / "Assets/LoomSharp/Loom.cs", "class Loom {}");
  write_file(project / "Assets/LoomSharp.meta", "guid: 1");
  write_file(project / "Assets/Other.cs", "");
  EXPECT_EQ(fix("legacy-loomsharp-folder"), "Moved LoomSharp to " + target.string());
  EXPECT_EQ(listing(project / "Assets"), "Other.cs");
  // The .meta file moves along with its folder, under its own name.
  EXPECT_EQ(listing(target), "LoomSharp LoomSharp.meta");
  EXPECT_EQ(read_file(target / "LoomSharp/Loom.cs"), "class Loom {}");

  // Without its .meta file.
  fs::remove_all(project / "Orvandel-Removed");
  write_file(project / "Assets/LoomSharp/Loom.cs", "again");
  EXPECT_EQ(fix("legacy-loomsharp-folder"), "Moved LoomSharp to " + target.string());
  // A missing .meta file is no failure; the folder is moved by itself.
  EXPECT_EQ(listing(target), "LoomSharp");

  // Already gone: the system's text, and the empty stamped folder stays.
  fs::remove_all(project / "Orvandel-Removed");
  EXPECT_EQ(fix("legacy-loomsharp-folder"), "failed: No such file or directory");
  // The stamped folder is made before the move is tried and is not taken back when the move fails.
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(fs::is_empty(target));
}

}  // namespace project_health_fix_test
