#pragma once
// Restoring a project backup (a ZIP archive of a project folder) as a new
// project, all or nothing:
//
//   environment_restore_backup_as_new_project  {backupPath, basePath, projectName}
//     -> "Successful" | "AlreadyExists" | "InvalidBackup"
//
//   1. `projectName` must be one plain folder name (`is_single_path_component`),
//      else the command fails before anything is made;
//   2. something at `basePath`/`projectName` (links followed): "AlreadyExists";
//   3. `basePath` is created with its parents (it stays whatever follows),
//      then the project folder, one level; a file standing at `basePath` or
//      at one of its parents fails the command first, naming it ("cannot
//      restore the backup into {base}: {file} is a file, not a folder");
//   4. the archive is unpacked into it (`extract_zip_to_folder`);
//   5. the folder must load as a Unity project, else "restored backup isn't a
//      valid Unity project: {}" is logged (warning) and "InvalidBackup";
//   6. the registering sequence adds its record (registration.hpp).
//
// Every failure after the folder was made removes it again, unless the
// database was saved with a record naming it: a failure to write the
// settings after that keeps folder and record (the next list load brings
// `userProjects` in line) and reports the error.
//
// Takes the managed `SettingsState`, `DefaultEnvironmentIo` and
// `ProjectListState`.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/projects/registration.hpp>

namespace orvandel::commands::environment::projects {

enum class RestoreBackupResult : std::uint8_t { Successful, AlreadyExists, InvalidBackup };
[[nodiscard]] std::string_view to_string(RestoreBackupResult result);

/// The command's body.
[[nodiscard]] std::expected<RestoreBackupResult, CommandError> restore_backup_as_new_project(
    const ProjectRegistry& registry, const std::string& backup_path, const std::string& base_path,
    const std::string& project_name);

/// Defines `environment_restore_backup_as_new_project`.
void define_restore_backup_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::projects
