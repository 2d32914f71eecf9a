/*
 * Answers the commands with which a plugin lists, adds, forgets, tests and opens its picked
 * folders. Each handler reads its arguments first and then asks granted_environment for the
 * environment under "files:read", so a missing argument is reported before a refused grant, and no
 * state is loaded or dialog shown until both succeed. The folders live in the saved plugin state
 * under the plugin's id, and the handlers keep nothing of their own between calls. Listing and
 * forgetting load that state here, while the others reach it through remember_folder_or_app and
 * in_picked_folders.
 */
#include <orvandel/commands/plugins/folders.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/commands/picked_paths.hpp>
#include <orvandel/commands/plugins/access.hpp>
#include <orvandel/commands/plugins/manifest.hpp>
#include <orvandel/commands/plugins/state.hpp>
#include <orvandel/commands/util/open.hpp>
#include <orvandel/shell/dialogs.hpp>

namespace orvandel::commands::plugins {

namespace fs = std::filesystem;
namespace json = support::json;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace folder_steps {

// Keeps the order of `texts`; an empty list gives an empty array, not null.
json::Value text_list(const std::vector<std::string>& texts) {
  json::Array out;
  out.reserve(texts.size());
  for (const std::string& text : texts) out.push_back(json::Value(text));
  return json::Value(std::move(out));
}

CommandResult folders(Invocation& in) {
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto io = granted_environment(in, *id, "files:read");
  if (!io) return std::unexpected(std::move(io.error()));
  const PluginStateMap state = load_state(**io).entries;
  const auto found = state.find(*id);
  // A plugin without a state entry gets the same empty array as one whose folders were all
  // forgotten.
  return text_list(found == state.end() ? std::vector<std::string>{} : found->second.folders);
}

CommandResult pick_folder(Invocation& in) {
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto io = granted_environment(in, *id, "files:read");
  if (!io) return std::unexpected(std::move(io.error()));
  auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
  if (!dialogs) return std::unexpected(std::move(dialogs.error()));
  std::vector<shell::PickedEntry> picked;
  // Without a pick_folders callback the list stays empty, and the command answers null as for a
  // cancelled dialog.
  if ((*dialogs)->pick_folders) picked = (*dialogs)->pick_folders(in.call.window, shell::FileDialogOptions{});
  if (picked.empty()) return json::Value();
  std::string folder;
  // Only the first entry counts, even if several come back. The empty case has returned by now,
  // since front() on an empty vector is undefined.
  if (const auto* url = std::get_if<shell::PickedUrl>(&picked.front())) {
    auto path = file_url_to_path(url->url);
    if (!path) return std::unexpected(CommandError::unrecoverable_message("internal error: bad file url"));
    folder = std::move(*path);
  } else {
    folder = path_text_lossy(std::get<fs::path>(picked.front()));
  }
  // Saved before answering, so the plugin gets the folder's text only once it is stored; a failed
  // save is the command's error.
  if (auto saved = remember_folder_or_app(**io, *id, folder, std::nullopt); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  return json::Value(folder);
}

CommandResult forget_folder(Invocation& in) {
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto folder = in.args.required_string("folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto io = granted_environment(in, *id, "files:read");
  if (!io) return std::unexpected(std::move(io.error()));
  // Taken before the load and held until the function returns: a change saved by another holder
  // between this load and save would otherwise be overwritten with the older copy.
  const PluginStateGuard guard = lock_state();
  LoadedPluginState state = load_state(**io);
  if (auto found = state.entries.find(*id); found != state.entries.end()) {
    // Removes every equal text, duplicates included: forgetting "/a" leaves "/a/" and "/a/b" in
    // place. The plugin's entry stays even when its list becomes empty.
    std::erase(found->second.folders, *folder);
  }
  // Saved also when nothing matched.
  if (auto saved = save_state(**io, state); !saved) return std::unexpected(std::move(saved.error()));
  return json::Value();
}

CommandResult in_folders(Invocation& in) {
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto path = in.args.required_string("path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto io = granted_environment(in, *id, "files:read");
  if (!io) return std::unexpected(std::move(io.error()));
  return json::Value(in_picked_folders(**io, *id, *path));
}

CommandResult check_file(Invocation& in) {
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto path = in.args.required_string("path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto io = granted_environment(in, *id, "files:read");
  if (!io) return std::unexpected(std::move(io.error()));
  // Here a path outside is an error, where in_folders answers false as a normal result.
  if (!in_picked_folders(**io, *id, *path)) {
    return std::unexpected(CommandError::unrecoverable_message("that file isn't in a folder picked for this plugin"));
  }
  return json::Value();
}

}  // namespace folder_steps

// The tests on the text come before stat, so "//host/share" is refused without touching the file
// system. It also starts with "/", so the absolute path test alone would let it through.
bool is_local_folder(std::string_view path) {
  if (path.starts_with("//") || path.starts_with("\\\\")) return false;
  if (!path.starts_with("/")) return false;
  // c_str() is read only up to the first NUL, so stat would otherwise judge a shorter path than
  // the one given.
  if (path.find('\0') != std::string_view::npos) return false;
  struct stat st {};
  // The copy supplies the terminating NUL that a string_view need not have. Any stat failure, such
  // as a missing folder, counts as not local.
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace folder_steps {

CommandResult open_folder(Invocation& in) {
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto path = in.args.required_string("path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto confirmed = in.args.required_bool("confirmed");
  if (!confirmed) return std::unexpected(std::move(confirmed.error()));
  auto io = granted_environment(in, *id, "files:read");
  if (!io) return std::unexpected(std::move(io.error()));
  // Applies to confirmed calls too: confirming lifts only the picked folder test below.
  if (!is_local_folder(*path)) {
    support::log::info(plugins_target, "plugin {}: not opening {}: not a local folder", *id, *path);
    return std::unexpected(CommandError::quiet_message("that folder doesn't exist on this computer"));
  }
  if (!*confirmed && !in_picked_folders(**io, *id, *path)) {
    return std::unexpected(CommandError::unrecoverable_message("that folder isn't in a folder picked for this plugin"));
  }
  auto opener = managed_state<util::Opener>(in, "opener");
  if (!opener) return std::unexpected(std::move(opener.error()));
  if (auto opened = (*opener)->open(*path); !opened) {
    return std::unexpected(
        CommandError::unrecoverable_message(fmt::format("couldn't open the folder: {}", opened.error().to_string())));
  }
  return json::Value();
}

}  // namespace folder_steps

void define_folder_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("plugin_folders", folder_steps::folders);
  (void)dispatcher.define("plugin_pick_folder", folder_steps::pick_folder);
  (void)dispatcher.define("plugin_forget_folder", folder_steps::forget_folder);
  (void)dispatcher.define("plugin_in_folders", folder_steps::in_folders);
  (void)dispatcher.define("plugin_check_file", folder_steps::check_file);
  (void)dispatcher.define("plugin_open_folder", folder_steps::open_folder);
}

}  // namespace orvandel::commands::plugins
