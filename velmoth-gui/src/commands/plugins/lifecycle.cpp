/*
 * Carries out the plugin page's commands and registers them, with the other plugin command groups,
 * on a dispatcher. A handler here first fetches the managed objects it needs, then reads its
 * arguments, then does the work, and returns at the first failure, so a bad argument is answered
 * before anything on disk is touched. Switching and removing share the plugin state file: both
 * take the state lock, load the file, change one entry and save it. Installing and inspecting hand
 * their work to functions declared elsewhere and turn the outcome into JSON.
 */
#include <orvandel/commands/plugins/lifecycle.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/io/file_system.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/commands/picked_paths.hpp>
#include <orvandel/commands/plugins/access.hpp>
#include <orvandel/commands/plugins/apps.hpp>
#include <orvandel/commands/plugins/backups.hpp>
#include <orvandel/commands/plugins/file_search.hpp>
#include <orvandel/commands/plugins/folders.hpp>
#include <orvandel/commands/plugins/launch.hpp>
#include <orvandel/commands/plugins/manifest.hpp>
#include <orvandel/commands/plugins/network.hpp>
#include <orvandel/commands/plugins/restore.hpp>
#include <orvandel/commands/plugins/scan.hpp>
#include <orvandel/commands/plugins/state.hpp>
#include <orvandel/commands/plugins/storage.hpp>
#include <orvandel/commands/plugins/write_hold.hpp>
#include <orvandel/plugins/ids.hpp>
#include <orvandel/shell/dialogs.hpp>

namespace orvandel::commands::plugins {

namespace fs = std::filesystem;
namespace json = support::json;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace {

// Gives the handlers the shared environment as a pointer they borrow and must not free. When it
// isn't registered under "io", the caller gets an ArgumentError to pass on.
std::expected<const DefaultEnvironmentIo*, ArgumentError> environment(const Invocation& in) {
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  return *io;
}

// Reads the plugin folders on the blocking pool, since that is file work. The task borrows io by
// reference, which holds because its result is taken here, before this function returns.
CommandResult list_plugins(Invocation& in, support::tasks::Pool& blocking) {
  auto io = environment(in);
  if (!io) return std::unexpected(std::move(io.error()));
  auto rows = support::tasks::run_blocking(blocking, [&] {
    json::Array out;
    for (const InstalledPlugin& row : list_installed(**io)) out.push_back(row.to_json());
    return json::Value(std::move(out));
  });
  // A task that didn't finish is answered with an empty list, not an error, so the page can't tell
  // this from having no plugins.
  if (!rows) return json::Value(json::Array());
  return std::move(*rows);
}

// Needs all three arguments, also when switching off. Validation is complete before the state is
// loaded, so a refused call leaves the state file as it was.
CommandResult set_enabled(Invocation& in) {
  auto io = environment(in);
  if (!io) return std::unexpected(std::move(io.error()));
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto enabled = in.args.required_bool("enabled");
  if (!enabled) return std::unexpected(std::move(enabled.error()));
  auto granted = in.args.required_string_list("granted");
  if (!granted) return std::unexpected(std::move(granted.error()));

  // Held until the function returns, so the load and the save below are one step. Without it two
  // calls could load the same state and the later save would drop the earlier change.
  const PluginStateGuard guard = lock_state();
  // The id is joined to a path: "../x" must reach nothing outside the
  // plugins folder, and no state key is written for it.
  if (!orvandel::plugins::is_valid_id(*id))
    return std::unexpected(CommandError::unrecoverable_message("invalid plugin id"));
  // The manifest is read from disk on each call, so the grants are compared with what the plugin
  // asks for now. A plugin whose manifest fails a check can't be switched in either direction.
  auto manifest = read_manifest((*io)->root() / plugins_relative_path / *id);
  if (!manifest) return std::unexpected(CommandError::unrecoverable_message(std::move(manifest.error())));
  // The grants must be a subset of the manifest's permissions. With a manifest asking for
  // "storage", granting "storage" and "network" is refused with a message naming "network"; an
  // empty list passes.
  for (const std::string& name : *granted) {
    if (std::ranges::find(manifest->permissions, name) == manifest->permissions.end()) {
      return std::unexpected(
          CommandError::unrecoverable_message(fmt::format("\"{}\" isn't a permission this plugin asks for", name)));
    }
  }
  LoadedPluginState state = load_state(**io);
  // Indexing creates the entry when the plugin has none yet. The reference points into state, so
  // the save below writes the change.
  PluginStateEntry& entry = state.entries[*id];
  entry.enabled = *enabled;
  // The new list replaces the old one instead of adding to it: a permission granted earlier and
  // missing from this call is withdrawn. It is stored for a disabled plugin too.
  entry.granted = std::move(*granted);
  if (auto saved = save_state(**io, state); !saved) return std::unexpected(std::move(saved.error()));
  return json::Value();
}

// Reads no manifest, so a plugin with a missing or broken one can still be removed. The steps run
// in the order off, wait, data, folder, entry, and an error in one stops those after it.
CommandResult remove_plugin(Invocation& in) {
  auto io = environment(in);
  if (!io) return std::unexpected(std::move(io.error()));
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));

