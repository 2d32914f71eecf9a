#pragma once
// Giving a project's folder a new name, and pointing a project whose folder
// was moved elsewhere at its new place:
//
//   environment_rename_project_folder  {projectPath, newName}  -> RenameProjectFolderResult
//   environment_relocate_project       {projectPath}           -> RelocateProjectResult
//
// Both change only the record's `Path`, then move the project's path-keyed
// interface settings (a failure is logged and the command goes on) and its
// log folder to the new path text.
//
// Both run the registering sequence (registration.hpp), so the settings'
// `userProjects`, which decides which records the next list load keeps, names
// the new path as the database does.
//
// Rename: the name is trimmed of White_Space and must pass
// `is_valid_folder_name`. The record is found by `projectPath` (compared
// normalised) before anything on disk changes, and its stored path is what
// is renamed: the new path is that path's parent joined with the name, so a
// `projectPath` written through a link and ".." never renames another
// folder. Something on disk at the new path, or another record holding it,
// answers `AlreadyExists`. The folder is renamed unless the new path is the
// same folder, and a failure of any later step before the database is saved
// renames it back, so folder and record never end the command apart.
//
// Relocate: the picker (one folder) is shown and the folder loaded before
// anything is locked; a folder some record's `Path` names (compared
// normalised, so a trailing separator does not count) answers
// `AlreadyTracked`.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include <support/json/value.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/project_record.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/projects/registration.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::environment::projects {

/// "InvalidName", "AlreadyExists" or {"Successful": {"new_path": "..."}}.
struct RenameProjectFolderResult {
  struct InvalidName {};
  struct AlreadyExists {};
  struct Successful {
    std::string new_path;
  };
  std::variant<InvalidName, AlreadyExists, Successful> value;

  [[nodiscard]] support::json::Value to_json() const;
};

enum class RelocateProjectResult : std::uint8_t { Successful, NoFolderSelected, InvalidSelection, AlreadyTracked };
[[nodiscard]] std::string_view to_string(RelocateProjectResult result);

/// A folder name the rename accepts (already trimmed): not empty, "." or
/// "..", and free of `"*/:<>?\|`, of characters below U+0020 and of U+007F
/// to U+009F. Length, device names and trailing dots are not judged.
[[nodiscard]] bool is_valid_folder_name(std::string_view name);

/// What the commands work on; the references must outlive the call.
struct PathChangeContext {
  const velmoth_vpm::io::DefaultEnvironmentIo& io;
  state::GuiConfigState& config;
  const ProjectListServices& services;
  state::SettingsState& settings;
};

/// The record steps after the folder's rename, one replaceable by tests to
/// make it fail.
struct RecordSteps {
  std::function<velmoth_vpm::io::IoResult<void>(velmoth_vpm::environment::ProjectRecord&, std::string_view)> set_path =
      [](velmoth_vpm::environment::ProjectRecord& record, std::string_view path) { return record.set_path(path); };
  std::function<std::expected<void, CommandError>(const ProjectListServices&, const velmoth_litedb::ProjectDatabase&)>
      save = save_project_database;
};

/// The body of `environment_rename_project_folder`.
[[nodiscard]] std::expected<RenameProjectFolderResult, CommandError> rename_project_folder(
    const PathChangeContext& context, std::string_view project_path, std::string_view new_name,
    const RecordSteps& steps = {});

/// The body of `environment_relocate_project` from the picked path on.
[[nodiscard]] std::expected<RelocateProjectResult, CommandError> relocate_project(const PathChangeContext& context,
                                                                                  std::string_view project_path,
                                                                                  const std::string& picked);

/// Defines the two commands above; they take the managed
/// `DefaultEnvironmentIo` ("io"), `GuiConfigState` ("config"),
/// `ProjectListState` ("project_list"), `SettingsState` ("settings") and,
/// for relocating, `Dialogs`.
void define_rename_project_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::projects
