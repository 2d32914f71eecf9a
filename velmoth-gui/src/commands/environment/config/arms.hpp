#pragma once
// Every preference command built so far, defined at once. Start-up and the
// interface's test host call this; each later group of preferences adds its
// own definitions here.
//
// Log targets: "orvandel::settings" (the change records),
// "orvandel::commands" (failed saves, refused type names),
// "orvandel::commands::project_logs" (failed activity lines) and
// "orvandel::logging" (the log folder).

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::config {

/// The behaviour and display preferences, the first-run setup progress, the
/// package tags, hidden packages and nicknames, the custom orders, the project
/// decorations, statuses, colours and types, the template favourites and the
/// last project tab, and the log folder with the log levels.
void define_config_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::config
