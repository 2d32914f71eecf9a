/*
 * Counts the installed packages of many projects at once, reusing a cached count while two file
 * times are unchanged. A few pool tasks draw indexes from one atomic counter and write each count
 * into its own slot, so the rows keep the input order without a lock on the results. Once the
 * tasks are joined, the calling task counts what is left, writes the cache and builds the rows.
 */
#include <orvandel/commands/project/package_counts.hpp>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <support/fs/atomic_write.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/utils/json_object.hpp>

namespace orvandel::commands::project {

namespace fs = std::filesystem;
namespace json = support::json;
using velmoth_vpm::unity_project::UnityProject;

std::pair<std::string, std::optional<std::uint32_t>> project_package_count(const std::string& project_path,
                                                                           utils::PackageCountCache& cache) {
  const fs::path folder(project_path);
  // Both times are read before the load: if the project changes meanwhile, the entry holds the
  // older times and the next call loads again.
  const auto manifest_time = utils::modified_time(folder / "Packages" / "vpm-manifest.json");
  const auto folder_time = manifest_time ? utils::modified_time(folder / "Packages") : std::nullopt;
  const bool cacheable = manifest_time && folder_time;
  if (cacheable) {
    if (auto count = cache.lookup(project_path, *manifest_time, *folder_time)) return {project_path, *count};
  }
  // The cache is not locked while the project loads.
  auto project = load_project(&UnityProject::load, folder);
  if (!project) return {project_path, std::nullopt};
  const auto count = static_cast<std::uint32_t>(project->installed_packages.size());
  if (cacheable) cache.insert(project_path, utils::PackageCountEntry{*manifest_time, *folder_time, count});
  return {project_path, count};
}

json::Value project_package_counts(std::span<const std::string> paths, utils::PackageCountCache& cache,
                                   const std::optional<fs::path>& cache_file, support::tasks::Pool& blocking) {
  std::vector<std::optional<std::uint32_t>> counts(paths.size());
  // A few tasks take the paths one after another: an answered-from-cache
  // path costs two file times, so one task per path would cost more in
  // threads than the work itself.
  const std::size_t lanes =
      std::min<std::size_t>(paths.size(), std::max<std::size_t>(4, std::thread::hardware_concurrency()));
  std::atomic<std::size_t> next = 0;
  std::vector<support::tasks::JoinHandle<void>> tasks;
  tasks.reserve(lanes);
  // With 2 paths two lanes start. A reported hardware concurrency of 0 is covered by the floor of
  // 4.
  for (std::size_t i = 0; i < lanes; ++i) {
    tasks.push_back(blocking.spawn([&] {
      // Taking and raising the counter is one atomic step, so no index is counted twice; with 3
      // paths, a lane that draws 3 stops.
      for (std::size_t at = next++; at < paths.size(); at = next++) {
        counts[at] = project_package_count(paths[at], cache).second;
      }
    }));
  }
  (void)support::tasks::join_all(std::move(tasks));
  // A lane that could not run leaves its paths to this task.
  for (std::size_t at = next++; at < paths.size(); at = next++) counts[at] = project_package_count(paths[at], cache).second;

  if (cache_file) {
    cache.with_entries([&](const utils::PackageCountMap& entries) {
      std::error_code ignored;
      // An error here is dropped, as the rows do not depend on the file.
      fs::create_directories(cache_file->parent_path(), ignored);
      (void)support::fs::write_atomically(*cache_file, utils::package_counts_to_json(entries));
    });
  }

  json::Array rows;
  rows.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    rows.push_back(utils::json_object(
        {{"path", json::Value(paths[i])}, {"count", counts[i] ? json::Value(std::uint64_t{*counts[i]}) : json::Value()}}));
  }
  return json::Value(std::move(rows));
}

}  // namespace orvandel::commands::project
