#pragma once
// Re-finding projects whose folder was renamed outside the program.
//
// A project is missing when its `Path` text does not name an existing folder
// (links followed; a path that cannot be examined is missing). For each
// missing project, in record order, its parent folder is listed: when it
// holds exactly one candidate (a real folder, not a link, whose full path is
// valid text and no known project's path) and that candidate loads as a Unity
// project, the record moves there, and so do the interface settings kept
// under the old path and the project's log folder.
//
// The known paths are the `Path` texts of every record, compared exactly; a
// path a relocation takes joins them at once, so one pass never gives two
// records one folder. Every other failure concerning one project leaves its
// record as it was, without a log line.
//
// Locks: the caller holds the settings writer and the project database; the
// interface configuration's writer is taken for each move of its keys, last.

#include <string>
#include <unordered_set>

#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/environment/projects/registration.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::environment::projects {

/// The `Path` texts that named no folder and were not relocated.
using MissingProjects = std::unordered_set<std::string>;

/// Changes relocated records in the open database (the caller saves it),
/// saves the moved configuration entries at once and moves log folders.
/// Logs "auto-relocated project from {} to {} (folder appears to have been
/// renamed outside the app)" for each move; a failed move of the
/// configuration entries is logged and does not undo the relocation.
/// Returns the projects still missing, so that the list's rows need no
/// second test of every folder: every other record names a folder.
MissingProjects auto_relocate_missing_projects(velmoth_litedb::ProjectDatabase& database, state::GuiConfigState& config,
                                               const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                               const ProjectListServices& services);

}  // namespace orvandel::commands::environment::projects
