#pragma once
// The download cache of package archives inside the `Repos` folder: one
// folder per package holding "velmoth-{name}-{version}.zip" files and their
// ".sha256" side files.

#include <string_view>

#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

namespace velmoth_vpm::environment {

/// Whether a file name is one of the archive cache's: "velmoth-" then
/// anything, ending in ".zip" or ".zip.sha256", compared byte for byte.
[[nodiscard]] bool is_package_cache_file_name(std::string_view name);

/// Deletes every archive and side file (regular files only) in the folders
/// directly inside `Repos`, all at once on `pool`; the repository cache files
/// beside them, links and everything else stay, and so do the folders. A
/// missing `Repos` is an error; the first failure anywhere ends the cleanup
/// (what was deleted stays deleted).
[[nodiscard]] io::IoResult<void> clear_package_cache(const io::DefaultEnvironmentIo& io, support::tasks::Pool& pool);

}  // namespace velmoth_vpm::environment
