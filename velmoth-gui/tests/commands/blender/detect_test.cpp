// Finding Blender copies: the candidate roots, the record rules of the
// quick detection and of the deep scan on generated trees, their bounds on a
// manual clock, and the two launcher commands.

#include <orvandel/commands/blender/detect.hpp>
#include <orvandel/commands/blender/scan.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "blender_fixture.hpp"

namespace blender_detect_test {

namespace fs = std::filesystem;
namespace cb = orvandel::commands::blender;
using namespace std::chrono_literals;
using orvandel::testing::j;
using orvandel::testing::write_blender_program;
using orvandel::testing::write_file;
using Strings = std::vector<std::string>;

// Each drive gives eight roots, so C and D fill indexes 0 to 15; three roots below the local data
// folder follow, and the launcher folder comes last. The order matters because detection keeps the
// first build it finds for a minor version.
TEST(BlenderCandidateRoots, WindowsDrivesThenLocalDataThenLauncher) {
  const std::string local = "C:\\Users\\u\\AppData\\Local";
  const Strings roots = cb::windows_candidate_roots({'C', 'D'}, local, local + "\\Blender Launcher");
  // A fatal check, because the indexes below would read past the end of a shorter list.
  ASSERT_EQ(roots.size(), 16U + 3U + 1U);
  EXPECT_EQ(roots[0], "C:\\Program Files\\Blender Foundation");
  EXPECT_EQ(roots[7], "C:\\Steam\\steamapps\\common\\Blender");
  EXPECT_EQ(roots[8], "D:\\Program Files\\Blender Foundation");
  EXPECT_EQ(roots[12], "D:\\Program Files\\Steam\\steamapps\\common\\Blender");
  EXPECT_EQ(roots[15], "D:\\Steam\\steamapps\\common\\Blender");
  // The launcher folder equals the second local data entry and still appears twice. The list
  // itself does not drop duplicates, so whoever walks the roots has to cope with the same folder
  // named twice.
  EXPECT_EQ(Strings(roots.begin() + 16, roots.end()),
            (Strings{local + "\\Programs\\Blender", local + "\\Blender Launcher", local + "\\BlenderLauncher",
                     local + "\\Blender Launcher"}));
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(roots[i], "C:\\" + std::string(cb::DRIVE_CANDIDATE_SUBPATHS[i]));
    EXPECT_EQ(roots[8 + i], "D:\\" + std::string(cb::DRIVE_CANDIDATE_SUBPATHS[i]));
  }
  // Without drives and without a local data folder, just the launcher folder is left.
  EXPECT_EQ(cb::windows_candidate_roots({}, std::nullopt, "E:\\BL"), Strings{"E:\\BL"});
}

