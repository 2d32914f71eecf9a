#pragma once
// Unpacking a package archive into a folder of a Unity project.
//
// Entry names come from archives downloaded from third-party servers, so every
// name is checked by the rules of Windows paths as well as POSIX ones before
// anything is written: a name with a drive or device prefix, a leading slash
// or backslash, or a ".." component is refused, and so is a name that is not
// text. Nothing of an entry but its name and data is applied: no times, no
// permission bits, and an entry stored as a symbolic link becomes a regular
// file holding the link's text, so no link is ever created.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <support/tasks/pool.hpp>
#include <support/zip/archive.hpp>
#include <velmoth_vpm/io/project_root_io.hpp>

namespace velmoth_vpm::utils {

/// The path components of an entry name (slash and backslash both separate,
/// "." and empty components dropped), or the invalid-data error
/// "directory traversal detected: {name}" for a name with a prefix, a root or
/// a ".." component.
[[nodiscard]] io::IoResult<std::vector<std::string>> entry_components(std::string_view name);

/// Writes every entry of `archive` below `destination` (project-relative).
/// Every name is checked first, so a refused name writes nothing. Folders are
/// created once each; file entries are then decoded on up to `workers` tasks
/// of `pool` at once (1 runs them on the calling thread). Two entries with the
/// same name: the later one's content is written. Each entry's CRC-32 and size
/// are checked as it is read. On failure what was written stays; the caller
/// removes the destination.
[[nodiscard]] io::IoResult<void> extract_zip(const support::zip::ZipArchive& archive, const io::ProjectRootIo& io,
                                             const std::filesystem::path& destination,
                                             support::tasks::Pool* pool = nullptr, std::size_t workers = 1);

}  // namespace velmoth_vpm::utils