  const PluginStateGuard guard = lock_state();
  // Must stay ahead of the paths built below, because the id names both a file and a whole folder
  // that are deleted.
  if (!orvandel::plugins::is_valid_id(*id))
    return std::unexpected(CommandError::unrecoverable_message("invalid plugin id"));
  const fs::path root = (*io)->root();
  const fs::path folder = root / plugins_relative_path / *id;
  // Off first: from then on no grant check of the plugin passes, so no new
  // write of it starts, and the writes that passed theirs land before
  // anything is deleted (none recreates its data afterwards). A removal that
  // stops part-way leaves the plugin listed, off, to be removed again.
  LoadedPluginState state = load_state(**io);
  // An entry that is missing or already off needs no first save, so a repeated removal goes
  // straight on to the deletions.
  if (auto found = state.entries.find(*id); found != state.entries.end() && found->second.enabled) {
    found->second.enabled = false;
    if (auto saved = save_state(**io, state); !saved) return std::unexpected(std::move(saved.error()));
  }
  wait_for_plugin_writes(*id);
  // The stored data lies outside the plugin's folder, so deleting the folder alone would leave it
  // behind.
  const fs::path data = root / "velmoth" / "plugin-data" / (*id + ".json");
  std::error_code ec;
  // fs::remove returns false without an error when the file doesn't exist, so a plugin that never
  // stored anything passes. A real failure ends the removal with the folder and the entry still
  // there.
  if (!fs::remove(data, ec) && ec && ec != std::errc::no_such_file_or_directory) {
    return std::unexpected(CommandError::from_error(
        support::error::IoError::from_code(ec, fmt::format("failed to delete {}", data.string()))));
  }
  // The status is taken without following links, so a dangling link in the folder's place still
  // counts as present. A folder that is already gone is skipped, and the entry below is still
  // cleared.
  if (fs::exists(fs::symlink_status(folder, ec))) {
    if (auto removed = velmoth_vpm::io::remove_dir_all(folder); !removed) {
      return std::unexpected(CommandError::from_error(removed.error()));
    }
  }
  // Erased last, so that until both deletions have succeeded a plugin that had an entry keeps it,
  // marked off. Erasing an id without an entry does nothing.
  state.entries.erase(*id);
  if (auto saved = save_state(**io, state); !saved) return std::unexpected(std::move(saved.error()));
  return json::Value();
}

CommandResult plugins_dir(Invocation& in) {
  auto io = environment(in);
  if (!io) return std::unexpected(std::move(io.error()));
  std::error_code ec;
  // An existing folder is no error here, so the command can be repeated freely.
  fs::create_directories((*io)->root() / plugins_relative_path, ec);
  if (ec) return std::unexpected(CommandError::from_error(support::error::IoError::from_code(ec, ec.message())));
  return json::Value(fmt::format("{}/{}", path_text_lossy((*io)->root()), plugins_relative_path));
}

