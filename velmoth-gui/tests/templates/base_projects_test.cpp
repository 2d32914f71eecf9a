// The eight embedded base projects read back: their entries and order, the
// values the rest of the program relies on, JSON that the strict reader
// takes, each one loading as a Unity project, the same bytes from two packing
// runs, and what GNU tar shows of the entries.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/tar/gzip.hpp>
#include <support/tar/reader.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>

#include <orvandel/templates/base_projects.hpp>

#include "../support/temp_dir.hpp"

namespace base_projects_test {

namespace fs = std::filesystem;
namespace tpl = orvandel::templates;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;

// Which of the two ids is passed picks the family of four archives; an index from 0 to 3 then
// picks the Unity version within it.
constexpr std::string_view kWorlds = "com.quenwick7.velmoth.viroze.worlds";
constexpr std::string_view kAvatars = "com.quenwick7.velmoth.viroze.avatars";

// One tar entry, with its type flag kept as the raw character: '0' is a regular file, '5' a
// folder. The data of a folder is expected to be empty.
struct Entry {
  std::string path;
  char type;
  std::string data;
};

/// Archive `number` (1 to 8, as the program lists them) read back.
std::vector<Entry> read_archive(int number) {
  // Numbers 1 to 4 are the worlds archives and 5 to 8 the avatars ones, each in the same version
  // order: number 6 gives avatars with index (6 - 1) % 4 = 1.
  const auto archive =
      tpl::base_project_archive(number <= 4 ? kWorlds : kAvatars, static_cast<std::size_t>((number - 1) % 4));
  auto plain = support::tar::gunzip_bytes(archive);
  EXPECT_TRUE(plain.has_value());
  support::tar::TarReader tar(support::tar::memory_source(*plain));
  std::vector<Entry> out;
  // The reader answers on two levels: the outer value is missing on a read error, which fails the
  // test and ends the loop, and the inner one is empty at the normal end of the archive.
  for (;;) {
    auto next = tar.next();
    EXPECT_TRUE(next.has_value());
    if (!next) break;
    const std::optional<support::tar::TarEntry>& header = *next;
    if (!header) break;
    // The buffer takes its size from the header, and the read has to fill it exactly, so an
    // archive cut short inside a file shows up here.
    std::string data(header->size, '\0');
    auto got = tar.read(std::as_writable_bytes(std::span(data)));
    EXPECT_TRUE(got && *got == data.size());
    out.push_back({header->path, header->type_flag, std::move(data)});
  }
  return out;
}

// Drops the folders and maps path to content for lookups. If a path came twice the later entry
// would win, so duplicates are caught by the listing test and not here.
std::map<std::string, std::string> files_of(const std::vector<Entry>& entries) {
  std::map<std::string, std::string> out;
  for (const Entry& e : entries) {
    if (e.type == '0') out[e.path] = e.data;
  }
  return out;
}

// The 19 settings files common to all eight archives. Files that only some Unity versions have are
// added in the test, per archive number.
const std::vector<std::string> kSettingsEveryArchive = {
    "AudioManager.asset",           "ClusterInputManager.asset", "DynamicsManager.asset", "EditorBuildSettings.asset",
    "EditorSettings.asset",         "GraphicsSettings.asset",    "InputManager.asset",    "NavMeshAreas.asset",
    "PackageManagerSettings.asset", "Physics2DSettings.asset",   "PresetManager.asset",   "ProjectSettings.asset",
    "ProjectVersion.txt",           "QualitySettings.asset",     "TagManager.asset",      "TimeManager.asset",
    "UnityConnectSettings.asset",   "VFXManager.asset",          "XRSettings.asset"};

// Every item begins with a comma, so the result can only follow a non-empty package list. The
// order matters too, because the manifest is compared as text; the accessibility module, when
// wanted, comes before the others.
std::string modules(bool accessibility) {
  std::string out;
  if (accessibility) out += R"(,"com.unity.modules.accessibility":"1.0.0")";
  for (std::string_view m : {"ai",
                             "androidjni",
                             "animation",
                             "assetbundle",
                             "audio",
                             "cloth",
                             "director",
                             "imageconversion",
                             "imgui",
                             "jsonserialize",
                             "particlesystem",
                             "physics",
                             "physics2d",
                             "screencapture",
                             "terrain",
                             "terrainphysics",
                             "tilemap",
                             "ui",
                             "uielements",
                             "umbra",
                             "unityanalytics",
                             "unitywebrequest",
                             "unitywebrequestassetbundle",
                             "unitywebrequestaudio",
                             "unitywebrequesttexture",
                             "unitywebrequestwww",
                             "vehicles",
                             "video",
                             "vr",
                             "wind",
                             "xr"}) {
    out += fmt::format(R"(,"com.unity.modules.{}":"1.0.0")", m);
  }
  return out;
}

// Turns "a 1.0, b 2.0" into "a":"1.0","b":"2.0", keeping the order and leaving out the braces.
// Name and version are split at the first space of an item.
std::string packages(std::string_view list) {
  std::string out;
  for (std::size_t begin = 0; begin < list.size();) {
    std::size_t end = list.find(", ", begin);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view item = list.substr(begin, end - begin);
    const std::size_t space = item.find(' ');
    out += fmt::format(R"({}"{}":"{}")", out.empty() ? "" : ",", item.substr(0, space), item.substr(space + 1));
    // Skips the two characters of the separator. After the last item this lands two past the end
    // of the list, which is why the loop tests with less-than and not for equality.
    begin = end + 2;
  }
  return out;
}

// Folder entries are compared in their exact order, files only as a set. Together with the check
// that no folder follows a file, this means that an unpacker can create each entry as it comes,
// with its parent folder already there.
TEST(BaseProjects, EachArchiveHoldsItsFilesFoldersFirst) {
  for (int number = 1; number <= 8; ++number) {
    SCOPED_TRACE(number);
    // Positions 2 and 3 of each family are the 2022 versions and position 4 is the 6000 one, so
    // archives 1 and 5 match neither flag and get just the common settings.
    const bool v2022 = number == 2 || number == 3 || number == 6 || number == 7;
    const bool v6000 = number == 4 || number == 8;
    std::vector<std::string> folders = {"Assets/", "Packages/", "ProjectSettings/", "ProjectSettings/Packages/"};
    if (v2022) folders.push_back("ProjectSettings/Packages/com.unity.testtools.codecoverage/");
    folders.push_back("ProjectSettings/Packages/com.viroze.base/");
    std::vector<std::string> settings = kSettingsEveryArchive;
    if (v2022 || v6000) {
      for (std::string_view s : {"MemorySettings.asset", "VersionControlSettings.asset", "XRPackageSettings.asset"}) {
        settings.emplace_back(s);
      }
    }
    if (v6000) settings.emplace_back("MultiplayerManager.asset");
    // The one difference in the file list between the two 6000 archives: number 4 has this file,
    // number 8 does not.
    if (number == 4) settings.emplace_back("SceneTemplateSettings.json");
    std::vector<std::string> expected_files = {"Assets/.gitkeep", "Packages/manifest.json",
                                               "Packages/vpm-manifest.json",
                                               "ProjectSettings/Packages/com.viroze.base/settings.json"};
    if (v2022) expected_files.emplace_back("ProjectSettings/Packages/com.unity.testtools.codecoverage/Settings.json");
    for (const auto& s : settings) expected_files.push_back("ProjectSettings/" + s);
    // Sorted so that the file order inside the archive does not matter; the entries read back are
    // sorted the same way before the comparison.
    std::sort(expected_files.begin(), expected_files.end());

    const auto entries = read_archive(number);
    std::vector<std::string> seen_folders;
    std::vector<std::string> seen_files;
    for (const Entry& e : entries) {
      ASSERT_TRUE(e.type == '5' || e.type == '0') << e.path;
      if (e.type == '5') {
        // Once one file has been seen, any later folder entry is reported by its path.
        EXPECT_TRUE(seen_files.empty()) << "folder after files: " << e.path;
        seen_folders.push_back(e.path);
      } else {
        seen_files.push_back(e.path);
      }
    }
    EXPECT_EQ(seen_folders, folders);
    std::vector<std::string> sorted = seen_files;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, expected_files);
    EXPECT_EQ(files_of(entries).at("Assets/.gitkeep"), "");
  }
}

