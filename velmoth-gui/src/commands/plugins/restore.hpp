#pragma once
// `plugin_restore_backup` (id, backupPath, path): puts the file of one of
// the plugin's backups (backups.hpp) back beside `path` as a new copy,
// "{stem} (Restored){ext}", else " (Restored 2)" up to " (Restored 999)";
// the full path of the copy. It requires the "library" grant.
//
// The backup must be a regular file itself (not a link) inside the plugin's
// own backups folder, compared on resolved paths; `path`'s folder must lie
// in a folder picked for the plugin. The archive is unpacked into a hidden
// folder beside the file, ".orvandel-restore-<32 hex digits>", made new by
// this call and removed on every way out, so the move stays on one file
// system. Only a regular file of exactly `path`'s name is taken from it.
//
// Nothing is ever replaced, the backed-up file least of all: the copy is
// moved into place by a rename that refuses an existing name, and a name
// taken between the search and the move sends it on to the next free one.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/file_system.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::plugins {

/// The name prefix of a restore's temporary folder.
inline constexpr std::string_view restore_folder_prefix = ".orvandel-restore-";

struct RestoreBackupOptions {
  using Move = std::function<std::expected<void, support::error::IoError>(const std::filesystem::path& from,
                                                                          const std::filesystem::path& to)>;
  /// Moves the extracted file to its new name, refusing an existing one with
  /// an already-exists error (tests take names meanwhile).
  Move move = velmoth_vpm::io::rename_no_replace;
  /// The temporary folder's name after the prefix; a new UUID in 32 hex
  /// digits when empty.
  std::function<std::string()> new_id;
};

/// Defines `plugin_restore_backup`; folder work runs on `blocking`, which
/// must outlive every call.
void define_restore_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, RestoreBackupOptions options = {});

}  // namespace orvandel::commands::plugins
