#pragma once
// The folders the user picked for a plugin, and the commands around them.
// Every one requires the "files:read" grant.
//
//   plugin_folders        id: the picked folders in picking order
//   plugin_pick_folder    id: asks for a folder and adds it; its text, or
//                         null when cancelled (nothing written then)
//   plugin_forget_folder  id, folder: removes that exact text and saves
//   plugin_in_folders     id, path: whether the path lies in a picked folder
//   plugin_check_file     id, path: null when it does, else an error
//   plugin_open_folder    id, path, confirmed: opens a local folder in the
//                         file manager; one outside the picked folders only
//                         when the user confirmed it
//
// Folder texts are kept exactly as the dialog gave them; forgetting matches
// them byte for byte.

#include <string_view>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::plugins {

/// Whether `path` names a folder of this computer: not a network path (two
/// slashes or two backslashes first), absolute, and a folder with links
/// followed.
[[nodiscard]] bool is_local_folder(std::string_view path);

void define_folder_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::plugins
