#pragma once
// The collection backups folder, "CollectionBackups" directly in the
// environment folder, and its one listing per collection. Backup archives
// are named "{sanitised name}-{local stamp}.zip" (backup.hpp); the listing
// of a collection offers only names of exactly that form, so a collection
// named "Art" does not list the archives of "Art-Old" nor "Art-notes.zip".

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/command_error.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}

namespace orvandel::commands::collections {

/// The folder's name, and the name it had before.
inline constexpr std::string_view backups_folder_name = "CollectionBackups";
inline constexpr std::string_view old_backups_folder_name = "Collection Backups";

/// The collection backups folder in `environment_folder`: when only the
/// older folder exists there, it is renamed first (a failure is a warning
/// and the new path is answered anyway). Never creates the folder.
[[nodiscard]] std::filesystem::path backups_dir_in(const std::filesystem::path& environment_folder);

/// `backups_dir_in` of the program's environment folder; an empty path when
/// that folder cannot be found.
[[nodiscard]] std::filesystem::path backups_dir();

/// Removes what a backup or restore killed midway left in the collection
/// backups folder `folder`: the names the program writes there, exactly
/// (".index-{32 hex digits}.json" and ".{archive}.part-{32 hex digits}"
/// files, ".restore-{32 hex digits}" folders), when they are plain files or
/// folders of this user's own that no run holds. A running backup holds its
/// files and a running restore its folder (an flock, which the system lets
/// go with a killed process), in this copy of the program or another;
/// where locks cannot be taken nothing is removed. Every other name stays
/// (a group named ".part" or a user's ".notes.part-1"). Failures are left
/// as they are.
void sweep_backup_leftovers(const std::filesystem::path& folder);

/// Whether `name` is the temporary folder of a restore in the backups
/// folder, ".restore-{32 hex digits}".
[[nodiscard]] bool is_restore_folder_name(std::string_view name);

/// Whether `name` is the hidden copy of a restored folder that is copied
/// onto another disk, ".restoring-{32 hex digits}" beside its destination.
[[nodiscard]] bool is_restoring_folder_name(std::string_view name);

/// Removes from `folder` the ".restoring-{32 hex digits}" folders that no
/// running restore holds: those of a restore killed while it copied.
void remove_unheld_restoring_folders(const std::filesystem::path& folder);

/// Removes from `folder` the hidden archives of backups (".{archive}.part-"
/// and 32 hex digits) that no running backup holds: a backup holds its file
/// until the file has its own name. For a start, which takes no collections
/// lock; other names and anything but plain files of this user's are left.
void remove_stale_backup_parts(const std::filesystem::path& folder);

/// The longest name part of a backup file name: the archive adds
/// "-{stamp}.zip" (24 bytes), its hidden name while it is written
/// ".{archive}.part-{uuid}" 39 more, the compressor's own partial file of
/// that ".{name}.{n}.partial" 14 more, and a file name holds 255 bytes.
inline constexpr std::size_t max_backup_name_bytes = 255 - 24 - 39 - 14;

/// The hexadecimal digits of the whole name's hash that a cut name ends with.
inline constexpr std::size_t cut_name_hash_digits = 8;

/// The name part of a collection's backup file names: the name trimmed of
/// white space, every character but letters, digits, space, "-", "_", ".",
/// "(" and ")" replaced by "_"; "Collection" when nothing is left. A name
/// longer than `max_backup_name_bytes` is cut after the last whole
/// character that leaves room for "~" and the first `cut_name_hash_digits`
/// of the SHA-256 of the whole trimmed name, which follow, so that names
/// that share their first bytes keep their backups apart ("~" is never
/// kept from a name).
[[nodiscard]] std::string sanitize_backup_name(std::string_view name);

/// For a name that `sanitize_backup_name` cuts: the cut that backups made
/// before cut names carried a hash have (the whole characters that fit
/// `max_backup_name_bytes`), which the listing still offers. None for a
/// name that is not cut.
[[nodiscard]] std::optional<std::string> legacy_cut_backup_name(std::string_view name);

/// A path in `folder` at which nothing exists: "{name}", else the first of
/// "{name} (2)" to "{name} (999)"; none when all are taken. Only probes.
[[nodiscard]] std::optional<std::filesystem::path> free_folder_name(const std::filesystem::path& folder,
                                                                    std::string_view name);

/// `path` as text, each byte sequence that is not UTF-8 as U+FFFD.
[[nodiscard]] std::string backup_path_text(const std::filesystem::path& path);

/// The folder's path as text (lossy), for the interface to show or open.
[[nodiscard]] std::string collections_backup_dir_get();

/// The backups of the collection `id`, newest first, as the JSON array of
/// `BackupFileInfo`; "collection not found" for an unknown id. Takes no lock.
[[nodiscard]] std::expected<support::json::Value, CommandError> collections_list_backups(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, support::tasks::Pool& blocking, std::string_view id);

}  // namespace orvandel::commands::collections
