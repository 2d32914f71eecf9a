#pragma once
// Backups and copies of whole installed Blender versions:
//
//   blender_version_backup          {folder}                   -> archive path
//   blender_version_restore_backup  {backupPath, folderName}   -> "Successful" | "AlreadyExists" | "InvalidBackup"
//   blender_version_duplicate       {folder, newFolderName}    -> "Successful" | "AlreadyExists"
//   blender_version_list_backups    {folder}                   -> [BackupFileInfo], newest first
//   blender_version_backup_dir_get  {}                         -> the backups folder
//
// Archives go to "BlenderVersionBackups" in the environment folder, wherever
// the versions folder lies, named "<folder>-<local stamp>.zip" (a taken name
// gets "-1", "-2", ... before ".zip"). A backup keeps the whole folder, the
// links inside it as the files they lead to and every entry's Unix mode;
// its restore gives the owner's bits back, so the build starts again.
//
// A restore or a duplicate fills a hidden working folder beside the new
// version (".restoring-<name>", ".duplicating-<name>") and renames it into
// place once complete; a failure removes it, so no half version is ever
// listed or blocks a retry. New names go through the folder-name check.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/blender/adopt.hpp>
#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::blender {

/// The folder name of the backups inside the environment folder.
inline constexpr std::string_view version_backups_folder_name = "BlenderVersionBackups";

struct BackupsOptions {
  /// The moment a backup starts, read in local time; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> now{};
  /// Copies a duplicated version; `copy_dir_recursive` when empty.
  CopyTree copy_tree{};
};

/// `environment_folder()` joined with the backups folder name.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> version_backups_dir();

/// Defines the five commands; folder work runs on `blocking`, which must
/// outlive every call.
void define_backups_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, BackupsOptions options);

}  // namespace orvandel::commands::blender
