#pragma once
// The watched project folders, `watchedProjectFolders` of the interface
// configuration, where the detection looks for unadded projects:
//
//   environment_watched_project_folders        {}        -> [folder, ...]
//   environment_add_watched_project_folder     {}        -> AddWatchedProjectFolderResult
//   environment_remove_watched_project_folder  {folder}  -> null
//
// Folders are texts compared byte for byte, stored as the picker gave them.
// Adding shows the picker (one folder) before it takes the configuration's
// writer; an entry that cannot be used as a path answers `NoFolderSelected`;
// a folder already listed answers `AlreadyWatched` without a write. Removing
// takes out every element equal to `folder` and saves, also when none was.

#include <cstdint>
#include <string_view>

#include <support/json/value.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::projects {

enum class AddWatchedProjectFolderResult : std::uint8_t { NoFolderSelected, AlreadyWatched, Successful };

[[nodiscard]] std::string_view to_string(AddWatchedProjectFolderResult result);
[[nodiscard]] inline support::json::Value to_json(AddWatchedProjectFolderResult result) {
  return support::json::Value(to_string(result));
}

/// Defines the three commands above; they take the managed `GuiConfigState`
/// ("config") and, for adding, the `Dialogs` ("dialogs").
void define_watched_folder_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::projects
