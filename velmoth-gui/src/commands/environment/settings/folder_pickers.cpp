/*
 * Lets the user choose a folder in a dialog and stores the choice in the settings, for the backup
 * folder and the default project folder. Both commands run through pick_and_store and differ in
 * the function that yields the start folder, the settings member that stores the answer and the
 * shape of the reply. picker_arm turns such a pick into a dispatcher arm by collecting the managed
 * states into a FolderPick. Settings are read once for the start folder and loaded again for
 * writing after the dialog has closed.
 */
#include <orvandel/commands/environment/settings/folder_pickers.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <support/text/utf8.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/utils/json_object.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::environment::settings {

namespace env = velmoth_vpm::environment;
namespace json = support::json;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace {

using Setter = void (env::Settings::*)(std::string_view);

/// The folder a dialog starts at: the folder in use, from a copy of the
/// current settings (so a default computed here is never stored).
std::expected<std::optional<std::filesystem::path>, CommandError> start_folder(const FolderPick& pick,
                                                                               const DefaultFolderFn& in_use) {
  // Reading and writing the settings go through run_blocking on the pool. The lambda captures by
  // reference, which works because its result is awaited here before the captured locals can go
  // away.
  auto record = support::tasks::run_blocking(pick.blocking, [&] { return pick.settings.get(pick.io); });
  if (!record) return std::unexpected(CommandError::from_error(record.error()));
  env::Settings copy = (*record)->settings;
  // DefaultFolderFn demands this flag, but its value is not read here: the copy it describes is
  // dropped on return.
  bool changed = false;
  auto folder = in_use(copy, changed);
  if (!folder) return std::unexpected(CommandError::from_error(folder.error()));
  std::filesystem::path start = utils::existing_ancestor_or_home(*folder);
  // An empty path means no usable start was found, so the dialog options get no start folder
  // instead of an empty one.
  if (start.empty()) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(std::move(start));
}

/// Shows the dialog, then stores a chosen UTF-8 path with `set` and writes
/// the settings files.
std::expected<PickDirectoryResult, CommandError> pick_and_store(const FolderPick& pick, const DefaultFolderFn& in_use,
                                                                Setter set) {
  auto start = start_folder(pick, in_use);
  if (!start) return std::unexpected(std::move(start.error()));
  // pick_folder is a callable that may be unset. The test comes after start_folder, so a settings
  // error is reported even where no dialog could be shown.
  if (!pick.dialogs.pick_folder) return PickDirectoryResult{PickDirectoryResult::NoFolderSelected{}};
  shell::FileDialogOptions options;
  options.start_folder = std::move(*start);
  const std::optional<std::filesystem::path> chosen = pick.dialogs.pick_folder(pick.window, options);
  if (!chosen) return PickDirectoryResult{PickDirectoryResult::NoFolderSelected{}};
  // The path is taken as raw bytes and checked before the writable guard is loaded, so an unusable
  // name ends the call without touching the settings writer.
  std::string text = chosen->native();
  if (!support::text::is_valid_utf8(text)) return PickDirectoryResult{PickDirectoryResult::InvalidSelection{}};

  // The edit goes to the settings that load_mut yields now, not to the copy made by start_folder,
  // which may have become outdated while the dialog was open.
  auto guard = support::tasks::run_blocking(pick.blocking, [&] { return pick.settings.load_mut(pick.io); });
  if (!guard) return std::unexpected(CommandError::from_error(guard.error()));
  (guard->edit().*set)(text);
  auto saved = support::tasks::run_blocking(pick.blocking, [&] { return std::move(*guard).save_files(); });
  if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
  // The setter took a string_view of text, so text may be moved into the reply only here, after
  // the edit and the save are done.
  return PickDirectoryResult{PickDirectoryResult::Successful{std::move(text)}};
}

// Pick is a callable taking a FolderPick and giving a JSON value or a CommandError. The arm keeps
// a copy of it but only a reference to the pool, so the pool must outlive the arm.
template <class Pick>
Arm picker_arm(support::tasks::Pool& blocking, Pick pick) {
  return [&blocking, pick](Invocation& in) -> CommandResult {
    auto settings = managed_state<state::SettingsState>(in, "settings");
    if (!settings) return std::unexpected(settings.error());
    auto io = managed_state<DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(io.error());
    auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
    if (!dialogs) return std::unexpected(dialogs.error());
    // The FolderPick is a temporary that refers to the states and the window name of this
    // invocation. A pick must therefore not keep it beyond the call.
    auto answer = pick(FolderPick{**settings, **io, **dialogs, in.call.window, blocking});
    if (!answer) return std::unexpected(CommandFailure(std::move(answer.error())));
    return json::Value(std::move(*answer));
  };
}

}  // namespace

json::Value to_json(PickProjectBackupPathResult result) {
  switch (result) {
    case PickProjectBackupPathResult::NoFolderSelected:
      return utils::json_object({{"type", json::Value("NoFolderSelected")}});
    case PickProjectBackupPathResult::InvalidSelection:
      return utils::json_object({{"type", json::Value("InvalidSelection")}});
    // Successful leaves the switch for the final return, which gives the function a result on
    // every path. An enumerator added without its own case would also be answered as Successful.
    case PickProjectBackupPathResult::Successful:
      break;
  }
  return utils::json_object({{"type", json::Value("Successful")}});
}

// Reduces the shared result to its kind: the stored path in a Successful answer is dropped, so
// this command's reply does not carry it. The two failing kinds are tested first and what remains
// is the success.
std::expected<PickProjectBackupPathResult, CommandError> pick_project_backup_path(const FolderPick& pick,
                                                                                   const DefaultFolderFn& backup_folder) {
  auto picked = pick_and_store(pick, backup_folder, &env::Settings::set_project_backup_path);
  if (!picked) return std::unexpected(std::move(picked.error()));
  if (std::holds_alternative<PickDirectoryResult::NoFolderSelected>(picked->result)) {
    return PickProjectBackupPathResult::NoFolderSelected;
  }
  if (std::holds_alternative<PickDirectoryResult::InvalidSelection>(picked->result)) {
    return PickProjectBackupPathResult::InvalidSelection;
  }
  return PickProjectBackupPathResult::Successful;
}

std::expected<PickDirectoryResult, CommandError> pick_project_default_path(const FolderPick& pick,
                                                                           const DefaultFolderFn& project_folder) {
  return pick_and_store(pick, project_folder, &env::Settings::set_default_project_path);
}

// Binds each command name to its pick and to the matching default-folder function from utils. The
// first reply is built by the to_json above, the second by the result's own to_json, which can
// include the chosen path.
void define_folder_picker_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  (void)dispatcher.define("environment_pick_project_backup_path",
                          picker_arm(blocking, [](const FolderPick& pick) -> std::expected<json::Value, CommandError> {
                            auto answer = pick_project_backup_path(pick, utils::default_project_backup_path);
                            if (!answer) return std::unexpected(std::move(answer.error()));
                            return to_json(*answer);
                          }));
  (void)dispatcher.define("environment_pick_project_default_path",
                          picker_arm(blocking, [](const FolderPick& pick) -> std::expected<json::Value, CommandError> {
                            auto answer = pick_project_default_path(pick, utils::default_project_path);
                            if (!answer) return std::unexpected(std::move(answer.error()));
                            return answer->to_json();
                          }));
}

}  // namespace orvandel::commands::environment::settings
