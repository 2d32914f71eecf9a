#pragma once
// Backups of single files in the folders picked for a plugin. Both commands
// require the "library" grant:
//
//   plugin_backup_file   id, path: zips the file into the plugin's backups
//                        folder; the new archive's path
//   plugin_list_backups  id, path: the backups of the file's name, newest
//                        first, as [{file_name, path, bytes, created_at}]
//
// The plugin's backups folder is "PluginBackups/<id>" in the environment
// folder. An archive is named "{file name}-{local stamp}.zip" (stamp
// "%Y-%m-%dT%H-%M-%S") and holds one Deflate entry named by the file's name,
// which is what `plugin_restore_backup` (restore.hpp) relies on. Backups are
// keyed by the file's name alone: files of one name in different picked
// folders share one history, but the listing keeps only names of exactly
// that form, so the archives of "save.dat-old" are not offered for
// "save.dat".
//
// An archive is never replaced: a second backup of the file within the same
// second fails and leaves the first as it was. A failed backup leaves no
// archive. Neither command sends an event or changes the plugin state.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/compressor/compressor.hpp>

namespace orvandel::commands::plugins {

/// The folder of every plugin's backups, in the environment folder.
inline constexpr std::string_view plugin_backups_folder_name = "PluginBackups";

/// `utils::environment_folder()` joined with "PluginBackups" and `id` as one
/// component. Creates and checks nothing: callers pass an id that passed the
/// grant check (a plugin's folder name, so a plain name). Fails only when
/// the environment folder cannot be found.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> backups_dir(std::string_view id);

/// A path text split before its last name.
struct PathTail {
  /// What comes before the last name, without trailing "/" ("/" for a name
  /// in the root, empty for a bare name).
  std::string_view folder;
  /// The last name, as given.
  std::string_view name;
};

/// `path` without its trailing "/" and "." components, split before its
/// last name; none when there is none (empty, a root, a "." alone) or it is
/// "..".
[[nodiscard]] std::optional<PathTail> split_last_name(std::string_view path);

/// The last name of `path` (`split_last_name`) as text, bytes that are not
/// UTF-8 as U+FFFD; none fails with "that path has no file name" (logged).
[[nodiscard]] std::expected<std::string, CommandError> file_name_text(std::string_view path);

struct BackupFileOptions {
  /// The moment of a backup, formatted in local time; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> now;
  /// What the archive writer is given (tests fail its writes).
  compressor::CompressOptions compress;
};

/// Defines `plugin_backup_file` and `plugin_list_backups`; the archive and
/// the listing run on `blocking`, which must outlive every call.
void define_backup_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, BackupFileOptions options = {});

}  // namespace orvandel::commands::plugins
