#pragma once
// The user's own orders and a project's tag categories.
//
//   environment_get_project_custom_order                 -> projectCustomOrder
//   environment_set_project_custom_order                 order                        (no record)
//   environment_get_package_custom_order                 projectPath -> its list
//   environment_set_package_custom_order                 projectPath, order           (no record)
//   environment_project_category_order_get               projectPath -> its list
//   environment_project_category_order_set               projectPath, order           (no record)
//   environment_project_tags_excluded_from_category_get  projectPath -> its exclusion set
//   environment_project_tag_category_set                 projectPath, tag, isCategory project_tag_is_category
//
// A project path is a key exactly as the interface sends it: one folder
// written two ways is two entries. A path without an entry reads as the
// empty list. Lists are stored as received (order, duplicates and empty
// texts kept). No command here removes a project's entry: an empty order is
// kept as an empty list, and marking a tag as a category on a project without
// an entry leaves an empty exclusion set.

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::config {

void define_order_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::config
