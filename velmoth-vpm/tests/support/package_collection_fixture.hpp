#pragma once
// Small in-memory repositories and collections for tests of code that looks
// packages up.

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velmoth_vpm/environment/package_collection.hpp>
#include <velmoth_vpm/repository/repository_document.hpp>
#include <velmoth_vpm/version/package_manifest.hpp>
#include <velmoth_vpm/version/version.hpp>

namespace velmoth_vpm::testing {

/// A manifest with only its name and version (a full version text).
inline version::PackageManifest manifest(std::string name, std::string_view version_text) {
  auto v = version::Version::parse(version_text);
  if (!v) std::abort();
  version::PackageManifest m;
  m.name = std::move(name);
  m.version = *v;
  return m;
}

/// A loaded repository whose view files every manifest under its own name
/// and version (its captured document is empty).
inline repository::LocalCachedRepository repository_of(std::optional<std::string> id,
                                                       std::vector<version::PackageManifest> manifests) {
  repository::LocalCachedRepository repo;
  repo.repo.view.id = std::move(id);
  for (auto& m : manifests) {
    repository::PackageVersions versions;
    if (const auto* present = repo.repo.view.packages.find(m.name)) versions = *present;
    auto name = m.name;
    auto v = m.version;
    versions.versions.insert_or_assign(v, std::move(m));
    repo.repo.view.packages.insert(std::move(name), std::move(versions));
  }
  return repo;
}

}  // namespace velmoth_vpm::testing
