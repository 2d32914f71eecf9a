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
//
// An archive is also refused before anything is written when its entries'
// stated sizes add up to more than the archive can honestly hold (see
// `ExtractLimits`) or than the disk has free; the reader then stops every
// entry at its stated size, so an entry whose header understates its data
// fails at that size instead of slipping past the bound.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <support/tasks/pool.hpp>
#include <support/zip/archive.hpp>
#include <velmoth_vpm/io/project_root_io.hpp>

namespace velmoth_vpm::utils {

/// The path components of an entry name (slash and backslash both separate,
/// "." and empty components dropped), or the invalid-data error
/// "directory traversal detected: {name}" for a name with a prefix, a root or
/// a ".." component; a name holding a NUL byte is refused as such (the NUL
/// written as a backslash and a zero).
[[nodiscard]] io::IoResult<std::vector<std::string>> entry_components(std::string_view name);

/// Bytes that an unprivileged user may still write on the filesystem holding
/// `path` (statvfs of `path` or of its nearest existing parent); none when it
/// cannot be told.
[[nodiscard]] std::optional<std::uint64_t> free_space_at(const std::filesystem::path& path);

/// How much one archive may write.
///
/// Deflate can expand about 1000 to 1; package archives hold scripts, text
/// assets and meta files, which compress 3 to 20 times, and already
/// compressed textures, models and libraries, which compress hardly at all.
/// 200 times the archive's size is ten times what real packages reach and
/// still refuses a Deflate bomb; the floor lets a small archive of very
/// repetitive files (an empty terrain, a flat texture) through.
struct ExtractLimits {
  /// The stated sizes of the files written may add up to this many times the
  /// archive's size...
  std::uint64_t max_expansion = 200;
  /// ...or to this many bytes, whichever is larger.
  std::uint64_t floor = std::uint64_t{16} << 20;
  /// Whether the two bounds above apply at all. A backup this program wrote
  /// of a folder that compresses well (a project holding a large file of
  /// zeros) states thousands of times its own size, and nothing an archive
  /// carries tells such a backup from a bomb; restores therefore hold the
  /// stated sizes against the free space alone, each entry still stopping at
  /// its stated size as it is read.
  bool bound_by_archive_size = true;
  /// The free space at the destination; none skips the check.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_space = free_space_at;
};

/// The limits of restoring a backup: the free space at the destination,
/// no multiple of the archive's size. Archives from servers keep the
/// defaults.
[[nodiscard]] ExtractLimits restore_limits();

/// Tests: the free space every `restore_limits()` made afterwards reads in
/// place of the disk's; an empty function goes back to the disk's.
void set_restore_free_space_override(std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free);

/// The check `extract_zip` makes before its first write, for any writer of
/// an archive's files: the stated sizes of the entries at `files` (indexes
/// into the entries) against `limits`, first the multiple of the archive's
/// size (invalid data; unless `bound_by_archive_size` is off), then the free
/// space on the disk of `target` (none skips that part).
[[nodiscard]] io::IoResult<void> check_extract_size(const support::zip::ZipArchive& archive,
                                                    std::span<const std::size_t> files,
                                                    const std::filesystem::path* target,
                                                    const ExtractLimits& limits = {});

/// Writes every entry of `archive` below `destination` (project-relative).
/// Every name is checked first, so a refused name writes nothing. Folders are
/// created once each; file entries are then decoded on up to `workers` tasks
/// of `pool` at once (1 runs them on the calling thread). Two entries with the
/// same name: the later one's content is written. Each entry's CRC-32 and size
/// are checked as it is read. An archive over `limits` fails with invalid data
/// ("... more than 200 times the archive's size ...") or, when the disk is
/// short of room, with "... but only {} bytes are free ...", before anything
/// is written. On failure what was written stays; the caller removes the
/// destination.
[[nodiscard]] io::IoResult<void> extract_zip(const support::zip::ZipArchive& archive, const io::ProjectRootIo& io,
                                             const std::filesystem::path& destination,
                                             support::tasks::Pool* pool = nullptr, std::size_t workers = 1,
                                             const ExtractLimits& limits = {});

}  // namespace velmoth_vpm::utils
