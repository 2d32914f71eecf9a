#pragma once
// `plugin_scan_files` (id, root, extensions, maxDepth): the files with the
// given extensions under a folder picked for the plugin, as a list of
// {"path", "name", "size", "modified"} (the numbers as floating-point). It
// requires the "files:read" grant.
//
// The walk follows no link, never enters a folder whose name begins with "."
// or is one of the tool and cache folders, goes at most 12 levels down and
// stops at 5,000 files; entries come in listing order, depth first.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::plugins {

/// The most files one scan lists.
inline constexpr std::size_t largest_scan = 5000;
/// The deepest a scan goes below its root.
inline constexpr std::uint32_t deepest_scan = 12;

/// One file a scan found.
struct PluginFileEntry {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  /// Milliseconds since 1970; 0 before.
  std::int64_t modified = 0;

  [[nodiscard]] support::json::Value to_json() const;
};

/// Appends to `results` the files under `folder` (and, while `depth` is above
/// 0, its sub-folders) whose lower-cased names end in "." and one of
/// `extensions` (already normalised), until `results` holds `largest_scan`.
/// Never fails: what cannot be read is left out. `open_folder` opens each
/// folder as `openat` does (tests inject failures); none is `openat`.
using FolderOpener = int (*)(int parent, const char* name, int flags);
void scan_folder(const std::filesystem::path& folder, const std::vector<std::string>& extensions, std::uint32_t depth,
                 std::vector<PluginFileEntry>& results, FolderOpener open_folder = nullptr);

void define_scan_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::plugins
