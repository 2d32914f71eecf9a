/*
 * Checks UnityProject against real temporary folders. load reads the VPM manifest, Unity's own
 * manifest, the editor version and the folders under Packages; save writes back the manifests
 * whose changed flag is set. Tests write raw bytes, load them, then compare fields or exact error
 * texts, and read files back byte for byte, so indentation and key order are part of what is fixed
 * here. The last tests cover the names package_folder accepts and the order in which traces of an
 * SDK decide the project type.
 */
#include <velmoth_vpm/unity_project/unity_project.hpp>

#include <gtest/gtest.h>

#include <support/log/log.hpp>

#include "../support/temp_dir.hpp"

namespace fs = std::filesystem;
using support::error::ErrorKind;
using velmoth_vpm::testing::read_file;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::write_file;
using velmoth_vpm::unity_project::package_folder;
using velmoth_vpm::unity_project::ProjectType;
using velmoth_vpm::unity_project::UnityProject;
using velmoth_vpm::version::DependencyMap;
using velmoth_vpm::version::Version;
using velmoth_vpm::version::VersionRange;

namespace unity_project_test {

// Holds both lines that Unity writes: the plain version and the one with the revision in brackets.
// One of the version cases below uses it to check that both are read.
constexpr std::string_view kProjectVersion =
    "m_EditorVersion: 2022.3.22f1\nm_EditorVersionWithRevision: 2022.3.22f1 (887be4894c44)\n";

/// A project folder with a valid ProjectVersion.txt and whatever a test adds.
struct Project {
  TempDir dir;
  // Loading fails without this file. Nothing else is created, in particular no Packages folder,
  // which lets the save tests check that none appears.
  Project() { write("ProjectSettings/ProjectVersion.txt", kProjectVersion); }
  void write(std::string_view rel, std::string_view bytes) const { write_file(dir / rel, bytes); }
  [[nodiscard]] std::string read(std::string_view rel) const { return read_file(dir / rel); }
  [[nodiscard]] auto load() const { return UnityProject::load(dir.path()); }
};

// The loader puts the file's path inside the project before the parser's text, so the tables below
// spell out just the part that differs.
std::string vpm_error(std::string_view rest) {
  return "syntax error loading Packages/vpm-manifest.json: " + std::string(rest);
}
std::string upm_error(std::string_view rest) {
  return "syntax error loading Packages/manifest.json: " + std::string(rest);
}

VersionRange range(std::string_view text) { return VersionRange::parse(text).value(); }

TEST(UnityProjectLoad, VpmManifestForms) {
  struct Case {
    std::string content;  // "<missing>" for no file
    std::string error;    // empty when loading succeeds
    std::size_t dependencies = 0;
    std::size_t locked = 0;
  };
  // No file, an empty one, and one of spaces and NUL bytes load as an empty manifest, but a lone
  // tab reaches the parser and fails. A UTF-8 byte order mark is skipped and the unknown key extra
  // is ignored. Package names are checked while the keys are read, so "../../x" fails the load
  // before it can become a path. The NUL case passes its length of 4, as the string would
  // otherwise end at the first NUL.
  const Case cases[] = {
      {"<missing>", ""},
      {"", ""},
      {"    ", ""},
      {std::string("\0 \0 ", 4), ""},
      {"\xEF\xBB\xBF{\"dependencies\": {\"com.a\": {\"version\": \"^1.0.0\"}}}", "", 1, 0},
      {R"({"extra": 1, "locked": {"com.a": {"version": "1.0.0"}}})", "", 0, 1},
      {"\t", vpm_error("EOF while parsing a value at line 1 column 1")},
      {"\n{", vpm_error("EOF while parsing an object at line 2 column 1")},
      {"\"text\"", vpm_error("invalid type: string \"text\", expected struct AsJson at line 1 column 6")},
      {"null", vpm_error("invalid type: null, expected struct AsJson at line 1 column 4")},
      {R"({"locked": {}, "locked": {}})", vpm_error("duplicate field `locked` at line 1 column 23")},
      {R"({"locked": {"com.a": {"version": "x"}}})",
       vpm_error("locked.com.a.version: invalid value: string \"x\", expected valid version at line 1 column 36")},
      {R"({"locked": {"../../x": {"version": "1.0.0"}}})",
       vpm_error("locked.../../x: invalid package name \"../../x\": must be a single path component without "
                 "separators or '..' at line 1 column 22")},
      {R"({"dependencies": {"": {"version": "1.0.0"}}})",
       vpm_error("dependencies.: invalid package name \"\": must be a single path component without separators "
                 "or '..' at line 1 column 21")},
  };
  for (const auto& c : cases) {
    Project p;
    // The marker is needed because empty content is a case of its own: a file of zero bytes.
    if (c.content != "<missing>") p.write("Packages/vpm-manifest.json", c.content);
    auto loaded = p.load();
    if (!c.error.empty()) {
      ASSERT_FALSE(loaded) << c.content;
      EXPECT_EQ(loaded.error().kind, ErrorKind::InvalidData) << c.content;
      EXPECT_EQ(loaded.error().to_string(), c.error) << c.content;
      continue;
    }
    ASSERT_TRUE(loaded) << c.content << ": " << loaded.error().to_string();
    EXPECT_EQ(loaded->vpm_manifest.dependencies.size(), c.dependencies) << c.content;
    EXPECT_EQ(loaded->vpm_manifest.locked.size(), c.locked) << c.content;
    // Loading must not raise the flag, or the next save would rewrite a file that nobody edited.
    EXPECT_FALSE(loaded->vpm_manifest.changed);
  }
}

TEST(UnityProjectLoad, UpmManifestForms) {
  const std::string expecting =
      "one of: a 'SemVer' compatible value; a value starting with 'file:'; a Git URL starting with 'git:' or "
      "'git+', or ending with '.git'.";
  struct Case {
    std::string content;
    std::string error;
  };
  // An empty file is accepted, but once the manifest has a dependencies key its value must be a
  // map; an explicit null is refused just like a list.
  const Case cases[] = {
      {"", ""},
      {R"({"dependencies": []})", upm_error("dependencies: invalid type: sequence, expected a map at line 1 column 17")},
      {R"({"dependencies": null})",
       upm_error("dependencies: invalid type: null, expected a map at line 1 column 21")},
      {R"({"dependencies": {"com.x": 1}})",
       upm_error("dependencies.com.x: invalid type: integer `1`, expected " + expecting + " at line 1 column 28")},
      {"[1]", upm_error("invalid type: sequence, expected a map at line 1 column 0")},
  };
  for (const auto& c : cases) {
    Project p;
    p.write("Packages/manifest.json", c.content);
    auto loaded = p.load();
    if (c.error.empty()) {
      EXPECT_TRUE(loaded) << c.content;
      continue;
    }
    ASSERT_FALSE(loaded) << c.content;
    EXPECT_EQ(loaded.error().kind, ErrorKind::InvalidData);
    EXPECT_EQ(loaded.error().to_string(), c.error) << c.content;
  }

  Project p;
  p.write("Packages/manifest.json",
          R"({"dependencies": {"com.unity.a": "1.0.0", "com.git": "https://example.com/x.git", )"
          R"("com.file": "file:../x", "com.partial": "1.0"}, "scopedRegistries": []})");
  auto loaded = p.load();
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  // Only a full version such as "1.0.0" is kept as a Version. The partial "1.0" and the https
  // address, accepted because it ends in .git, stay plain strings.
  const auto& deps = loaded->upm_manifest.dependencies;
  ASSERT_EQ(deps.size(), 4u);
  ASSERT_NE(deps.at("com.unity.a").if_version(), nullptr);
  EXPECT_EQ(*deps.at("com.unity.a").if_version(), Version(1, 0, 0));
  EXPECT_EQ(std::get<std::string>(deps.at("com.git").value), "https://example.com/x.git");
  EXPECT_EQ(std::get<std::string>(deps.at("com.partial").value), "1.0");
  EXPECT_TRUE(loaded->has_upm_dependency("com.file"));
  // Package names are compared with case, so com.File is not com.file.
  EXPECT_FALSE(loaded->has_upm_dependency("com.File"));
  // The two top-level keys are dependencies and scopedRegistries: the raw JSON keeps what the
  // loader does not interpret, so that a save can write it back.
  EXPECT_EQ(loaded->upm_manifest.json.size(), 2u);
}

TEST(UnityProjectLoad, ProjectVersionForms) {
  struct Case {
    std::string content;  // "<missing>" for no file
    std::string error;    // the message, or its start for the open error
    std::string version = {};
    std::optional<std::string> revision = {};
  };
  // Padding and a carriage return around the version are dropped, and the two lines may come in
  // either order. In the third case the version is 2019.4.31f1, from its own line, not the
  // 2022.3.22f1 that stands before the revision. Having no revision line is fine and gives no
  // revision, empty brackets give an empty one, and a line without complete brackets fails the
  // load.
  const Case cases[] = {
      {"m_EditorVersion:   2022.3.22f1   \r\n", "", "2022.3.22f1", std::nullopt},
      {std::string(kProjectVersion), "", "2022.3.22f1", "887be4894c44"},
      {"m_EditorVersionWithRevision: 2022.3.22f1 (abc)\r\nm_EditorVersion: 2019.4.31f1", "", "2019.4.31f1", "abc"},
      {"m_EditorVersion: 2022.3.22f1\nm_EditorVersionWithRevision: 2022.3.22f1 ()\n", "", "2022.3.22f1", ""},
      {"m_EditorVersionWithRevision: 2022.3.22f1 (abc)",
       "Failed to parse m_EditorVersion: No m_EditorVersion was found"},
      {"m_EditorVersion: banana\n", "Failed to parse m_EditorVersion: banana"},
      {"m_EditorVersion: 2022.3.22f1\nm_EditorVersionWithRevision: 2022.3.22f1 abc\n",
       "Failed to parse m_EditorVersionWithRevision"},
      {"m_EditorVersion: 2022.3.22f1\nm_EditorVersionWithRevision: 2022.3.22f1 (abc\n",
       "Failed to parse m_EditorVersionWithRevision"},
      {"m_EditorVersion: 2022.3.22f1\n\xFF", "Error reading ProjectVersion.txt: stream did not contain valid UTF-8"},
      {"<missing>", "Error opening ProjectVersion.txt: "},
  };
  for (const auto& c : cases) {
    // Built from a bare TempDir, because Project would write a valid ProjectVersion.txt and the
    // "<missing>" case needs the folder without the file.
    TempDir dir;
    fs::create_directories(dir / "ProjectSettings");
    if (c.content != "<missing>") write_file(dir / "ProjectSettings/ProjectVersion.txt", c.content);
    auto loaded = UnityProject::load(dir.path());
    if (c.error.empty()) {
      ASSERT_TRUE(loaded) << c.content << ": " << loaded.error().to_string();
      EXPECT_EQ(loaded->unity_version.to_string(), c.version);
      EXPECT_EQ(loaded->unity_revision, c.revision);
      continue;
    }
    ASSERT_FALSE(loaded) << c.content;
    // No fixed text is expected after "Error opening ProjectVersion.txt: ", so for these messages
    // just the start is compared. The parse errors are compared whole.
    if (c.error.starts_with("Error ")) {
      EXPECT_EQ(loaded.error().kind, ErrorKind::NotFound);
      EXPECT_TRUE(loaded.error().to_string().starts_with(c.error)) << loaded.error().to_string();
    } else {
      EXPECT_EQ(loaded.error().kind, ErrorKind::InvalidData);
      EXPECT_EQ(loaded.error().to_string(), c.error);
    }
  }
}

TEST(UnityProjectLoad, MissingFolderFailsOnTheEditorVersionAfterWarning) {
  // Has to exist before load runs, since the warning is logged during loading.
  support::log::CaptureSink capture;
  TempDir dir;
  // Having no Packages folder is only a warning; loading goes on and fails at the editor version.
  // The test therefore finds both the warning and the error from a single call.
  auto loaded = UnityProject::load(dir / "does-not-exist");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, ErrorKind::NotFound);
  EXPECT_TRUE(loaded.error().to_string().starts_with("Error opening ProjectVersion.txt: "));
  bool warned = false;
  for (const auto& r : capture.records()) {
    // One matching record is enough; others logged on the way do not matter.
    warned |= r.level == support::log::Level::Warn && r.target == "velmoth_vpm::unity_project" &&
              r.message == "Packages directory not found";
  }
  EXPECT_TRUE(warned);
}

