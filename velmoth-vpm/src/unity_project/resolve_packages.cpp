/*
 * Builds one plan in three stages that share a builder and a list of missing names: locked
 * packages, direct dependencies without a lock entry, and what the unlocked folders require. Each
 * later stage skips what the earlier ones cover, so their order matters. Missing names are
 * gathered through all stages and become one error at the end, while a refused record or a walk
 * that does not settle ends the call at once.
 */
#include <velmoth_vpm/unity_project/resolve_packages.hpp>

#include <unordered_set>

#include <velmoth_vpm/unity_project/package_lookup.hpp>
#include <velmoth_vpm/unity_project/range_builders.hpp>
#include <velmoth_vpm/version/version_selector.hpp>

namespace velmoth_vpm::unity_project {

using version::PackageInfo;
using version::PrereleaseAcceptance;
using version::VersionRange;
using version::VersionSelector;

namespace {

std::unexpected<AddPackageError> resolve_refused(const InternalError& e) {
  return std::unexpected(AddPackageError{AddPackageError::InternalError{e.message}});
}

// Used on the starting packages of a walk: a single prerelease among them opens the whole walk to
// prereleases.
bool any_prerelease(const std::vector<PackageInfo>& packages) {
  for (const auto& p : packages) {
    if (!p.manifest().version.pre.empty()) return true;
  }
  return false;
}

// Installs and locks every new package of a walk, replacing earlier installs,
// and records its conflicts.
PlanResult<void> take_walk(const ResolutionResult& result, PendingProjectChangesBuilder& builder,
                           const std::unordered_set<std::string>* rewrite_dependencies) {
  for (const auto& package : result.new_packages) {
    if (auto r = builder.install(package, true, true); !r) return r;
    const auto& m = package.manifest();
    // Null means that no dependency entry is touched. Otherwise a package in the set gets its
    // chosen version recorded as a bare range: one resolved to 1.4.2 is written as `1.4.2`,
    // whatever range was asked for.
    if (rewrite_dependencies != nullptr && rewrite_dependencies->contains(m.name)) {
      if (auto r = builder.add_to_dependencies(m.name, ranges::from_bare_version(m.version)); !r) return r;
    }
  }
  for (const auto& [name, dependents] : result.conflicts) {
    for (const auto& dependent : dependents) builder.add_conflict(name, dependent);
  }
  return {};
}

// The version of `name` that satisfies every range of `list`, or none after
// recording the intersection as missing.
std::optional<PackageInfo> resolve_entry_next(const environment::PackageCollection& collection,
                                              const UnityProject& project, std::string_view name,
                                              const std::vector<std::pair<const VersionRange*, bool>>& list,
                                              bool allow_prerelease, MissingDependencies& missing) {
  // One range from a prerelease manifest is enough to accept prereleases for this name, because a
  // single selector tests all the ranges together.
  bool allow = allow_prerelease;
  std::vector<const VersionRange*> all;
  for (const auto& [range, pre] : list) {
    allow = allow || pre;
    all.push_back(range);
  }
  const auto acceptance = allow ? PrereleaseAcceptance::Always : PrereleaseAcceptance::WhenNamed;
  if (auto found = find_package_by_name(collection, name, VersionSelector::ranges(all, acceptance, project.unity_version))) {
    return found;
  }
  // `front()` needs at least one range; the caller creates each list together with its first
  // range. For `>=1.0.0` and `<2.0.0` the name is reported once, with a range that demands both.
  VersionRange both = *all.front();
  for (std::size_t i = 1; i < all.size(); ++i) both = ranges::intersect(both, *all[i]);
  add_missing_dependency(missing, name, both);
  return std::nullopt;
}

}  // namespace

std::expected<PendingProjectChanges, AddPackageError> resolve_packages(const UnityProject& project,
                                                                       const environment::PackageCollection& collection,
                                                                       bool allow_prerelease, std::size_t max_passes) {
  PendingProjectChangesBuilder builder;
  MissingDependencies missing;
  const auto unity = std::optional(project.unity_version);

  // Locked packages, at exactly their versions.
  for (const auto& locked : project.locked_entries()) {
    if (auto found = find_package_by_name(collection, locked.name, VersionSelector::specific(*locked.version))) {
      // Both flags are false, as in `reinstall_packages`, so the lock entry stays as it is.
      if (auto r = builder.install(*found, false, false); !r) return resolve_refused(r.error());
    } else {
      add_missing_dependency(missing, locked.name, ranges::exact(*locked.version));
    }
  }

  // Direct dependencies that are not locked.
  std::vector<PackageInfo> first;
  std::unordered_set<std::string> added;
  for (const auto& [name, dep] : project.vpm_manifest.dependencies) {
    if (project.get_locked(name)) continue;
    // A bare `1.2.0` is searched as `>=1.2.0`, so a later version can be chosen; any other range
    // is used as written.
    const VersionRange wanted = ranges::bare_to_same_or_later(dep.version);
    const bool named = allow_prerelease || ranges::names_prerelease(wanted);
    auto found = find_package_by_name(
        collection, name,
        VersionSelector::range(wanted, named ? PrereleaseAcceptance::Always : PrereleaseAcceptance::WhenNamed, unity));
    // Names with this prefix get a second search that accepts prereleases. It runs only after the
    // first has found nothing, so a match under the stricter rule is preferred.
    if (!found && name.size() >= 11 && name.starts_with("com.viroze.")) {
      found = find_package_by_name(collection, name, VersionSelector::range(wanted, PrereleaseAcceptance::Always, unity));
    }
    if (found) {
      first.push_back(*found);
    } else {
      add_missing_dependency(missing, name, wanted);
    }
    // Names that were not found are added as well; the set is only consulted for packages that the
    // walk returns.
    added.insert(name);
  }

  // Their dependencies.
  if (!first.empty()) {
    // All chosen packages are walked together, along with the requirements of the direct
    // dependencies, so that their shared dependencies are settled in one go.
    const auto roots = package_resolution::requirement_range_next(project);
    auto walk = resolve_dependencies(project, collection, first, roots, unity,
                                     allow_prerelease || any_prerelease(first), missing, max_passes);
    if (!walk) return std::unexpected(AddPackageError{AddPackageError::ResolutionNotSettled{walk.error().passes}});
    if (auto r = take_walk(*walk, builder, &added); !r) return resolve_refused(r.error());
  }

  // Dependencies of the unlocked package folders.
  std::unordered_set<std::string> unlocked_names;
  for (const auto& u : project.unlocked_packages) {
    if (u.manifest) unlocked_names.insert(u.manifest->name);
  }
  if (!unlocked_names.empty()) {
    // Looks at what the builder holds so far. It is true only for an install that brings a package
    // and goes to the lock, as `take_walk` records for the direct dependencies above, so this
    // stage has to come after that one.
    auto locks_through_plan = [&](const std::string& name) {
      auto it = builder.package_changes.find(name);
      if (it == builder.package_changes.end()) return false;
      const auto* install = it->second.if_install();
      return install != nullptr && install->package && install->to_locked;
    };
    version::InsertionOrderedMap<std::vector<std::pair<const VersionRange*, bool>>> requirements;
    for (const auto& u : project.unlocked_packages) {
      if (!u.manifest) continue;
      const bool pre = !u.manifest->version.pre.empty();
      for (const auto& [dep, range] : u.manifest->vpm_dependencies) {
        // A dependency that is locked, about to be locked, or present as an unlocked folder needs
        // no search, and its range is not checked here.
        if (project.get_locked(dep) || locks_through_plan(dep) || unlocked_names.contains(dep)) continue;
        // The ranges that different folders put on one dependency are collected under its name, so
        // that a single version is sought for all of them.
        auto list = requirements.find(dep) != nullptr ? *requirements.find(dep)
                                                      : std::vector<std::pair<const VersionRange*, bool>>{};
        // The pointer leads into `project`, which is const and outlives the list, so the range
        // itself need not be copied.
        list.emplace_back(&range, pre);
        requirements.insert(dep, std::move(list));
      }
    }
    if (!requirements.empty()) {
      // Names that already have a version, from the lock or from this plan. Their direct
      // requirements are left out of the roots of the second walk.
      std::unordered_set<std::string> settled;
      for (const auto& locked : project.locked_entries()) settled.emplace(locked.name);
      for (const auto& [name, change] : builder.package_changes) {
        if (locks_through_plan(name)) settled.insert(name);
      }
      std::vector<PackageInfo> second;
      for (const auto& [name, list] : requirements) {
        if (auto found = resolve_entry_next(collection, project, name, list, allow_prerelease, missing)) {
          second.push_back(*found);
        }
      }
      if (!second.empty()) {
        const auto roots = package_resolution::unlisted_requirement_range_next(project, settled);
        auto walk = resolve_dependencies(project, collection, second, roots, unity,
                                         allow_prerelease || any_prerelease(second), missing, max_passes);
        if (!walk) return std::unexpected(AddPackageError{AddPackageError::ResolutionNotSettled{walk.error().passes}});
        // Null, because these packages are wanted by unlocked folders: the manifest's own
        // dependency entries stay as they are.
        if (auto r = take_walk(*walk, builder, nullptr); !r) return resolve_refused(r.error());
      }
    }
  }

  // Tested only now so that one error covers all three stages; the changes recorded in the builder
  // are then dropped.
  if (!missing.empty()) {
    AddPackageError::DependenciesNotFound not_found;
    for (const auto& [name, range] : missing) not_found.dependencies.emplace_back(name, range);
    return std::unexpected(AddPackageError{std::move(not_found)});
  }
  auto plan = std::move(builder).build(project);
  if (!plan) return resolve_refused(plan.error());
  return std::move(*plan);
}

}  // namespace velmoth_vpm::unity_project
