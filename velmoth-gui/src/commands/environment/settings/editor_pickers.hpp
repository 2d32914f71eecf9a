#pragma once
// Pointing the program at an editor or at Unity Hub by hand, with the
// open-file dialog of the calling window (filter "Executable"):
//
//   environment_pick_unity      -> "NoFolderSelected" | "InvalidSelection" | "AlreadyAdded" | "Successful"
//   environment_pick_unity_hub  -> {"type": "NoFolderSelected" | "InvalidSelection" | "Successful"}
//
// The editor picker runs the chosen program once for its version (before the
// project database is opened, so its lock is never held while the program
// runs), then records it in the editor registry with `LoadedFromHub` false
// unless a record already has exactly this path text. The Unity Hub picker
// stores the chosen file as `pathToUnityHub`, unchecked. A cancelled dialog
// is a normal answer; every failure is the `Unrecoverable` error of its
// text, logged. The commands take the managed `Dialogs`, the
// `DefaultEnvironmentIo` (editor) and the `SettingsState` (Unity Hub).

#include <chrono>
#include <expected>
#include <string_view>

#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/unity/version_run.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/shell/dialogs.hpp>

namespace orvandel::commands::environment::settings {

enum class PickUnityResult { NoFolderSelected, InvalidSelection, AlreadyAdded, Successful };
enum class PickUnityHubResult { NoFolderSelected, InvalidSelection, Successful };

/// "NoFolderSelected", ... as a bare JSON string.
[[nodiscard]] support::json::Value to_json(PickUnityResult result);
/// {"type": "NoFolderSelected"}, ...
[[nodiscard]] support::json::Value to_json(PickUnityHubResult result);

/// The dialog filter of both pickers: "Executable", with the pattern
/// "*.exe" on Windows and every file elsewhere (executables there have no
/// extension; the version run decides).
[[nodiscard]] shell::FileFilter executable_filter();

/// Where the Unity Hub dialog starts: in the folder of `path_to_unity_hub`
/// with its file name filled in (lossily as text); nothing for an empty
/// path, no file name for a path ending in "..".
[[nodiscard]] shell::FileDialogOptions unity_hub_dialog_options(std::string_view path_to_unity_hub);

struct EditorPickerOptions {
  /// How the project database is opened (the wait for its lock).
  velmoth_litedb::ConnectOptions connect{};
  /// How long the chosen editor may take to report its version.
  std::chrono::nanoseconds run_limit = velmoth_vpm::unity::PROGRAM_RUN_LIMIT;
};

/// Gives both commands their arms. The editor run, the database and the
/// settings work run on `blocking`, which must outlive every call.
void define_editor_picker_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                               EditorPickerOptions options = {});

}  // namespace orvandel::commands::environment::settings
