/*
 * Renames a project's path wherever the interface configuration uses it, either on a configuration
 * already in hand or as a load, change and save under one guard.
 */
#include <orvandel/commands/environment/projects/config_keys.hpp>

#include <string>
#include <utility>

namespace orvandel::commands::environment::projects {

namespace {

template <class Map>
void move_entry(Map& map, std::string_view old_path, std::string_view new_path) {
  // Taking the entry out before writing it back keeps the value when both paths are equal.
  auto node = map.extract(std::string(old_path));
  if (node.empty()) return;
  map.insert_or_assign(std::string(new_path), std::move(node.mapped()));
}

}  // namespace

void move_project_config_keys(::orvandel::config::GuiConfig& config, std::string_view old_path, std::string_view new_path) {
  move_entry(config.project_status_overrides, old_path, new_path);
  move_entry(config.project_type_overrides, old_path, new_path);
  move_entry(config.project_extras, old_path, new_path);
  // Replaces in place and merges nothing: [A, B, A] with A moved to C becomes [C, B, C].
  for (std::string& entry : config.project_custom_order) {
    if (entry == old_path) entry = new_path;
  }
}

std::expected<void, support::error::IoError> migrate_project_config_keys(state::GuiConfigState& config,
                                                                       std::string_view old_path,
                                                                       std::string_view new_path) {
  state::GuiConfigMutGuard guard = config.load_mut();
  move_project_config_keys(guard.config, old_path, new_path);
  // Saving uses up the guard, so nothing can be changed through it afterwards.
  return std::move(guard).save();
}

}  // namespace orvandel::commands::environment::projects
