// The check before an editor's files are deleted: the lexical rules in both
// path styles, then the whole check on temporary trees (records, links, the
// user's folders, mount points), and the check of a module's files.

#include <orvandel/commands/unity_versions/editor_folder_guard.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../../support/temp_dir.hpp"

namespace editor_folder_guard_test {

namespace fs = std::filesystem;
namespace uv = orvandel::commands::unity_versions;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using platform::path::Style;

// Short aliases keep each table row on one line, so the style stands beside the path it governs.
constexpr Style W = Style::Windows;
constexpr Style P = Style::Posix;
// The refusals come from the guard's own constants, so rewording a message there leaves these
// tables valid. They are turned into std::string because the expected columns mix them with plain
// paths of that type.
const std::string not_exe(uv::not_unity_exe_message);
const std::string not_nested(uv::not_nested_message);
const std::string shallow(uv::shallow_message);
const std::string not_found(uv::unity_exe_not_found_message);

/// The install root, or the refusal.
std::string shape(std::string_view path, Style style) {
  // The name check runs first and its refusal wins. An empty path fails nesting as well, yet is
  // expected to give not_exe.
  if (auto name = uv::check_executable_name(path, style); !name) return name.error();
  auto folders = uv::editor_folders_of(path, style);
  // Success and refusal share one string, so a single expected column can hold either an install
  // root or a message.
  return folders ? std::string(folders->install_root) : folders.error();
}

// These checks work on text alone: no path here has to exist, and Windows paths are tested on a
// POSIX host and the reverse.
TEST(EditorFolderShape, NameThenNestingThenDepthInBothStyles) {
  struct Case {
    Style style;
    // A view is enough because each path is a string literal, which outlives the table.
    std::string_view path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {W, R"(C:\Unity\2022.3.22f1\Editor\unity.EXE)", R"(C:\Unity\2022.3.22f1)"},
      {W, "C:/Unity/2019.4.31f1/Editor/Unity.exe", "C:/Unity/2019.4.31f1"},
      {W, R"(C:\2022.3.22f1\Editor\Unity.exe)", R"(C:\2022.3.22f1)"},
      {W, R"(D:\Hub\6000.0.23f1-arm64\Editor\Unity.exe)", R"(D:\Hub\6000.0.23f1-arm64)"},
      {W, R"(D:\Hub\2022.3.22f1c1\Editor\Unity.exe\)", R"(D:\Hub\2022.3.22f1c1)"},
      {W, R"(C:\Unity\2022.3.22f1\Editor\Unity.exe.bak)", not_exe},
      {W, R"(C:\Unity\2022.3.22f1\Editor\Unity.exe )", not_exe},
      {W, R"(C:\Unity\2022.3.22f1\Editor\Unity)", not_exe},
      {W, R"(C:\Unity\2022.3.22f1\Editor\..)", not_exe},
      {W, "", not_exe},
      {W, R"(C:\Editor\Unity.exe)", not_nested},
      {W, R"(D:\Tools\X\Unity.exe)", not_nested},
      {W, R"(C:\Unity.exe)", not_nested},
      {W, "Unity.exe", not_nested},
      {W, R"(\\server\share\Editor\Unity.exe)", not_nested},
      {W, R"(D:\Unity\2022.3\Editor\Unity.exe)", not_nested},
      {W, R"(D:\Unity\2022.3.22F1\Editor\Unity.exe)", not_nested},
      {W, R"(2022.3.22f1\Editor\Unity.exe)", shallow},
      {P, "/opt/Unity/2022.3.22f1/Editor/Unity", "/opt/Unity/2022.3.22f1"},
      {P, "/2022.3.22f1/Editor/Unity", "/2022.3.22f1"},
      {P, "/home/u/Unity/Hub/Editor/6000.0.23f1-arm64/Editor/Unity", "/home/u/Unity/Hub/Editor/6000.0.23f1-arm64"},
      {P, "/opt/Unity/2022.3.22f1/Editor/unity", not_exe},
      {P, "/opt/Unity/2022.3.22f1/Editor/Unity.exe", not_exe},
      {P, "/Editor/Unity", not_nested},
      {P, "/home/u/Tools/X/Unity", not_nested},
      {P, "Unity", not_nested},
      {P, "/opt/2022.3.22f1/Editor/../Unity", not_nested},
      {P, "2022.3.22f1/Editor/Unity", shallow},
  };
  // EXPECT lets the remaining rows run after a failure, and the streamed path tells which row it
  // was.
  for (const Case& c : cases) EXPECT_EQ(shape(c.path, c.style), c.expected) << c.path;
}

TEST(EditorFolderShape, PlainAbsolutePaths) {
  struct Case {
    Style style;
    std::string_view path;
    bool plain;
  };
  // C:Unity depends on the current folder of drive C and \Unity on the current drive, so neither
  // counts as absolute. A ".." is refused even where the path is otherwise rooted, while a network
  // share passes.
  const std::vector<Case> cases = {
      {W, R"(C:\Unity\2022.3.22f1\Editor\Unity.exe)", true},
      {W, R"(\\server\share\2022.3.22f1\Editor\Unity.exe)", true},
      {W, R"(C:\Unity\..\2022.3.22f1\Editor\Unity.exe)", false},
      {W, R"(C:Unity\2022.3.22f1\Editor\Unity.exe)", false},
      {W, R"(\Unity\2022.3.22f1\Editor\Unity.exe)", false},
      {P, "/opt/2022.3.22f1/Editor/Unity", true},
      {P, "/opt/x/../2022.3.22f1/Editor/Unity", false},
      {P, "./2022.3.22f1/Editor/Unity", false},
      {P, "opt/2022.3.22f1/Editor/Unity", false},
  };
  for (const Case& c : cases) EXPECT_EQ(uv::is_plain_absolute(c.path, c.style), c.plain) << c.path;
}

/// Editors in a temporary folder, the user's folders inside it, and a
/// mount table of the test's own.
class GuardTree : public ::testing::Test {
 protected:
  // These defaults keep the protected folders inside the temporary tree. They are only names:
  // neither folder is created on disk.
  GuardTree() {
    variables["HOME"] = (base / "home").string();
    variables["XDG_CONFIG_HOME"] = (base / "home/.config").string();
    // The lookup reads the map when it is called, so a test may change a variable after
    // construction and before the guard runs. An absent name gives nullopt, which keeps the real
    // environment out.
    sources.folders.env = [this](std::string_view name) -> std::optional<std::string> {
      auto it = variables.find(std::string(name));
      return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    // With no answer from the user database, the home folder of whoever runs the tests can't
    // influence a result.
    sources.folders.home_from_user_database = [] { return std::nullopt; };
    sources.mount_points = [this] { return mounts; };
  }

  /// An editor executable of `version` below `folder`.
  std::string editor(std::string_view folder, std::string_view version) const {
    // No folder is made beforehand, so write_file has to create the parents.
    const fs::path exe = base / folder / version / "Editor/Unity";
    write_file(exe, "#!/bin/sh\n");
    return exe.string();
  }
  // Joining neither touches the disk nor normalizes, so a ".." in the argument survives into the
  // result.
  std::string at(std::string_view relative) const { return (base / relative).string(); }

  /// The folder to delete, or the refusal.
  std::string guard(const std::string& path) const {
    // Records and sources are taken as they stand at this call, so a test must finish filling them
    // first.
    auto checked = uv::guard_editor_uninstall(path, registered, sources);
    return checked ? checked->string() : checked.error();
  }

  TempDir dir;
  // The temporary folder may itself lie behind a link, as /var does on macOS. Resolving it up
  // front leaves the links made by a test as the ones the guard meets. It must stay declared after
  // dir, which its initializer reads.
  fs::path base = fs::canonical(dir.path());
  std::map<std::string, std::string> variables;
  std::vector<fs::path> mounts;
  std::vector<std::string> registered;
  uv::GuardSources sources;
};

// One tree serves all the cases, each with its own version folder so that one fault doesn't
// disturb another.
TEST_F(GuardTree, OnlyARegisteredEditorsOwnInstallRootPasses) {
  const std::string plain = editor("Unity", "2022.3.22f1");
  const std::string arm = editor("Unity", "6000.0.23f1-arm64");
  // The file exists beside a valid editor, so the refusal must come from its name and not from its
  // absence.
  write_file(base / "Unity/2022.3.22f1/Editor/Other", "");
  // Here Editor/Unity is a folder, which must count as no executable found.
  fs::create_directories(base / "Unity/2021.3.1f1/Editor/Unity");
  // This path is registered below, which shows that a record doesn't excuse wrong nesting.
  const std::string tools = (base / "Tools/X/Unity").string();
  write_file(tools, "");
  const std::string unregistered = editor("Unity", "2020.3.1f1");
  // Its record is spelled with a lower-case "unity" folder, so the case shows that records are
  // compared with regard to case here.
  const std::string other_case = editor("Unity", "2020.3.2f1");
  // A link at each of the three places.
  editor("Real", "2022.3.30f1");
  fs::create_directories(base / "Links");
  // The version folder itself is the link. The executable can be reached through it, so an
  // existence check alone would let it pass.
  fs::create_directory_symlink(base / "Real/2022.3.30f1", base / "Links/2022.3.30f1");
  fs::create_directories(base / "Unity/2022.3.31f1");
  fs::create_directories(base / "Real/EditorFolder");
  write_file(base / "Real/EditorFolder/Unity", "");
  // Now the version folder is real and its Editor folder is the link; the refusal has to name that
  // part, not the whole path.
  fs::create_directory_symlink(base / "Real/EditorFolder", base / "Unity/2022.3.31f1/Editor");
  fs::create_directories(base / "Unity/2022.3.32f1/Editor");
  write_file(base / "Real/UnityBinary", "");
  // The last place is the executable itself, with real folders above it.
  fs::create_symlink(base / "Real/UnityBinary", base / "Unity/2022.3.32f1/Editor/Unity");
  // The user's folders: the home folder named like a version (also reached
  // through a link above it), a known folder inside an install root, and a
  // mount point.
  const std::string home_editor = editor("Homes", "2022.3.40f1");
  // This replaces the fixture's default, making the install root and the home folder the same
  // folder.
  variables["HOME"] = at("Homes/2022.3.40f1");
  // Alias/2022.3.40f1 is not itself a link and its text differs from HOME, so the guard must
  // resolve the path to recognise the home folder. The refusal still shows the path as given.
  fs::create_directory_symlink(base / "Homes", base / "Alias");
  const std::string through_alias = at("Alias/2022.3.40f1/Editor/Unity");
  const std::string holds_data = editor("Unity", "2022.3.41f1");
  // The variable points below the install root, so deleting the root would take that folder along.
  // It isn't created, so protection can't depend on its existence.
  variables["LOCALAPPDATA"] = at("Unity/2022.3.41f1/Editor/Data/local");
  const std::string mounted = editor("Unity", "2022.3.42f1");
  // The trailing slash is deliberate: std::filesystem treats a path with one as different from the
  // same path without it, so a bare comparison would miss this mount.
  mounts.push_back(base / "Unity/2022.3.42f1/");
  // It leads to the same file as the first editor and is registered in this very spelling, leaving
  // its form as the reason for refusal.
  const std::string dotted = at("Unity/x/../2022.3.22f1/Editor/Unity");

  registered = {plain,
                arm,
                tools,
                fmt::format("{}/unity/2020.3.2f1/Editor/Unity", base.string()),
                at("Links/2022.3.30f1/Editor/Unity"),
                at("Unity/2022.3.31f1/Editor/Unity"),
                at("Unity/2022.3.32f1/Editor/Unity"),
                home_editor,
                through_alias,
                holds_data,
                mounted,
                dotted};
  // POSIX walks through x before applying "..", so without this folder the dotted path would lead
  // to no file.
  fs::create_directories(base / "Unity/x");

  struct Case {
    std::string path;
    std::string expected;
  };
  // The rows also fix the order of checks. Editor/Other, 2019.4.31f1 and 2021.3.1f1 have no
  // record, yet are expected to report the name or the missing executable rather than the missing
  // registration.
  const std::vector<Case> cases = {
      {plain, at("Unity/2022.3.22f1")},
      {arm, at("Unity/6000.0.23f1-arm64")},
      {at("Unity/2022.3.22f1/Editor/Other"), not_exe},
      {at("Unity/2019.4.31f1/Editor/Unity"), not_found},
      {at("Unity/2021.3.1f1/Editor/Unity"), not_found},
      {tools, not_nested},
      {unregistered, fmt::format("refusing to uninstall: {} isn't a registered Unity editor", unregistered)},
      {other_case, fmt::format("refusing to uninstall: {} isn't a registered Unity editor", other_case)},
      {dotted, fmt::format("refusing to uninstall: {} isn't a plain absolute path", dotted)},
      {at("Links/2022.3.30f1/Editor/Unity"),
       fmt::format("refusing to uninstall: {} is a link", at("Links/2022.3.30f1"))},
      {at("Unity/2022.3.31f1/Editor/Unity"),
       fmt::format("refusing to uninstall: {} is a link", at("Unity/2022.3.31f1/Editor"))},
      {at("Unity/2022.3.32f1/Editor/Unity"),
       fmt::format("refusing to uninstall: {} is a link", at("Unity/2022.3.32f1/Editor/Unity"))},
      {home_editor, fmt::format("refusing to uninstall: {} is a protected folder", at("Homes/2022.3.40f1"))},
      {through_alias, fmt::format("refusing to uninstall: {} is a protected folder", at("Alias/2022.3.40f1"))},
      {holds_data, fmt::format("refusing to uninstall: {} is a protected folder", at("Unity/2022.3.41f1"))},
      {mounted, fmt::format("refusing to uninstall: {} is a protected folder", at("Unity/2022.3.42f1"))},
  };
  for (const Case& c : cases) EXPECT_EQ(guard(c.path), c.expected) << c.path;
}

// The home folder lies several levels below the install root, so comparing the two for equality
// would not protect it.
TEST_F(GuardTree, AnAncestorOfTheHomeFolderIsProtected) {
  const std::string exe = editor("Unity", "2022.3.22f1");
  registered = {exe};
  variables["HOME"] = at("Unity/2022.3.22f1/Editor/users/me");
  EXPECT_EQ(guard(exe), fmt::format("refusing to uninstall: {} is a protected folder", at("Unity/2022.3.22f1")));
}

// Unity.app carries no version in its name, so the guard is handed the version folder separately
// from the folder to delete.
TEST_F(GuardTree, ABundleIsCheckedByTheFolderHoldingIt) {
  const fs::path exe = base / "Apps/2022.3.22f1/Unity.app/Contents/MacOS/Unity";
  write_file(exe, "");
  registered = {exe.string()};
  // Executable and bundle stay fixed, so a changed result comes from the version folder or from
  // the tree on disk.
  const auto check = [&](std::string_view version_folder) {
    auto checked = uv::guard_removal({exe.string(), at("Apps/2022.3.22f1/Unity.app"), std::string(version_folder)},
                                     registered, sources);
    return checked ? checked->string() : checked.error();
  };
  // Success yields the bundle, not the version folder around it.
  EXPECT_EQ(check(at("Apps/2022.3.22f1")), at("Apps/2022.3.22f1/Unity.app"));
  EXPECT_EQ(check(at("Apps")), not_nested);
  // Contents has to move away before a link can take its name. The executable then still exists
  // under its registered path, so what is left to refuse is the link between bundle and
  // executable.
  fs::rename(base / "Apps/2022.3.22f1/Unity.app/Contents", base / "Apps/Contents");
  fs::create_directory_symlink(base / "Apps/Contents", base / "Apps/2022.3.22f1/Unity.app/Contents");
  EXPECT_EQ(check(at("Apps/2022.3.22f1")),
            fmt::format("refusing to uninstall: {} is a link", at("Apps/2022.3.22f1/Unity.app/Contents")));
}

// This check is given just the editor folder and the target, so records, variables and mounts play
// no part.
TEST_F(GuardTree, AModulesFilesStayInsideTheDataFolder) {
  const fs::path editor_folder = base / "Unity/2022.3.22f1/Editor";
  fs::create_directories(editor_folder / "Data/PlaybackEngines/AndroidPlayer");
  fs::create_directories(base / "Elsewhere/Localization");
  write_file(base / "Elsewhere/ja.po", "");
  fs::create_directory_symlink(base / "Elsewhere", editor_folder / "Data/PlaybackEngines/iOSSupport");
  // ja.po doesn't exist behind this link; the expected refusal names Localization, so folders
  // above the target are examined too.
  fs::create_directory_symlink(base / "Elsewhere/Localization", editor_folder / "Data/Localization");
  fs::create_directories(editor_folder / "Data/Documentation");
  fs::create_symlink(base / "Elsewhere/ja.po", editor_folder / "Data/Documentation/ja.po");
  struct Case {
    fs::path target;
    std::string expected;  // empty: passes
  };
  // WebGLSupport was never created and still passes: a missing target is no refusal. Data/../Other
  // starts with the right text but leaves the folder, and Data itself is refused because a target
  // must lie below it.
  const std::vector<Case> cases = {
      {editor_folder / "Data/PlaybackEngines/AndroidPlayer", ""},
      {editor_folder / "Data/PlaybackEngines/WebGLSupport", ""},
      {editor_folder / "Data/PlaybackEngines/iOSSupport",
       fmt::format("refusing to uninstall: {} is a link",
                   (editor_folder / "Data/PlaybackEngines/iOSSupport").string())},
      {editor_folder / "Data/Localization/ja.po",
       fmt::format("refusing to uninstall: {} is a link", (editor_folder / "Data/Localization").string())},
      {editor_folder / "Data/Documentation/ja.po",
       fmt::format("refusing to uninstall: {} is a link", (editor_folder / "Data/Documentation/ja.po").string())},
      {editor_folder / "Data/../Other", fmt::format("refusing to uninstall: {} lies outside the editor's Data folder",
                                                    (editor_folder / "Data/../Other").string())},
      {editor_folder / "Data", fmt::format("refusing to uninstall: {} lies outside the editor's Data folder",
                                           (editor_folder / "Data").string())},
  };
  for (const Case& c : cases) {
    auto checked = uv::guard_module_target(editor_folder, c.target);
    // A pass is turned into an empty string to match the table, so the value returned on success
    // isn't compared.
    EXPECT_EQ(checked ? std::string() : checked.error(), c.expected) << c.target;
  }
  // A Data folder that is a link leads every module elsewhere.
  fs::create_directories(base / "Other/2022.3.22f1");
  // The link needs a separate editor folder, since Data in the first one is a real folder with the
  // other cases in it.
  fs::create_directory_symlink(base / "Elsewhere", base / "Other/2022.3.22f1/Data");
  auto linked = uv::guard_module_target(base / "Other/2022.3.22f1", base / "Other/2022.3.22f1/Data/ja.po");
  // ASSERT stops the test here, because the next line reads an error that exists only after a
  // refusal.
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), fmt::format("refusing to uninstall: {} is a link", at("Other/2022.3.22f1/Data")));
}

}  // namespace editor_folder_guard_test
