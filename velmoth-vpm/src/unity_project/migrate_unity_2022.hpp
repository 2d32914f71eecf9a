#pragma once
// Preparing a project for the next major editor: a Unity 2019 project for
// Unity 2022, and a Unity 2022 project for Unity 6000. Each removes the Unity
// packages the newer editor no longer takes from Packages/manifest.json and
// moves the installed SDK packages to their newest versions for the target
// editor, applying the changes at once. The move to Unity 6000 also writes the
// upgrade marker Library/VIRProjectUpgradeMarker.json, which records the
// version the project came from and its scenes, and, in a project without the
// worlds SDK, removes the world SDK's stale scripting defines from
// ProjectSettings/ProjectSettings.asset.
//
// Neither changes ProjectSettings/ProjectVersion.txt, runs the editor or takes
// a backup.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <support/error/error.hpp>
#include <support/json/value.hpp>
#include <velmoth_vpm/environment/package_collection.hpp>
#include <velmoth_vpm/io/project_root_io.hpp>
#include <velmoth_vpm/unity_project/add_package_error.hpp>
#include <velmoth_vpm/unity_project/apply_pending_changes.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

namespace velmoth_vpm::unity_project {

/// The project settings file, relative to the project folder.
inline constexpr std::string_view kProjectSettingsPath = "ProjectSettings/ProjectSettings.asset";

/// The editors the migrations choose package versions for.
inline constexpr version::UnityVersion kUnity2022Target{2022, 3, 22, version::UnityChannel::Final, 1, 0};
inline constexpr version::UnityVersion kUnity6000Target{6000, 0, 67, version::UnityChannel::Final, 1, 0};

struct MigrateUnityError {
  struct NotUnity2019 {};
  struct NotUnity2022 {};
  /// An installed SDK package has no acceptable version for the target editor.
  struct VpmPackageNotFound {
    std::string package_name;
  };
  struct AddPackage {
    AddPackageError error;
  };
  struct Io {
    support::error::IoError error;
  };

  std::variant<NotUnity2019, NotUnity2022, VpmPackageNotFound, AddPackage, Io> error;

  /// "Unity version is not 2019.x", "Unity version is not 2022.x", "VPM
  /// package {} not found", or the wrapped error's message.
  [[nodiscard]] std::string message() const;
  /// The texts of the causes, outermost first: the wrapped error and, for an
  /// I/O error, its own causes; none for the other variants.
  [[nodiscard]] std::vector<std::string> causes() const;
  /// The message followed by each cause not already contained in it.
  [[nodiscard]] std::string to_string() const;
  /// The wrapped add-package error, or null.
  [[nodiscard]] const AddPackageError* add_package_error() const;
};

/// Prepares a Unity 2019 project for Unity 2022: takes
/// com.unity.xr.oculus.standalone and com.unity.xr.openvr.standalone out of
/// Packages/manifest.json and moves each of com.viroze.base,
/// com.viroze.avatars, com.viroze.worlds and com.viroze.core.vpm-resolver that
/// is locked to its newest release for 2022.3.22f1 (no prereleases). Warns
/// when none of them is locked; then only the manifests are saved. Fails
/// before writing anything when the project is not on 2019 or a locked
/// package has no such version.
[[nodiscard]] std::expected<void, MigrateUnityError> migrate_unity_2022(
    UnityProject& project, const environment::PackageCollection& collection, const PackageInstaller& installer,
    const ApplyOptions& options = {});

/// Prepares a Unity 2022 project for Unity 6000: takes com.unity.ide.vscode
/// out of Packages/manifest.json and moves each of com.viroze.base,
/// com.viroze.avatars and com.viroze.worlds that is locked to its newest
/// version for 6000.0.67f1 (prereleases admitted). Then writes the upgrade
/// marker with the project's former editor version and, when
/// com.viroze.worlds is not locked, removes the stale world defines from the
/// project settings (saved through a temporary file). Marker and settings
/// problems are only logged as warnings.
[[nodiscard]] std::expected<void, MigrateUnityError> migrate_unity_6000(
    UnityProject& project, const environment::PackageCollection& collection, const PackageInstaller& installer,
    const ApplyOptions& options = {});

/// Marks the Unity package manifest changed (so that saving writes it, also
/// when nothing is removed) and removes `name` from its "dependencies" object,
/// when that is an object holding it; the last member takes the removed
/// member's place.
void remove_upm_dependency(UpmManifest& manifest, std::string_view name);

/// The whole file as text. Open and read failures are returned as they are
/// (a missing file as not found); bytes that are not UTF-8 fail with "stream
/// did not contain valid UTF-8" (invalid data).
[[nodiscard]] io::IoResult<std::string> read_text_file(const io::ProjectRootIo& io, const std::filesystem::path& path);

/// Appends the GUID of every scene file ("*.unity", case kept) below `folder`
/// (project-relative), depth first in listing order, taken from the first
/// "guid:" line of its ".meta" file; a scene whose ".meta" file cannot be read
/// or has no value there is skipped. Links are not followed. A folder or
/// entry that cannot be read ends the walk with its error.
[[nodiscard]] io::IoResult<void> collect_scene_guids(const io::ProjectRootIo& io, const std::filesystem::path& folder,
                                                     std::vector<std::string>& guids);

/// The marker's text: "upgradedFrom" {full, major, minor, patch},
/// "wizardCompleted" false and "sceneList", in the pretty layout.
[[nodiscard]] std::string vir_upgrade_marker_text(const version::UnityVersion& upgraded_from,
                                                  const std::vector<std::string>& scenes);

/// Writes Library/VIRProjectUpgradeMarker.json (created or replaced), with the
/// scenes under Assets when it is a folder.
[[nodiscard]] io::IoResult<void> write_vir_upgrade_marker(const io::ProjectRootIo& io,
                                                          const version::UnityVersion& upgraded_from);

/// The text without the defines LOOM, LOOMSHARP and
/// VIR_ENABLE_PLAYER_PERSISTENCE in its "scriptingDefineSymbols:" block, its
/// line endings and final line break kept; none when nothing changed.
[[nodiscard]] std::optional<std::string> remove_world_scripting_defines(std::string_view text);

/// Applies `remove_world_scripting_defines` to
/// ProjectSettings/ProjectSettings.asset, saving through a temporary file so a
/// failed write never leaves the settings cut short. A missing file, or one
/// that needs no change, is left alone.
[[nodiscard]] io::IoResult<void> remove_world_scripting_defines_in_project(const io::ProjectRootIo& io);

}  // namespace velmoth_vpm::unity_project
