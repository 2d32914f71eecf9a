#pragma once
// Every preference command built so far, defined at once. Start-up and the
// interface's test host call this; each later group of preferences adds its
// own definitions here.
//
// Log targets: "orvandel::settings" (the change records) and
// "orvandel::commands" (failed saves).

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::config {

/// The behaviour and display preferences, the first-run setup progress, the
/// package tags, hidden packages and nicknames, and the custom orders.
void define_config_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::config