TEST(UnityProjectLoad, SortsPackageFoldersIntoInstalledAndUnlocked) {
  Project p;
  // A lock entry alone does not make a package installed. Four names are locked here, but only
  // com.installed also has a folder whose manifest carries the same name; com.other has no folder
  // of its own.
  p.write("Packages/vpm-manifest.json",
          R"({"locked": {"com.installed": {"version": "1.0.0"}, "com.renamed": {"version": "1.0.0"},)"
          R"( "com.other": {"version": "1.0.0"}, "com.broken": {"version": "1.0.0"}}})");
  p.write("Packages/com.installed/package.json", R"({"name": "com.installed", "version": "1.0.0"})");
  // The manifest names another (also locked) package: listed as unlocked.
  p.write("Packages/com.renamed/package.json", R"({"name": "com.other", "version": "1.0.0"})");
  p.write("Packages/com.notlocked/package.json", R"({"name": "com.notlocked", "version": "2.0.0"})");
  // A package.json that does not parse does not fail the load. The folder is listed as unlocked
  // without a manifest, even though its name is locked, and the blank file and the folder with no
  // package.json end up the same way.
  p.write("Packages/com.broken/package.json", "{");
  p.write("Packages/com.blank/package.json", "  ");
  fs::create_directories(p.dir / "Packages/com.embedded");
  p.write("Packages/a-file", "x");
  // The link leads to a valid package folder, yet com.link must appear in neither list, and the
  // same goes for the plain file a-file.
  fs::create_directory_symlink(p.dir / "Packages/com.installed", p.dir / "Packages/com.link");

  auto loaded = p.load();
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  ASSERT_EQ(loaded->installed_packages.size(), 1u);
  EXPECT_EQ(loaded->installed_packages.at("com.installed").version, Version(1, 0, 0));

  std::map<std::string, std::optional<std::string>> unlocked;
  for (const auto& u : loaded->unlocked_packages) {
    // Keyed by folder name, because a folder may have no manifest and com.renamed carries the name
    // of another package in its own.
    unlocked[u.folder_name] = u.manifest ? std::optional(u.manifest->name) : std::nullopt;
  }
  const std::map<std::string, std::optional<std::string>> expected = {
      {"com.renamed", "com.other"}, {"com.notlocked", "com.notlocked"}, {"com.broken", std::nullopt},
      {"com.blank", std::nullopt},  {"com.embedded", std::nullopt},
  };
  EXPECT_EQ(unlocked, expected);
}

