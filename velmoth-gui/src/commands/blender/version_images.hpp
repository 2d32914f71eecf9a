#pragma once
// A Blender version's three pictures:
//
//   blender_version_set_icon    {folder, iconPath: string|null}    -> null
//   blender_version_set_logo    {folder, logoPath: string|null}    -> null
//   blender_version_set_banner  {folder, bannerPath: string|null}  -> null
//
// Each is a per-version update (version_update.hpp) that stores the path
// text exactly as received (an empty text is a value; null or a left-out
// path clears it) and appends the activity line "banner" with "Changed
// icon", "Changed logo" or "Changed banner". The picture file itself is
// never looked at.

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::blender {

/// Defines the three commands.
void define_version_images_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::blender
