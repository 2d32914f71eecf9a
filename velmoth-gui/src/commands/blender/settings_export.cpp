/*
 * Saves one version's settings through a save dialog and lets the user pick a startup script. The
 * export takes its text from the configuration first, then asks for a place, then writes on the
 * blocking pool, while the picker only hands a path back. Both treat a missing dialog function
 * like a cancelled dialog.
 */
#include <orvandel/commands/blender/settings_export.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/fs/atomic_write.hpp>
#include <support/json/value.hpp>

#include <orvandel/blender/names.hpp>
#include <orvandel/blender/probe.hpp>
#include <orvandel/blender/settings_snapshot.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/shell/dialogs.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::blender {

namespace {

namespace fs = std::filesystem;
namespace json = support::json;

// For a dialog that gives back an empty path, as opposed to no path at all, which means cancelled.
CommandError bad_file_url() { return CommandError::unrecoverable_message("internal error: bad file url"); }

CommandResult export_version_settings(Invocation& in, support::tasks::Pool& blocking) {
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
  if (!dialogs) return std::unexpected(std::move(dialogs.error()));
  auto folder = in.args.required_string("folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  // Resolved before the dialog, so a refused folder never opens one. The key selects the settings
  // and names the suggested file: "4.2" gives "4.2-settings.json".
  auto name = orvandel::blender::listed_or_safe_key(*folder);
  if (!name) return std::unexpected(std::move(name.error()));
  // Read once, before the dialog: what changes while it is open is not saved.
  const std::string text = orvandel::blender::settings_snapshot_of((*config)->get()->config, *name).to_pretty_text();

  shell::FileDialogOptions options;
  options.filters.push_back(shell::FileFilter{"JSON", {"*.json"}});
  options.file_name = fmt::format("{}-settings.json", *name);
  if (!(*dialogs)->save_file) return json::Value(false);
  const std::optional<fs::path> chosen = (*dialogs)->save_file(in.call.window, options);
  if (!chosen) return json::Value(false);
  if (chosen->empty()) return std::unexpected(bad_file_url());
  // The job borrows `chosen` and `text`, and the command waits for its result, so true is answered
  // only once the file is written.
  auto written = support::tasks::run_blocking(blocking, [&] { return support::fs::write_atomically(*chosen, text); });
  if (!written) {
    return std::unexpected(CommandError::from_error(written.error().context("failed to write " + chosen->string())));
  }
  return json::Value(true);
}

// Uses the first picked path and ignores any further ones. The file is not opened, nor its ending
// compared with the filter, so the caller gets the path as the dialog returned it.
CommandResult pick_startup_script(Invocation& in) {
  auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
  if (!dialogs) return std::unexpected(std::move(dialogs.error()));
  shell::FileDialogOptions options;
  options.filters.push_back(shell::FileFilter{"Python script", {"*.py"}});
  if (!(*dialogs)->pick_files) return json::Value();
  const std::vector<fs::path> picked = (*dialogs)->pick_files(in.call.window, options);
  if (picked.empty()) return json::Value();
  if (picked.front().empty()) return std::unexpected(bad_file_url());
  return json::Value(path_text_lossy(picked.front()));
}

}  // namespace

// Only the export needs the pool, which it holds by reference, so the pool must outlive every call
// of that command.
void define_settings_export_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  (void)dispatcher.define("blender_version_export_settings", [&blocking](Invocation& in) -> CommandResult {
    return export_version_settings(in, blocking);
  });
  (void)dispatcher.define("blender_version_pick_startup_script",
                          [](Invocation& in) -> CommandResult { return pick_startup_script(in); });
}

}  // namespace orvandel::commands::blender
