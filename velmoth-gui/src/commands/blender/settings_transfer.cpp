/*
 * Brings a version's portable settings in from a file, another version or a template. The three
 * commands end alike: the settings are written into the configuration under its guard and saved,
 * then a theme that the target version lacks is installed. Import and template go through
 * `apply_settings_snapshot`, while the copy does both steps itself, because it reads its source
 * under the same guard. A theme that cannot be installed neither undoes the saved settings nor
 * fails the command.
 */
#include <orvandel/commands/blender/settings_transfer.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/utf8.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/blender/names.hpp>
#include <orvandel/blender/probe.hpp>
#include <orvandel/commands/blender/addons.hpp>
#include <orvandel/commands/blender/version_update.hpp>
#include <orvandel/commands/blender_templates/templates.hpp>
#include <orvandel/commands/environment/config/frame.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/records/events.hpp>
#include <orvandel/shell/dialogs.hpp>

namespace orvandel::commands::blender {

namespace {
namespace settings_transfer_detail {

namespace fs = std::filesystem;
using orvandel::blender::BlenderVersionSettingsSnapshot;
using support::error::IoError;

/// The snapshot written into the version's entries of `config`. A theme id
/// is a folder name below the version's extensions: one the extension
/// commands would refuse is refused here, before anything is written.
std::expected<void, CommandError> write_settings(config::GuiConfig& config, const std::string& version,
                                                 BlenderVersionSettingsSnapshot snapshot) {
  if (snapshot.theme_id) {
    // Checked before the first change, so a refused id leaves `config` as it was. The stored id is
    // the one the check hands back.
    auto checked = orvandel::blender::validate_extension_id(*snapshot.theme_id);
    if (!checked) return std::unexpected(std::move(checked).error());
    snapshot.theme_id = std::move(*checked);
  }
  // The snapshot replaces and does not merge: absent launch arguments and an empty script list
  // clear what the version had.
  config::BlenderVersionMeta& meta = version_meta_entry(config, version);
  meta.launch_args = snapshot.launch_args;
  meta.startup_scripts = snapshot.startup_scripts;
  auto& themes = config.blender_version_themes;
  // A snapshot without a theme does not erase the version's entry but sets its id to none; a
  // version without an entry gets one either way.
  auto it = std::ranges::find_if(themes, [&](const config::BlenderVersionTheme& t) { return t.version == version; });
  if (it != themes.end()) {
    it->theme_id = snapshot.theme_id;
  } else {
    themes.push_back({.version = version, .theme_id = snapshot.theme_id});
  }
  return {};
}

/// The theme installed when the version lacks it; a failure is told to the
/// user and does not fail the caller.
void ensure_theme(const std::optional<std::string>& theme, const std::string& version,
                  const ExtensionInstallContext& install) {
  // A theme that is already present is not installed again, so the same settings can be applied
  // repeatedly.
  if (!theme || extension_present(version, *theme)) return;
  // The event needs `install.app`; without it the failure is dropped. The result of sending the
  // event is ignored, as the settings are already saved by then.
  if (auto done = install_extension(install, *theme, version); !done && install.app) {
    (void)records::emit_blender_activity_event(
        *install.app, {.message = fmt::format("Settings applied to Blender {}, but theme {} couldn't be installed: {}",
                                              version, *theme, done.error().text())});
  }
}

// For an empty path from the dialog; an empty list of picks means cancelled and is no error.
CommandError bad_file_url() { return CommandError::unrecoverable_message("internal error: bad file url"); }

/// The chosen file as UTF-8 text, within the bound.
std::expected<std::string, IoError> read_settings_file(const fs::path& path) {
  auto text = velmoth_vpm::io::read_bounded(path, max_settings_file_size);
  if (!text) return std::unexpected(std::move(text).error());
  // Checked here so that the settings reader gets only valid UTF-8, and a binary file picked by
  // mistake is told as a read error, not as a JSON one.
  if (!support::text::is_valid_utf8(*text)) {
    return std::unexpected(IoError(support::error::ErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return text;
}

// Goes from the checks to the dialog, the reading, the validation and the user's consent, and only
// then to the configuration. Every way out before that last step leaves the stored settings
// unchanged: a cancelled or declined dialog answers false, an unusable file answers an error.
CommandResult import_settings(Invocation& in, support::tasks::Pool& blocking,
                              const std::shared_ptr<ExtensionsMemoryCache>& cache) {
  auto config = orvandel::commands::environment::config::config_state(in);
  if (!config) return std::unexpected(std::move(config.error()));
  auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
  if (!dialogs) return std::unexpected(std::move(dialogs.error()));
  auto folder = in.args.required_string("folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto install = extension_install_context(in, blocking, cache);
  if (!install) return std::unexpected(std::move(install.error()));
  // Resolved before the dialog, so a refused folder name does not cost the user a choice of file.
  auto key = version_key_of(*folder);
  if (!key) return std::unexpected(std::move(key.error()));

  shell::FileDialogOptions options;
  options.filters.push_back(shell::FileFilter{"JSON", {"*.json"}});
  if (!(*dialogs)->pick_files) return support::json::Value(false);
  const std::vector<fs::path> picked = (*dialogs)->pick_files(in.call.window, options);
  if (picked.empty()) return support::json::Value(false);
  if (picked.front().empty()) return std::unexpected(bad_file_url());

  // The path is copied into the job. The result has two layers: the outer one fails when the task
  // itself gave no result, the inner one when the file could not be read.
  auto read = blocking.spawn([path = picked.front()] { return read_settings_file(path); }).join();
  if (!read) return std::unexpected(CommandError::unrecoverable_message("background task failed"));
  if (!*read) return std::unexpected(CommandError::from_error(read->error()));
  auto snapshot = orvandel::blender::read_settings_snapshot(**read);
  if (!snapshot) {
    return std::unexpected(CommandError::unrecoverable_message("That file isn't a Orvandel Blender settings export: " +
                                                               snapshot.error().message_with_position()));
  }
  // A theme that could never be stored is refused before the user is asked.
  if (const std::optional<std::string>& theme = snapshot->theme_id; theme.has_value()) {
    // The checked form is not kept, because `write_settings` runs the check again and stores its
    // own result.
    if (auto checked = orvandel::blender::validate_extension_id(theme.value()); !checked) {
      return std::unexpected(std::move(checked).error());
    }
  }
  // A file from elsewhere must not make Blender run something unseen.
  if (snapshot->launch_args || !snapshot->startup_scripts.empty()) {
    // Without a `confirm` function the answer counts as no, so such settings are not applied
    // unasked.
    const bool accepted = (*dialogs)->confirm && (*dialogs)->confirm(in.call.window, "Import Blender settings",
                                                                     import_confirmation_text(*snapshot, *key));
    if (!accepted) return support::json::Value(false);
  }
  if (auto applied = apply_settings_snapshot(std::move(*snapshot), *key, **config, *install); !applied) {
    return std::unexpected(std::move(applied).error());
  }
  return support::json::Value(true);
}

CommandResult copy_settings(Invocation& in, support::tasks::Pool& blocking,
                            const std::shared_ptr<ExtensionsMemoryCache>& cache) {
  auto config = orvandel::commands::environment::config::config_state(in);
  if (!config) return std::unexpected(std::move(config.error()));
  auto from = in.args.required_string("from");
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = in.args.required_string("to");
  if (!to) return std::unexpected(std::move(to.error()));
  auto install = extension_install_context(in, blocking, cache);
  if (!install) return std::unexpected(std::move(install.error()));
  auto source = version_key_of(*from);
  if (!source) return std::unexpected(std::move(source.error()));
  auto target = version_key_of(*to);
  if (!target) return std::unexpected(std::move(target.error()));
  // Only the target has to be installed. The source's settings come from the configuration, so
  // they can be copied without its folder being in this list.
  const std::vector<std::string> installed = orvandel::blender::installed_version_folders();
  if (std::ranges::find(installed, *target) == installed.end()) {
    return std::unexpected(CommandError::unrecoverable_message(fmt::format("Blender {} isn't installed.", *target)));
  }
  // Declared outside the block because the theme is installed after the guard and the snapshot are
  // gone.
  std::optional<std::string> theme;
  {
    // One guard covers reading the source and writing the target, so both work on the same state
    // of the configuration. The snapshot is a value of its own, so naming one version as both
    // source and target just writes its settings back.
    state::GuiConfigMutGuard guard = (*config)->load_mut();
    // Read without making entries for the source.
    const BlenderVersionSettingsSnapshot snapshot = orvandel::blender::settings_snapshot_of(guard.config, *source);
    theme = snapshot.theme_id;
    if (auto written = write_settings(guard.config, *target, snapshot); !written) {
      return std::unexpected(std::move(written).error());
    }
    if (auto saved = std::move(guard).save(); !saved) {
      return std::unexpected(orvandel::commands::environment::config::save_failure(saved.error()));
    }
  }
  // Runs after the guard's block, so an install, which may take long, does not hold the
  // configuration meanwhile.
  ensure_theme(theme, *target, *install);
  return support::json::Value();
}

CommandResult apply_template(Invocation& in, support::tasks::Pool& blocking,
                             const std::shared_ptr<ExtensionsMemoryCache>& cache) {
  auto config = orvandel::commands::environment::config::config_state(in);
  if (!config) return std::unexpected(std::move(config.error()));
  auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto folder = in.args.required_string("folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto install = extension_install_context(in, blocking, cache);
  if (!install) return std::unexpected(std::move(install.error()));
  auto key = version_key_of(*folder);
  if (!key) return std::unexpected(std::move(key.error()));
  // A local list, so moving the snapshot out of the found template below does not change the
  // stored templates.
  std::vector<blender_templates::BlenderTemplate> templates = blender_templates::load_templates(**io);
  auto it = std::ranges::find_if(templates, [&](const blender_templates::BlenderTemplate& t) { return t.id == *id; });
  // Ids are compared exactly, and an unknown one ends the command before the configuration is
  // touched.
  if (it == templates.end()) return std::unexpected(CommandError::unrecoverable_message("Template not found"));
  if (auto applied = apply_settings_snapshot(std::move(it->snapshot), *key, **config, *install); !applied) {
    return std::unexpected(std::move(applied).error());
  }
  return support::json::Value();
}

}  // namespace settings_transfer_detail
}  // namespace

namespace transfer = settings_transfer_detail;

// An error comes from the theme id's check or from the save, and in both cases no install is
// tried. Success means that the settings are saved, not that the theme is installed.
std::expected<void, CommandError> apply_settings_snapshot(orvandel::blender::BlenderVersionSettingsSnapshot snapshot,
                                                          const std::string& version, state::GuiConfigState& config,
                                                          const ExtensionInstallContext& install) {
  {
    state::GuiConfigMutGuard guard = config.load_mut();
    // `write_settings` gets a copy, because the theme id is needed again after the guard's block.
    if (auto written = transfer::write_settings(guard.config, version, snapshot); !written) return written;
    if (auto saved = std::move(guard).save(); !saved) return std::unexpected(CommandError::from_error(saved.error()));
  }
  transfer::ensure_theme(snapshot.theme_id, version, install);
  return {};
}

// For version "4.2" with the arguments "--debug" and the script "/s/a.py", the list holds "Launch
// arguments: --debug", then "Startup scripts:" and, indented on its own line, "/s/a.py". A part
// that is absent is shown as "(none)", so the user sees that nothing was left out of the question.
std::string import_confirmation_text(const orvandel::blender::BlenderVersionSettingsSnapshot& snapshot,
                                     std::string_view version) {
  std::string listed;
  listed += fmt::format("\n\nLaunch arguments: {}", snapshot.launch_args ? *snapshot.launch_args : "(none)");
  listed += "\nStartup scripts:";
  if (snapshot.startup_scripts.empty()) listed += " (none)";
  for (const std::string& script : snapshot.startup_scripts) listed += "\n  " + script;
  return fmt::format(
      "This settings file makes Blender {} start with these launch arguments and startup scripts:{}\n\nApply them?",
      version, listed);
}

void define_settings_transfer_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                                   std::shared_ptr<ExtensionsMemoryCache> cache) {
  (void)dispatcher.define("blender_version_import_settings", [&blocking, cache](Invocation& in) {
    return transfer::import_settings(in, blocking, cache);
  });
  (void)dispatcher.define("blender_version_copy_settings",
                          [&blocking, cache](Invocation& in) { return transfer::copy_settings(in, blocking, cache); });
  (void)dispatcher.define("blender_templates_apply", [&blocking, cache = std::move(cache)](Invocation& in) {
    // This closure takes the `cache` pointer by move, while the two above copied it, so it has to
    // stay the last to use the parameter. All three commands share one cache and borrow
    // `blocking`, which must outlive their calls.
    return transfer::apply_template(in, blocking, cache);
  });
}

}  // namespace orvandel::commands::blender