TEST(BlenderCandidateRoots, LinuxHomeAndDataHome) {
  // Builds an environment from a map. The lookup holds its own copy of the map, so it stays usable
  // after this lambda has returned. The user database answers nothing, which makes a missing HOME
  // mean that there is no home folder at all.
  const auto sources = [](std::map<std::string, std::string> env) {
    return platform::known_folder::Sources{
        .env = [env](std::string_view name) -> std::optional<std::string> {
          auto it = env.find(std::string(name));
          return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
        .home_from_user_database = [] { return std::optional<std::string>(); },
    };
  };
  using Paths = std::vector<fs::path>;
  EXPECT_EQ(cb::linux_candidate_roots(sources({{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}}), "/l"),
            (Paths{"/opt", "/usr/local", "/h/Applications", "/h/.local/opt", "/h/Downloads",
                   "/h/.steam/steam/steamapps/common/Blender", "/d/Steam/steamapps/common/Blender", "/l"}));
  // Index 6 is the Steam folder below the data home. With XDG_DATA_HOME unset it falls back to
  // .local/share in the home folder.
  EXPECT_EQ(cb::linux_candidate_roots(sources({{"HOME", "/h"}}), "/l")[6],
            fs::path("/h/.local/share/Steam/steamapps/common/Blender"));
  // Without a home folder the four home entries and the data home entry drop out, leaving three of
  // the eight.
  EXPECT_EQ(cb::linux_candidate_roots(sources({}), "/l"), (Paths{"/opt", "/usr/local", "/l"}));
}

TEST(BlenderFoundNames, OwnNameAndInside) {
  EXPECT_EQ(cb::own_name("/opt/Blender 4.2"), "Blender 4.2");
  // A path with a trailing slash has an empty filename() in std::filesystem, so the name has to be
  // taken from the part before it.
  EXPECT_EQ(cb::own_name("/opt/Blender 4.2/"), "Blender 4.2");
  EXPECT_EQ(cb::own_name("/"), "");
  // The byte 0xFF never occurs in UTF-8, and such a name gives an empty string. The literal is
  // split because the 4 would otherwise be read as part of the hex escape.
  EXPECT_EQ(cb::own_name("/opt/\xff"
                         "4.2"),
            "");
  // Inside means component by component, with doubled and trailing slashes ignored, and a folder
  // counts as inside itself. As plain text /a/bc also begins with /a/b, which is why a prefix
  // comparison would be wrong.
  EXPECT_TRUE(cb::is_inside("/a/b//c", "/a/b/"));
  EXPECT_TRUE(cb::is_inside("/a/b", "/a/b"));
  EXPECT_FALSE(cb::is_inside("/a/bc", "/a/b"));
  // Two spellings of one path share a key, but a difference in case keeps them apart.
  EXPECT_EQ(cb::path_key("/a//b/"), cb::path_key("/a/b"));
  EXPECT_NE(cb::path_key("/a/B"), cb::path_key("/a/b"));
}

class BlenderDetect : public orvandel::testing::BlenderCommandsFixture {
 protected:
  /// Builds in the candidate roots below the home folder, found in root
  /// order: two of 4.2, one without a number, 10.0 and 9.5, one in the
  /// versions folder.
  void make_tree() {
    write_blender_program(home / "Applications/Blender 4.2");
    write_blender_program(home / ".local/opt/Blender");
    write_blender_program(home / ".local/opt/blender-10.0");
    write_blender_program(home / "Downloads/blender-4.2.3-linux-x64");
    write_blender_program(home / "Downloads/blender-9.5");
    write_blender_program(dir / "opt/blender-2.93-linux-x64");
    write_blender_program(home / ".steam/steam/steamapps/common/Blender");
  }
  // A fatal assertion needs a function returning void, so a refused command is recorded as a
  // failure and the raw answer is still returned for the comparison.
  std::string detected() {
    auto answer = call("blender_detect_system_installs");
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.json;
  }
  std::string scanned(std::string_view args) {
    auto answer = call("blender_scan_all_drives", args);
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.json;
  }
  // Parsing and printing the record again gives it the compact form the commands answer with. The
  // path goes in unescaped, so it must hold no quote or backslash.
  std::string record(std::string_view version, const fs::path& path) {
    return support::json::to_compact(
        j(R"({"version":")" + std::string(version) + R"(","path":")" + path.string() + "\"}"));
  }
};

