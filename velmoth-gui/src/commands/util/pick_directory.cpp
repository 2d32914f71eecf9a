/*
 * Shows the folder dialog and turns its answer into one of three results: cancelled, not UTF-8, or
 * the chosen path.
 */
#include <orvandel/commands/util/pick_directory.hpp>

#include <support/text/utf8.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/shell/dialogs.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::util {

namespace fs = std::filesystem;

PickDirectoryResult pick_directory_result(const std::optional<fs::path>& chosen) {
  if (!chosen) return {PickDirectoryResult::NoFolderSelected{}};
  // A Linux path may hold any bytes but the JSON reply is text, so such a path is reported as
  // invalid, not altered.
  if (!support::text::is_valid_utf8(chosen->native())) return {PickDirectoryResult::InvalidSelection{}};
  return {PickDirectoryResult::Successful{chosen->native()}};
}

void define_pick_directory_arm(Dispatcher& dispatcher) {
  (void)dispatcher.define("util_pick_directory", [](Invocation& in) -> CommandResult {
    auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
    if (!dialogs) return std::unexpected(std::move(dialogs.error()));
    auto current = in.args.required_string("current");
    if (!current) return std::unexpected(std::move(current.error()));
    shell::FileDialogOptions options;
    // An empty path leaves start_folder unset.
    if (fs::path start = utils::existing_ancestor_or_home(fs::path(*current)); !start.empty()) options.start_folder = start;
    std::optional<fs::path> chosen;
    // Without a picker, chosen stays empty, which pick_directory_result reports as no folder
    // selected.
    if ((*dialogs)->pick_folder) chosen = (*dialogs)->pick_folder(in.call.window, options);
    return pick_directory_result(chosen).to_json();
  });
}

}  // namespace orvandel::commands::util
