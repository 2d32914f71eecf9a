#pragma once
// How a folder's size divides: `util_dir_size_breakdown` {path} answers the
// size of every entry directly inside the folder and, for every file
// extension below it, the number and size of its files. Sizes are the files'
// lengths; links inside the folder are never followed (the folder itself may
// be reached through one).
//
//   {total_bytes, entries: [{name, bytes}], by_extension: [{extension, count, bytes}]}

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::util {

/// Per extension key: the number of files and their bytes.
using ExtensionTally = std::unordered_map<std::string, std::pair<std::uint32_t, std::uint64_t>>;

/// The extension key of a file name: what follows its last "." in the full
/// Unicode lower case; empty without a ".", for a name starting with its
/// only ".", for "..", and for a name ending in ".".
[[nodiscard]] std::string extension_key(std::string_view file_name);

/// The bytes of every file at and below `name` in the folder `dir_fd` (a
/// link counts 0 and is not followed), each file added to `tally`. Folders
/// that cannot be listed count 0. Walks with its own stack, holding one open
/// folder at a time, so that no depth ends it.
[[nodiscard]] std::uint64_t sum_sizes_by_extension(int dir_fd, const std::string& name, ExtensionTally& tally);

/// The breakdown of the folder `path` (links there followed); fails with
/// "dir size: reading {path}: {error}" when it cannot be listed. Blocking.
[[nodiscard]] std::expected<support::json::Value, CommandError> dir_size_breakdown(const std::string& path);

/// Gives `util_dir_size_breakdown` its arm; the walk runs on `blocking`,
/// with as many workers as there are processors.
void define_dir_size_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::util
