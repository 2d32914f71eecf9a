#pragma once
// The folders around the installed Blender versions: the theme and add-on
// libraries beside the versions folder, each version's extensions folder,
// the Blender Launcher's folder, and the drive letters of a drive mask.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <platform/known_folder/known_folder.hpp>
#include <support/error/error.hpp>

#include <orvandel/config/gui_config.hpp>

namespace orvandel::blender {

/// Renames a folder; the library migration's step, replaceable in tests.
using RenameFolder = std::function<std::expected<void, support::error::IoError>(const std::filesystem::path& from,
                                                                                const std::filesystem::path& to)>;

/// The library of a kind: "BlenderThemes" for "theme", "BlenderAddons" for
/// any other kind, beside the versions folder (in it when it has no parent).
/// When only the older "Blender Themes" or "Blender Addons" is there, it is
/// renamed first; a failed rename is a warning ("Couldn't migrate old {}
/// folder to {}: {}") and the new path is answered anyway. Nothing is created.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> library_dir(
    std::string_view kind, const RenameFolder& rename = {});

/// The key a version identifier is kept under in the versions folder: the
/// identifier itself, or for an absolute path (by the Windows rule, or one
/// starting with "/") "external-" and the 16 hexadecimal digits of the
/// SipHash-1-3 (zero keys) of its bytes followed by one 0xFF byte.
[[nodiscard]] std::string version_key(std::string_view version);

/// `<versions folder>/<key>/extensions`.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> version_extensions_dir(
    std::string_view version);
/// That folder followed by "user_default".
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> user_default_extensions_dir(
    std::string_view version);

/// The Blender Launcher's folder: `blenderLauncherDirOverride` trimmed when
/// it is not blank, else the local application data folder with "Blender
/// Launcher"; "Failed to get home directory" when there is none. Whether it
/// exists is not looked at.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> launcher_default_dir(
    const config::GuiConfig& config,
    const platform::known_folder::Sources& sources = platform::known_folder::system_sources());

/// The letters "A" to "Z" whose bits are set in `mask` (bit 0 for A), in
/// alphabetical order.
[[nodiscard]] std::vector<char> logical_drive_roots(std::uint32_t mask);

/// Deletes the theme and then the add-on library's mirror of an extension,
/// where one exists; a failure is a warning ("Couldn't remove library mirror
/// {} ({}): {}") and the next kind is handled. An id that is not one plain
/// name is passed over.
void remove_library_item(std::string_view extension_id);

}  // namespace orvandel::blender