TEST(UnityProjectLoad, LockedEntriesWithAndWithoutDependencyMaps) {
  Project p;
  // Laid out exactly as save writes it, two-space indentation and no final newline, so that the
  // file can be compared with this same text after saving.
  const std::string text =
      "{\n  \"dependencies\": {},\n  \"locked\": {\n    \"com.none\": {\n      \"version\": \"1.0.0\"\n    },\n"
      "    \"com.empty\": {\n      \"version\": \"1.0.0+build\",\n      \"dependencies\": {}\n    }\n  }\n}";
  p.write("Packages/vpm-manifest.json", text);
  auto loaded = p.load();
  ASSERT_TRUE(loaded);
  auto none = loaded->get_locked("com.none");
  auto empty = loaded->get_locked("com.empty");
  ASSERT_TRUE(none && empty);
  // Readers get an empty map in both cases; whether the key was there matters only when the entry
  // is written back.
  EXPECT_TRUE(none->dependencies->empty());
  EXPECT_TRUE(empty->dependencies->empty());
  EXPECT_EQ(none->name, "com.none");
  EXPECT_FALSE(loaded->get_locked("com.NONE"));
  ASSERT_EQ(loaded->locked_entries().size(), 2u);
  // Entries keep the order of the file, so com.empty comes second although it would sort first.
  EXPECT_EQ(loaded->locked_entries()[1].name, "com.empty");

  // Written back as read: no key for the missing map, an empty object for the empty one.
  loaded->vpm_manifest.changed = true;
  // The flag is raised by hand because nothing was edited. Without it save would skip the file,
  // and the comparison would pass without testing the writer.
  ASSERT_TRUE(loaded->save());
  EXPECT_EQ(p.read("Packages/vpm-manifest.json"), text);
}

