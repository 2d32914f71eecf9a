#pragma once
// Walking a folder tree inside a project.

#include <filesystem>
#include <functional>

#include <velmoth_vpm/io/project_root_io.hpp>

namespace velmoth_vpm::utils {

/// Calls `visit` with the project-relative path of every file and folder below
/// `folder` (not `folder` itself), in no fixed order. Folders, and entries
/// whose kind cannot be told, are descended into; symbolic links are visited
/// but never followed. A folder that cannot be listed is logged as a warning
/// ("error reading directory {}: {}") and passed over with everything below it.
void walk_dir_relative(const io::ProjectRootIo& io, const std::filesystem::path& folder,
                       const std::function<void(const std::filesystem::path&)>& visit);

}  // namespace velmoth_vpm::utils
