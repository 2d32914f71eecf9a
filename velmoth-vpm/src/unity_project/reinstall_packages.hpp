#pragma once
// Planning the reinstallation of locked packages at exactly their locked
// versions: the folders are replaced on apply, the lock entries stay.

#include <expected>
#include <span>
#include <string>

#include <velmoth_vpm/environment/package_collection.hpp>
#include <velmoth_vpm/unity_project/add_package_error.hpp>
#include <velmoth_vpm/unity_project/pending_project_changes.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>

namespace velmoth_vpm::unity_project {

/// The plan that installs each named package again at its locked version
/// (not to locked: the lock entry does not change), finished by the full
/// build. Names are taken in the order given, a repeated one once. The first
/// name without a lock entry fails at once with `NotInstalled`; locked
/// versions that the collection no longer offers fail, after the last name,
/// with `DependenciesNotFound` listing each with the range of exactly its
/// version.
[[nodiscard]] std::expected<PendingProjectChanges, ReinstallPackagesError> reinstall_packages(
    const UnityProject& project, const environment::PackageCollection& collection,
    std::span<const std::string> names);

}  // namespace velmoth_vpm::unity_project
