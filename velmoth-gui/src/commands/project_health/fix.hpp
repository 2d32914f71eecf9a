#pragma once
// The repairs of the health check's three fixable findings (check.hpp).
// Each refuses unless the folder holds ProjectSettings/ProjectVersion.txt and
// Unity's lock file Temp/UnityLockfile is absent (as anything at all), and
// each keeps what it replaces:
//
//   stale-world-defines      the player settings are copied beside
//                            themselves, then saved without the world defines
//   unity6-vscode-package    Packages/manifest.json likewise, saved without
//                            its com.unity.ide.vscode dependency
//   legacy-loomsharp-folder  Assets/LoomSharp (and its .meta) are moved into
//                            Orvandel-Removed/<stamp>; nothing is deleted
//
// Files are saved through a temporary sibling, so a failed save leaves the
// old file. A successful repair logs "{id}: {message}" at info level on
// `orvandel::health`.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvandel::commands::project_health {

inline constexpr std::string_view health_target = "orvandel::health";

/// Runs the repair `issue_id` on `project` with the stamp of `now`; the
/// success message, or the failure message. Blocking.
[[nodiscard]] std::expected<std::string, std::string> fix_project(const std::filesystem::path& project,
                                                                  std::string_view issue_id,
                                                                  std::chrono::system_clock::time_point now);

}  // namespace orvandel::commands::project_health
