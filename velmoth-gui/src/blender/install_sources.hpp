#pragma once
// Where the system's installed programs say Blender lies: on Windows the
// install locations of the uninstall entries in the registry, here the
// folders of the programs of desktop entries (both read through
// `orvandel/os/installed_programs`). Neither kind of location is searched or
// probed by the callers.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <platform/known_folder/known_folder.hpp>

#include <orvandel/os/installed_programs.hpp>

namespace orvandel::blender {

/// The folders installed programs named "...blender..." report, in order.
using InstallLocations = std::function<std::vector<std::string>()>;

/// The folder of the program a desktop entry starts, when its `Name` holds
/// "blender" in any ASCII letter case and its `Exec` program (quotes
/// removed; field codes and arguments ignored) is an absolute path; none
/// otherwise. Only the "[Desktop Entry]" group is read.
[[nodiscard]] std::optional<std::string> desktop_entry_location(std::string_view text);

/// The locations of the desktop entries of `os::desktop_entry_folders`, in
/// that order, by the rule of `desktop_entry_location`.
[[nodiscard]] std::vector<std::string> desktop_entry_locations(const platform::known_folder::Sources& sources);

/// The non-empty "InstallLocation" texts, unchanged, of the entries below
/// `os::UNINSTALL_KEYS` whose "DisplayName" holds "blender" in any ASCII
/// letter case; a value that is missing or not a string counts as empty.
[[nodiscard]] std::vector<std::string> registry_install_locations(const os::UninstallRegistry& registry);

/// This system's source: the desktop entries.
[[nodiscard]] InstallLocations system_install_locations(
    platform::known_folder::Sources sources = platform::known_folder::system_sources());

}  // namespace orvandel::blender