TEST_F(BlenderDetect, DetectionKeepsTheFirstPerMinorScanKeepsAll) {
  make_tree();
  // The versions folder below a root: never reported.
  versions = home / "Applications/versions";
  const orvandel::testing::ScopedVersionsDir inner(versions);
  write_blender_program(versions / "4.1");
  locations = {"/nowhere/blender-3.6", "/usr/bin"};
  start();
  // Newest first, compared as numbers: as text 9.5 would come before 10.0. Applications is walked
  // before Downloads, so Blender 4.2 stands for that minor version and 4.2.3 is left out. The two
  // folders without a number are missing, /usr/bin names no version, and 3.6 is listed although
  // its folder does not exist.
  EXPECT_EQ(detected(), "[" + record("10.0", home / ".local/opt/blender-10.0") + "," +
                            record("9.5", home / "Downloads/blender-9.5") + "," +
                            record("4.2", home / "Applications/Blender 4.2") + "," +
                            record("3.6", "/nowhere/blender-3.6") + "," +
                            record("2.93", dir / "opt/blender-2.93-linux-x64") + "]");
  // The scan is given the home folder alone, so neither the build in dir/opt nor the entry from
  // locations belongs in its answer.
  const std::string scan = scanned(R"({"roots": [")" + home.string() + R"("]})");
  auto reply = j(scan);
  Strings versions_found;
  for (const auto& r : *reply.if_object()->find("installs")->if_array()) {
    versions_found.push_back(*r.if_object()->find("version")->if_string());
  }
  EXPECT_EQ(versions_found.size(), 6U) << scan;
  // Both builds of 4.2 are kept here. A folder without a number reports its own name as the
  // version and sorts after the numbered ones.
  EXPECT_EQ(versions_found, (Strings{"10.0", "9.5", "4.2", "4.2", "Blender", "Blender"})) << scan;
  EXPECT_EQ(support::json::to_compact(*reply.if_object()->find("truncated")), "false");
}

TEST_F(BlenderDetect, TheDeadlinePassingDuringTheSecondOfFourRoots) {
  // The second character of the root's name is its digit, so r1 holds blender-1.0 and r4 holds
  // blender-4.0.
  for (const char* root : {"r1", "r2", "r3", "r4"})
    write_blender_program(dir / root / (std::string("blender-") + root[1] + ".0"));
  on_visit = [this](const fs::path& p) {
    // The clock moves by hand, so the deadline is crossed at exactly this visit. The build being
    // visited still gets reported, and the walk stops after it.
    if (p == dir / "r2/blender-2.0") clock.advance(61s);
  };
  start();
  const std::string roots = R"({"roots": [")" + (dir / "r1").string() + R"(",")" + (dir / "r2").string() + R"(",")" +
                            (dir / "r3").string() + R"(",")" + (dir / "r4").string() + R"("]})";
  EXPECT_EQ(scanned(roots), R"({"installs":[)" + record("2.0", dir / "r2/blender-2.0") + "," +
                                record("1.0", dir / "r1/blender-1.0") + R"(],"truncated":true})");
  // The answer would look the same if r3 had been walked and its finds thrown away, so the visits
  // are checked as well.
  for (const fs::path& p : visited) EXPECT_FALSE(p.string().starts_with((dir / "r3").string())) << p;
}

TEST_F(BlenderDetect, DetectionDeadlineKeepsEarlierFindsAndStillAddsLocations) {
  make_tree();
  locations = {"/nowhere/blender-3.6"};
  on_visit = [this](const fs::path& p) {
    if (p == home / "Applications/Blender 4.2") clock.advance(16s);
  };
  start();
  // The 16 seconds pass at the visit of Blender 4.2, which is still kept. The later 10.0 and 9.5
  // are missing, while 3.6 is there because the locations are added after the walk, deadline or
  // not.
  EXPECT_EQ(detected(), "[" + record("4.2", home / "Applications/Blender 4.2") + "," +
                            record("3.6", "/nowhere/blender-3.6") + "," +
                            record("2.93", dir / "opt/blender-2.93-linux-x64") + "]");
}

