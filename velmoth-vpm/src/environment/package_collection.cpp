/*
 * Gathers loaded repositories and user packages into one collection and lists their versions as
 * PackageInfo values. The factory moves everything out of the holder and the user package list,
 * and all_packages then walks the stored slots without changing them.
 */
#include <velmoth_vpm/environment/package_collection.hpp>

namespace velmoth_vpm::environment {

PackageCollection::PackageCollection(std::vector<RepositorySlot> repositories,
                                     std::vector<UserPackage> user_packages)
    : repositories_(std::move(repositories)), user_packages_(std::move(user_packages)) {}

PackageCollection PackageCollection::from(RepoHolder holder, UserPackageCollection user_packages) {
  std::vector<RepositorySlot> repositories;
  auto entries = std::move(holder).take_entries();
  repositories.reserve(entries.size());
  for (auto& [path, entry] : entries) {
    // The entry belongs to this function, so the loaded repository can be moved out instead of
    // copied. The path is dropped.
    if (auto* cache = entry.loaded()) {
      repositories.emplace_back(std::move(*cache));
    } else {
      // An empty slot holds the place, so slot i still matches entry i of the holder.
      repositories.emplace_back();
    }
  }
  return PackageCollection(std::move(repositories), std::move(user_packages.packages));
}

const repository::PackageVersions* PackageCollection::find_versions(
    const repository::LocalCachedRepository& repository, std::string_view name) {
  return repository.repo.view.packages.find(name);
}

std::vector<version::PackageInfo> PackageCollection::all_packages() const {
  std::vector<version::PackageInfo> all;
  for (const auto& slot : repositories_) {
    if (!slot) continue;
    for (const auto& [name, versions] : slot->repo.view.packages) {
      for (const auto& [v, manifest] : versions.versions) {
        // Built from references to the stored manifest and slot, not from loop copies, which would
        // die with the iteration.
        all.push_back(version::PackageInfo::remote(manifest, *slot));
      }
    }
  }
  for (const auto& package : user_packages_) {
    all.push_back(version::PackageInfo::local(package.manifest, package.folder));
  }
  return all;
}

}  // namespace velmoth_vpm::environment
