#pragma once
// The two folders of the settings page chosen with the folder dialog:
//
//   environment_pick_project_backup_path   {}  -> PickProjectBackupPathResult
//   environment_pick_project_default_path  {}  -> PickDirectoryResult
//
// The dialog (owned by the calling window, no title) opens at the folder in
// use now (the stored one, else the default), or at its nearest existing
// ancestor, else at the home folder. It is shown before the settings writer
// is taken, so no other settings writer waits for the user; the writer is
// taken only to store the answer, which rewrites the settings files. A
// cancelled dialog and a chosen path that is not UTF-8 store nothing (a
// default folder computed for the start is not stored either). The chosen
// folder is not checked further.

#include <expected>
#include <string_view>

#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/settings/settings_reply.hpp>
#include <orvandel/commands/records.hpp>
#include <orvandel/shell/dialogs.hpp>
#include <orvandel/state/settings_state.hpp>

namespace orvandel::commands::environment::settings {

/// `{"type": ...}` with no other key.
enum class PickProjectBackupPathResult { NoFolderSelected, InvalidSelection, Successful };
[[nodiscard]] support::json::Value to_json(PickProjectBackupPathResult result);

/// What a pick works with; the references must outlive the call.
struct FolderPick {
  state::SettingsState& settings;
  const velmoth_vpm::io::DefaultEnvironmentIo& io;
  /// Dialogs without a folder dialog answer as cancelled.
  const shell::Dialogs& dialogs;
  /// The calling window, the dialog's parent.
  std::string_view window;
  /// Settings loads and saves.
  support::tasks::Pool& blocking;
};

/// Picks and stores `projectBackupPath`; `backup_folder` gives the folder
/// the dialog starts from (the program's is the settings' backup folder).
/// Loading or saving the settings fails with its error; so does a start
/// folder that cannot be made ("Failed to get home directory"), before any
/// dialog is shown.
[[nodiscard]] std::expected<PickProjectBackupPathResult, CommandError> pick_project_backup_path(
    const FolderPick& pick, const DefaultFolderFn& backup_folder);

/// Picks and stores `defaultProjectPath`, answering the stored text as
/// `new_path`; otherwise as `pick_project_backup_path`.
[[nodiscard]] std::expected<PickDirectoryResult, CommandError> pick_project_default_path(
    const FolderPick& pick, const DefaultFolderFn& project_folder);

/// Defines both pickers (they take the managed `Dialogs` too).
void define_folder_picker_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::environment::settings
