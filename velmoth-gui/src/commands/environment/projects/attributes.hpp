#pragma once
// The project-list commands that change one attribute of a project's record
// in the creator tool's project database:
//
//   environment_set_project_build_target  {projectPath, buildTarget?}  -> null
//   environment_set_project_display_name  {projectPath, displayName?}  -> null
//   environment_set_favorite_project      {projectPath, favorite}      -> null
//
// The build target is stored as received (the empty text too), the same
// field `project_set_build_target` writes; the display name is trimmed of
// Unicode White_Space at both ends, and an empty result, null or a missing
// key removes it; `Favorite` is the creator tool's own Boolean at the top of
// the record. Starring or unstarring then appends a "favorite" activity line
// ("Starred as favorite" / "Unstarred") to the project's log, only after the
// save succeeded and before the database (and its lock) is let go.
//
// A path without a record fails with "project not found" and writes nothing.
// No other field changes and no event is sent, apart from the log's own
// "project-log-changed". The commands take the managed `DefaultEnvironmentIo`
// ("io").

#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::projects {

/// Gives the three commands above their arms; their database and log work
/// runs on `blocking`, which must outlive the dispatcher's tasks.
void define_project_attribute_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::environment::projects
