#pragma once
// Putting a library package into a Unity project: importing the assets of
// its current version (all, or a chosen subset) into the project folder, or
// only marking it as added, and recording either (imports.hpp) so that it
// can be removed again. Neither looks at whether the project folder exists
// or is a Unity project; the library is read without its lock.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orvandel/commands/command_error.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}
namespace orvandel::state {
class GuiConfigState;
}
namespace support::tasks {
class Pool;
}

namespace orvandel::commands::unity_package_library {

/// Extracts the current version of the item `id` into `project_path` (the
/// assets named by `selected_paths` and the folders above them, or every
/// asset when none are given; existing files and `.meta` files replaced)
/// and records the file assets written. Fails with "Unity Package not
/// found", "Unity Package has no current version", or the error of opening
/// the stored file or of the import; when the assets were written but
/// recording failed, with "imported, but the import could not be recorded: "
/// and that failure's text.
[[nodiscard]] std::expected<void, CommandError> import_unity_package_into_project(
    support::tasks::Pool& blocking, const velmoth_vpm::io::DefaultEnvironmentIo& io, state::GuiConfigState& config,
    std::string_view project_path, std::string_view id, const std::optional<std::vector<std::string>>& selected_paths);

/// Records every asset path of the current version of the item `id` (its
/// listing, through the paths cache) as imported into `project_path`
/// without touching the project.
[[nodiscard]] std::expected<void, CommandError> mark_unity_package_added(
    support::tasks::Pool& blocking, const velmoth_vpm::io::DefaultEnvironmentIo& io, state::GuiConfigState& config,
    std::string_view project_path, std::string_view id);

}  // namespace orvandel::commands::unity_package_library