TEST(BaseProjects, TheValuesTheProgramReliesOn) {
  // Indexed by version band, 0 to 3. The text before the space is the plain version; the whole
  // text is what the revision line holds.
  const std::string_view versions[] = {"2019.4.31f1 (bd5abf232a62)", "2022.3.6f1 (b9e6e7e9fa2d)",
                                       "2022.3.22f1 (887be4894c44)", "6000.0.67f1 (78a1c2bbeb6a)"};
  // The lists give the dependencies in the order in which the manifests hold them, which is not
  // always alphabetical: in the 6000 worlds list cinemachine stands before burst. Adding or moving
  // a package in the data means making the same change here.
  const std::string list2019 =
      packages(
          "com.unity.collab-proxy 1.10.2, com.unity.ide.rider 3.0.28, com.unity.ide.visualstudio 2.0.22, "
          "com.unity.ide.vscode 1.2.5, com.unity.test-framework 1.1.29, com.unity.textmeshpro 2.1.6, "
          "com.unity.timeline 1.2.18, com.unity.ugui 1.0.0, com.unity.xr.oculus.android 2.38.6, "
          "com.unity.xr.oculus.standalone 2.38.4, com.unity.xr.openvr.standalone 2.0.5") +
      modules(false);
  const std::string list2022 = packages(
                                   "com.unity.collab-proxy 2.3.1, com.unity.feature.development 1.0.1, "
                                   "com.unity.textmeshpro 3.0.6, com.unity.timeline 1.7.5, com.unity.ugui 1.0.0") +
                               modules(false);
  const std::string worlds6000 =
      packages(
          "com.unity.ai.navigation 2.0.8, com.unity.cinemachine 2.10.4, com.unity.burst 1.8.24, "
          "com.unity.feature.development 1.0.0, com.unity.inputsystem 1.14.0, com.unity.multiplayer.center 1.0.0, "
          "com.unity.timeline 1.8.8, com.unity.ugui 2.0.0") +
      modules(true);
  // Differs from the worlds list by having no cinemachine and no inputsystem, and by a newer
  // timeline.
  const std::string avatars6000 =
      packages(
          "com.unity.ai.navigation 2.0.8, com.unity.burst 1.8.24, com.unity.feature.development 1.0.0, "
          "com.unity.multiplayer.center 1.0.0, com.unity.timeline 1.8.10, com.unity.ugui 2.0.0") +
      modules(true);
  // One entry per archive, indexed by number - 1. The 2019 and 2022 lists are shared by worlds and
  // avatars; only the 6000 archives have a list each.
  const std::string manifests[] = {list2019, list2022, list2022, worlds6000, list2019, list2022, list2022, avatars6000};
  const std::string years[] = {"2019", "2022", "2022", "6000"};

  // Joined into one block and searched for as a whole, so the layers must stand next to each other
  // and in this order. Unity refers to layers by their position, so a moved name would change what
  // existing objects belong to.
  std::string layers;
  for (std::string_view l :
       {"Interactive", "Player", "PlayerLocal", "Environment", "UiMenu", "Pickup", "PickupNoEnvironment", "StereoLeft",
        "StereoRight", "Walkthrough", "MirrorReflection", "InternalUI", "HardwareObjects", "reserved4"}) {
    layers += fmt::format("  - {}\n", l);
  }

  for (int number = 1; number <= 8; ++number) {
    SCOPED_TRACE(number);
    const auto files = files_of(read_archive(number));
    // For example number 7 gives (7 - 1) % 4 = 2, the second 2022 version, in the avatars family.
    const int band = (number - 1) % 4;
    const bool worlds = number <= 4;
    const std::string_view version = versions[band];
    // The version file of the 6000 archives has Windows line ends, the others plain newlines. The
    // comparison below is on exact bytes, so an editor or checkout that converts line ends in the
    // data would fail it.
    const std::string eol = band == 3 ? "\r\n" : "\n";
    EXPECT_EQ(files.at("ProjectSettings/ProjectVersion.txt"),
              fmt::format("m_EditorVersion: {}{}m_EditorVersionWithRevision: {}{}",
                          version.substr(0, version.find(' ')), eol, version, eol));

    const std::string kind = worlds ? "worlds" : "avatars";
    // The doubled braces are format escapes for single ones. The 6000 archives name the base
    // package as well, ahead of the worlds or avatars one.
    const std::string vpm = fmt::format(R"({{"dependencies":{{{}"com.viroze.{}":{{"version":"3.x"}}}}}})",
                                        band == 3 ? R"("com.viroze.base":{"version":"3.x"},)" : "", kind);
    for (const auto& [path, data] : files) {
      if (path.ends_with(".json")) {
        EXPECT_TRUE(support::json::parse(data).has_value()) << path;
      }
    }
    // Both manifests are parsed and written out compactly before the comparison, so their
    // indentation and line ends are free, while keys, values and key order are not.
    EXPECT_EQ(support::json::to_compact(*support::json::parse(files.at("Packages/vpm-manifest.json"))), vpm);
    EXPECT_EQ(support::json::to_compact(*support::json::parse(files.at("Packages/manifest.json"))),
              "{\"dependencies\":{" + manifests[number - 1] + "}}");

    // The patterns include the line break before, the two spaces of indent and the line break
    // after, so each one matches a full line. Project creation finds the GUID and the product name
    // by these keys and puts new values in; the company name and colour space stay as they are
    // here.
    const std::string& player = files.at("ProjectSettings/ProjectSettings.asset");
    EXPECT_NE(player.find("\n  productGUID: 00000000000000000000000000000000\n"), std::string::npos);
    EXPECT_NE(player.find(fmt::format("\n  productName: velmoth-template-{}-{}\n", kind, years[band])),
              std::string::npos);
    EXPECT_NE(player.find("\n  companyName: DefaultCompany\n"), std::string::npos);
    EXPECT_NE(player.find("\n  m_ActiveColorSpace: 1\n"), std::string::npos);
    EXPECT_NE(files.at("ProjectSettings/TagManager.asset").find(layers), std::string::npos);
    // Compared byte for byte, unlike the manifests: here the indentation counts as well.
    EXPECT_EQ(files.at("ProjectSettings/Packages/com.viroze.base/settings.json"),
              "{\n    \"samplesImported\": false,\n    \"allowVIRPackageChanges\": false,\n"
              "    \"samplesHintCreated\": true,\n    \"debugZURConnection\": false\n}\n");
    // Only the two 2022 archives of each family carry this file, so looking it up for another band
    // would throw.
    if (band == 1 || band == 2) {
      EXPECT_EQ(support::json::to_compact(*support::json::parse(
                    files.at("ProjectSettings/Packages/com.unity.testtools.codecoverage/Settings.json"))),
                R"({"m_Dictionary":{"m_DictionaryValues":[]}})");
    }
    for (const auto& [path, data] : files) {
      // The two XR files are left out of the header check. Both names are needed, as
      // "XRPackageSettings.asset" does not end with "XRSettings.asset".
      if (path.ends_with(".asset") && !path.ends_with("XRSettings.asset") &&
          !path.ends_with("XRPackageSettings.asset")) {
        EXPECT_TRUE(data.starts_with("%YAML 1.1\n%TAG !u! tag:unity3d.com,2011:\n--- !u!")) << path;
      }
    }
  }
}

