#pragma once
// What the new-project form starts from, in one answer:
//
//   environment_project_creation_information  {}  -> ProjectCreationInformation
//
//   {"templates": [{"display_name": "Blank", "id": "com.quenwick7.velmoth.blank",
//                   "unity_versions": ["2022.3.22f1", "2019.4.31f1"], "update_date": null,
//                   "has_unitypackage": false, "source_path": null, "available": true}, ...],
//    "recent_project_locations": [], "favorite_templates": [], "last_used_template": null,
//    "templates_version": 0, "default_path": "/home/u/ZIZevoDudadirEzevavaru/Projects"}
//
// In this order: the Unity versions of the editor registry (the project
// database opened under its lock and closed again); the configuration's
// recent folders and templates (no lock); the template list, built anew and
// published in `TemplatesState` under the next number; the default folder for
// new projects under the settings writer (stored, and the settings written,
// only when the settings had none); one info line with the timings.
//
// A database that cannot be opened or a list that cannot be built publishes
// nothing; a failure of the settings step comes after the publication, whose
// number is then used up. Every failure is `Unrecoverable` (logged).
//
// Takes the managed `DefaultEnvironmentIo`, `SettingsState`, `GuiConfigState`,
// `TemplatesState` and `ProjectListState`.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <support/json/value.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/projects/registration.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/settings_state.hpp>
#include <orvandel/templates/templates_state.hpp>

namespace orvandel::commands::environment::projects {

/// One template as the form shows it.
struct ProjectCreationTemplate {
  std::string display_name;
  std::string id;
  /// Newest first, each text once.
  std::vector<std::string> unity_versions;
  /// RFC 3339 in UTC with "+00:00".
  std::optional<std::string> update_date;
  bool has_unitypackage = false;
  /// Bytes that are not UTF-8 shown as U+FFFD.
  std::optional<std::string> source_path;
  bool available = false;

  /// The form of `t`.
  [[nodiscard]] static ProjectCreationTemplate of(const templates::ProjectTemplate& t);
  [[nodiscard]] support::json::Value to_json() const;
};

struct ProjectCreationInformation {
  std::vector<ProjectCreationTemplate> templates;
  std::vector<std::string> recent_project_locations;
  std::vector<std::string> favorite_templates;
  std::optional<std::string> last_used_template;
  std::uint32_t templates_version = 0;
  std::string default_path;

  [[nodiscard]] support::json::Value to_json() const;
};

/// The states the command works on; the references must outlive the call.
struct CreationInfoStates {
  const velmoth_vpm::io::DefaultEnvironmentIo& io;
  state::SettingsState& settings;
  const state::GuiConfigState& config;
  templates::TemplatesState& templates;
};

/// The command's body. `services` gives the pool of the file and database
/// work, the database's lock wait and the monotonic clock of the timings.
[[nodiscard]] std::expected<ProjectCreationInformation, CommandError> project_creation_information(
    const ProjectListServices& services, const CreationInfoStates& states);

/// Defines `environment_project_creation_information`.
void define_creation_info_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::projects
