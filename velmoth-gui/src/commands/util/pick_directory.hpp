#pragma once
// `util_pick_directory`: the system's folder dialog, owned by the calling
// window and starting in the folder the page shows (or its nearest existing
// ancestor, or the home folder).

#include <filesystem>
#include <optional>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/records.hpp>

namespace orvandel::commands::util {

/// The result for what the dialog answered: nothing (cancelled), or a path,
/// kept exactly as given unless it is not UTF-8 text.
[[nodiscard]] PickDirectoryResult pick_directory_result(const std::optional<std::filesystem::path>& chosen);

/// `util_pick_directory`; needs the managed `Dialogs` ("dialogs"). Dialogs
/// without a folder picker answer as cancelled.
void define_pick_directory_arm(Dispatcher& dispatcher);

}  // namespace orvandel::commands::util
