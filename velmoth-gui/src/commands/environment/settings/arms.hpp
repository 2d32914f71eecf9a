#pragma once
// The commands of the settings page (and of the first-run pages that share
// its reply), defined at once. Start-up and the interface's test host call
// this; each later group of settings commands adds its definitions here.
// The commands need the managed `SettingsState`, `DefaultEnvironmentIo`,
// `GuiConfigState`, `Dialogs` and `ZurRegistrations`.
//
// Log target: "orvandel::commands::environment::settings".

#include <string_view>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::settings {

inline constexpr std::string_view settings_target = "orvandel::commands::environment::settings";

/// `environment_get_settings`, the five preference setters, the two
/// folder pickers, the editor list and removal and the default Unity
/// arguments. File, database and settings-lock work runs on `blocking`,
/// which must outlive every call.
void define_settings_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::environment::settings
