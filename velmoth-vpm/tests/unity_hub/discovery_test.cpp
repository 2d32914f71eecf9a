// Finding the editors Unity Hub knows: the file road on temporary Hub,
// install and all-users folders with an injected environment, the command
// road with fake Hub scripts that record their arguments, and one whole run
// of each road into a temporary project database.

#include <velmoth_vpm/unity_hub/discovery.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/tasks/pool.hpp>
#include <velmoth_litedb/project_database.hpp>

#include "../support/temp_dir.hpp"
#include "exe_fixtures.hpp"

namespace discovery_test {

namespace fs = std::filesystem;
namespace env = velmoth_vpm::environment;
using namespace velmoth_vpm::unity_hub;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using velmoth_vpm::testing::read_file;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::write_file;

/// The list as "version path" lines.
std::vector<std::string> described(const HubEditors& editors) {
  // Order and duplicates are kept, so comparing with `ElementsAre` also checks the order of the
  // scans and that nothing is listed twice.
  std::vector<std::string> out;
  for (const auto& e : editors) out.push_back(e.version.to_string() + " " + e.path.string());
  return out;
}

/// The registry's records as "path version loaded-from-hub".
std::vector<std::string> registry(const fs::path& root) {
  auto db = velmoth_litedb::ProjectDatabase::connect(root);
  // Not an ASSERT, which needs a function returning void. The failure is noted and an empty list
  // returned below.
  EXPECT_TRUE(db.has_value());
  std::vector<std::string> out;
  if (!db) return out;
  // Every record must have all three fields, since they are dereferenced unchecked.
  for (const auto& r : env::get_unity_installations(db->db)) {
    out.push_back(fmt::format("{} {} {}", *r.document.get("Path")->as_string(), *r.document.get("Version")->as_string(),
                              r.document.get("LoadedFromHub")->fmt()));
  }
  return out;
}

// The fixture for the file road. Tests lay out folders under `dir` and edit `vars`, and
// `options()` turns the current `vars` into the environment the search sees, so nothing comes from
// the real one.
class HubFileRoad : public ::testing::Test {
 protected:
  HubFileRoad() {
    // HOME is left out on purpose of the default set: a test that needs a home folder adds it.
    vars = {{"APPDATA", (dir / "appdata").string()},
            {"PROGRAMFILES", (dir / "programs").string()},
            {"ALLUSERSPROFILE", (dir / "all").string()}};
  }
  HubFilesOptions options() const {
    HubFilesOptions o;
    // The lambda holds a copy of `vars`, so options already built do not see later edits. Change
    // `vars` first, then call `options()`. A name not in the map reads as unset.
    o.sources.env = [vars = vars](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(std::string(name));
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    // With no answer from the user database either, a home folder can come only from HOME in
    // `vars`.
    o.sources.home_from_user_database = [] { return std::optional<std::string>(); };
    // Fixed, not taken from the host, to match the `Editor/Unity` ELF files that `editor()`
    // writes.
    o.layout = EditorLayout::Linux;
    return o;
  }
  // This and `default_folder()` must agree with the APPDATA and PROGRAMFILES values set in the
  // constructor, or tests would write where the search does not look.
  fs::path hub_data() const { return dir / "appdata/UnityHub"; }
  fs::path default_folder() const { return dir / "programs/Unity/Hub/Editor"; }
  /// An editor (x86-64 unless `machine` says otherwise) in `folder`.
  fs::path editor(const fs::path& folder, std::string_view version, std::uint16_t machine = 62) const {
    // The file is a bare ELF header with no version in it, so a version in a test's answer comes
    // from the folder name, or from the Hub's own list.
    const fs::path exe = folder / version / "Editor/Unity";
    write_file(exe, exe_fixtures::make_elf(machine));
    return exe;
  }
  void hub_setting(const fs::path& file, std::string_view value) const {
    // The doubled braces are fmt's escape for single ones. `value` goes into the JSON as it is, so
    // it must hold nothing that needs escaping there.
    write_file(file, fmt::format(R"({{"machineWideSecondaryInstallLocation": "{}"}})", value));
  }
  // Builds the options anew on each call, so edits to `vars` and to the folders since the last
  // call take effect.
  DiscoveryResult find() { return find_hub_editors_in_files(blocking, options()); }

  TempDir dir;
  std::map<std::string, std::string> vars;
  support::tasks::Pool blocking{{.name = "test-blocking"}};
};

TEST_F(HubFileRoad, SecondaryFolderFromItsFileOrTheSettingsFilesInOrder) {
  // Each candidate folder holds one editor, so the answer names the folder scanned.
  editor(dir / "named", "2022.3.1f1");
  editor(dir / "settings", "2022.3.2f1");
  editor(dir / "services", "2022.3.3f1");
  editor(dir / "Settings", "2022.3.4f1");
  const auto folder = [&](const char* name) { return (dir / name).string(); };
  struct Case {
    std::string label;
    // In these four fields `nullopt` means the file is not written at all, while an empty string
    // means it is written with an empty value.
    std::optional<std::string> named;     // secondaryInstallPath.json's string
    std::optional<std::string> settings;  // the three settings files, in read order
    std::optional<std::string> services;
    std::optional<std::string> capital;
    std::string scanned;  // the version found there, empty for none
  };
  // A folder from secondaryInstallPath.json wins outright. Otherwise the settings files are read
  // in turn and the last one present decides: with all three there, `Settings` gives 2022.3.4f1,
  // and without it services-config.json gives 2022.3.3f1. An empty value in the last file still
  // replaces the folder named before it.
  const Case cases[] = {
      {"its own file", folder("named"), folder("settings"), folder("services"), folder("Settings"), "2022.3.1f1"},
      {"Settings wins", std::string(), folder("settings"), folder("services"), folder("Settings"), "2022.3.4f1"},
      {"services-config", std::nullopt, folder("settings"), folder("services"), std::nullopt, "2022.3.3f1"},
      {"settings.json", std::string(), folder("settings"), std::nullopt, std::nullopt, "2022.3.2f1"},
      {"an empty last value", std::string(), std::nullopt, folder("services"), std::string(), ""},
      {"nothing anywhere", std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Files left by the case before would still be read, so both places that hold settings are
    // cleared. The four editor folders stay, as every case shares them.
    fs::remove_all(hub_data());
    fs::remove_all(dir / "all");
    // The spaces and the line end around the string check that white space round the JSON value is
    // accepted.
    if (c.named) write_file(hub_data() / "secondaryInstallPath.json", fmt::format(" \"{}\"\n", *c.named));
    if (c.settings) hub_setting(hub_data() / "settings.json", *c.settings);
    if (c.services) hub_setting(dir / "all/Unity/config/services-config.json", *c.services);
    if (c.capital) hub_setting(hub_data() / "Settings", *c.capital);
    auto found = find();
    // No case creates the default folder, so this also shows that a missing one is no error.
    ASSERT_TRUE(found) << found.error().to_string();
    std::vector<std::string> versions;
    for (const auto& e : *found) versions.push_back(e.version.to_string());
    if (c.scanned.empty()) {
      // Kept apart because `ElementsAre(c.scanned)` would ask for exactly one element, even for an
      // empty string.
      EXPECT_THAT(versions, ElementsAre());
    } else {
      EXPECT_THAT(versions, ElementsAre(c.scanned));
    }
  }
}

TEST_F(HubFileRoad, DefaultFolderNamedAgainIsScannedOnce) {
  const fs::path exe = editor(default_folder(), "2022.3.22f1");
  // The same folder spelled with a double slash, a `.` part and a trailing slash. Comparing the
  // plain strings would take it for a second folder and list its editor twice.
  const std::string again = (dir / "programs//Unity/./Hub/Editor/").string();
  write_file(hub_data() / "secondaryInstallPath.json", fmt::format("\"{}\"", again));
  auto found = find();
  ASSERT_TRUE(found) << found.error().to_string();
  EXPECT_THAT(described(*found), ElementsAre("2022.3.22f1 " + exe.string()));

  // Without the variable the default folder is under the home folder.
  vars.erase("PROGRAMFILES");
  vars["HOME"] = (dir / "home").string();
  // Nothing creates this folder: the path is worked out without the folder having to exist.
  EXPECT_EQ(default_install_folder(options()), dir / "home/Unity/Hub/Editor");
}

TEST_F(HubFileRoad, HubListMergedAfterTheScansAndSyncedOnce) {
  // One x86-64 editor in the default folder and one arm64 editor (machine 183) in the secondary
  // one, so that the Hub's entries can agree or differ with the scans by architecture as well as
  // by version.
  const fs::path x86 = editor(default_folder(), "2022.3.22f1");
  const fs::path arm = editor(dir / "second", "6000.0.1f1", 183);
  write_file(hub_data() / "secondaryInstallPath.json", fmt::format("\"{}\"", (dir / "second").string()));
  // `{0}` is the scanned x86-64 editor and `{1}` the arm64 one. The first entry repeats a scanned
  // editor and adds nothing. The second has the same path but another architecture, so it is
  // added. The third is skipped for its version, without failing the rest. The fourth adds
  // nothing, `/elsewhere/Unity` included, as the scan already has 6000.0.1f1 for arm64. The fifth
  // shows that an unknown architecture is kept and that each location in an array becomes its own
  // editor.
  write_file(hub_data() / "editors-v2.json", fmt::format(R"({{"data": [
      {{"location": "{0}", "version": "2022.3.22f1"}},
      {{"location": "{0}", "version": "2022.3.22f1", "architecture": "arm64"}},
      {{"location": "/bad/Unity", "version": "not a version"}},
      {{"location": ["{1}", "/elsewhere/Unity"], "version": "6000.0.1f1", "architecture": "arm64"}},
      {{"location": ["/odd/Unity", "/odd2/Unity"], "version": "2020.1.1f1", "architecture": "riscv"}},
      {{"location": "/intel/Unity", "version": "6000.0.1f1", "architecture": "x86_64"}}
    ]}})",
                                                         x86.string(), arm.string()));
  auto found = find();
  ASSERT_TRUE(found) << found.error().to_string();
  // Scanned editors come first, the default folder before the secondary one, then the additions in
  // the order of the Hub's list.
  EXPECT_THAT(described(*found),
              ElementsAre("2022.3.22f1 " + x86.string(), "6000.0.1f1 " + arm.string(), "2022.3.22f1 " + x86.string(),
                          "2020.1.1f1 /odd/Unity", "2020.1.1f1 /odd2/Unity", "6000.0.1f1 /intel/Unity"));

  // The run: the path listed twice is recorded once.
  TempDir root;
  const LocateUnityHub no_call = []() -> std::expected<std::optional<fs::path>, support::error::IoError> {
    // Non-fatal, because a fatal assertion cannot be used in a lambda that returns a value. Being
    // called at all fails the test.
    ADD_FAILURE() << "the file road looks for no Unity Hub";
    return std::nullopt;
  };
  HubSyncOptions sync_options;
  sync_options.files = options();
  auto synced = sync_unity_installations_from_hub(HubAccessMethod::ReadConfig, no_call,
                                                  velmoth_vpm::io::DefaultEnvironmentIo(root.path()), blocking,
                                                  sync_options);
  ASSERT_TRUE(synced) << synced.error().to_string();
  EXPECT_TRUE(*synced);
  // The six editors found become five records: the x86-64 path was there twice, once from the scan
  // and once from the arm64 entry.
  EXPECT_THAT(registry(root.path()),
              ElementsAre(x86.string() + " 2022.3.22f1 Boolean(true)", arm.string() + " 6000.0.1f1 Boolean(true)",
                          "/odd/Unity 2020.1.1f1 Boolean(true)", "/odd2/Unity 2020.1.1f1 Boolean(true)",
                          "/intel/Unity 6000.0.1f1 Boolean(true)"));
}

