#pragma once
// The Blender page's preferences, its two folders and its library folders:
//
//   blender_versions_get_category_tab  {}  -> string | null
//   blender_versions_get_sorting       {}  -> string ("custom" before the first choice)
//   blender_versions_get_custom_order  {}  -> [string]
//   blender_project_status_overrides   {}  -> {version key: status}
//   blender_addons_get                 {}  -> [extension id]
//   blender_versions_set_category_tab  {tab: string}      -> null
//   blender_versions_set_sorting       {sorting: string}  -> null
//   blender_versions_set_custom_order  {order: [string]}  -> null
//   blender_set_launcher_dir           {dir: string|null} -> the launcher folder in effect
//   blender_set_versions_dir           {dir: string|null} -> the versions folder in effect
//   blender_open_library_folder        {kind: "themes"|"addons"} -> null
//
// The getters read the published configuration without lock, file or log
// line. The three plain setters store their value exactly as sent and write
// no log line. The folder setters trim their text and treat a blank one as
// unset (the default folder applies); nothing is created on disk. The
// versions folder's process-wide override changes only once the
// configuration is saved. The library folder is created (an older name
// migrated first) before the file manager is asked to open it.

#include <memory>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/blender/detect.hpp>
#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::blender {

/// Defines the commands; the launcher's default folder is found through
/// `services`' folders, and folders are created on `blocking`, which must
/// outlive every call.
void define_list_prefs_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                            std::shared_ptr<const DetectServices> services);

}  // namespace orvandel::commands::blender
