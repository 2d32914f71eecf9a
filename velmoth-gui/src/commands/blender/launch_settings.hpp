#pragma once
// A Blender version's launch settings:
//
//   blender_version_set_launch_args        {folder, launchArgs: string|null}  -> null
//   blender_version_add_startup_script     {folder, path: string}  -> [path], the whole list
//   blender_version_remove_startup_script  {folder, path: string}  -> [path], the whole list
//
// Each is a per-version update (version_update.hpp) without activity line.
// The arguments are trimmed of Unicode white space, and a blank text is
// stored as null. Script paths are compared as exact text (case, slash
// direction and blanks count): adding one already listed keeps the list,
// removing drops every copy. The configuration is saved also when nothing
// changed.

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::blender {

/// Defines the three commands.
void define_launch_settings_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::blender
