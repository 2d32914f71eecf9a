#pragma once
// The user's package tags: each package's tag list, the tags created on their
// own, the tags hidden from the catalog, and an icon and a colour per tag.
// Five getters and seven setters:
//
//   environment_get_package_tags               packageTags as an object of lists
//   environment_known_package_tags_get         knownPackageTags
//   environment_tags_hidden_from_catalog_get   tagsHiddenFromCatalog
//   environment_tag_icons_get                  tagIcons
//   environment_tag_colors_get                 tagColors
//
//   environment_set_package_tags            packageId, tags      package_tags            an empty list removes the entry
//   environment_create_package_tag          name                 create_package_tag      see below
//   environment_rename_package_tag          oldName, newName     rename_package_tag      all seven keys, see below
//   environment_delete_package_tag          tag                  delete_package_tag      all seven keys
//   environment_tag_catalog_visibility_set  tag, hidden          tag_catalog_visibility
//   environment_tag_icons_set               tag, icon?           tag_icon                null or absent removes
//   environment_tag_colors_set              tag, color?          tag_color               null or absent removes
//
// Only the created name and the new name of a rename are trimmed (Unicode
// White_Space at both ends); every other tag, identifier and list element is
// used exactly as received, compared byte for byte. Create and rename answer
// early, with no guard, record or save, for a name empty after trimming and
// for a rename onto the old name; a create of a name that is present (known,
// or in any package's list) gives the guard up unsaved and writes no record.
//
// A rename or delete changes all seven keys that hold tag names (the five
// above and the per-project `projectCategoryExclusions` and
// `projectCategoryOrder`) in one guard and one save, so a reader sees all of
// the change or none of it.

#include <string>
#include <string_view>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/config/gui_config.hpp>

namespace orvandel::commands::environment::config {

/// Whether `name` is a tag: in `knownPackageTags` or in some package's list.
[[nodiscard]] bool package_tag_present(const orvandel::config::GuiConfig& config, const std::string& name);

/// Renames `old_name` to `new_name` (different texts) in the seven keys:
///   packageTags        a list holding old loses every copy of it and ends
///                      with new, unless it holds new already
///   tagColors, tagIcons  old's entry moves to new, unless new has one (then
///                      new keeps its own and old's is dropped)
///   tagsHiddenFromCatalog, knownPackageTags, each exclusion set
///                      old, when there, is replaced by new
///   projectCategoryOrder  each element old becomes new in place (a list
///                      holding new already then holds it twice)
void rename_package_tag(orvandel::config::GuiConfig& config, const std::string& old_name, const std::string& new_name);

/// Removes `tag` from the seven keys. A package whose list it empties loses
/// its entry; a project's exclusion set or category order stays, also empty.
void delete_package_tag(orvandel::config::GuiConfig& config, const std::string& tag);

void define_package_tag_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::config
