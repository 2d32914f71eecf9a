#include <orvandel/commands/unity_package_library/contents.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/unity_package_library/library_file.hpp>
#include <orvandel/commands/unity_package_library/paths_cache.hpp>

namespace orvandel::commands::unity_package_library {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
namespace json = support::json;

namespace {

// Where an import puts the asset: each piece between "/" and "\" is a folder
// level below the project.
fs::path candidate_of(const fs::path& project, std::string_view asset_path) {
  fs::path out = project;
  std::size_t start = 0;
  for (;;) {
    const std::size_t sep = asset_path.find_first_of("/\\", start);
    out /= asset_path.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    if (sep == std::string_view::npos) return out;
    start = sep + 1;
  }
}

bool anything_at(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

/// Paths checked by one blocking job. A job per path made the pool's
/// hand-over (a queue entry, a wake-up and a join each) cost far more than
/// the checks themselves: a package of 20,000 assets spent half a second on
/// it. Blocks keep every check on the pool and running side by side.
constexpr std::size_t checks_per_job = 256;

/// Whether anything exists at each path inside `project`, in the order of
/// `paths`; all jobs are issued before the first is waited for. A check
/// that did not run found nothing.
std::vector<bool> existing_entries(support::tasks::Pool& blocking, const fs::path& project,
                                   const std::vector<std::string>& paths) {
  std::vector<support::tasks::JoinHandle<std::vector<bool>>> jobs;
  jobs.reserve((paths.size() + checks_per_job - 1) / checks_per_job);
  for (std::size_t first = 0; first < paths.size(); first += checks_per_job) {
    const std::size_t last = std::min(paths.size(), first + checks_per_job);
    jobs.push_back(blocking.spawn([&project, &paths, first, last] {
      std::vector<bool> found;
      found.reserve(last - first);
      for (std::size_t i = first; i < last; ++i) found.push_back(anything_at(candidate_of(project, paths[i])));
      return found;
    }));
  }
  std::vector<bool> found;
  found.reserve(paths.size());
  for (auto& job : jobs) {
    const std::size_t count = std::min(checks_per_job, paths.size() - found.size());
    auto joined = job.join();
    if (joined) {
      found.insert(found.end(), joined->begin(), joined->end());
    } else {
      found.insert(found.end(), count, false);
    }
  }
  return found;
}

}  // namespace

std::expected<json::Value, CommandError> list_unity_package_contents(support::tasks::Pool& blocking,
                                                                    const io::DefaultEnvironmentIo& io,
                                                                    std::string_view id,
                                                                    std::string_view project_path) {
  const UnityPackageLibrary library = load_unity_package_library(io);
  const UnityPackageLibraryItem* item = find_item(std::span<const UnityPackageLibraryItem>(library.items), id);
  if (item == nullptr) return std::unexpected(CommandError::unrecoverable_message("Unity Package not found"));
  const UnityPackageLibraryVersion* version = item->current_version();
  if (version == nullptr) {
    return std::unexpected(CommandError::unrecoverable_message("Unity Package has no current version"));
  }
  auto storage = unity_packages_storage_dir();
  if (!storage) return std::unexpected(CommandError::from_error(storage.error()));
  auto paths = unitypackage_asset_paths(blocking, io, *storage, item->id, *version);
  if (!paths) return std::unexpected(CommandError::from_error(paths.error()));

  const std::vector<bool> found = existing_entries(blocking, fs::path(project_path), *paths);
  json::Array rows;
  rows.reserve(paths->size());
  for (std::size_t i = 0; i < paths->size(); ++i) {
    json::Object row;
    row.insert("path", json::Value((*paths)[i]));
    row.insert("alreadyExists", json::Value(static_cast<bool>(found[i])));
    rows.push_back(json::Value(std::move(row)));
  }
  return json::Value(std::move(rows));
}

}  // namespace orvandel::commands::unity_package_library
