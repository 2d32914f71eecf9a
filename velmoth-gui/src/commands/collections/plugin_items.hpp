#pragma once
// The plugin file items of a collection, each {pluginId, path, name},
// identified by plugin id and path together (byte for byte).
//
//   collections_add_plugin_item     {id, pluginId, path, name}
//   collections_remove_plugin_item  {id, pluginId, path}
//   collections_move_plugin_item    {fromId, toId, pluginId, path}
//
// All answer null. Adding checks first, before any lock, that `path` is a
// file ("that file doesn't exist" otherwise); an item already there is left
// as it is. The label is trimmed and cut to 200 code points.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <orvandel/commands/collections/store.hpp>
#include <orvandel/commands/command_error.hpp>

namespace orvandel::commands::collections {

/// The most code points a plugin item's label keeps.
inline constexpr std::size_t max_plugin_item_label = 200;

/// `name` trimmed of Unicode white space, then cut after its first 200 code
/// points (a sequence is never split).
[[nodiscard]] std::string plugin_item_label(std::string_view name);

[[nodiscard]] std::expected<void, CommandError> collections_add_plugin_item(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const WallClock& clock, std::string_view id,
    std::string_view plugin_id, std::string_view path, std::string_view name);
[[nodiscard]] std::expected<void, CommandError> collections_remove_plugin_item(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const WallClock& clock, std::string_view id,
    std::string_view plugin_id, std::string_view path);
[[nodiscard]] std::expected<void, CommandError> collections_move_plugin_item(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const WallClock& clock, std::string_view from_id,
    std::string_view to_id, std::string_view plugin_id, std::string_view path);

}  // namespace orvandel::commands::collections
