/*
 * Compares the loaded project with itself: locked entries against installed folders first, then
 * dependencies against a set of names that counts as satisfied. Both loops that fill the set must
 * finish before the loops that test against it.
 */
#include <velmoth_vpm/unity_project/resolve.hpp>

#include <string>
#include <unordered_set>

#include <support/log/log.hpp>

namespace velmoth_vpm::unity_project {

namespace {
constexpr std::string_view resolve_target = "velmoth_vpm::unity_project::resolve";
}  // namespace

bool should_resolve(const UnityProject& project) {
  std::unordered_set<std::string> satisfied;
  for (const auto& locked : project.locked_entries()) {
    const std::string name(locked.name);
    auto installed = project.installed_packages.find(name);
    if (installed == project.installed_packages.end()) {
      support::log::info(resolve_target, "Package {} is not installed", name);
      return true;
    }
    if (!(installed->second.version == *locked.version)) {
      support::log::info(resolve_target, "Package {} is installed with version {} but locked to {}", name,
                         installed->second.version, *locked.version);
      return true;
    }
    // Reached only when the installed version equals the locked one. Legacy names go in too, so a
    // dependency on an old name is met by the package that lists it.
    satisfied.insert(name);
    satisfied.insert(installed->second.legacy_packages.begin(), installed->second.legacy_packages.end());
  }
  // All unlocked folders are added before any requirement is tested, so one folder can satisfy
  // another that comes earlier in the list.
  for (const auto& unlocked : project.unlocked_packages) {
    if (!unlocked.manifest) continue;
    satisfied.insert(unlocked.manifest->legacy_packages.begin(), unlocked.manifest->legacy_packages.end());
    satisfied.insert(unlocked.manifest->name);
  }
  for (const auto& [name, dependency] : project.vpm_manifest.dependencies) {
    if (!satisfied.contains(name)) return true;
  }
  for (const auto& unlocked : project.unlocked_packages) {
    if (!unlocked.manifest) continue;
    for (const auto& [name, range] : unlocked.manifest->vpm_dependencies) {
      if (!satisfied.contains(name)) return true;
    }
  }
  return false;
}

}  // namespace velmoth_vpm::unity_project
