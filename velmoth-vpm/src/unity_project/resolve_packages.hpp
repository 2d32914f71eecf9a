#pragma once
// Bringing a whole project to the packages its VPM manifest asks for: every
// locked package reinstalled at its locked version, every direct dependency
// that is not locked resolved to a version, their dependencies resolved, and
// the dependencies of the unlocked package folders satisfied too.

#include <cstddef>
#include <expected>

#include <velmoth_vpm/environment/package_collection.hpp>
#include <velmoth_vpm/unity_project/add_package_error.hpp>
#include <velmoth_vpm/unity_project/package_resolution.hpp>
#include <velmoth_vpm/unity_project/pending_project_changes.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>

namespace velmoth_vpm::unity_project {

/// The plan, or `DependenciesNotFound` listing every name no version was
/// found for (a locked package whose version is gone with its exact range).
/// Nothing is validated or removed; legacy packages found are left alone.
[[nodiscard]] std::expected<PendingProjectChanges, AddPackageError> resolve_packages(
    const UnityProject& project, const environment::PackageCollection& collection, bool allow_prerelease,
    std::size_t max_passes = kDefaultMaxPasses);

namespace package_resolution {

/// The requirements of the direct dependencies whose names `settled` does not
/// hold (bare versions read as that version or later).
template <class Settled>
[[nodiscard]] std::vector<RootRequirement> unlisted_requirement_range_next(const UnityProject& project,
                                                                           const Settled& settled) {
  std::vector<RootRequirement> out;
  for (const auto& [name, dep] : project.vpm_manifest.dependencies) {
    if (!settled.contains(name)) out.push_back(root_requirement(name, dep.version, nullptr));
  }
  return out;
}

}  // namespace package_resolution

}  // namespace velmoth_vpm::unity_project
