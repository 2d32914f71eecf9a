/*
 * Counts, for each library item not yet recorded as imported into a project, how many of its asset
 * paths the project folder already holds. The outer function loads the library, takes the imported
 * ids from the configuration snapshot, clears old staging folders and then hands the remaining
 * items to the pool. Each task asks the paths cache for a listing and tests those paths against
 * the project. The tasks borrow the library, the storage path and the project path, so every
 * handle is joined before the function returns.
 */
#include <orvandel/commands/unity_package_library/check.hpp>

#include <algorithm>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/unity_package_library/library_file.hpp>
#include <orvandel/commands/unity_package_library/paths_cache.hpp>
#include <orvandel/commands/unity_package_library/project_files.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/templates/unitypackage.hpp>

namespace orvandel::commands::unity_package_library {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
namespace json = support::json;

namespace {
// Upper bound on spawned checks not yet joined, and so on the listings being read at one time for
// this command.
constexpr std::size_t concurrent_item_checks = 2;
}

json::Value UnityPackageProjectCheck::serialize() const {
  json::Object out;
  out.insert("id", json::Value(id));
  out.insert("total_paths", json::Value(static_cast<std::uint64_t>(total_paths)));
  out.insert("present_paths", json::Value(static_cast<std::uint64_t>(present_paths)));
  return json::Value(std::move(out));
}

// Drops a listing error instead of passing it on, so one unreadable package costs its own row and
// not the whole reply. For a listing of 5 paths of which 3 exist, the result is total_paths 5 and
// present_paths 3.
std::optional<UnityPackageProjectCheck> check_item_in_project(support::tasks::Pool& blocking,
                                                              const io::DefaultEnvironmentIo& io,
                                                              const fs::path& storage, std::string_view project_path,
                                                              const UnityPackageLibraryItem& item) {
  const UnityPackageLibraryVersion* version = item.current_version();
  if (version == nullptr) return std::nullopt;
  auto paths = unitypackage_asset_paths(blocking, io, storage, item.id, *version);
  if (!paths || paths->empty()) return std::nullopt;
  const std::vector<bool> found = assets_present(blocking, project_path, *paths);
  return UnityPackageProjectCheck{
      .id = item.id,
      .total_paths = static_cast<std::uint32_t>(paths->size()),
      .present_paths = static_cast<std::uint32_t>(std::ranges::count(found, true)),
  };
}

std::expected<json::Value, CommandError> check_unity_packages_in_project(support::tasks::Pool& blocking,
                                                                         const io::DefaultEnvironmentIo& io,
                                                                         const state::GuiConfigState& config,
                                                                         std::string_view project_path) {
  const UnityPackageLibrary library = load_unity_package_library(io);
  auto storage = unity_packages_storage_dir();
  if (!storage) return std::unexpected(CommandError::from_error(storage.error()));
  std::vector<std::string> imported;
  {
    // Holding the shared pointer keeps `extras` valid while it is searched. The ids are copied
    // out, so the snapshot can be let go before the slow file work starts.
    const std::shared_ptr<const state::GuiConfigSnapshot> snapshot = config.get();
    const auto& extras = snapshot->config.project_extras;
    if (const auto entry = extras.find(std::string(project_path)); entry != extras.end()) {
      imported = entry->second.imported_unity_packages;
    }
  }

  // Left over by an import that was killed (only below a project folder
  // named in full, never one relative to wherever the program runs).
  if (fs::path(project_path).is_absolute()) {
    (void)support::tasks::run_blocking(blocking,
                                       [&] { templates::remove_stale_staging_folders(fs::path(project_path)); });
  }

  // A few items at a time: each listing not in the cache holds a package's
  // pathnames while it reads, and a library may hold many packages.
  json::Array out;
  // Handles stay in library order and are joined from the front, which keeps the reply in that
  // order even when a later item finishes first.
  std::deque<support::tasks::JoinHandle<std::optional<UnityPackageProjectCheck>>> checks;
  const auto join_oldest = [&] {
    const auto joined = checks.front().join();
    checks.pop_front();
    // The handle is already popped here, so a task that failed to join leaves out its item and the
    // draining loop still moves on.
    if (!joined) return;
    if (const std::optional<UnityPackageProjectCheck>& counted = *joined; counted.has_value()) {
      out.push_back(counted->serialize());
    }
  };
  for (const UnityPackageLibraryItem& item : library.items) {
    if (std::ranges::find(imported, item.id) != imported.end()) continue;
    // With items A, B and C, the first two start at once; C starts only after A has been joined,
    // even if B was done earlier.
    if (checks.size() == concurrent_item_checks) join_oldest();
    // `item` refers to an element of `library.items`, which must not change while tasks run.
    checks.push_back(blocking.spawn([&blocking, &io, &storage = *storage, project_path, &item] {
      return check_item_in_project(blocking, io, storage, project_path, item);
    }));
  }
  while (!checks.empty()) join_oldest();
  return json::Value(std::move(out));
}

}  // namespace orvandel::commands::unity_package_library