TEST(UnityProjectSave, WritesExactBytesOnlyForChangedManifests) {
  Project p;
  auto loaded = p.load();
  ASSERT_TRUE(loaded);
  // Even the Packages folder is created only when there is something to write into it.
  ASSERT_TRUE(loaded->save());
  EXPECT_FALSE(fs::exists(p.dir / "Packages")) << "an unchanged project writes nothing";

  // The range form without spaces is accepted as input, but it is written as "3.2 - 3.8".
  loaded->vpm_manifest.add_dependency("com.a", range("3.2-3.8"));
  ASSERT_TRUE(loaded->save());
  EXPECT_EQ(p.read("Packages/vpm-manifest.json"),
            "{\n  \"dependencies\": {\n    \"com.a\": {\n      \"version\": \"3.2 - 3.8\"\n    }\n  },\n"
            "  \"locked\": {}\n}");
  // Each manifest has its own flag, so a change to one does not bring the other file into being.
  EXPECT_FALSE(fs::exists(p.dir / "Packages/manifest.json"));
  // A successful save clears the flag; the next save would otherwise write the same content again.
  EXPECT_FALSE(loaded->vpm_manifest.changed);

  DependencyMap deps;
  deps.insert("com.b", range(">=1.0.0 <2"));
  deps.insert("com.ü", range("^2 || ~3.1"));
  // The prerelease and build parts of a locked version are both written out, unlike in the resolve
  // check, where build metadata plays no part.
  loaded->vpm_manifest.add_locked("com.a", Version::parse("1.2.3-beta.1+meta").value(), deps);
  loaded->vpm_manifest.add_dependency("com.c", range("1.0.0"));
  loaded->vpm_manifest.add_dependency("com.a", range("^1.0.0"));  // keeps its first place
  ASSERT_TRUE(loaded->save());
  // Adding com.a again replaced its range in place, so it still stands before com.c. Ranges are
  // written in the form they were given, and the non-ASCII name goes out as it is, not as an
  // escape.
  EXPECT_EQ(p.read("Packages/vpm-manifest.json"),
            "{\n  \"dependencies\": {\n    \"com.a\": {\n      \"version\": \"^1.0.0\"\n    },\n"
            "    \"com.c\": {\n      \"version\": \"1.0.0\"\n    }\n  },\n"
            "  \"locked\": {\n    \"com.a\": {\n      \"version\": \"1.2.3-beta.1+meta\",\n"
            "      \"dependencies\": {\n        \"com.b\": \">=1.0.0 <2\",\n        \"com.ü\": \"^2 || ~3.1\"\n"
            "      }\n    }\n  }\n}");
}

