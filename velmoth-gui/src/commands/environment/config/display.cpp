#include <orvandel/commands/environment/config/display.hpp>

#include <orvandel/commands/environment/config/frame.hpp>

namespace orvandel::commands::environment::config {

void define_display_arms(Dispatcher& dispatcher) {
  define_field_preference(dispatcher, "environment_disable_tooltips", "environment_set_disable_tooltips", "enabled",
                          "disable_tooltips", &GuiConfig::disable_tooltips);
  define_field_preference(dispatcher, "environment_reduce_visual_effects", "environment_set_reduce_visual_effects",
                          "enabled", "reduce_visual_effects", &GuiConfig::reduce_visual_effects);
  define_field_preference(dispatcher, "environment_gui_compact", "environment_set_gui_compact", "guiCompact",
                          "gui_compact", &GuiConfig::gui_compact);
  define_field_preference(dispatcher, "environment_group_manage_packages", "environment_set_group_manage_packages",
                          "groupManagePackages", "group_manage_packages", &GuiConfig::group_manage_packages);
  define_field_preference(dispatcher, "environment_split_projects", "environment_set_split_projects", "splitProjects",
                          "split_projects_by_type", &GuiConfig::split_projects_by_type);
  define_field_preference(dispatcher, "environment_default_package_grouping_mode",
                          "environment_set_default_package_grouping_mode", "mode", "default_package_grouping_mode",
                          &GuiConfig::default_package_grouping_mode);
  define_field_preference(dispatcher, "environment_project_view_mode", "environment_set_project_view_mode",
                          "projectViewMode", "project_view_mode", &GuiConfig::project_view_mode);
  define_field_preference(dispatcher, "environment_get_project_sorting", "environment_set_project_sorting", "sorting",
                          "project_sorting", &GuiConfig::project_sorting);
  define_field_preference(dispatcher, "environment_language", "environment_set_language", "language", "language",
                          &GuiConfig::language);
}

}  // namespace orvandel::commands::environment::config
