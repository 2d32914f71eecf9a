#pragma once
// Adding existing Unity project folders to the project list, all of one
// request or none:
//
//   environment_add_project_with_picker  {}  -> AddProjectResult
//
// The picker (several folders) is shown before anything is locked; its
// entries become path texts (a file URL converted, an entry that is not
// UTF-8 left out) and go to `add_projects`. The detection's
// `environment_add_detected_projects` ends in the same routine.

#include <expected>
#include <string>
#include <vector>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/projects/registration.hpp>
#include <orvandel/commands/feature_records.hpp>

namespace orvandel::commands::environment::projects {

/// Adds one record per folder, in order, or none at all:
///
///   1. each folder is taken once (two texts naming one folder, by the
///      native path equality, add one record) and all are loaded at once,
///      before any lock; the first failed load answers `InvalidSelection`
///      (logged "Error loading project: {}" with `gui_toast` false);
///   2. the registering sequence, whose change answers `AlreadyAdded` and
///      writes nothing when a stored `Path` names one of the folders, else
///      adds their records; then `Successful`.
///
/// An empty list runs the sequence too (both files saved) and succeeds.
/// Database and settings failures are the `CommandError`.
[[nodiscard]] std::expected<AddProjectResult, CommandError> add_projects(const ProjectRegistry& registry,
                                                                        std::vector<std::string> paths);

/// Defines `environment_add_project_with_picker`.
void define_add_project_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::projects