TEST_F(BlenderDetect, BudgetsPerRootTwiceNamedRootsAndDefaultRoots) {
  // The root, five empty folders and the build make seven folders for a budget of four. The first
  // scan is judged by its truncated flag and not by its finds, so the order in which the folder is
  // listed does not matter.
  write_blender_program(dir / "wide/z-build-1.0");
  for (int i = 0; i < 5; ++i) fs::create_directories(dir / "wide" / ("d" + std::to_string(i)));
  write_blender_program(dir / "small/blender-2.0");
  options.detect.scan.budget = 4;
  options.detect.scan_default_roots = {dir / "small"};
  start();
  // Four visits cannot cover the wide root; the next root has its own budget.
  auto reply = j(scanned(R"({"roots": [")" + (dir / "wide").string() + R"(",")" + (dir / "small").string() + R"("]})"));
  EXPECT_EQ(support::json::to_compact(*reply.if_object()->find("truncated")), "true");
  const std::string twice =
      R"({"roots": [")" + (dir / "small").string() + R"(",")" + (dir / "small").string() + R"("]})";
  // Forgets the visits of the first scan, which walked the small root too and would raise the
  // count below.
  visited.clear();
  EXPECT_EQ(scanned(twice), R"({"installs":[)" + record("2.0", dir / "small/blender-2.0") + R"(],"truncated":false})");
  EXPECT_EQ(std::ranges::count(visited, dir / "small"), 2) << "walked twice, reported once";
  // A missing, null or empty list of roots means the default roots, which are set to the small
  // folder above.
  for (const char* args : {"{}", R"({"roots": null})", R"({"roots": []})"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(scanned(args), R"({"installs":[)" + record("2.0", dir / "small/blender-2.0") + R"(],"truncated":false})");
  }
  // A value of the wrong type is refused and does not fall back to the default roots.
  EXPECT_FALSE(call("blender_scan_all_drives", R"({"roots": "/"})").ok);
  EXPECT_FALSE(call("blender_scan_all_drives", R"({"roots": [1]})").ok);
}

TEST_F(BlenderDetect, LauncherCommands) {
  env["LOCALAPPDATA"] = (dir / "local").string();
  fs::create_directories(dir / "local/Blender Launcher");
  fs::create_directories(dir / "launcher");
  // Null and blank overrides fall back to the folder below LOCALAPPDATA. Any other text is trimmed
  // and used even if no such folder exists, and then detection answers false. A null pointer marks
  // the case whose path is known only at run time and is therefore set in code.
  const struct {
    const char* override_json;
    const char* detected;
    std::string folder;
  } cases[] = {
      {"null", "true", (dir / "local/Blender Launcher").string()},
      {R"("  \t ")", "true", (dir / "local/Blender Launcher").string()},
      {"\"  /missing/launcher \"", "false", "/missing/launcher"},
      {nullptr, "true", (dir / "launcher").string()},
  };
  start(R"({"blenderLauncherDirOverride": null})");
  auto& config = *fake.app()->try_state<orvandel::state::GuiConfigState>();
  for (const auto& c : cases) {
    auto guard = config.load_mut();
    if (c.override_json == nullptr) {
      guard.config.blender_launcher_dir_override = " " + (dir / "launcher").string() + "\n";
    } else {
      auto value = j(c.override_json);
      guard.config.blender_launcher_dir_override =
          value.if_string() ? std::optional<std::string>(*value.if_string()) : std::nullopt;
    }
    // Saving consumes the guard and has to come before the calls below, which read the stored
    // override.
    ASSERT_TRUE(std::move(guard).save().has_value());
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(call("blender_launcher_detected").json, c.detected);
    EXPECT_EQ(call("blender_launcher_dir_get").value(), support::json::Value(c.folder));
  }
  // The other spelling counts as present; no local data folder at all gives false.
  {
    auto guard = config.load_mut();
    guard.config.blender_launcher_dir_override.reset();
    ASSERT_TRUE(std::move(guard).save().has_value());
  }
  fs::rename(dir / "local/Blender Launcher", dir / "local/BlenderLauncher");
  EXPECT_EQ(call("blender_launcher_detected").json, "true");
  // Drops the home folder along with LOCALAPPDATA. The yes-or-no command then answers false, while
  // the two commands that need a folder answer with an error.
  env.clear();
  EXPECT_EQ(call("blender_launcher_detected").json, "false");
  for (const char* name : {"blender_launcher_dir_get", "blender_detect_system_installs"}) {
    auto answer = call(name);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.value(), j(R"({"type":"Unrecoverable","message":"Failed to get home directory"})")) << name;
  }
}

}  // namespace blender_detect_test
