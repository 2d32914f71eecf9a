#pragma once
// Whether a project's package folders still match what its VPM manifest asks
// for, so that the interface offers to resolve them.

#include <velmoth_vpm/unity_project/unity_project.hpp>

namespace velmoth_vpm::unity_project {

/// True at the first of these that holds, else false:
///   - a locked package is not installed (no folder whose package.json names
///     it), or is installed at another version (build metadata not compared);
///   - a direct dependency is neither a locked package, nor the name or a
///     legacy name of an installed or unlocked package's manifest;
///   - a VPM dependency of an unlocked package's manifest is none of these.
/// Unlocked folders without a usable package.json add and require nothing;
/// the locked entries' own dependency ranges are not looked at. The first
/// two rules log one Info line naming the package. Reads nothing from disk.
[[nodiscard]] bool should_resolve(const UnityProject& project);

}  // namespace velmoth_vpm::unity_project
