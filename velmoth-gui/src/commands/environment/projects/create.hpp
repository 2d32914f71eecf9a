#pragma once
// Making a new Unity project from a template, and judging its folder name
// first:
//
//   environment_check_project_name  {basePath, projectName}
//     -> "Ok" | "InvalidNameForFolderName" | "AlreadyExists"
//        | "MayCompatibilityProblem" | "WideChar"
//   environment_create_project  {basePath, projectName, templateId,
//                                templateVersion, unityVersion}
//     -> "Successful" | "AlreadyExists" | "TemplateNotFound" | CommandError
//
// The creation, in this order:
//   1. the template list the interface showed (its `templateVersion`), else
//      "Templates info version mismatch (bug)"; the Unity version, else "Bad
//      Unity Version (unparsable)"; `projectName` one plain folder name, else
//      "Invalid project name: {}"; the template's chain on that list, else
//      "TemplateNotFound". Nothing is written up to here.
//   2. the base folder rooted (`platform::path::rooted`) and made with its
//      parents; the project folder made one level (taken: "AlreadyExists");
//   3. the template laid down in it (`create_project_from_template`) and the
//      package collection got for the settings;
//   4. the record added by the registering sequence (registration.hpp);
//   5. `recentProjectLocations` and `lastUsedTemplate` saved;
//   6. the project's packages resolved (missing ones: the `Handleable`
//      "Following dependencies are not found: ...") and installed.
//
// A failure in 3 or 4 removes the project folder again (only this command
// has written into it), unless the database was saved with a record naming
// it. From 5 on, the folder, the record and the settings stay whatever
// fails. A refused or failed creation leaves the recent locations and the
// last template as they were.
//
// Takes the managed `TemplatesState`, `SettingsState`, `PackagesState`,
// `GuiConfigState`, `DefaultEnvironmentIo`, `SharedHttpClient` and
// `ProjectListState`; the name check takes none.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <support/http/client.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/projects/registration.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/packages_state.hpp>
#include <orvandel/state/settings_state.hpp>
#include <orvandel/templates/templates_state.hpp>

namespace orvandel::commands::environment::projects {

enum class CheckProjectNameResponse : std::uint8_t {
  Ok,
  InvalidNameForFolderName,
  AlreadyExists,
  MayCompatibilityProblem,
  WideChar,
};
[[nodiscard]] std::string_view to_string(CheckProjectNameResponse response);

/// Judges `project_name` for a new folder in `base_path`; the first rule that
/// applies answers: the name trimmed of Unicode White_Space is empty, longer
/// than 255 bytes, a device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9 in any
/// ASCII letter case) or holds one of " * / : < > ? \ | (invalid); something
/// is at `base_path` joined with the trimmed name, links followed (exists);
/// it holds "%" (compatibility); a character above U+007F (wide); else Ok.
/// Reads the file system once, for the existence rule.
[[nodiscard]] CheckProjectNameResponse check_project_name(std::string_view base_path, std::string_view project_name);

enum class CreateProjectResult : std::uint8_t { Successful, AlreadyExists, TemplateNotFound };
[[nodiscard]] std::string_view to_string(CreateProjectResult result);

/// `recent` with `location` at its end: moved there when the list holds that
/// exact text, else appended after the oldest entries beyond 7 were dropped.
void remember_project_location(std::vector<std::string>& recent, const std::string& location);

/// What a creation is asked for, as the interface sends it.
struct CreateProjectRequest {
  std::string base_path;
  std::string project_name;
  std::string template_id;
  std::uint32_t template_version = 0;
  std::string unity_version;
};

/// The states a creation works on; the references must outlive the call.
struct CreateProjectStates {
  const templates::TemplatesState& templates;
  state::SettingsState& settings;
  state::PackagesState& packages;
  state::GuiConfigState& config;
  const velmoth_vpm::io::DefaultEnvironmentIo& io;
  std::shared_ptr<const support::http::Client> http;
  const ProjectListServices& services;
};

/// The body of `environment_create_project` (see the top of this file).
[[nodiscard]] std::expected<CreateProjectResult, CommandError> create_project(const CreateProjectStates& states,
                                                                              const CreateProjectRequest& request);

/// Defines `environment_check_project_name` and `environment_create_project`.
void define_create_project_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::projects
