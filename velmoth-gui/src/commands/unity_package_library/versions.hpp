#pragma once
// Removing items and versions with their stored files, renaming a version
// and choosing an item's current version. Each change holds the library
// lock from the load to its end; the deletes take the paths cache guard
// after it and drop the cache entries of what they removed.
//
// Files are removed only after the library file was saved without their
// records, and only where `unity_package_version_path` answers (plain names
// inside the storage folder; links are removed as links, never followed).
// Failures of the removals are ignored.

#include <expected>
#include <string_view>

#include <orvandel/commands/command_error.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}

namespace orvandel::commands::unity_package_library {

/// Removes the item `id`, its stored files, their cache entries and its
/// folder when that is left empty. An unknown id changes nothing.
[[nodiscard]] std::expected<void, CommandError> delete_unity_package(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                     std::string_view id);

/// Removes one version of an item that has at least two; when it was the
/// current one, the remaining version added last (the later in the list on
/// equal times) becomes current.
[[nodiscard]] std::expected<void, CommandError> delete_unity_package_version(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, std::string_view id, std::string_view version_id);

/// Sets a version's label to `label` trimmed of white space; a blank label is
/// refused before the library is read.
[[nodiscard]] std::expected<void, CommandError> rename_unity_package_version(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, std::string_view id, std::string_view version_id,
    std::string_view label);

/// Makes `version_id` the item's current version (saved also when it was).
[[nodiscard]] std::expected<void, CommandError> set_current_unity_package_version(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, std::string_view id, std::string_view version_id);

}  // namespace orvandel::commands::unity_package_library
