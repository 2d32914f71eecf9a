#pragma once
// The commands of the interface's plugin page:
//
//   plugins_list         every plugin folder as { folder, manifest, error,
//                        enabled, granted }, sorted by folder name
//   plugins_set_enabled  id, enabled, granted: switches a plugin on or off
//                        with the permissions the user granted
//   plugins_remove       id: deletes the plugin's folder, its stored data
//                        and its state entry
//   plugins_dir_get      the plugins folder's path (created when missing)
//   plugins_pick_source  folder: a folder picker, or a file picker for
//                        "Orvandel plugin" archives; the path or null
//   plugins_inspect      source: reads a plugin folder or archive as the
//                        install would, changing nothing; { manifest,
//                        digest, replaces } with the installed plugin of
//                        its id
//   plugins_install      source, keep?, id?, digest?: installs a plugin
//                        folder or archive, disabled with nothing granted;
//                        what the user gave the plugin it replaces passes
//                        on only with `keep`, or without it for the same
//                        maker; with the inspected id and digest, a source
//                        changed since is refused with nothing touched
//
// The commands that change the state file hold the plugin state lock for
// their whole run. None sends an event.

#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/plugins/install.hpp>

namespace orvandel::commands::plugins {

void define_plugin_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, InstallOptions options = {});

}  // namespace orvandel::commands::plugins
