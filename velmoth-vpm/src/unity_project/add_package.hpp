#pragma once
// Planning the addition, upgrade, downgrade, reinstallation and removal of
// packages in a project: the request is validated, each requested version
// passes one of three small steps, the dependencies are resolved, and the
// answers become a change plan. Nothing on disk changes here.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include <velmoth_vpm/environment/package_collection.hpp>
#include <velmoth_vpm/unity_project/add_package_error.hpp>
#include <velmoth_vpm/unity_project/package_resolution.hpp>
#include <velmoth_vpm/unity_project/pending_project_changes.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>
#include <velmoth_vpm/version/package_info.hpp>

namespace velmoth_vpm::unity_project {

/// How a requested package version is treated.
enum class AddPackageMode : std::uint8_t {
  /// Written into the direct dependencies (unless they already name the same
  /// or a newer bare version), then locked when newer than the locked one.
  AddAsDependency = 0,
  /// Must be locked already; locked when newer.
  UpgradeLocked = 1,
  /// Must be locked at the same or a newer version; then downgraded.
  DowngradeLocked = 2,
  /// Added, upgraded, reinstalled or downgraded by the locked version.
  AutoDetect = 3,
};

/// The plan for adding `packages` (in validation order) and removing
/// `remove_names` (each must be locked). Dependencies that no version
/// satisfies give `DependenciesNotFound`; a request that contradicts itself
/// gives `InternalError`.
[[nodiscard]] std::expected<PendingProjectChanges, AddPackageError> add_packages(
    const UnityProject& project, const environment::PackageCollection& collection,
    std::span<const version::PackageInfo> packages, std::span<const std::string> remove_names, AddPackageMode mode,
    bool allow_prerelease, std::size_t max_passes = kDefaultMaxPasses);

namespace add_package {

/// Records the removal of each name of `remove` (each once, reason
/// `Requested`) and, for each, the kept packages that depend on it: locked
/// entries by their dependency maps, unlocked manifests and `packages` by
/// their VPM dependencies. A removed package that a kept manifest names
/// among its legacy packages gets no conflicts.
[[nodiscard]] PlanResult<void> plan_removals(const UnityProject& project, std::span<const version::PackageInfo> packages,
                                             const std::vector<std::string>& remove,
                                             PendingProjectChangesBuilder& builder);

/// Appends `package` to `start` unless the project has it locked at the same
/// or a newer version.
void add_to_locked(const version::PackageInfo& package, std::vector<version::PackageInfo>& start,
                   const UnityProject& project);
/// Plans the bare version as the direct dependency unless the dependency is
/// already the same or a newer bare version, then `add_to_locked`.
[[nodiscard]] PlanResult<void> add_to_dependencies(const version::PackageInfo& package,
                                                   std::vector<version::PackageInfo>& start,
                                                   const UnityProject& project, PendingProjectChangesBuilder& builder);
/// Lowers the direct dependency to the bare version when it is a newer bare
/// version or a range that does not accept the version, then appends
/// `package` to `start` whatever is locked.
[[nodiscard]] PlanResult<void> downgrade_in_dependencies(const version::PackageInfo& package,
                                                         const UnityProject& project,
                                                         std::vector<version::PackageInfo>& start,
                                                         PendingProjectChangesBuilder& builder);

/// The requirements of the project's direct dependencies, a range that the
/// builder plans for a name taking the place of the manifest's.
[[nodiscard]] std::vector<RootRequirement> requirement_range_next(const UnityProject& project,
                                                                  const PendingProjectChangesBuilder& builder);

}  // namespace add_package

}  // namespace velmoth_vpm::unity_project
