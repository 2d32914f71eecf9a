#pragma once
// What the current version of a library package would bring into a project:
// every asset path of its stored file (from the paths cache) with whether
// something already exists at that path in the project folder.

#include <expected>
#include <string_view>

#include <support/json/value.hpp>

#include <orvandel/commands/command_error.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}
namespace support::tasks {
class Pool;
}

namespace orvandel::commands::unity_package_library {

/// The rows {"path","alreadyExists"} in the listing's order. The existence
/// checks are `assets_present`'s (project_files.hpp); a check that fails
/// counts as absent. ".meta" companions are not looked for.
[[nodiscard]] std::expected<support::json::Value, CommandError> list_unity_package_contents(
    support::tasks::Pool& blocking, const velmoth_vpm::io::DefaultEnvironmentIo& io, std::string_view id,
    std::string_view project_path);

}  // namespace orvandel::commands::unity_package_library