TEST(UnityProjectSave, KeepsEveryKeyOfTheUnityManifest) {
  Project p;
  p.write("Packages/manifest.json",
          "{\"scopedRegistries\":[{\"name\":\"n\",\"scopes\":[\"a\",\"b\"]}],\"dependencies\":{\"com.x\":\"1.0.0\","
          "\"com.y\":\"file:../y\"},\"testables\":[],\"lock\":{}, \"n\": 1.5}");
  auto loaded = p.load();
  ASSERT_TRUE(loaded);
  // Edits the raw JSON tree, which is what save writes, and shift_remove keeps the remaining keys
  // in order. Nothing notices such an edit, so the flag has to be set by hand on the next line.
  loaded->upm_manifest.json.find("dependencies")->if_object()->shift_remove("com.x");
  loaded->upm_manifest.changed = true;
  ASSERT_TRUE(loaded->save());
  // The compact input comes back indented, with its keys in their first order. Empty lists and
  // objects stay on one line, and 1.5 keeps its form.
  EXPECT_EQ(p.read("Packages/manifest.json"),
            "{\n  \"scopedRegistries\": [\n    {\n      \"name\": \"n\",\n      \"scopes\": [\n        \"a\",\n"
            "        \"b\"\n      ]\n    }\n  ],\n  \"dependencies\": {\n    \"com.y\": \"file:../y\"\n  },\n"
            "  \"testables\": [],\n  \"lock\": {},\n  \"n\": 1.5\n}");
  EXPECT_FALSE(fs::exists(p.dir / "Packages/vpm-manifest.json"));
}

