#pragma once
// One version's portable settings saved to a file the user places, and the
// picker of a startup script:
//
//   blender_version_export_settings     {folder}  -> true, or false when cancelled
//   blender_version_pick_startup_script {}        -> the chosen path, or null
//
// The export writes `BlenderVersionSettingsSnapshot` as pretty JSON through
// a save dialog ("<folder>-settings.json", filter "JSON"); the file is
// replaced whole or not at all. The picker offers "Python script" files and
// stores nothing. Both dialogs belong to the calling window.

#include <orvandel/commands/dispatcher.hpp>

#include <support/tasks/pool.hpp>

namespace orvandel::commands::blender {

void define_settings_export_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::blender