// Unpacks every archive by hand into a fresh folder and opens the result with the program's own
// project loader, which checks the files as a set and not one at a time.
TEST(BaseProjects, EachArchiveLoadsAsAUnityProject) {
  const std::string_view versions[] = {"2019.4.31f1", "2022.3.6f1", "2022.3.22f1", "6000.0.67f1"};
  for (int number = 1; number <= 8; ++number) {
    SCOPED_TRACE(number);
    TempDir dir;
    for (const Entry& e : read_archive(number)) {
      if (e.type == '5') {
        fs::create_directories(dir.path() / e.path);
      } else {
        write_file(dir.path() / e.path, e.data);
      }
    }
    auto project = velmoth_vpm::unity_project::UnityProject::load(dir.path());
    // Must stop the test on failure, since the lines after it read from the loaded project.
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
    EXPECT_EQ(project->unity_version.to_string(), versions[(number - 1) % 4]);
    const std::string kind = number <= 4 ? "com.viroze.worlds" : "com.viroze.avatars";
    const auto* dependency = project->vpm_manifest.dependencies.find(kind);
    ASSERT_NE(dependency, nullptr);
    // Both sides go through the range parser and back to text, so the check does not depend on how
    // the parser chooses to spell "3.x".
    EXPECT_EQ(dependency->version.to_string(), velmoth_vpm::version::VersionRange::parse("3.x")->to_string());
  }
}

