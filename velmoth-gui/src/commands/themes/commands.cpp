/*
 * Backs the theme settings with commands that list, remove, choose and install themes. The disk is
 * the only record: a listing goes from `list_themes_json` through `scan`, which seeds a missing
 * themes folder, to `list_entry`, which reads each theme afresh. Handlers that touch themes look
 * up the environment root on every call and pass its failure on as the command's error. Removal
 * and installation announce the change only after the disk work has succeeded, so a listener that
 * lists again sees the new state.
 */
#include <orvandel/commands/themes/commands.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/text/utf8.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/commands/themes/folder.hpp>
#include <orvandel/plugins/ids.hpp>
#include <orvandel/shell/dialogs.hpp>

namespace orvandel::commands::themes {

namespace fs = std::filesystem;
namespace json = support::json;

namespace {

// One row of the listing. Either `error` is set and the other two optionals are empty, or
// `manifest` is set and `error` is empty; `css` is filled only beside a manifest that names a
// style file.
struct Entry {
  std::string folder;
  std::optional<ThemeManifest> manifest;
  std::optional<std::string> css;
  std::optional<std::string> error;
};

Entry broken(std::string folder, std::string error) {
  return Entry{std::move(folder), std::nullopt, std::nullopt, std::move(error)};
}

// Turns one theme folder into a row and never fails: a problem becomes the row's error, so one bad
// theme doesn't hide the others. A folder "ocean-copy" whose manifest says "ocean" is listed as
// broken, because installs and removals find a theme by using its id as the folder name.
Entry list_entry(const fs::path& path, std::string folder) {
  auto manifest = read_manifest(path);
  if (!manifest) return broken(std::move(folder), std::move(manifest.error()));
  if (manifest->id != folder) {
    // Formatted before the call, since `folder` is moved from in the next statement.
    std::string error = fmt::format("folder name \"{}\" doesn't match theme id \"{}\"", folder, manifest->id);
    return broken(std::move(folder), std::move(error));
  }
  const std::optional<std::string> style = manifest->style;
  if (!style) return Entry{std::move(folder), std::move(*manifest), std::nullopt, std::nullopt};
  auto css = read_text_file(style_file_path(path, *style), largest_style_file);
  if (!css) {
    std::string error = fmt::format("can't read \"{}\": {}", *style, css.error());
    return broken(std::move(folder), std::move(error));
  }
  return Entry{std::move(folder), std::move(*manifest), std::move(*css), std::nullopt};
}

// Gives an empty list when the themes folder can't be made or opened. An error while stepping to
// the next entry ends the walk but keeps the rows gathered so far.
std::vector<Entry> scan(const fs::path& root) {
  std::vector<Entry> entries;
  auto themes = ensure_themes_dir(root);
  if (!themes) return entries;
  std::error_code ec;
  fs::directory_iterator listing(*themes, ec);
  if (ec) return entries;
  for (const fs::directory_iterator end; listing != end; listing.increment(ec)) {
    if (ec) break;
    const fs::path path = listing->path();
    std::error_code status_ec;
    // `status` follows links, so a link to a directory is listed like a real folder; plain files
    // and entries whose status can't be read are passed over.
    if (!fs::is_directory(fs::status(path, status_ec)) || status_ec) continue;
    std::string name = path_text_lossy(path.filename());
    // Installs work in hidden folders here (".staging-…", ".installing-…"); without this test a
    // half-copied theme would show up in the list.
    if (name.starts_with('.')) continue;
    entries.push_back(list_entry(path, std::move(name)));
  }
  // Directory order is unspecified, so sorting keeps the list steady between calls. The comparison
  // is by bytes: "a10" comes before "a2".
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.folder < b.folder; });
  return entries;
}

std::expected<fs::path, ArgumentError> environment_root(const Invocation& in) {
  auto environment = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
  if (!environment) return std::unexpected(std::move(environment.error()));
  return (*environment)->root();
}

// The event carries a null value, so a listener has to ask for the list again. Without an app
// there is nobody to tell, and a failed emit doesn't undo the finished change.
void announce_changed(const Invocation& in) {
  if (in.call.app) (void)in.call.app->emit(installed_themes_changed_event, json::Value());
}

std::string manifest_reply(const ThemeManifest& manifest) { return manifest_json(manifest); }

}  // namespace

