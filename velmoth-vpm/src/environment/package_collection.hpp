#pragma once
// Every package visible to a project: the repositories the environment
// loaded, and the user's package folders.

#include <optional>
#include <string_view>
#include <vector>

#include <velmoth_vpm/environment/repo_holder.hpp>
#include <velmoth_vpm/environment/user_package_collection.hpp>
#include <velmoth_vpm/repository/repository_document.hpp>
#include <velmoth_vpm/version/package_info.hpp>

namespace velmoth_vpm::environment {

/// Read-only once made. The `PackageInfo` values it hands out point into it,
/// so they stay valid as long as the collection lives; moving the collection
/// keeps them valid, which is why it cannot be copied.
class PackageCollection {
 public:
  /// One repository slot: a loaded repository, or none (a repository whose
  /// cache could not be used). Lookups skip empty slots.
  using RepositorySlot = std::optional<repository::LocalCachedRepository>;

  PackageCollection() = default;
  /// A collection of the given repositories (in this order) and user packages.
  PackageCollection(std::vector<RepositorySlot> repositories, std::vector<UserPackage> user_packages);
  /// Takes over the holder's entries, in its order (entries that are not
  /// loaded become empty slots), and the user packages.
  static PackageCollection from(RepoHolder holder, UserPackageCollection user_packages);

  PackageCollection(PackageCollection&&) noexcept = default;
  PackageCollection& operator=(PackageCollection&&) noexcept = default;
  PackageCollection(const PackageCollection&) = delete;
  PackageCollection& operator=(const PackageCollection&) = delete;

  [[nodiscard]] const std::vector<RepositorySlot>& repositories() const { return repositories_; }
  [[nodiscard]] const std::vector<UserPackage>& user_packages() const { return user_packages_; }

  /// The versions of the package `name` in one repository: an exact,
  /// case-sensitive lookup in its package map; null when it has none.
  [[nodiscard]] static const repository::PackageVersions* find_versions(
      const repository::LocalCachedRepository& repository, std::string_view name);

  /// One entry for every version of every package of every loaded
  /// repository (repositories in the collection's order, packages in
  /// document order, the versions of one package in no fixed order), then
  /// one for every user package, in list order.
  [[nodiscard]] std::vector<version::PackageInfo> all_packages() const;

 private:
  std::vector<RepositorySlot> repositories_;
  std::vector<UserPackage> user_packages_;
};

}  // namespace velmoth_vpm::environment
