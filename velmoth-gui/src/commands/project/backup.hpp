#pragma once
// Writing a backup archive of one project folder, as a long-running command
// (see async_command.hpp):
//
//   project_create_backup  {channel, projectPath, customName?}  -> {"type":"Started"}
//     channel + ":progress"  {total, proceed, last_proceed} as the compressor reports them
//     channel + ":finished"  {"type":"Success","value":null} or Failed
//
// Before it answers, the command reads `backupFormat` and
// `excludeVpmPackagesFromBackup` from the interface configuration and the
// backup folder from the settings (`projectBackupPath`, else
// "<environment folder>/ProjectBackups", which is then stored); a failure
// there is the command's own. The task names the archive
// "<folder name>[-<cleaned custom name>]-<%Y-%m-%dT%H-%M-%S>.zip" in that
// folder (made with its parents), with "-1", "-2", ... before ".zip" when the
// name is taken (backup_naming.hpp), gathers the project's files by the
// rules of the automatic backup (`Library` left out, the project's VPM
// packages as configured) and writes them with the parallel compressor.
// The compressor creates the archive exclusively and removes it after a
// failure or a cancel, so a backup never replaces or deletes a file it did
// not make. A written backup adds the "backup" activity to the project's log.
//
// Log target "orvandel::commands::project".

#include <chrono>
#include <functional>
#include <string_view>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/project/project_target.hpp>
#include <orvandel/compressor/compressor.hpp>

namespace orvandel::commands::project {

/// The activity kind of a backup in the project's log.
inline constexpr std::string_view backup_activity_kind = "backup";

struct BackupOptions {
  /// The wall clock of the archive's time stamp.
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  /// Passed to the compressor.
  compressor::CompressOptions compress{};
};

/// Gives `project_create_backup` its arm. File work and the compressor run
/// on `blocking`, which must outlive the dispatcher's tasks. The command
/// takes the managed `GuiConfigState` ("config"), `SettingsState`
/// ("settings") and `DefaultEnvironmentIo` ("io").
void define_project_backup_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, BackupOptions options = {});

}  // namespace orvandel::commands::project
