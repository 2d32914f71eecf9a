#pragma once
// The theme commands of the interface's settings:
//
//   themes_list         every folder of the themes folder as { folder,
//                       manifest, css, error }, sorted by folder name
//   themes_remove       id: deletes the theme's folder (an absent one too)
//   themes_dir_get      the themes folder's path
//   themes_pick_source  folder: a folder picker, or a file picker for
//                       "Orvandel theme" archives; the path or null
//   themes_install      source: installs a theme folder or archive
//
// themes_remove and a successful install emit "installed-themes-changed".
// Log target `orvandel::commands::themes`.

#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/themes/install.hpp>

namespace orvandel::commands::themes {

/// The list as JSON text; never fails (an unusable themes folder lists
/// nothing). Blocking.
[[nodiscard]] std::string list_themes_json(const std::filesystem::path& root);

void define_theme_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, InstallOptions options = {});

}  // namespace orvandel::commands::themes
