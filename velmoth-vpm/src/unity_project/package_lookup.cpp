/*
 * Offers candidates from the repositories and then the user packages to one lambda, which keeps
 * the greatest version so far.
 */
#include <velmoth_vpm/unity_project/package_lookup.hpp>

namespace velmoth_vpm::unity_project {

std::optional<version::PackageInfo> find_package_by_name(const environment::PackageCollection& collection,
                                                         std::string_view name,
                                                         const version::VersionSelector& selector) {
  std::optional<version::PackageInfo> best;
  auto offer = [&](version::PackageInfo candidate) {
    // The >= lets a later equal version win: 1.2.0 from a user folder replaces 1.2.0 from a
    // repository.
    if (!best || candidate.manifest().version >= best->manifest().version) best = candidate;
  };
  for (const auto& slot : collection.repositories()) {
    if (!slot) continue;
    const auto* versions = environment::PackageCollection::find_versions(*slot, name);
    if (versions == nullptr) continue;
    if (const auto* found = version::find_best_matching_version(versions->versions, selector)) {
      offer(version::PackageInfo::remote(*found, *slot));
    }
  }
  for (const auto& package : collection.user_packages()) {
    // User packages form one flat list, so the name is checked here as well as the selector.
    if (package.manifest.name != name || !selector.matches(package.manifest)) continue;
    offer(version::PackageInfo::local(package.manifest, package.folder));
  }
  return best;
}

}  // namespace velmoth_vpm::unity_project
