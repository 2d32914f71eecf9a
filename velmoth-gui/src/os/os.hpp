#pragma once
// Operating-system services for commands: showing a file in the file
// manager, telling whether a file is locked, and describing the system.
// Log target `orvandel::os`.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <support/error/error.hpp>

namespace orvandel::os {

inline constexpr std::string_view os_target = "orvandel::os";

/// The file Unity keeps locked inside a project while the editor has it open,
/// relative to the project folder.
inline constexpr std::string_view unity_lockfile = "Temp/UnityLockfile";

using IoResult = std::expected<void, support::error::IoError>;

/// What revealing a file needs of the desktop; tests hand in their own.
struct RevealServices {
  /// Asks the file manager to show these "file://" URIs selected in their folders.
  std::function<IoResult(const std::vector<std::string>& uris)> show_items;
  /// Starts a program with these arguments (no shell) without waiting for it.
  std::function<IoResult(const std::vector<std::string>& argv)> spawn;
};

/// The session bus's file manager and the system's program starter.
RevealServices system_reveal_services();

/// Opens the folder holding `path` in the file manager with the item selected.
/// When the file manager cannot be asked, opens the parent folder with
/// `xdg-open` instead (a Debug record tells why); the error of starting it is
/// the only failure.
[[nodiscard]] IoResult reveal_in_explorer(std::string_view path,
                                          const RevealServices& services = system_reveal_services());

/// True when another holder has the existing file locked; an error (never
/// false) for a missing file.
[[nodiscard]] std::expected<bool, support::error::IoError> is_file_locked(const std::filesystem::path& path);

/// A one-line description of the system, for example "Debian GNU/Linux 12
/// (bookworm) (6.1.0-13-amd64)"; computed on the first call, then reused.
std::string os_info();

}  // namespace orvandel::os