// Packs the data twice with the real generator and compares the two runs with each other and with
// the archives built into the program. A time stamp, a random value or an unstable file order in
// the packing would make them differ.
TEST(BaseProjects, PackingIsRepeatableAndGnuTarSeesPlainEntries) {
  const fs::path tool = fs::path(ORVANDEL_BUILD_DIR) / "orvandel_base_archive_gen";
  const fs::path data = fs::path(ORVANDEL_FIXTURES) / ".." / ".." / "data" / "base-projects";
  TempDir dir;
  for (std::string_view run : {"a", "b"}) {
    fs::create_directories(dir.path() / run);
    // The generator takes the data folder, the source file to write and the folder for the
    // archives. The paths go through a shell, so they are put in single quotes.
    const std::string command = fmt::format("'{}' '{}' '{}' '{}'", tool.string(), data.string(),
                                            (dir.path() / run / "out.cpp").string(), (dir.path() / run).string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  EXPECT_EQ(read_file(dir.path() / "a" / "out.cpp"), read_file(dir.path() / "b" / "out.cpp"));
  for (int number = 1; number <= 8; ++number) {
    const std::string name = std::to_string(number) + ".tar.gz";
    const std::string bytes = read_file(dir.path() / "a" / name);
    EXPECT_EQ(bytes, read_file(dir.path() / "b" / name));
    const auto embedded =
        tpl::base_project_archive(number <= 4 ? kWorlds : kAvatars, static_cast<std::size_t>((number - 1) % 4));
    // Ties the embedded bytes to the data folder: if the data changes and the program is not built
    // again, the fresh archive and the embedded one no longer match.
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(embedded.data()), embedded.size())) << number;
  }

  // Time zone and owner are fixed so that the listing reads the same on every machine: without
  // them tar would print local times and look up user names. One archive stands for all here, the
  // one with the most settings files.
  const std::string command =
      fmt::format("TZ=UTC tar --list --verbose --numeric-owner -f '{}'", (dir.path() / "a" / "4.tar.gz").string());
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  char buffer[4096];
  // Reads until tar closes its end; only then can the exit status from pclose tell whether the
  // listing was complete.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) listing.append(buffer, got);
  ASSERT_EQ(::pclose(pipe), 0);
  std::size_t lines = 0;
  for (std::size_t begin = 0; begin < listing.size(); ++lines) {
    const std::size_t end = listing.find('\n', begin);
    const std::string line = listing.substr(begin, end - begin);
    begin = end + 1;
    // GNU tar prints folder names with a trailing slash, which is how a line is matched to the
    // folder or the file mode.
    const bool folder = line.ends_with("/");
    EXPECT_TRUE(line.starts_with(folder ? "drwxr-xr-x 0/0 " : "-rw-r--r-- 0/0 ")) << line;
    EXPECT_NE(line.find(" 2020-01-01 00:00 "), std::string::npos) << line;
  }
  // Archive 4 has 5 folders and 28 files: the 19 common settings, 5 more for its version, and the
  // 4 files outside that list.
  EXPECT_EQ(lines, 5u + 28u);
}

}  // namespace base_projects_test
