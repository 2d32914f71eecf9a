#pragma once
// The installed Blender versions of the versions folder:
//
//   blender_versions_installed  {}                  -> [folder name, ...], highest version first
//   blender_versions_dir_get    {}                  -> the versions folder as text
//   blender_versions_remove     {version: string}   -> null
//   blender_versions_removal_leftovers {}           -> [{entry, folder, path, left: [path], count}, ...]
//   blender_versions_remove_leftover   {entry}      -> null
//
// The first three take the managed `DefaultEnvironmentIo` (and do not use
// it). A removal deletes one build directly inside the versions folder (a
// link loses only the link), sends the "blender-download-progress" phases
// "uninstalling" and "done", and drops the version's records from the
// interface configuration when that is managed. A folder being installed
// is refused ("Blender {} is already being installed or removed").
//
// The build is first renamed to ".removing-<n>-<folder>" and deleted
// there, so a deletion that fails part-way (an immutable file, a mount
// point, a folder owned by another user) leaves that working folder: the
// version is gone, its records with it, and no listing can take what is
// left for a version renamed outside the program. The leftovers are
// listed, with what is still in them, and can be removed again.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::blender {

/// Deletes a folder with everything in it, or a link as itself.
using RemoveTree = std::function<std::expected<void, support::error::IoError>(const std::filesystem::path&)>;

/// The start of the working folder a removal deletes a version in.
inline constexpr std::string_view removal_leftover_prefix = ".removing-";
/// The most paths and entries a leftover's description counts.
inline constexpr std::size_t max_leftover_entries = 8;
inline constexpr std::size_t max_leftover_count = 10'000;

/// What a removal that failed part-way left in the versions folder.
struct RemovalLeftover {
  std::string entry;   ///< the working folder's name
  std::string folder;  ///< the removed version's folder name, as text
  /// Up to `max_leftover_entries` of what is left, as paths below `entry`
  /// (an empty folder with a final "/").
  std::vector<std::string> entries;
  std::size_t count = 0;  ///< how many, up to `max_leftover_count`
};

/// The version folder a removal working folder was named after; none for
/// any other name.
[[nodiscard]] std::optional<std::string> leftover_version_name(std::string_view entry);

/// The version folders that failed removals left something of in
/// `versions`, as text. Blocking.
[[nodiscard]] std::set<std::string> removal_leftover_folders(const std::filesystem::path& versions);

/// The leftovers of failed removals in `versions`, by entry name. Blocking.
[[nodiscard]] std::vector<RemovalLeftover> removal_leftovers(const std::filesystem::path& versions);

/// The installed version folders of `versions` sorted by their version
/// number, highest first; equal numbers keep their listing order. Blocking.
[[nodiscard]] std::vector<std::string> list_installed_version_names(const std::filesystem::path& versions);

/// The entry that removing `version` names: `versions` joined with it, when
/// that is exactly one ordinary name directly inside `versions` (repeated
/// and trailing separators and "." parts do not count); none otherwise.
[[nodiscard]] std::optional<std::filesystem::path> removal_target(const std::filesystem::path& versions,
                                                                  std::string_view version);

/// Defines the five commands; folder work runs on `blocking`, which must
/// outlive every call.
void define_versions_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, RemoveTree remove);

}  // namespace orvandel::commands::blender
