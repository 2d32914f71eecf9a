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
// already on disk, a hard link to a link, and links that lead out only
// together (one through another). Modes lose set-user, set-group and sticky
// bits and write for group and others; a folder always keeps its owner's
// read, write and search, so that the tree can be deleted again.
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
/// install folder (created when missing) through a staging folder beside it,
/// as the editor's: only a complete, checked unpack is moved in, folders
/// merged into those already there and files replacing theirs. A failed or
/// stopped unpack leaves the install folder as it was.
[[nodiscard]] std::expected<void, support::error::IoError> place_module(const std::filesystem::path& archive,
                                                                        const std::filesystem::path& install_folder,
                                                                        const StopCheck& stop = {});

/// A lock that a run holds on a folder it works in (a staging folder, a
/// download folder) for as long as it does, so that a clean-up can tell a
/// folder in use from one left by a run that was killed: the system lets
/// the lock go with the process.
class FolderHold {
 public:
  FolderHold() = default;
  FolderHold(FolderHold&& other) noexcept;
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;
  FolderHold& operator=(FolderHold&&) = delete;
  ~FolderHold();

  /// Takes the lock of the folder at `path` (never through a link); `wait`
  /// false fails at once when another holds it.
  [[nodiscard]] static std::expected<FolderHold, support::error::IoError> take(const std::filesystem::path& path,
                                                                               bool wait);
  /// Whether the held folder is still the one at `path` (a clean-up may
  /// have removed it between its making and its lock).
  [[nodiscard]] bool still_at(const std::filesystem::path& path) const;

 private:
  int fd_ = -1;
};

/// Removes the folder at `path` with everything in it when no run holds it;
/// whether it did.
bool remove_if_unused(const std::filesystem::path& path);

/// Removes the staging folders (".<name>.staging-XXXXXX") in `folder` that
/// no unpack is working in: those left by a run that was killed. An unpack
/// holds a lock on its staging folder for as long as it works in it; this
/// runs at the start of every editor or module unpack, and may run whenever
/// the editors' folder is looked at. Failures are ignored.
void remove_stale_staging(const std::filesystem::path& folder);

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