TEST_F(HubFileRoad, FailuresComeBeforeTheRegistryIsOpened) {
  struct Case {
    std::string label;
    // Run after the reset in the loop, so a change it makes to `vars` or to the folders lasts for
    // its own case only.
    std::function<void()> arrange;
    std::string error;  // a part of the message
  };
  // The first two cases put a plain file where a folder is expected. Unlike a missing folder,
  // which counts as having no editors, that is an error.
  const Case cases[] = {
      {"default folder unlistable", [&] { write_file(default_folder(), "a file"); }, ""},
      {"secondary folder unlistable",
       [&] {
         write_file(dir / "second", "a file");
         write_file(hub_data() / "secondaryInstallPath.json", fmt::format("\"{}\"", (dir / "second").string()));
       },
       ""},
      {"no AppData", [&] { vars.erase("APPDATA"); }, "APPDATA environment variable is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Without a full reset, the file standing in for the default folder in the first case would
    // make the later ones fail for the wrong reason.
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    vars = {{"APPDATA", (dir / "appdata").string()},
            {"PROGRAMFILES", (dir / "programs").string()},
            {"ALLUSERSPROFILE", (dir / "all").string()}};
    c.arrange();
    TempDir root;
    HubSyncOptions sync_options;
    // Must follow `arrange()`, since `options()` copies `vars` as they are now.
    sync_options.files = options();
    // No lookup is given, as the `ReadConfig` road does not call one.
    auto synced = sync_unity_installations_from_hub(HubAccessMethod::ReadConfig, {},
                                                    velmoth_vpm::io::DefaultEnvironmentIo(root.path()), blocking,
                                                    sync_options);
    ASSERT_FALSE(synced);
    EXPECT_THAT(synced.error().to_string(), HasSubstr(c.error));
    // The registry's file must not be there at all, so a failed search leaves nothing behind in
    // the root.
    EXPECT_FALSE(fs::exists(root / "zur.liteDb"));
  }
}

// ---- the command road ----

TEST(HubEditorList, Lines) {
  // Lines without a version and a path are skipped, not reported. What stands between the version
  // and "installed at" is ignored, be it a comma or "(Apple silicon)". Spaces inside a path are
  // kept, while white space round it is trimmed, including the tab and the non-ASCII space U+3000.
  const std::string output =
      "2022.3.22f1 , installed at /opt/Unity/2022.3.22f1/Editor/Unity\r\n"
      "Some banner line\n"
      "not-a-version installed at /x/Unity\n"
      "6000.0.1f1 (Apple silicon) installed at \t/opt/6000 copy/Editor/Unity \u3000\n"
      "\n"
      "2021.3.5f1 installed at /last/Unity";  // no end of line
  auto listed = parse_hub_editor_list(output);
  ASSERT_TRUE(listed);
  EXPECT_THAT(described(*listed), ElementsAre("2022.3.22f1 /opt/Unity/2022.3.22f1/Editor/Unity",
                                              "6000.0.1f1 /opt/6000 copy/Editor/Unity", "2021.3.5f1 /last/Unity"));
  EXPECT_THAT(described(*parse_hub_editor_list("")), ElementsAre());
  // A "\r" without "\n" after it is the line's own.
  EXPECT_THAT(described(*parse_hub_editor_list("2022.3.22f1 installed at /a\r")),
              ElementsAre("2022.3.22f1 /a"));  // trimmed as white space
  // The byte 0xFF never occurs in UTF-8. One such byte refuses the whole output, although the line
  // has a good version.
  auto bad = parse_hub_editor_list("2022.3.22f1 installed at /\xff\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "invalid utf8 from unity hub");
}

// The fixture for the command road: the Hub is a shell script in `dir`, run as a real process.
class HubCommandRoad : public ::testing::Test {
 protected:
  /// A fake Unity Hub that records its arguments one a line, then runs `body`.
  fs::path hub(std::string_view body) const {
    const fs::path path = dir / "unityhub";
    // `>>` adds to the record instead of replacing it, so the file holds the arguments of every
    // run in the test.
    write_file(path, fmt::format("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '{}'; done\n{}\n",
                                 (dir / "args").string(), body));
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  TempDir dir;
};

TEST_F(HubCommandRoad, RunsTheHeadlessListing) {
  auto listed = list_hub_editors_by_command(
      hub("printf '2022.3.22f1 , installed at /a/Unity\\r\\nwarning: something\\n' ; echo noise >&2"));
  ASSERT_TRUE(listed) << listed.error().to_string();
  EXPECT_THAT(described(*listed), ElementsAre("2022.3.22f1 /a/Unity"));
  // As the record grows with each run, this exact text shows both the order of the arguments and
  // that the Hub was started just once.
  EXPECT_EQ(read_file(dir / "args"), "--\n--headless\neditors\n-i\n");
}

TEST_F(HubCommandRoad, Failures) {
  struct Case {
    std::string body;
    std::string error;
  };
  // The first case prints a good line before it exits with 1: the exit status decides, and the
  // line is not used. In the second, the shell's printf turns `\377` into the byte 0xFF.
  const Case cases[] = {
      {"printf '2022.3.22f1 installed at /a/Unity\\n'; exit 1", "Unity Hub failed to get installed unity versions"},
      {"printf '2022.3.22f1 installed at /\\377\\n'", "invalid utf8 from unity hub"},
  };
  for (const Case& c : cases) {
    auto listed = list_hub_editors_by_command(hub(c.body));
    ASSERT_FALSE(listed) << c.body;
    EXPECT_EQ(listed.error().to_string(), c.error);
  }
  auto missing = list_hub_editors_by_command(dir / "no-such-hub");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().to_string(), HasSubstr("failed to start"));
}

TEST_F(HubCommandRoad, HungHubIsKilledAtTheLimit) {
  // `exec` makes sleep the very process that is killed. What was printed before the limit does not
  // count as an answer.
  auto listed = list_hub_editors_by_command(hub("printf 'partial'; exec sleep 600"), 300ms);
  ASSERT_FALSE(listed);
  EXPECT_THAT(listed.error().to_string(), HasSubstr("did not exit within"));
}

TEST_F(HubCommandRoad, NoHubFoundLeavesTheRegistryUnopened) {
  TempDir root;
  support::tasks::Pool blocking{{.name = "test-blocking"}};
  // Counts the calls, to show that a lookup finding nothing is not repeated.
  int lookups = 0;
  const LocateUnityHub none = [&]() -> std::expected<std::optional<fs::path>, support::error::IoError> {
    ++lookups;
    return std::nullopt;
  };
  auto synced = sync_unity_installations_from_hub(HubAccessMethod::CallHub, none,
                                                  velmoth_vpm::io::DefaultEnvironmentIo(root.path()), blocking);
  ASSERT_TRUE(synced);
  // False with no error means there was no Hub to ask. A run that fills the registry returns true,
  // as below.
  EXPECT_FALSE(*synced);
  EXPECT_EQ(lookups, 1);
  // Has to be checked before the second run, which writes to the same root.
  EXPECT_FALSE(fs::exists(root / "zur.liteDb"));

  // A Hub found: its list goes into the registry.
  const fs::path found = hub("printf '2022.3.22f1 installed at /a/Unity\\n'");
  const LocateUnityHub located = [&]() -> std::expected<std::optional<fs::path>, support::error::IoError> {
    return found;
  };
  synced = sync_unity_installations_from_hub(HubAccessMethod::CallHub, located,
                                             velmoth_vpm::io::DefaultEnvironmentIo(root.path()), blocking);
  ASSERT_TRUE(synced) << synced.error().to_string();
  EXPECT_TRUE(*synced);
  EXPECT_THAT(registry(root.path()), ElementsAre("/a/Unity 2022.3.22f1 Boolean(true)"));
}

}  // namespace discovery_test
