#pragma once
// A project's decorations: its icon, logo, banner and subtitle, kept per
// project path in `projectExtras` beside the launch and usage values that
// other parts of the program keep there.
//
//   environment_project_extras_get_all   the whole map, each record with its seven keys
//   environment_project_set_icon         path, iconPath?     activity "Changed icon"
//   environment_project_set_logo         path, logoPath?     activity "Changed logo"
//   environment_project_set_banner       path, bannerPath?   activity "Changed banner"
//   environment_project_set_subtitle     path, subtitle?     trimmed, none when blank
//
// None of the setters writes a change record. A path is a key exactly as the
// interface sends it; a setter makes the path's record when it has none
// (also to clear a value) and never removes one. An image path is a text
// only: nothing here opens or checks the file it names; it is stored as
// given, "" included, and null or a missing key clears it.
//
// The image setters look up the environment file access ("io") before the
// configuration, and after a successful save append one activity line of
// kind "banner" to the project's log, on every call, also when the value did
// not change. A failed save appends nothing.

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::config {

void define_project_extras_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::config
