#pragma once
// The one package lookup over everything a project can install from: the
// loaded repositories and the user's package folders.

#include <optional>
#include <string_view>

#include <velmoth_vpm/environment/package_collection.hpp>
#include <velmoth_vpm/version/package_info.hpp>
#include <velmoth_vpm/version/version_selector.hpp>

namespace velmoth_vpm::unity_project {

/// The greatest version of `name` (exact, case-sensitive) that the selector
/// accepts: at most one candidate per repository (in the collection's order),
/// then every matching user package. Of equal versions the one met later wins,
/// so a user package wins over the same version in a repository.
[[nodiscard]] std::optional<version::PackageInfo> find_package_by_name(
    const environment::PackageCollection& collection, std::string_view name,
    const version::VersionSelector& selector);

}  // namespace velmoth_vpm::unity_project
