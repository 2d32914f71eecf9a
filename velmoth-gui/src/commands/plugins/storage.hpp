#pragma once
// A plugin's own small store: one JSON text per plugin, kept as the plugin
// gave it.
//
//   plugin_storage_get  id: the stored text, or "{}" when nothing readable
//                       is stored
//   plugin_storage_set  id, json: replaces the text (at most 1 MiB, one JSON
//                       value with whitespace around it), written through a
//                       temporary sibling
//
// Both require the "storage" grant. The file is named by the id the grant
// check matched to an installed, enabled plugin, so no plugin names
// another's file.

#include <cstddef>
#include <string_view>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::plugins {

/// The data folder, relative to the environment root.
inline constexpr std::string_view plugin_data_relative_path = "velmoth/plugin-data";
/// The largest stored text, in bytes.
inline constexpr std::size_t largest_plugin_data = 1024 * 1024;

void define_storage_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::plugins
