#include <orvandel/commands/environment/projects/watched.hpp>

#include <algorithm>
#include <string>
#include <utility>

#include <orvandel/commands/environment/projects/picker.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/picked_paths.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::environment::projects {

namespace json = support::json;

std::string_view to_string(AddWatchedProjectFolderResult result) {
  switch (result) {
    case AddWatchedProjectFolderResult::NoFolderSelected:
      return "NoFolderSelected";
    case AddWatchedProjectFolderResult::AlreadyWatched:
      return "AlreadyWatched";
    case AddWatchedProjectFolderResult::Successful:
      return "Successful";
  }
  return "Successful";
}

namespace {

CommandResult list_watched(Invocation& in) {
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  // The snapshot is held while it is read: another call may replace it meanwhile.
  const auto snapshot = (*config)->get();
  json::Array reply;
  for (const std::string& folder : snapshot->config.watched_project_folders) reply.emplace_back(folder);
  return json::Value(std::move(reply));
}

CommandResult add_watched(Invocation& in) {
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  // The user chooses before anything is locked.
  auto picked = pick_project_folders(in, false);
  if (!picked) return std::unexpected(std::move(picked.error()));
  if (picked->empty()) return to_json(AddWatchedProjectFolderResult::NoFolderSelected);
  auto paths = picked_file_urls_to_paths(*picked);
  if (!paths || paths->empty()) return to_json(AddWatchedProjectFolderResult::NoFolderSelected);
  std::string folder = std::move(paths->front());

  state::GuiConfigMutGuard guard = (*config)->load_mut();
  std::vector<std::string>& watched = guard.config.watched_project_folders;
  if (std::ranges::find(watched, folder) != watched.end()) return to_json(AddWatchedProjectFolderResult::AlreadyWatched);
  watched.push_back(std::move(folder));
  auto saved = std::move(guard).save();
  if (!saved) return std::unexpected(CommandFailure(CommandError::from_error(saved.error())));
  return to_json(AddWatchedProjectFolderResult::Successful);
}

CommandResult remove_watched(Invocation& in) {
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  auto folder = in.args.required_string("folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  state::GuiConfigMutGuard guard = (*config)->load_mut();
  std::erase(guard.config.watched_project_folders, *folder);
  auto saved = std::move(guard).save();
  if (!saved) return std::unexpected(CommandFailure(CommandError::from_error(saved.error())));
  return json::Value();
}

}  // namespace

void define_watched_folder_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_watched_project_folders", list_watched);
  (void)dispatcher.define("environment_add_watched_project_folder", add_watched);
  (void)dispatcher.define("environment_remove_watched_project_folder", remove_watched);
}

}  // namespace orvandel::commands::environment::projects
