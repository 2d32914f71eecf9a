#pragma once
// How many packages are installed in each of several projects, for the
// project list:
//
//   project_package_counts {projectPaths: [text, ...]}
//     -> [{"path": "/p/A", "count": 3}, {"path": "/p/B", "count": null}, ...]
//
// One row per given path, in order (a repeated path gives a repeated row);
// null for a project that does not load. A count is kept in the
// process-wide cache under the path exactly as given, with the
// modification times of the project's "Packages/vpm-manifest.json" and
// "Packages" folder; while both times stay the same the project is not
// loaded again. A project whose times cannot be read is loaded on every call
// and never cached; a failed load leaves an earlier entry in place. After
// every call the whole cache is written to its file (under the cache lock,
// through a temporary file); a failure to write it is ignored.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/utils/package_count_cache.hpp>

namespace orvandel::commands::project {

/// The path and the count of one project; no count when it does not load.
[[nodiscard]] std::pair<std::string, std::optional<std::uint32_t>> project_package_count(
    const std::string& project_path, utils::PackageCountCache& cache);

/// The rows of `paths`, counted concurrently on `blocking`; then the cache
/// is written to `cache_file` when one is given.
[[nodiscard]] support::json::Value project_package_counts(std::span<const std::string> paths,
                                                          utils::PackageCountCache& cache,
                                                          const std::optional<std::filesystem::path>& cache_file,
                                                          support::tasks::Pool& blocking);

}  // namespace orvandel::commands::project
