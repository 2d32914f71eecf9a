#pragma once
// Changing the user's repositories: adding one by its address, removing one
// named by position and identity, hiding and showing one in the interface,
// and adding the checked entries of an imported list at once.
//
// Commands (arguments; reply):
//   environment_add_repository          (url: text, headers: {name: text});  "Success" or "BadUrl"
//   environment_remove_repository       (index: whole number, expectedId: text);  null
//   environment_hide_repository         (repository: text);  null
//   environment_show_repository         (repository: text);  null
//   environment_import_add_repositories (repositories: [GuiRepositoryDescriptor], channel?: text);
//     null; with a channel {"added": [url text...], "cancelled": bool}
//
// Downloads never run under the settings lock: a repository is downloaded
// first, and only then are the writable settings taken, the repository
// checked for newness against them, its cache file written and its entry
// appended and saved. An import downloads its entries a few at once
// (`IMPORT_DOWNLOADS_AT_ONCE`), taking them in the list's order and starting
// none after a failure, then records them all or none. Given a channel, each
// entry taken sends channel + ":progress" ({"total", "proceed",
// "last_proceed"}: the entries, those taken, the last one's address without
// its password), and channel + ":cancel" from the calling window starts no
// further download: the entries taken by then (those under way included) are
// recorded and answered. A failed import or
// save removes the cache files it wrote (but a save that failed after
// "settings.json" listed them keeps them, and answers as the file says). Request headers only ever go to an https address (or to
// this machine). Removing deletes the entry's cache file only when it is a
// regular file directly inside the environment's `Repos` folder; any other
// path is kept, with a warning. Every change of the user repositories
// empties the package cache once it is saved; hiding and showing leave it
// alone.

#include <cstddef>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::packages {

/// The downloads of an import that run at once.
inline constexpr std::size_t IMPORT_DOWNLOADS_AT_ONCE = 4;

/// The five commands above; file work runs on `blocking`, downloads on the
/// calling command's worker.
void define_repository_command_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::environment::packages
