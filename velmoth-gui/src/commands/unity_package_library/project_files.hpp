#pragma once
// Asset paths inside a project folder, as an import writes them: each piece
// of the asset path between "/" and "\" is one folder level below the
// project folder, whose own text is used as given.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace support::tasks {
class Pool;
}

namespace orvandel::commands::unity_package_library {

/// Where an import puts `asset_path` inside `project`.
[[nodiscard]] std::filesystem::path asset_path_in_project(const std::filesystem::path& project,
                                                          std::string_view asset_path);

/// Whether anything (a file, a folder, anything a link leads to) exists at
/// each asset path inside `project`, in the order of `paths`, as a lookup of
/// `asset_path_in_project` would answer. The project folder is opened once,
/// each folder of the paths once per block, and each path looked up by its
/// last name there. The blocks run on `blocking`, all issued before the
/// first is waited for; a check that fails, or did not run, found nothing.
[[nodiscard]] std::vector<bool> assets_present(support::tasks::Pool& blocking, std::string_view project,
                                               std::span<const std::string> paths);

}  // namespace orvandel::commands::unity_package_library
