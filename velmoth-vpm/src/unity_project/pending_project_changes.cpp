/*
 * Collects package changes one record at a time and turns them into a finished plan. Each
 * recording call looks its name up in `package_changes`, then creates an entry, merges into the
 * existing one, or returns an error and leaves the entry as it was. Both finishing calls move the
 * maps into the plan, so a builder is spent once one succeeds. `build` depends on its order: the
 * unused-package sweep adds removals to the same map that the legacy search then reads.
 */
#include <velmoth_vpm/unity_project/pending_project_changes.hpp>

#include <unordered_set>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/text/debug.hpp>
#include <velmoth_vpm/unity_project/find_legacy_assets.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>

namespace velmoth_vpm::unity_project {

namespace {

constexpr std::string_view pending_project_changes_target = "velmoth_vpm::unity_project::pending_project_changes";

using NameSet = std::unordered_set<std::string>;

std::unexpected<InternalError> internal(std::string message) {
  return std::unexpected(InternalError{"INTERNAL ERROR: " + std::move(message)});
}

std::string_view mode_text(bool to_locked) { return to_locked ? "to locked" : "existing"; }

// {"a", "b"} in no particular order.
std::string set_text(const NameSet& names) {
  std::string out = "{";
  bool first = true;
  for (const auto& n : names) {
    if (!first) out += ", ";
    first = false;
    out += support::text::quote(n);
  }
  return out + "}";
}

// Adds every name reachable from the seeds, by `next(name, add)`, to `set`.
template <class Next>
void close_over(NameSet& set, std::vector<std::string> work, Next&& next) {
  // `set` doubles as the visited mark, so dependency cycles end. Seeds are expanded but not
  // inserted here; the caller must have put them in `set` already.
  while (!work.empty()) {
    // Moved out before the pop because `next` may push to `work` and reallocate it while `name` is
    // still in use.
    std::string name = std::move(work.back());
    work.pop_back();
    next(name, [&](const std::string& dep) {
      if (set.insert(dep).second) work.push_back(dep);
    });
  }
}

}  // namespace

PlanResult<void> PendingProjectChangesBuilder::install(const version::PackageInfo& package, bool to_locked,
                                                       bool replace_pending) {
  const std::string& name = package.manifest().name;
  auto it = package_changes.find(name);
  if (it == package_changes.end()) {
    package_changes.emplace(name, PackageChange{PackageChange::InstallNew{package, to_locked, std::nullopt}});
    return {};
  }
  auto* pending = std::get_if<PackageChange::InstallNew>(&it->second.change);
  if (pending == nullptr) return internal(fmt::format("install for removed: {}", name));
  // An entry holding only a range has no package yet, so it is filled in without
  // `replace_pending`: a range for "a" followed by an install of "a" gives one entry with both.
  if (pending->package && !replace_pending) {
    return internal(fmt::format("already install: {} ({} ({}) => {} ({}))", name, pending->package->manifest().version,
                                mode_text(pending->to_locked), package.manifest().version, mode_text(to_locked)));
  }
  // `to_dependencies` is left alone, so a recorded range survives even when the package is
  // replaced.
  pending->package = package;
  pending->to_locked = to_locked;
  return {};
}

PlanResult<void> PendingProjectChangesBuilder::add_to_dependencies(std::string_view name, version::VersionRange range) {
  auto it = package_changes.find(std::string(name));
  if (it == package_changes.end()) {
    package_changes.emplace(std::string(name),
                            PackageChange{PackageChange::InstallNew{std::nullopt, false, std::move(range)}});
    return {};
  }
  auto* pending = std::get_if<PackageChange::InstallNew>(&it->second.change);
  if (pending == nullptr) return internal(fmt::format("add_to_dependencies for removed: {}", name));
  // A second range is refused even when it equals the first.
  if (pending->to_dependencies) return internal(fmt::format("already add_to_dependencies: {}", name));
  pending->to_dependencies = std::move(range);
  return {};
}

PlanResult<void> PendingProjectChangesBuilder::remove(std::string_view name, RemoveReason reason) {
  auto it = package_changes.find(std::string(name));
  if (it == package_changes.end()) {
    package_changes.emplace(std::string(name), PackageChange{PackageChange::Remove{reason}});
    return {};
  }
  const auto* removed = it->second.if_remove();
  if (removed == nullptr) return internal(fmt::format("remove for installed: {}", name));
  if (removed->reason != reason) return internal(fmt::format("already remove: {}", name));
  return {};
}

void PendingProjectChangesBuilder::add_conflict(std::string_view name, std::string_view other) {
  conflicts[std::string(name)].packages.emplace_back(other);
}

PlanResult<void> PendingProjectChangesBuilder::remove_unused(std::string_view name) {
  auto it = package_changes.find(std::string(name));
  if (it == package_changes.end()) {
    package_changes.emplace(std::string(name), PackageChange{PackageChange::Remove{RemoveReason::Unused}});
    return {};
  }
  // Unlike `remove`, this accepts a removal recorded for any reason and keeps that reason.
  if (it->second.if_remove() == nullptr) return internal(fmt::format("remove_unused for installed: {}", name));
  return {};
}

PlanResult<PendingProjectChanges> PendingProjectChangesBuilder::build_without_resolve() && {
  for (const auto& [name, change] : package_changes) {
    if (change.if_remove() != nullptr) return internal("remove requires resolve");
    // The removal check above has returned for the other alternative, so `if_install()` cannot be
    // null here.
    if (change.if_install()->package) return internal("install package requires resolve");
  }
  return PendingProjectChanges{std::move(package_changes), {}, {}, std::move(conflicts)};
}

PlanResult<PendingProjectChanges> PendingProjectChangesBuilder::build(const UnityProject& project) && {
  std::vector<version::PackageInfo> to_lock;
  for (const auto& [name, change] : package_changes) {
    if (const auto* install = change.if_install(); install && install->to_locked && install->package) {
      to_lock.push_back(*install->package);
    }
  }

  support::log::debug(pending_project_changes_target, "checking for unity compatibility");
  for (const auto& package : to_lock) {
    if (!package.manifest().is_unity_compatible(project.unity_version)) {
      // An incompatible package is only flagged; the plan is still built with its install in it.
      conflicts[package.manifest().name].unity_conflict = true;
    }
  }

  support::log::debug(pending_project_changes_target, "Finding unused packages");
  NameSet removable;
  {
    std::vector<std::string> seeds;
    for (const auto& [name, change] : package_changes) {
      const auto* install = change.if_install();
      // A removal or a newly locked version can leave the old version's dependencies without a
      // user. Range-only entries and "existing" re-installs keep the locked version, so they free
      // nothing.
      const bool seed = install == nullptr || install->to_locked;
      if (seed && project.get_locked(name) && removable.insert(name).second) seeds.push_back(name);
    }
    // Follows the dependencies as locked now, before the change: removing a, with a -> b -> c
    // locked, gives {a, b, c}. These are only candidates until checked against `using_packages`.
    close_over(removable, std::move(seeds), [&](const std::string& name, auto&& add) {
      if (auto locked = project.get_locked(name)) {
        for (const auto& [dep, range] : *locked->dependencies) add(dep);
      }
    });
  }
  support::log::debug(pending_project_changes_target, "removable packages: {}", set_text(removable));

  NameSet using_packages;
  {
    std::vector<std::string> seeds;
    auto seed = [&](const std::string& name) {
      if (using_packages.insert(name).second) seeds.push_back(name);
    };
    // Unlocked folders are not in the lock, yet what their manifests depend on must stay. The
    // folders' own names are not seeded.
    for (const auto& unlocked : project.unlocked_packages) {
      if (!unlocked.manifest) continue;
      for (const auto& [dep, range] : unlocked.manifest->vpm_dependencies) seed(dep);
    }
    for (const auto& [name, dep] : project.vpm_manifest.dependencies) {
      auto it = package_changes.find(name);
      if (it != package_changes.end() && it->second.if_remove() != nullptr) continue;
      seed(name);
    }
    for (const auto& [name, change] : package_changes) {
      if (change.if_install() != nullptr) seed(name);
    }
    // A pending package's own dependencies stand in for the locked ones. If a 1.0 needs b and a
    // 2.0 needs c, installing a 2.0 reaches c but not b, so b is swept unless something else needs
    // it.
    close_over(using_packages, std::move(seeds), [&](const std::string& name, auto&& add) {
      auto it = package_changes.find(name);
      if (it != package_changes.end()) {
        if (const auto* install = it->second.if_install(); install && install->package) {
          for (const auto& [dep, range] : install->package->manifest().vpm_dependencies) add(dep);
          return;
        }
      }
      if (auto locked = project.get_locked(name)) {
        for (const auto& [dep, range] : *locked->dependencies) add(dep);
      }
    });
  }
  support::log::debug(pending_project_changes_target, "using packages: {}", set_text(using_packages));

  for (const auto& [name, locked] : project.vpm_manifest.locked) {
    // Both tests matter: a locked package that nothing uses stays when this change did not touch
    // it or anything leading to it. Every install was seeded into `using_packages`, so
    // `remove_unused` never meets one here.
    if (using_packages.contains(name) || !removable.contains(name)) continue;
    if (auto removed = remove_unused(name); !removed) return std::unexpected(removed.error());
  }

  support::log::debug(pending_project_changes_target, "Collecting legacy assets");
  // Must run before the next statement, which moves `package_changes` away.
  LegacyAssets legacy = find_legacy_assets(project, to_lock, package_changes);
  PendingProjectChanges plan{std::move(package_changes), std::move(legacy.files), std::move(legacy.folders),
                             std::move(conflicts)};
  support::log::debug(pending_project_changes_target, "Building PendingProjectChanges finished!");
  return plan;
}

}  // namespace velmoth_vpm::unity_project
