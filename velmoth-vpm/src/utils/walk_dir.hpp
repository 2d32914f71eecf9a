#pragma once
// Walking a folder tree inside a project.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include <velmoth_vpm/io/project_root_io.hpp>

namespace support::tasks {
class Pool;
}

namespace velmoth_vpm::utils {

/// Where an entry comes in the breadth-first walk that lists the folders one
/// after another in the order it met them, each listing in the system's
/// order: entries compare by depth, then by their folder's place among the
/// folders of that depth, then by their place in the folder's listing. The
/// order does not depend on how many folders are listed at once.
struct WalkOrder {
  std::size_t depth = 0;   // 0 for the entries of the starting folder
  std::size_t folder = 0;  // the listed folder's place among those of its depth
  std::size_t index = 0;   // the entry's place in its folder's listing

  friend auto operator<=>(const WalkOrder&, const WalkOrder&) = default;
};

/// An entry's kind as listed, links not followed. `Unknown`: it could not be
/// read. A file is anything that is neither a folder nor a link.
enum class WalkEntryType : std::uint8_t { File, Folder, Link, Unknown };

/// One entry met by the walk; valid only during the call it is given to.
struct WalkEntry {
  /// Project-relative: the listed folder's path joined with `name`.
  const std::filesystem::path& path;
  std::string_view name;
  WalkEntryType type;
  /// The listed folder, open for reading, for `openat`-style access to the
  /// entry by `name`.
  int folder_fd;
  WalkOrder order;
};

struct WalkOptions {
  /// Lists the folders of one depth side by side on this pool (the calling
  /// thread takes part); null lists them one after another on the caller.
  support::tasks::Pool* pool = nullptr;
  /// The most folders listed at the same time.
  std::size_t workers = 8;
};

/// Walks every file and folder below `folder` (not `folder` itself), one
/// depth at a time. `visit` is called once per entry: one after another for
/// the entries of one folder, concurrently for those of different folders
/// when a pool is given, so it must be safe to call from several threads.
/// Folders, and entries whose kind cannot be told, are descended into;
/// symbolic links are visited but never followed. Once every folder of a
/// depth is listed and visited, `go_deeper` (when given) is asked whether to
/// list the next depth; false ends the walk. A folder that cannot be listed,
/// or whose listing fails part way, is logged as a warning ("error reading
/// directory {}: {}") and passed over with everything below it.
void walk_dir_levels(const io::ProjectRootIo& io, const std::filesystem::path& folder, const WalkOptions& options,
                     const std::function<void(const WalkEntry&)>& visit, const std::function<bool()>& go_deeper = {});

/// Calls `visit` with the project-relative path of every file and folder below
/// `folder` (not `folder` itself), one after another on the calling thread,
/// in `WalkOrder`. Otherwise as `walk_dir_levels`.
void walk_dir_relative(const io::ProjectRootIo& io, const std::filesystem::path& folder,
                       const std::function<void(const std::filesystem::path&)>& visit);

}  // namespace velmoth_vpm::utils