TEST(UnityProjectSave, FailedWriteKeepsTheFlagForTheNextSave) {
  Project p;
  auto loaded = p.load();
  ASSERT_TRUE(loaded);
  loaded->vpm_manifest.add_dependency("com.a", range("1.0.0"));
  loaded->upm_manifest.changed = true;
  // A plain file in the place of the Packages folder makes each write below it fail, on whatever
  // platform the test runs.
  p.write("Packages", "not a folder");
  ASSERT_FALSE(loaded->save());
  // Both flags must survive the failure; if one were cleared early, the retry would skip that
  // manifest and its change would be lost.
  EXPECT_TRUE(loaded->vpm_manifest.changed);
  EXPECT_TRUE(loaded->upm_manifest.changed);
  // With the obstacle gone the same object can be saved again, without loading or editing anew.
  fs::remove(p.dir / "Packages");
  ASSERT_TRUE(loaded->save());
  EXPECT_FALSE(loaded->vpm_manifest.changed);
  EXPECT_FALSE(loaded->upm_manifest.changed);
  // No manifest.json was ever read, so a forced save writes an empty object.
  EXPECT_EQ(p.read("Packages/manifest.json"), "{}");
}

TEST(UnityProjectLoad, RepairsTheOldRangeFormAtOnce) {
  Project p;
  p.write("Packages/vpm-manifest.json",
          R"({"dependencies":{"com.a":{"version":"3.2-3.8"}},"locked":{},"legacy":true})");
  auto loaded = p.load();
  ASSERT_TRUE(loaded);
  // The repaired file was already written during load, so there is nothing left for save to do.
  EXPECT_FALSE(loaded->vpm_manifest.changed);
  // The repair rewrites the whole file from the parsed manifest: it is indented now, and the
  // unknown key legacy is gone.
  EXPECT_EQ(p.read("Packages/vpm-manifest.json"),
            "{\n  \"dependencies\": {\n    \"com.a\": {\n      \"version\": \"3.2 - 3.8\"\n    }\n  },\n"
            "  \"locked\": {}\n}");

  // Any other content is left exactly as it was.
  Project q;
  // Compact and without a locked key, so any rewrite would change the bytes. Equality after
  // loading proves that the file was not written.
  const std::string untouched = R"({"dependencies":{"com.a":{"version":"3.2 - 3.8"}}})";
  q.write("Packages/vpm-manifest.json", untouched);
  ASSERT_TRUE(q.load());
  EXPECT_EQ(q.read("Packages/vpm-manifest.json"), untouched);
}

