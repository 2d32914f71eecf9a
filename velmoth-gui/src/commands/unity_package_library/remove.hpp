#pragma once
// Taking a library package out of a project again: its import record is
// dropped, the recorded files are deleted with their `.meta` companions,
// the folders this leaves empty go too (with theirs), as do the recorded
// folders the imports made when they are empty, and the item id comes off
// the project's `importedUnityPackages`.
//
// Only files and empty folders are ever removed, never a folder's content,
// and a link is removed as a link. Each path is walked from the project
// folder one name at a time without following links, so a folder link inside
// the project never leads outside it (what lies past one is passed over). A
// recorded path that could lead outside
// the project folder in either path style (absolute, rooted, with a drive
// or another prefix, with a ".." component, or naming no file at all) is
// passed over. The walk up from a file's folder stops at the project
// folder, and below it at its top "Assets" and "Packages".

#include <cstdint>
#include <expected>
#include <string_view>

#include <orvandel/commands/command_error.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}
namespace orvandel::state {
class GuiConfigState;
}

namespace orvandel::commands::unity_package_library {

/// Whether removal passes over the recorded path `path`.
[[nodiscard]] bool is_unsafe_recorded_path(std::string_view path);

/// Removes the first record of (`project_path`, `id`) (exact texts) under
/// the records lock and saves the records, then, without that lock, deletes
/// what it names, then takes `id` off the `importedUnityPackages` of the
/// configuration entry keyed exactly `project_path` and saves the
/// configuration (also when nothing changed, and when there was no record).
/// Answers how many recorded files were deleted. A failed records save
/// changes nothing else; a failed configuration save leaves the deletions.
[[nodiscard]] std::expected<std::uint32_t, CommandError> remove_unity_package_from_project(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, state::GuiConfigState& config, std::string_view project_path,
    std::string_view id);

}  // namespace orvandel::commands::unity_package_library
