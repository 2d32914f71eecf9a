#pragma once
// Planning changes to a project's packages, and the other commands of the
// project page that read its packages:
//
//   project_install_packages   {projectPath, installs: [[name, version], ...], forcePrerelease?}
//   project_change_packages    {projectPath, installs, removes: [name, ...], forcePrerelease?}
//   project_remove_packages    {projectPath, names: [name, ...]}
//   project_resolve            {projectPath, forcePrerelease?}
//   project_reinstall_packages {projectPath, packageIds: [name, ...]}
//       -> PendingChangesPayload (pending_changes.hpp)
//   project_clear_pending_changes {}        -> null
//   project_details            {projectPath} -> details.hpp
//   project_package_counts     {projectPaths} -> package_counts.hpp
//
// A planning command computes the plan without touching the project, keeps
// it in `ChangesState` under a new version (replacing any plan stored
// before, of whatever project) together with the collection it was computed
// against and the project it is for, and answers it. A failure answers the
// `CommandError` and leaves `ChangesState` as it was.
//
// Installs and changes plan against the package list already loaded
// (never waiting for or starting a load: "Internal Error: environment
// version mismatch" before the first one); resolve and reinstall take the
// collection as `PackagesState::get_with_settings` gives it; a removal needs
// no packages. Pre-release versions may be chosen when `forcePrerelease` is
// true or the settings' `showPrereleasePackages` is.
//
// Managed state by parameter: "settings" (SettingsState), "packages"
// (PackagesState), "changes" (ChangesState; "changesState" for removals),
// "io" (DefaultEnvironmentIo), "http" (SharedHttpClient; resolve and
// reinstall only).

#include <filesystem>
#include <optional>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/project/project_target.hpp>
#include <orvandel/utils/package_count_cache.hpp>

namespace orvandel::commands::project {

/// Where `project_package_counts` keeps its counts. No cache: the program's
/// shared cache with its file in the environment's "Cache" folder; a cache:
/// that one, written to `file` when one is given.
struct PackageCountStore {
  utils::PackageCountCache* cache = nullptr;
  std::optional<std::filesystem::path> file;
};

/// Gives the eight commands above their arms; file and project work runs on
/// `blocking`, which must outlive the dispatcher's tasks (as must the cache).
void define_project_package_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                                 PackageCountStore counts = {});

}  // namespace orvandel::commands::project
