#pragma once
// Each installed Blender version's own theme, applied the next time the
// version opens:
//
//   blender_version_theme_set {versionFolder, themeId?} -> [BlenderVersionThemeEntry...]
//   blender_version_themes_get {} -> [BlenderVersionThemeEntry...]
//
// Setting a theme saves the version's record first (the first record of the
// version key, or a new one) and then, with the configuration released,
// installs the theme into the version when its manifest is not there yet.
// The listing gives every installed version without a record the default
// theme (`blenderThemeId`) when one is set, and saves.

#include <memory>

#include <orvandel/commands/blender/extensions_listing.hpp>
#include <orvandel/commands/dispatcher.hpp>

namespace support::tasks {
class Pool;
}

namespace orvandel::commands::blender {

/// Defines both commands; installs use `cache` for the listing.
void define_themes_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                        std::shared_ptr<ExtensionsMemoryCache> cache);

}  // namespace orvandel::commands::blender
