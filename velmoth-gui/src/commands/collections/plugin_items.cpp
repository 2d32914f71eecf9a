/*
 * Edits the plugin file items kept inside collection records. Adding and removing hand a callback
 * to `change_collection`, which gives it the record to edit in place. Moving touches two records,
 * so it takes the collections lock itself, loads the collections, edits both records in memory and
 * writes them with one save.
 */
#include <orvandel/commands/collections/plugin_items.hpp>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/io/file_system.hpp>

#include <orvandel/commands/collections/lifecycle.hpp>

namespace orvandel::commands::collections {

namespace io = velmoth_vpm::io;

namespace {

// The label takes no part, so the same file under another label still counts as the same item.
bool same_item(const PluginGroupItem& item, std::string_view plugin_id, std::string_view path) {
  return item.plugin_id == plugin_id && item.path == path;
}

}  // namespace

std::string plugin_item_label(std::string_view name) {
  const std::string_view trimmed = support::text::trim_white_space(name);
  std::size_t end = 0;
  // `end` counts bytes while `points` counts sequences: 250 two-byte characters stop at points 200
  // with `end` 400, and a shorter text stops at its own size.
  for (std::size_t points = 0; end < trimmed.size() && points < max_plugin_item_label; ++points) {
    end += support::text::scan_utf8(trimmed, end).length;
  }
  return std::string(trimmed.substr(0, end));
}

std::expected<void, CommandError> collections_add_plugin_item(const io::DefaultEnvironmentIo& io,
                                                              const WallClock& clock, std::string_view id,
                                                              std::string_view plugin_id, std::string_view path,
                                                              std::string_view name) {
  // Checked before the lock: anything but a file (links followed) is refused.
  const auto type = io::metadata(std::filesystem::path(path));
  if (!type || type->is_dir) return std::unexpected(CommandError::unrecoverable_message("that file doesn't exist"));
  return change_collection(io, clock, id, [&](Collection& c) {
    if (std::ranges::any_of(c.plugin_items,
                            [&](const PluginGroupItem& item) { return same_item(item, plugin_id, path); })) {
      // The stored item keeps its old label here, even when `name` differs.
      return false;
    }
    c.plugin_items.push_back(PluginGroupItem{
        .plugin_id = std::string(plugin_id), .path = std::string(path), .name = plugin_item_label(name)});
    return true;
  });
}

std::expected<void, CommandError> collections_remove_plugin_item(const io::DefaultEnvironmentIo& io,
                                                                 const WallClock& clock, std::string_view id,
                                                                 std::string_view plugin_id, std::string_view path) {
  return change_collection(io, clock, id, [&](Collection& c) {
    // Erases every match; with no match the list stays as it was and the answer is still true,
    // unlike a repeated add.
    std::erase_if(c.plugin_items, [&](const PluginGroupItem& item) { return same_item(item, plugin_id, path); });
    return true;
  });
}

std::expected<void, CommandError> collections_move_plugin_item(const io::DefaultEnvironmentIo& io,
                                                               const WallClock& clock, std::string_view from_id,
                                                               std::string_view to_id, std::string_view plugin_id,
                                                               std::string_view path) {
  // Held until the function returns, so loading, both edits and the save happen under one lock.
  const CollectionsGuard guard = lock_collections();
  LoadedCollections loaded = load_collections(io);
  // Both ids are looked up before anything is taken out, so an unknown one fails with the records
  // untouched.
  if (find_collection(loaded.collections, to_id) == nullptr) return std::unexpected(not_found_error());
  Collection* source = find_collection(loaded.collections, from_id);
  if (source == nullptr) return std::unexpected(not_found_error());
  auto at = std::ranges::find_if(source->plugin_items,
                                 [&](const PluginGroupItem& item) { return same_item(item, plugin_id, path); });
  // An item missing from the source counts as success: nothing is stamped or saved.
  if (at == source->plugin_items.end()) return {};
  // Taken out before the erase, which invalidates `at`.
  PluginGroupItem moved = std::move(*at);
  source->plugin_items.erase(at);
  source->updated_at = stamp_millis(clock);
  // Found again: with one collection as source and target, it is the same record.
  Collection* target = find_collection(loaded.collections, to_id);
  if (std::ranges::find(target->plugin_items, moved) == target->plugin_items.end()) {
    // Appends at the end, so moving A within one collection holding A, B, C gives B, C, A.
    target->plugin_items.push_back(std::move(moved));
  }
  // Stamped even when the target already held the item and nothing was appended.
  target->updated_at = stamp_millis(clock);
  return save_collections(io, loaded);
}

}  // namespace orvandel::commands::collections