// Every row carries all four keys, with null for an absent value, so a reader can test the values
// without checking that the keys exist.
std::string list_themes_json(const fs::path& root) {
  const std::vector<Entry> entries = scan(root);
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const Entry& e : entries) {
    w.begin_object();
    w.key("folder");
    w.string(e.folder);
    w.key("manifest");
    if (e.manifest) {
      e.manifest->serialize(w);
    } else {
      w.null();
    }
    w.key("css");
    if (e.css) {
      w.string(*e.css);
    } else {
      w.null();
    }
    w.key("error");
    if (e.error) {
      w.string(*e.error);
    } else {
      w.null();
    }
    w.end_object();
  }
  w.end_array();
  return out;
}

// The list handler keeps a reference to `blocking`, so the pool must outlive the handlers
// registered here. `options` is moved into the install handler and serves every install.
void define_theme_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, InstallOptions options) {
  (void)dispatcher.define("themes_list", [&blocking](Invocation& in) -> CommandResult {
    auto root = environment_root(in);
    if (!root) return std::unexpected(std::move(root.error()));
    // The lambda borrows `root` from this frame, and its result is used right below. If the pool
    // yields no result, the interface gets an empty list instead of an error.
    auto listed = support::tasks::run_blocking(blocking, [&] { return list_themes_json(*root); });
    in.call.reply.answer_json(true, listed ? *listed : std::string("[]"));
    return json::Value();
  });
  (void)dispatcher.define("themes_remove", [](Invocation& in) -> CommandResult {
    auto root = environment_root(in);
    if (!root) return std::unexpected(std::move(root.error()));
    auto id = in.args.required_string("id");
    if (!id) return std::unexpected(std::move(id.error()));
    // Checked before the id is joined to the themes folder, because `remove_all` deletes the whole
    // tree at the resulting path.
    if (!orvandel::plugins::is_valid_id(*id))
      return std::unexpected(CommandError::unrecoverable_message("invalid theme id"));
    const fs::path folder = themes_folder(*root) / *id;
    std::error_code ec;
    // A theme that is already gone counts as removed: the deletion is skipped, yet the log line
    // and the event still follow, so a stale list gets refreshed.
    if (fs::exists(fs::status(folder, ec))) {
      fs::remove_all(folder, ec);
      if (ec) return std::unexpected(CommandError::from_error(support::error::IoError::from_code(ec, ec.message())));
    }
    support::log::info(themes_target, "removed theme {}", *id);
    announce_changed(in);
    return json::Value();
  });
  (void)dispatcher.define("themes_dir_get", [](Invocation& in) -> CommandResult {
    auto root = environment_root(in);
    if (!root) return std::unexpected(std::move(root.error()));
    auto themes = ensure_themes_dir(*root);
    if (!themes) return std::unexpected(CommandError::from_error(themes.error()));
    return json::Value(path_text_lossy(*themes));
  });
  (void)dispatcher.define("themes_pick_source", [](Invocation& in) -> CommandResult {
    auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
    if (!dialogs) return std::unexpected(std::move(dialogs.error()));
    auto folder = in.args.required_bool("folder");
    if (!folder) return std::unexpected(std::move(folder.error()));
    // Stays empty when the user cancels or the matching picker isn't provided; both cases answer
    // null, not an error.
    std::optional<fs::path> chosen;
    if (*folder) {
      if ((*dialogs)->pick_folder) chosen = (*dialogs)->pick_folder(in.call.window, shell::FileDialogOptions{});
    } else if ((*dialogs)->pick_files) {
      shell::FileDialogOptions options;
      options.filters.push_back(shell::FileFilter{.name = "Orvandel theme", .patterns = {"*.zip"}});
      std::vector<fs::path> picked = (*dialogs)->pick_files(in.call.window, options);
      if (!picked.empty()) chosen = std::move(picked.front());
    }
    if (!chosen) return json::Value();
    return json::Value(path_text_lossy(*chosen));
  });
  (void)dispatcher.define("themes_install", [options = std::move(options)](Invocation& in) -> CommandResult {
    auto root = environment_root(in);
    if (!root) return std::unexpected(std::move(root.error()));
    auto source = in.args.required_string("source");
    if (!source) return std::unexpected(std::move(source.error()));
    auto installed = themes_install(*root, fs::path(*source), options);
    if (!installed) return std::unexpected(std::move(installed.error()));
    announce_changed(in);
    in.call.reply.answer_json(true, manifest_reply(*installed));
    return json::Value();
  });
}

}  // namespace orvandel::commands::themes
