#pragma once
// Finding Unity projects in the user's project folders that the project
// list does not hold yet, and adding the ones the user accepts:
//
//   environment_detect_unadded_projects  {}              -> [path, ...]
//   environment_add_detected_projects    {projectPaths}  -> AddProjectResult
//
// The roots are the default project folder (stored in the settings when they
// had none) and then each watched folder, as their texts stand. Only the
// direct sub-folders of a root are candidates: real folders, never links,
// whose path (the root joined with the name) is valid UTF-8. Candidates whose
// text is a stored `Path`, exactly, are passed over; the rest are kept when
// they load as Unity projects, one after another, in the order found.
//
// Locks: the settings writer only while the default folder is read, the
// project database only while its paths are read (and only when there is a
// candidate); the configuration is read without its lock.

#include <expected>
#include <string>
#include <vector>

#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/projects/registration.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/settings_state.hpp>

namespace orvandel::commands::environment::projects {

/// The candidates of one root in listing order; a root that cannot be
/// listed gives none, a listing that fails part-way what it found so far.
[[nodiscard]] std::vector<std::string> project_folder_candidates(const std::string& root);

/// The body of `environment_detect_unadded_projects`.
[[nodiscard]] std::expected<std::vector<std::string>, CommandError> detect_unadded_projects(
    state::SettingsState& settings, const velmoth_vpm::io::DefaultEnvironmentIo& io, state::GuiConfigState& config,
    const ProjectListServices& services);

/// Defines the two commands above.
void define_detect_project_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::projects
