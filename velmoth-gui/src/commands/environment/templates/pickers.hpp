#pragma once
// `environment_pick_unity_package` (one file, starting near the path the
// interface suggests) and `environment_pick_unity_packages` (several files):
// the system's open dialog with the one filter "Unity Package". They only
// hand the chosen paths back; nothing is read.

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/shell/dialogs.hpp>

namespace orvandel::commands::environment::templates {

/// The filter of both pickers. The pattern admits ".unitypackage" in any
/// letter case, as GTK compares patterns case-sensitively.
[[nodiscard]] shell::FileFilter unity_package_filter();

/// Defines the two pickers; they take the managed `Dialogs` ("dialogs").
/// Dialogs without a file picker answer as cancelled.
void define_unity_package_picker_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::templates
