#pragma once
// The installed Blender versions of the versions folder:
//
//   blender_versions_installed  {}                  -> [folder name, ...], highest version first
//   blender_versions_dir_get    {}                  -> the versions folder as text
//   blender_versions_remove     {version: string}   -> null
//
// Each takes the managed `DefaultEnvironmentIo` (and does not use it). A
// removal deletes one build directly inside the versions folder (a link
// loses only the link), sends the "blender-download-progress" phases
// "uninstalling" and "done", and drops the version's records from the
// interface configuration when that is managed. A folder being installed
// is refused ("Blender {} is already being installed or removed").

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::blender {

/// Deletes a folder with everything in it, or a link as itself.
using RemoveTree = std::function<std::expected<void, support::error::IoError>(const std::filesystem::path&)>;

/// The installed version folders of `versions` sorted by their version
/// number, highest first; equal numbers keep their listing order. Blocking.
[[nodiscard]] std::vector<std::string> list_installed_version_names(const std::filesystem::path& versions);

/// The entry that removing `version` names: `versions` joined with it, when
/// that is exactly one ordinary name directly inside `versions` (repeated
/// and trailing separators and "." parts do not count); none otherwise.
[[nodiscard]] std::optional<std::filesystem::path> removal_target(const std::filesystem::path& versions,
                                                                  std::string_view version);

/// Defines the three commands; folder work runs on `blocking`, which must
/// outlive every call.
void define_versions_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, RemoveTree remove);

}  // namespace orvandel::commands::blender
