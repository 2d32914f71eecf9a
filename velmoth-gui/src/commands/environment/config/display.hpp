#pragma once
// The display preferences: tooltips, reduced visual effects, the compact
// layout, the grouping of a project's package list and its preselected mode,
// the split of the project list by type, the project list's view mode and
// sorting, and the interface language. The native side only keeps them: the
// interface applies them itself, and the four texts are free texts (any
// text, the empty one included, is stored and answered unchanged).
//
//   getter                                      setter argument        log name
//   environment_disable_tooltips                enabled                disable_tooltips
//   environment_reduce_visual_effects           enabled                reduce_visual_effects
//   environment_gui_compact                     guiCompact             gui_compact
//   environment_group_manage_packages           groupManagePackages    group_manage_packages
//   environment_split_projects                  splitProjects          split_projects_by_type
//   environment_default_package_grouping_mode   mode                   default_package_grouping_mode
//   environment_project_view_mode               projectViewMode        project_view_mode
//   environment_get_project_sorting             sorting                project_sorting
//   environment_language                        language               language
//
// Setters are "environment_set_" and the preference (`environment_set_split_projects`,
// `environment_set_project_sorting`).

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::config {

void define_display_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::config
