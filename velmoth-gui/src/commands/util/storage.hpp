#pragma once
// How much space the program's folders take: `util_storage_overview` answers
// nine rows {id, path, exists, bytes, files}, in a fixed order, whatever
// exists: the backup folders of projects, collections, Blender versions and
// plugins, the package cache, the catalog cache, the logs, the plugins and
// the themes. `bytes` is a floating-point number ("1556.0").

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::util {

/// What one folder holds.
struct MeasuredFolder {
  /// Whether the path names a folder (links followed).
  bool exists = false;
  std::uint64_t bytes = 0;
  std::uint32_t files = 0;
};

/// The regular files of the tree at `path` (a link there is followed, links
/// inside are not); folders that cannot be listed, and those `cannot_list`
/// names (for tests), count nothing. Walks with its own stack, holding one
/// open folder at a time; never fails.
[[nodiscard]] MeasuredFolder measure_folder(const std::string& path,
                                            const std::function<bool(const std::string&)>& cannot_list = {});

/// `base` and `name` joined with a backslash, none added after a separator
/// (the join of the Windows program, whose texts the rows mirror).
[[nodiscard]] std::string join_with_backslash(std::string_view base, std::string_view name);

/// Gives `util_storage_overview` its arm; the folders are measured on `blocking`.
void define_storage_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::util