// Answers null when the user picks nothing and also when the needed dialog function isn't set. Of
// several picks the first one counts.
CommandResult pick_source(Invocation& in) {
  auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
  if (!dialogs) return std::unexpected(std::move(dialogs.error()));
  auto folder = in.args.required_bool("folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  std::optional<std::string> chosen;
  if (*folder) {
    std::vector<shell::PickedEntry> picked;
    if ((*dialogs)->pick_folders) picked = (*dialogs)->pick_folders(in.call.window, shell::FileDialogOptions{});
    if (picked.empty()) return json::Value();
    // A folder dialog may hand back a URL instead of a path. One that can't be turned into a path
    // is an error, so that it isn't mistaken for a cancelled dialog.
    if (const auto* url = std::get_if<shell::PickedUrl>(&picked.front())) {
      chosen = file_url_to_path(url->url);
      if (!chosen) return std::unexpected(CommandError::unrecoverable_message("internal error: bad file url"));
    } else {
      chosen = path_text_lossy(std::get<fs::path>(picked.front()));
    }
  } else if ((*dialogs)->pick_files) {
    shell::FileDialogOptions options;
    // File choosers match patterns with letter case.
    options.filters.push_back(shell::FileFilter{.name = "Orvandel plugin", .patterns = {"*.zip", "*.ZIP"}});
    std::vector<fs::path> picked = (*dialogs)->pick_files(in.call.window, options);
    if (!picked.empty()) chosen = path_text_lossy(picked.front());
  }
  if (!chosen) return json::Value();
  return json::Value(*chosen);
}

}  // namespace

// The list command keeps a reference to the pool, so the pool must outlive the dispatcher's use of
// it. The install options are copied into both handlers that need them.
void define_plugin_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, InstallOptions options) {
  (void)dispatcher.define("plugins_list", [&blocking](Invocation& in) { return list_plugins(in, blocking); });
  (void)dispatcher.define("plugins_set_enabled", set_enabled);
  (void)dispatcher.define("plugins_remove", remove_plugin);
  (void)dispatcher.define("plugins_dir_get", plugins_dir);
  (void)dispatcher.define("plugins_pick_source", pick_source);
  define_storage_arms(dispatcher);
  define_folder_arms(dispatcher);
  define_network_arms(dispatcher);
  define_scan_arms(dispatcher, blocking);
  define_file_search_arms(dispatcher, blocking);
  define_backup_arms(dispatcher, blocking);
  define_restore_arms(dispatcher, blocking);
  define_app_arms(dispatcher, blocking);
  define_launch_arms(dispatcher);
  (void)dispatcher.define("plugins_install", [options](Invocation& in) -> CommandResult {
    auto io = environment(in);
    if (!io) return std::unexpected(std::move(io.error()));
    auto source = in.args.required_string("source");
    if (!source) return std::unexpected(std::move(source.error()));
    // Whether what the user gave the installed plugin of this id passes to
    // the new one; absent: only when both have the same name and author.
    auto keep = in.args.optional("keep", [](const json::Value& v) { return json::expect_bool(v); });
    if (!keep) return std::unexpected(std::move(keep.error()));
    // The id and digest `plugins_inspect` answered: the source must still
    // be that plugin.
    auto id = in.args.optional_string("id");
    if (!id) return std::unexpected(std::move(id.error()));
    auto digest = in.args.optional_string("digest");
    if (!digest) return std::unexpected(std::move(digest.error()));
    // Refuses half a pair: an id without a digest gives true != false and ends here. With neither
    // given, expected stays empty.
    if (id->has_value() != digest->has_value()) {
      return std::unexpected(CommandError::unrecoverable_message("id and digest are given together"));
    }
    std::optional<InspectedPlugin> expected;
    if (*id) expected = InspectedPlugin{.id = std::move(**id), .digest = std::move(**digest)};
    auto installed = install_plugin(**io, fs::path(*source), *keep, expected, options);
    if (!installed) return std::unexpected(std::move(installed.error()));
    return installed->serialize();
  });
  (void)dispatcher.define("plugins_inspect", [options](Invocation& in) -> CommandResult {
    auto io = environment(in);
    if (!io) return std::unexpected(std::move(io.error()));
    auto source = in.args.required_string("source");
    if (!source) return std::unexpected(std::move(source.error()));
    // Inspecting gets the same options as installing, so both look at a source under the same
    // settings.
    auto inspected = inspect_source(**io, fs::path(*source), options);
    if (!inspected) return std::unexpected(std::move(inspected.error()));
    return inspected->to_json();
  });
}

}  // namespace orvandel::commands::plugins
