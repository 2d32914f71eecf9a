#pragma once
// Every project-list command built so far, defined at once. Start-up and the
// interface's test host call this; each later group of project-list
// commands adds its own definitions here. The commands need the managed
// `SettingsState`, `DefaultEnvironmentIo`, `GuiConfigState` and
// `ProjectListState`.
//
// Log target: "orvandel::commands::environment::projects".

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::projects {

/// `environment_projects`; adding by picker and detection, the watched
/// folders, removing, renaming and relocating (these take the managed
/// `Dialogs` for their pickers too); copying, restoring a backup as a new
/// project and the project sizes (these take `GuiConfigState` too); the
/// project creation information (which takes `TemplatesState` too); the
/// project name check and the project creation (which takes
/// `TemplatesState`, `PackagesState` and `SharedHttpClient` too).
void define_project_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::projects
