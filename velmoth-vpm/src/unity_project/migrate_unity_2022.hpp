#pragma once
// Two repairs of a project moved to a Unity 6000 editor: the upgrade marker
// Library/VIRProjectUpgradeMarker.json, which records the version the project
// came from and its scenes, and the removal of the world SDK's stale
// scripting defines from ProjectSettings/ProjectSettings.asset.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velmoth_vpm/io/project_root_io.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

namespace velmoth_vpm::unity_project {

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
