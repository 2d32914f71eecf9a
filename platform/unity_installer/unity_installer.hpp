#pragma once
// Putting a downloaded Unity component in place without an installer
// program. On Windows the editor, its modules and Unity Hub come as Setup
// programs that are run elevated; this system's editors and modules come as
// archives (tar with xz or gzip, or ZIP) that are unpacked with the user's
// own rights, and Unity Hub as one AppImage file.
//
// Unpacking is confined to its target folder: an entry whose name is empty,
// absolute or climbs out with "..", a link whose target is absolute or
// leads out of the folder, a hard link to a name outside it, and special
// files (devices, pipes, sockets) are refused, as is writing through a link
// already on disk. Set-user and set-group bits are dropped.
//
// Everything here blocks; callers run it on the blocking pool.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include <support/error/error.hpp>

namespace platform::unity_installer {

/// Asked between entries and blocks of an unpack: true stops it with an
/// interrupted error, after the partial work is undone as each function says.
using StopCheck = std::function<bool()>;

/// Unpacks the editor archive into `install_folder` through a staging
/// folder beside it (a hidden sibling, mode 0700 until it is complete), so
/// that an unpack that fails or is stopped leaves the install folder as it
/// was. A missing or empty install folder is replaced by the staging folder
/// as a whole; otherwise each top-level entry of the archive is moved in,
/// and the install is refused before anything moves when one of them is
/// already there. An install folder that holds `Editor/Unity` already is
/// refused with an already-exists error.
[[nodiscard]] std::expected<void, support::error::IoError> place_editor(const std::filesystem::path& archive,
                                                                        const std::filesystem::path& install_folder,
                                                                        const StopCheck& stop = {});

/// Unpacks a module archive with its entries taken relative to the
/// install folder (created when missing); files already there are replaced.
/// A failed or stopped unpack leaves what it wrote so far.
[[nodiscard]] std::expected<void, support::error::IoError> place_module(const std::filesystem::path& archive,
                                                                        const std::filesystem::path& install_folder,
                                                                        const StopCheck& stop = {});

/// Copies the downloaded Unity Hub program to `destination` with mode 0755
/// through a temporary sibling and a rename (its folder created when
/// missing), so that the file is either the old one or the whole new one.
[[nodiscard]] std::expected<void, support::error::IoError> place_unity_hub(const std::filesystem::path& downloaded,
                                                                           const std::filesystem::path& destination);

/// Unpacks `archive` into the existing folder `root` under the confinement
/// rules above; the building block of the two unpacks.
[[nodiscard]] std::expected<void, support::error::IoError> unpack_archive(const std::filesystem::path& archive,
                                                                          const std::filesystem::path& root,
                                                                          const StopCheck& stop = {});

/// The entry name as a path below the target, "./" prefixes and repeated
/// separators dropped; none when it is empty, absolute, or has a ".."
/// component.
[[nodiscard]] std::optional<std::filesystem::path> confined_entry_path(std::string_view name);

/// Whether the entry name, though not empty or absolute, names the target
/// folder itself ("./", ".", "./." and the like, as `tar -C dir .` writes
/// first). Such a folder entry is skipped; any other entry of that name is
/// refused.
[[nodiscard]] bool names_the_target(std::string_view name);

/// Whether a link stored at entry `link` pointing to `target` stays inside
/// the target folder: `target` relative, and never climbing above the root
/// when resolved from the link's own folder.
[[nodiscard]] bool link_stays_inside(const std::filesystem::path& link, std::string_view target);

}  // namespace platform::unity_installer
