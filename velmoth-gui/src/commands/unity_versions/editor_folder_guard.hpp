#pragma once
// The one check before an installed editor's files are deleted, shared by
// the editor uninstall, the module uninstall and the settings page's editor
// removal. Each of them deletes a whole folder tree that the interface
// names, so the check makes sure that only a registered editor's own install
// root can go:
//
//   - the executable's path is the `Path` of an editor registry record,
//     byte for byte, and an absolute path without "." or ".." components;
//   - the folder named after the editor's version (the install root itself,
//     or the folder holding a macOS bundle) has a version folder name and a
//     parent;
//   - nothing from that folder down to the executable is a link, and the
//     executable's real path passes the same shape rules;
//   - the folder to delete is no root, not the home folder nor one of its
//     ancestors, no known folder of the user nor one of their ancestors, and
//     no mount point.
//
// The editor uninstall's own rules come first, each with its text:
//
//   "refusing to uninstall: not a Unity.exe path"
//   "Unity.exe wasn't found at that path"
//   "refusing to uninstall: Unity.exe isn't nested under a versioned install root"
//   "refusing to uninstall: install root looks unexpectedly shallow"
//
// then those of the guard:
//
//   "refusing to uninstall: {} isn't a plain absolute path"
//   "refusing to uninstall: {} isn't a registered Unity editor"
//   "refusing to uninstall: {} is a link"
//   "refusing to uninstall: {} is a protected folder"
//   "refusing to uninstall: {} lies outside the editor's Data folder"   (a module's files)
//
// The executable is "Unity.exe" in Windows paths (letter case of A to Z
// ignored) and "Unity" (exactly) in POSIX paths.

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <platform/known_folder/known_folder.hpp>
#include <platform/path/path.hpp>

namespace orvandel::commands::unity_versions {

inline constexpr std::string_view not_unity_exe_message = "refusing to uninstall: not a Unity.exe path";
inline constexpr std::string_view unity_exe_not_found_message = "Unity.exe wasn't found at that path";
inline constexpr std::string_view not_nested_message =
    "refusing to uninstall: Unity.exe isn't nested under a versioned install root";
inline constexpr std::string_view shallow_message = "refusing to uninstall: install root looks unexpectedly shallow";

/// Whether `name` is the editor executable's file name in `style`.
[[nodiscard]] bool is_editor_executable_name(std::string_view name, platform::path::Style style);

/// The executable's file name check: the path's last component must be a
/// name that `is_editor_executable_name` accepts (and valid UTF-8).
[[nodiscard]] std::expected<void, std::string> check_executable_name(std::string_view unity_path,
                                                                     platform::path::Style style);

/// The folders of an editor taken from its executable's path by lexical
/// parent steps; both view the given path.
struct EditorFolders {
  std::string_view editor_folder;  ///< the executable's parent
  std::string_view install_root;   ///< the editor folder's parent: what an uninstall deletes
};

/// The shape rules, in this order: the editor folder must have a parent and
/// the install root a version folder name ("not nested"), and the install
/// root must have a parent that is not empty ("shallow").
[[nodiscard]] std::expected<EditorFolders, std::string> editor_folders_of(std::string_view unity_path,
                                                                          platform::path::Style style);

/// Whether the path is absolute and has no "." or ".." component.
[[nodiscard]] bool is_plain_absolute(std::string_view path, platform::path::Style style);

/// Where the guard learns which folders are the user's own and which are
/// mount points; tests hand in their own.
struct GuardSources {
  /// The home folder and the known folders come from these.
  platform::known_folder::Sources folders = platform::known_folder::system_sources();
  /// Every mount point of the system (this process's mount table).
  std::function<std::vector<std::filesystem::path>()> mount_points = system_mount_points;

  [[nodiscard]] static std::vector<std::filesystem::path> system_mount_points();
};

/// One removal to check, in native paths.
struct RemovalRequest {
  /// The editor's executable, as the registry and the interface name it.
  std::string executable;
  /// The folder to delete: a lexical ancestor of the executable.
  std::string deleted;
  /// The folder that must be named after a version: `deleted` itself, or
  /// its parent for a macOS bundle.
  std::string version_folder;
};

/// The guard's checks (after the caller's own), in order: a plain absolute
/// path, a record of `registered` (the `Path` texts of the registry) equal
/// to the executable byte for byte, the version folder's name and parent, no
/// link from the version folder down to the executable, the real path's
/// shape, no protected folder. Answers the folder to delete. Blocking.
[[nodiscard]] std::expected<std::filesystem::path, std::string> guard_removal(const RemovalRequest& request,
                                                                              std::span<const std::string> registered,
                                                                              const GuardSources& sources);

/// The editor uninstall's own rules, native paths: the file name, the
/// existence of the executable as a regular file (links followed), the
/// shape. Answers the install root. Blocking.
[[nodiscard]] std::expected<std::string, std::string> check_editor_executable(std::string_view unity_path);

/// The whole check of an editor uninstall: `check_editor_executable`, then
/// `guard_removal` of its install root. Answers the install root. Blocking.
[[nodiscard]] std::expected<std::filesystem::path, std::string> guard_editor_uninstall(
    std::string_view unity_path, std::span<const std::string> registered, const GuardSources& sources);

/// The check of a module's files before they are deleted: `target` must lie
/// below the editor folder's `Data` folder, and nothing from `Data` down to
/// the target may be a link (a part not there yet is no link). Blocking.
[[nodiscard]] std::expected<void, std::string> guard_module_target(const std::filesystem::path& editor_folder,
                                                                   const std::filesystem::path& target);

}  // namespace orvandel::commands::unity_versions
