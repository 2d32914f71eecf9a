/*
 * Renames a version's folder together with everything recorded under its key, and edits its
 * favorite mark, display name and category. A folder rename runs in a fixed order: check the
 * names, move the folder on the blocking pool, carry the configuration records over and save, then
 * move the logs and the collection members. If the save fails the folder is moved back. The last
 * two steps follow the save, and their outcome does not alter the reply. The other two commands
 * change only the configuration, through update_version.
 */
#include <orvandel/commands/blender/version_naming.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/blender/names.hpp>
#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/blender/version_update.hpp>
#include <orvandel/commands/collections/store.hpp>
#include <orvandel/commands/project_logs/store.hpp>

namespace orvandel::commands::blender {

namespace {

using orvandel::config::BlenderVersionMeta;
using orvandel::config::GuiConfig;

// The rename used when define_version_naming_arms is given none. A POSIX rename can replace an
// existing file or empty folder at the target, so the caller has to check first that the new name
// is free.
std::expected<void, support::error::IoError> rename_version_folder_natively(const std::filesystem::path& from,
                                                                            const std::filesystem::path& to) {
  std::error_code ec;
  // The overload with an error code reports failure through `ec` instead of throwing.
  std::filesystem::rename(from, to, ec);
  if (ec) {
    return std::unexpected(
        support::error::IoError::from_code(ec, fmt::format("could not rename {} to {}", from.string(), to.string())));
  }
  return {};
}

/// Moves the value under `from` to `to`, replacing what is there; a map
/// without `from` keeps its entry under `to`.
template <class Map>
void move_version_entry(Map& map, const std::string& from, const std::string& to) {
  // Takes the entry out whole, so its key can be changed without copying the value.
  auto node = map.extract(from);
  // Returns before the erase below, so an entry under `to` is lost only when another takes its
  // place.
  if (node.empty()) return;
  node.key() = to;
  // Has to come before the insert, which would not replace an existing key. With 4.1 holding A and
  // 4.2 holding B, moving 4.1 to 4.2 leaves 4.2 holding A.
  map.erase(to);
  map.insert(std::move(node));
}

/// Whether anything (a file, a folder, a link even when dangling) is at `path`.
bool version_path_taken(const std::filesystem::path& path) {
  struct stat st {};
  // lstat looks at the link itself; stat would fail on a dangling link and make the name seem
  // free.
  return ::lstat(path.c_str(), &st) == 0;
}

support::json::Value rename_reply(std::string_view variant) { return support::json::Value(variant); }

// Success is an object, such as {"Successful": {"new_folder": "4.2-test"}}, while the refusals
// from rename_reply are bare strings. A caller has to handle both shapes.
support::json::Value renamed_reply(const std::string& key) {
  support::json::Object inner;
  inner.insert("new_folder", support::json::Value(key));
  support::json::Object out;
  out.insert("Successful", support::json::Value(std::move(inner)));
  return support::json::Value(std::move(out));
}

CommandResult rename_version(Invocation& in, support::tasks::Pool& blocking, const RenameVersionFolder& rename) {
  auto stores = version_stores(in, VersionLog::Written);
  if (!stores) return std::unexpected(std::move(stores.error()));
  auto folder = in.args.required_string("folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto new_name = in.args.required_string("newName");
  if (!new_name) return std::unexpected(std::move(new_name.error()));
  auto old_key = version_key_of(*folder);
  if (!old_key) return std::unexpected(std::move(old_key.error()));
  // The check has logged its refusal; towards the interface it is an answer.
  auto new_key = orvandel::blender::sanitize_folder_name(*new_name);
  // A reply, not an error, so the interface can tell a bad name from a failed command.
  if (!new_key) return rename_reply("InvalidName");
  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  const std::filesystem::path old_path = *versions / *old_key;
  const std::filesystem::path new_path = *versions / *new_key;
  // False when the new name comes out equal to the old key. The folder is then left alone, since
  // the check for a taken name would find the version's own folder, and the command still ends in
  // success.
  const bool moves = old_path != new_path;
  if (moves) {
    // Whether the folder was renamed (false: the new name is taken).
    auto renamed = support::tasks::run_blocking(blocking, [&]() -> std::expected<bool, support::error::IoError> {
      // Checked in the same task as the rename and right before it, to keep the time between the
      // two short.
      if (version_path_taken(new_path)) return false;
      if (auto done = rename(old_path, new_path); !done) return std::unexpected(std::move(done.error()));
      return true;
    });
    // Two layers: an error means the rename failed, while a false value means it was never tried
    // because the name is taken.
    if (!renamed) return std::unexpected(CommandError::from_error(renamed.error()));
    if (!*renamed) return rename_reply("AlreadyExists");
  }
  {
    // Taken only after the folder has moved, so the configuration is not held during that disk
    // work.
    state::GuiConfigMutGuard guard = stores->config->load_mut();
    carry_version_records(guard.config, *old_key, *new_key);
    if (auto saved = std::move(guard).save(); !saved) {
      // The folder goes back, so that folder and configuration agree.
      if (!moves) return std::unexpected(CommandError::from_error(saved.error()));
      // The same function with its paths swapped, so a rename supplied by the caller also does the
      // way back.
      auto back = support::tasks::run_blocking(blocking, [&] { return rename(new_path, old_path); });
      // The folder is back in place, so the failed save is the only thing to report.
      if (back) return std::unexpected(CommandError::from_error(saved.error()));
      // Both steps failed and the folder keeps its new name while the save did not go through. The
      // save error leads the chain and the failed way back is added as a cause, so neither is
      // lost.
      ErrorChain chain = error_chain(saved.error());
      chain.causes.push_back(fmt::format("and the folder could not be renamed back: {}", back.error().to_string()));
      return std::unexpected(CommandError::from_chain(chain));
    }
  }
  // Done only once the save has succeeded, so a rename that is taken back never touches the logs.
  orvandel::commands::project_logs::migrate_log_folder(stores->config->blocking(), stores->io->root(), *old_key,
                                                       *new_key);
  // The groups that hold the version follow it; a failure is logged by the save.
  (void)support::tasks::run_blocking(blocking, [&] {
    return collections::rename_members(
        *stores->io, true, [&](std::string_view member) { return member == *old_key; }, *new_key);
  });
  // Returns the cleaned key, which may differ from the name that was typed.
  return renamed_reply(*new_key);
}

CommandResult set_version_favorite(Invocation& in) {
  auto stores = version_stores(in, VersionLog::Written);
  if (!stores) return std::unexpected(std::move(stores.error()));
  auto folder = in.args.required_string("folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto favorite = in.args.required_bool("favorite");
  if (!favorite) return std::unexpected(std::move(favorite.error()));
  auto updated =
      update_version(*stores, *folder, [&](GuiConfig& c, const std::string& version) -> std::optional<VersionActivity> {
        // The mark is set to the value given rather than toggled, so repeating a call leaves the
        // same state, though each call returns its activity.
        version_meta_entry(c, version).favorite = *favorite;
        return VersionActivity{"favorite", *favorite ? "Starred as favorite" : "Unstarred"};
      });
  if (!updated) return std::unexpected(std::move(updated.error()));
  return support::json::Value();
}

/// The one line that a change of display name and category leaves, if any.
std::optional<VersionActivity> naming_activity(const BlenderVersionMeta& before, const BlenderVersionMeta& after) {
  // The category is looked at first, so when both change only its line is written. A new name
  // together with the category "Work" logs "Changed category to Work" and no "Renamed".
  if (before.category != after.category) {
    if (!after.category) return VersionActivity{"type", "Cleared category"};
    return VersionActivity{"type", "Changed category to " + *after.category};
  }
  if (before.name != after.name) return VersionActivity{"manual", "Renamed"};
  return std::nullopt;
}

CommandResult set_version_naming(Invocation& in) {
  auto stores = version_stores(in, VersionLog::Written);
  if (!stores) return std::unexpected(std::move(stores.error()));
  auto folder = in.args.required_string("folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto name = in.args.optional_string("name");
  if (!name) return std::unexpected(std::move(name.error()));
  auto category = in.args.optional_string("category");
  if (!category) return std::unexpected(std::move(category.error()));
  auto updated =
      update_version(*stores, *folder, [&](GuiConfig& c, const std::string& version) -> std::optional<VersionActivity> {
        BlenderVersionMeta& entry = version_meta_entry(c, version);
        // A real copy: `entry` refers to the stored record and is overwritten next, so a reference
        // would leave nothing to compare.
        const BlenderVersionMeta before = entry;
        entry.name = trimmed_meta_text(*name);
        // The category is stored as given, while the name is trimmed. Both fields are written on
        // every call, so a caller that wants to change one must send the other's present value
        // too, or it is cleared.
        entry.category = *category;
        return naming_activity(before, entry);
      });
  if (!updated) return std::unexpected(std::move(updated.error()));
  return support::json::Value();
}

}  // namespace

void carry_version_records(GuiConfig& config, const std::string& from, const std::string& to) {
  // Needed for more than speed: with equal keys, the steps below would delete the version's own
  // theme record and its measured size.
  if (from == to) return;
  move_version_entry(config.blender_version_meta, from, to);
  move_version_entry(config.blender_project_status_overrides, from, to);
  // The theme choice: the old key's record replaces one left under the new key.
  const bool themed = std::ranges::any_of(
      config.blender_version_themes, [&](const orvandel::config::BlenderVersionTheme& t) { return t.version == from; });
  // Without a record under the old key, one under the new key is left in place, as
  // move_version_entry does for the maps.
  if (themed) {
    // Removed before the renaming below, or the list would hold two records for the same version
    // and could not tell the old from the new.
    std::erase_if(config.blender_version_themes,
                  [&](const orvandel::config::BlenderVersionTheme& t) { return t.version == to; });
    for (orvandel::config::BlenderVersionTheme& theme : config.blender_version_themes) {
      if (theme.version == from) theme.version = to;
    }
  }
  // Renamed in place, so the version keeps its position in the order.
  for (std::string& name : config.blender_version_order) {
    if (name == from) name = to;
  }
  // A size measured for either folder no longer describes what is there.
  config.blender_version_size_cache.erase(from);
  // Dropped rather than carried over, so the next reader finds no size instead of a wrong one.
  config.blender_version_size_cache.erase(to);
}

// `blocking` is captured by reference and must outlive the handler; `rename` is moved into it and
// is used for both the move and the way back.
void define_version_naming_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, RenameVersionFolder rename) {
  // An empty `rename` selects the native one, so the handler always has something to call.
  if (!rename) rename = rename_version_folder_natively;
  (void)dispatcher.define("blender_version_rename_folder",
                          [&blocking, rename = std::move(rename)](Invocation& in) -> CommandResult {
                            return rename_version(in, blocking, rename);
                          });
  (void)dispatcher.define("blender_version_favorite_set", set_version_favorite);
  (void)dispatcher.define("blender_version_meta_set", set_version_naming);
}

}  // namespace orvandel::commands::blender