TEST(UnityProject, PackageFolderRefusesNamesThatLeavePackages) {
  EXPECT_EQ(package_folder("com.a").value(), fs::path("Packages/com.a"));
  // A name must be one plain folder directly under Packages. The backslash and drive letter forms
  // matter for Windows paths but are refused on each platform, as the list has no platform
  // condition.
  for (std::string_view bad : {"", ".", "..", "../../x", "a/b", "a\\b", "C:x", ". ."}) {
    auto folder = package_folder(bad);
    ASSERT_FALSE(folder) << bad;
    EXPECT_EQ(folder.error().kind, ErrorKind::InvalidInput);
  }
}

TEST(UnityProjectType, DetectionTable) {
  struct Case {
    std::string vpm;
    std::string upm;
    std::vector<std::string> files;  // under Assets/VIRSDK/Plugins; a name ending in "/" is a folder
    ProjectType expected;
  };
  // Builds a VPM manifest that locks each given name at 1.0.0 and has no dependencies key, since
  // detection goes by what is locked.
  auto locked = [](std::initializer_list<std::string_view> names) {
    std::string text = R"({"locked": {)";
    bool first = true;
    for (auto n : names) {
      text += (first ? "" : ",") + fmt::format(R"("{}": {{"version": "1.0.0"}})", n);
      first = false;
    }
    return text + "}}";
  };
  auto upm = [](std::string_view name) { return fmt::format(R"({{"dependencies": {{"{}": "1.0.0"}}}})", name); };
  // The VPM manifest outranks Unity's manifest, which outranks the DLLs: a locked base package
  // gives VpmStarter although avatars and VIRSDK2.dll are present. Within a manifest avatars win
  // over worlds, and a VPM dependency without a lock entry counts only as a starter. Among the
  // DLLs VIRSDK2 comes before VIRSDK3, and that before VIRSDK3A. A folder with a DLL's name does
  // not count, nor does a package name in other case.
  const Case cases[] = {
      {locked({"com.viroze.worlds", "com.viroze.avatars"}), "", {}, ProjectType::Avatars},
      {locked({"com.viroze.worlds"}), upm("com.viroze.avatars"), {"VIRSDK3A.dll"}, ProjectType::Worlds},
      {R"({"dependencies": {"com.viroze.worlds": {"version": "1.0.0"}}})", "", {}, ProjectType::VpmStarter},
      {locked({"com.viroze.base"}), upm("com.viroze.avatars"), {"VIRSDK2.dll"}, ProjectType::VpmStarter},
      {"", upm("com.viroze.avatars"), {"VIRSDK2.dll"}, ProjectType::UpmAvatars},
      {"", upm("com.viroze.worlds"), {}, ProjectType::UpmWorlds},
      {"", upm("com.viroze.base"), {}, ProjectType::UpmStarter},
      {"", "", {"VIRSDK2.dll", "VIRSDK3.dll"}, ProjectType::LegacySdk2},
      {"", "", {"VIRSDK3.dll", "VIRSDK3A.dll"}, ProjectType::LegacyWorlds},
      {"", "", {"VIRSDK3A.dll"}, ProjectType::LegacyAvatars},
      {"", "", {"VIRSDK2.dll/"}, ProjectType::Unknown},
      {"", upm("com.viroze.Base"), {}, ProjectType::Unknown},
      {"", "", {}, ProjectType::Unknown},
  };
  for (const auto& c : cases) {
    Project p;
    // Empty text stands for no file, so that a source which is absent and one which names nothing
    // are not mixed up.
    if (!c.vpm.empty()) p.write("Packages/vpm-manifest.json", c.vpm);
    if (!c.upm.empty()) p.write("Packages/manifest.json", c.upm);
    for (const auto& f : c.files) {
      const fs::path at = p.dir / "Assets/VIRSDK/Plugins" / f;
      // The trailing slash is the table's sign for a folder, used to show that the name
      // VIRSDK2.dll alone is not enough.
      if (f.ends_with('/')) {
        fs::create_directories(at);
      } else {
        write_file(at, "dll");
      }
    }
    auto loaded = p.load();
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ(loaded->detect_project_type(), c.expected) << c.vpm << " | " << c.upm;
  }
}

}  // namespace unity_project_test
