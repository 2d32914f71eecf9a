/*
 * Turns a list of package names into a reinstall plan in one pass. Each name is looked up in the
 * lock, then in the collection at the locked version, and ends up either in the plan builder or in
 * the list of missing packages. The build runs only when that list is empty.
 */
#include <velmoth_vpm/unity_project/reinstall_packages.hpp>

#include <unordered_set>

#include <velmoth_vpm/unity_project/package_lookup.hpp>
#include <velmoth_vpm/unity_project/range_builders.hpp>
#include <velmoth_vpm/version/version_selector.hpp>

namespace velmoth_vpm::unity_project {

std::expected<PendingProjectChanges, ReinstallPackagesError> reinstall_packages(
    const UnityProject& project, const environment::PackageCollection& collection,
    std::span<const std::string> names) {
  auto refused = [](const InternalError& e) {
    return std::unexpected(ReinstallPackagesError{ReinstallPackagesError::InternalError{e.message}});
  };
  PendingProjectChangesBuilder builder;
  ReinstallPackagesError::DependenciesNotFound missing;
  std::unordered_set<std::string> seen;
  for (const auto& name : names) {
    // Skipping a repeated name before the lookups keeps a missing package from being listed twice.
    if (!seen.insert(name).second) continue;
    auto locked = project.get_locked(name);
    // This return drops whatever `missing` has gathered, so a name without a lock entry outranks
    // missing versions found before it.
    if (!locked) return std::unexpected(ReinstallPackagesError{ReinstallPackagesError::NotInstalled{name}});
    auto found = find_package_by_name(collection, name, version::VersionSelector::specific(*locked->version));
    if (!found) {
      missing.dependencies.emplace_back(name, ranges::exact(*locked->version));
      continue;
    }
    if (auto r = builder.install(*found, false, false); !r) return refused(r.error());
  }
  if (!missing.dependencies.empty()) return std::unexpected(ReinstallPackagesError{std::move(missing)});
  auto plan = std::move(builder).build(project);
  if (!plan) return refused(plan.error());
  return std::move(*plan);
}

}  // namespace velmoth_vpm::unity_project
