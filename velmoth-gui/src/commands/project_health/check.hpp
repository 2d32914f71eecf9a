#pragma once
// The project health check: five known problems of a Unity project folder
// that break VIRoze projects after SDK or Unity upgrades. The check only
// reads files; every unreadable or malformed file merely suppresses the
// findings that depend on it, so it never fails.
//
//   id                        severity  fixable  when
//   stale-world-defines       error     yes      an avatar project (base SDK locked, worlds not)
//                                                whose player settings still define LOOM,
//                                                LOOMSHARP or VIR_ENABLE_PLAYER_PERSISTENCE
//   legacy-loomsharp-folder   error     yes      base SDK locked and Assets/LoomSharp is a folder
//   sdk-too-old-for-unity-6   warning   no       Unity 6 project, base SDK below 3.11
//   sdk-needs-unity-6         warning   no       older Unity, base SDK 3.11 or newer
//   unity6-vscode-package     info      yes      Unity 6 project whose manifest.json depends on
//                                                com.unity.ide.vscode
//
// A finding goes to the interface as
//   {"id","severity","title","detail","fixable","fix_label"}  (fix_label null when not fixable)

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/value.hpp>

namespace orvandel::commands::project_health {

inline constexpr std::string_view stale_world_defines_id = "stale-world-defines";
inline constexpr std::string_view legacy_loomsharp_folder_id = "legacy-loomsharp-folder";
inline constexpr std::string_view sdk_too_old_for_unity_6_id = "sdk-too-old-for-unity-6";
inline constexpr std::string_view sdk_needs_unity_6_id = "sdk-needs-unity-6";
inline constexpr std::string_view unity6_vscode_package_id = "unity6-vscode-package";

/// The files the check and the repairs look at, relative to the project folder.
inline constexpr std::string_view version_file = "ProjectSettings/ProjectVersion.txt";
inline constexpr std::string_view vpm_manifest_file = "Packages/vpm-manifest.json";
inline constexpr std::string_view unity_manifest_file = "Packages/manifest.json";
inline constexpr std::string_view player_settings_file = "ProjectSettings/ProjectSettings.asset";
inline constexpr std::string_view loomsharp_folder = "Assets/LoomSharp";
inline constexpr std::string_view loomsharp_meta_file = "Assets/LoomSharp.meta";
inline constexpr std::string_view removal_folder = "Orvandel-Removed";
inline constexpr std::string_view vscode_package = "com.unity.ide.vscode";

enum class HealthSeverity { Error, Warning, Info };

/// "error", "warning" or "info".
[[nodiscard]] std::string_view severity_text(HealthSeverity severity);

struct HealthFinding {
  std::string id;
  HealthSeverity severity = HealthSeverity::Info;
  std::string title;
  std::string detail;
  bool fixable = false;
  /// The repair button's label; none exactly when not fixable.
  std::optional<std::string> fix_label;

  [[nodiscard]] support::json::Value to_json() const;
  friend bool operator==(const HealthFinding&, const HealthFinding&) = default;
};

/// The findings for the project folder `project`, in the order of the table
/// above (at most one of the two SDK findings); empty when the folder holds
/// no ProjectSettings/ProjectVersion.txt file. Blocking.
[[nodiscard]] std::vector<HealthFinding> check_project(const std::filesystem::path& project);

/// The text at `locked` / `package` / `version` of a VPM manifest; none when
/// a level is missing or not an object, or the version is not a text. The
/// text is not read as a version.
[[nodiscard]] std::optional<std::string> locked_package_version(const support::json::Value& manifest,
                                                                std::string_view package);

}  // namespace orvandel::commands::project_health
