/*
 * Passes the calling window and the single-or-several choice to the managed dialogs and returns
 * what they answer unchanged; a missing "dialogs" state is the one error made here, before any
 * window opens.
 */
#include <orvandel/commands/environment/projects/picker.hpp>

#include <orvandel/commands/helpers.hpp>

namespace orvandel::commands::environment::projects {

std::expected<std::vector<shell::PickedEntry>, ArgumentError> pick_project_folders(const Invocation& in, bool several) {
  auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
  if (!dialogs) return std::unexpected(std::move(dialogs.error()));
  if (!(*dialogs)->pick_folders) return std::vector<shell::PickedEntry>{};
  shell::FileDialogOptions options;
  options.multiple = several;
  return (*dialogs)->pick_folders(in.call.window, options);
}

}  // namespace orvandel::commands::environment::projects
