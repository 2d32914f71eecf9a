/*
 * Works out the changes that adding and removing packages would make, as a plan; the project
 * itself is only read. Requested removals go to the builder first, then each requested package is
 * validated by mode, which may record a new dependency range in the builder and may put the
 * package in `start`, the list the resolver begins from. The resolver's answer is then turned into
 * installs, conflicts and legacy removals in the same builder. This order matters, because the
 * root requirements are computed from the ranges validation has recorded. An error at any step
 * returns before a plan is handed out.
 */
#include <velmoth_vpm/unity_project/add_package.hpp>

#include <algorithm>
#include <unordered_set>

#include <support/log/log.hpp>
#include <support/text/debug.hpp>
#include <velmoth_vpm/unity_project/range_builders.hpp>

namespace velmoth_vpm::unity_project {

using version::PackageInfo;
using version::Version;

namespace {

constexpr std::string_view add_package_target = "velmoth_vpm::unity_project::add_package";

// Carries a builder's refusal over into this function family's error type, keeping its message.
std::unexpected<AddPackageError> refused(const InternalError& e) {
  return std::unexpected(AddPackageError{AddPackageError::InternalError{e.message}});
}

template <class T>
std::unexpected<AddPackageError> error(T variant) {
  return std::unexpected(AddPackageError{std::move(variant)});
}

// Points into the project's manifest, so the result is usable only while that manifest stays
// unchanged; null when the name is not a direct dependency.
const version::VersionRange* direct_dependency(const UnityProject& project, std::string_view name) {
  const auto* dep = project.vpm_manifest.dependencies.find(name);
  return dep != nullptr ? &dep->version : nullptr;
}

// Null when the project has no lock entry for the name, which is how validate recognises a package
// that is not installed yet.
const Version* locked_version(const UnityProject& project, std::string_view name) {
  auto locked = project.get_locked(name);
  return locked ? locked->version : nullptr;
}

// The names in the order given, each once.
std::vector<std::string> unique_names(std::span<const std::string> names) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& n : names) {
    if (seen.insert(n).second) out.push_back(n);
  }
  return out;
}

// One requested package by the mode.
std::expected<void, AddPackageError> validate(const PackageInfo& package, AddPackageMode mode,
                                              const UnityProject& project, std::vector<PackageInfo>& start,
                                              PendingProjectChangesBuilder& builder) {
  const std::string& name = package.manifest().name;
  const Version& v = package.manifest().version;
  const Version* locked = locked_version(project, name);
  // Starts out as success, so the branches that merely add to `start` pass the check after the
  // switch.
  PlanResult<void> planned;
  switch (mode) {
    case AddPackageMode::AddAsDependency:
      planned = add_package::add_to_dependencies(package, start, project, builder);
      break;
    case AddPackageMode::UpgradeLocked:
      if (locked == nullptr) return error(AddPackageError::UpgradingNonLockedPackage{name});
      // An upgrade leaves the dependency ranges alone. When the locked version is already the same
      // or newer, nothing is added and no error is raised.
      add_package::add_to_locked(package, start, project);
      break;
    case AddPackageMode::DowngradeLocked:
      if (locked == nullptr) return error(AddPackageError::DowngradingNonLockedPackage{name});
      // An equal version is let through: with 1.2.0 locked, 1.3.0 is refused, while 1.2.0 and
      // 1.1.0 go on.
      if (v > *locked) return error(AddPackageError::UpgradingWithDowngrade{name});
      planned = add_package::downgrade_in_dependencies(package, project, start, builder);
      break;
    case AddPackageMode::AutoDetect:
      // The lock entry decides. With 1.2.0 locked, 1.3.0 is an upgrade, 1.2.0 a reinstall and
      // 1.1.0 a downgrade. Only the branch for a package without a lock entry can make it a new
      // direct dependency.
      if (locked == nullptr) {
        support::log::debug(add_package_target, "Adding package {} to dependencies", name);
        planned = add_package::add_to_dependencies(package, start, project, builder);
      } else if (v > *locked) {
        support::log::debug(add_package_target, "Upgrading package {} to version {}", name, v);
        add_package::add_to_locked(package, start, project);
      } else if (v == *locked) {
        support::log::debug(add_package_target, "Reinstalling package {} at version {}", name, v);
        // Pushed directly, because add_to_locked skips a version equal to the locked one and the
        // reinstall would be lost.
        start.push_back(package);
      } else {
        support::log::debug(add_package_target, "Downgrading package {} to version {}", name, v);
        planned = add_package::downgrade_in_dependencies(package, project, start, builder);
      }
      break;
  }
  if (!planned) return refused(planned.error());
  return {};
}

}  // namespace

namespace add_package {

// Records a conflict for each package that stays, or is being added, and still depends on a
// removed name, then records the removals. Removing "a" while a kept "b" depends on it gives a
// conflict of "a" with "b". The removal is recorded all the same, so it is the conflict that tells
// the caller.
PlanResult<void> plan_removals(const UnityProject& project, std::span<const PackageInfo> packages,
                               const std::vector<std::string>& remove, PendingProjectChangesBuilder& builder) {
  // Two views of the same names: this set stays complete and tells kept packages from removed
  // ones, while `candidates` shrinks to the names that can still raise a conflict.
  const std::unordered_set<std::string> removed(remove.begin(), remove.end());
  std::vector<std::string> candidates = remove;
  auto drop_candidates = [&](const std::vector<std::string>& legacy) {
    std::erase_if(candidates, [&](const std::string& c) {
      return std::find(legacy.begin(), legacy.end(), c) != legacy.end();
    });
  };
  // A package being removed that a kept package declares replaced raises no conflict.
  for (const auto& [name, manifest] : project.installed_packages) {
    if (!removed.contains(name)) drop_candidates(manifest.legacy_packages);
  }
  for (const auto& unlocked : project.unlocked_packages) {
    // An unlocked folder may have no manifest, and then it has neither a legacy list nor
    // dependencies to look at.
    if (unlocked.manifest && !removed.contains(unlocked.manifest->name)) {
      drop_candidates(unlocked.manifest->legacy_packages);
    }
  }
  auto conflicts_of = [&](const std::string& dependent, const version::DependencyMap& deps) {
    for (const auto& candidate : candidates) {
      if (deps.contains(candidate)) builder.add_conflict(candidate, dependent);
    }
  };
  // Dependents that are being removed themselves are skipped, so removing a package together with
  // the one that needs it raises no conflict between them.
  for (const auto& locked : project.locked_entries()) {
    if (!removed.contains(std::string(locked.name))) conflicts_of(std::string(locked.name), *locked.dependencies);
  }
  for (const auto& unlocked : project.unlocked_packages) {
    if (unlocked.manifest && !removed.contains(unlocked.manifest->name)) {
      conflicts_of(unlocked.manifest->name, unlocked.manifest->vpm_dependencies);
    }
  }
  // Requested packages count as dependents too: adding something that needs a name removed in the
  // same call is a conflict.
  for (const auto& package : packages) conflicts_of(package.manifest().name, package.manifest().vpm_dependencies);
  // Goes over the full list and not `candidates`, since a name excused from conflicts must still
  // be removed.
  for (const auto& name : remove) {
    if (auto r = builder.remove(name, RemoveReason::Requested); !r) return r;
  }
  return {};
}

// Puts the package in `start` unless the lock already holds the same or a newer version. With
// 2.0.0 locked, 1.5.0 is skipped without an error; with no lock entry it is always added.
void add_to_locked(const PackageInfo& package, std::vector<PackageInfo>& start, const UnityProject& project) {
  const std::string& name = package.manifest().name;
  const Version& v = package.manifest().version;
  if (const Version* locked = locked_version(project, name); locked != nullptr && *locked >= v) {
    support::log::debug(add_package_target, "Package {} is already locked at newer version than {}: version {}", name, v,
                        *locked);
    return;
  }
  support::log::debug(add_package_target, "Adding package {} to locked packages at version {}", name, v);
  start.push_back(package);
}

// Raises the dependency entry if needed, then leaves the install decision to add_to_locked. The
// two are independent: with 1.0.0 written and 2.0.0 locked, adding 1.5.0 rewrites the entry to
// 1.5.0 but installs nothing.
PlanResult<void> add_to_dependencies(const PackageInfo& package, std::vector<PackageInfo>& start,
                                     const UnityProject& project, PendingProjectChangesBuilder& builder) {
  const std::string& name = package.manifest().name;
  const Version& v = package.manifest().version;
  const auto* written = direct_dependency(project, name);
  // Empty when the package is not a dependency yet and also when its range does not reduce to a
  // bare version. Both cases lead to a new entry, so such a range is replaced.
  std::optional<Version> bare = written != nullptr ? ranges::as_bare_version(*written) : std::nullopt;
  // An entry is never lowered here: a written 1.2.0 becomes 1.3.0 when 1.3.0 is added, but stays
  // when 1.1.0 is.
  if (!bare || *bare < v) {
    support::log::debug(add_package_target, "Adding package {} to dependencies", name);
    if (auto r = builder.add_to_dependencies(name, ranges::from_bare_version(v)); !r) return r;
  }
  add_to_locked(package, start, project);
  return {};
}

// Changes the dependency entry only if it would stand in the way of the lower version. A package
// that is not a direct dependency does not become one.
PlanResult<void> downgrade_in_dependencies(const PackageInfo& package, const UnityProject& project,
                                           std::vector<PackageInfo>& start, PendingProjectChangesBuilder& builder) {
  const std::string& name = package.manifest().name;
  const Version& v = package.manifest().version;
  if (const auto* written = direct_dependency(project, name)) {
    // A bare version is compared by order, any other range by whether it accepts the new version.
    // Going down to 1.2.0, a written 1.3.0 is rewritten; a range from 1.3.0 up is rewritten as
    // well, but one from 1.0.0 up already fits and is kept.
    auto bare = ranges::as_bare_version(*written);
    const bool lower =
        bare ? *bare > v : !written->matches(v, version::PrereleaseAcceptance::Always);
    if (lower) {
      support::log::debug(add_package_target, "Downgrading package {} to version {} in dependencies", name, v);
      if (auto r = builder.add_to_dependencies(name, ranges::from_bare_version(v)); !r) return r;
    }
  }
  support::log::debug(add_package_target, "Adding package {} to locked packages at version {}", name, v);
  // Not done through add_to_locked, which would drop the package for being older than the locked
  // version.
  start.push_back(package);
  return {};
}

std::vector<RootRequirement> requirement_range_next(const UnityProject& project,
                                                    const PendingProjectChangesBuilder& builder) {
  std::vector<RootRequirement> out;
  out.reserve(project.vpm_manifest.dependencies.size());
  for (const auto& [name, dep] : project.vpm_manifest.dependencies) {
    const version::VersionRange* range = &dep.version;
    if (auto it = builder.package_changes.find(name); it != builder.package_changes.end()) {
      if (const auto* install = it->second.if_install(); install && install->to_dependencies) {
        // Points into the builder's pending change, which stays put because the builder is const
        // here and the range is used right below.
        range = &*install->to_dependencies;
      }
    }
    out.push_back(root_requirement(name, *range, locked_version(project, name)));
  }
  return out;
}

}  // namespace add_package

std::expected<PendingProjectChanges, AddPackageError> add_packages(const UnityProject& project,
                                                                   const environment::PackageCollection& collection,
                                                                   std::span<const PackageInfo> packages,
                                                                   std::span<const std::string> remove_names,
                                                                   AddPackageMode mode, bool allow_prerelease,
                                                                   std::size_t max_passes) {
  PendingProjectChangesBuilder builder;
  std::vector<PackageInfo> start;

  // Missing names are gathered before failing, so the error lists them together instead of
  // stopping at the first. Only lock entries count as installed; an unlocked folder does not.
  std::vector<std::string> not_installed;
  for (const auto& name : remove_names) {
    if (!project.get_locked(name)) not_installed.push_back(name);
  }
  if (!not_installed.empty()) return error(AddPackageError::RemovingNotInstalled{std::move(not_installed)});

  // Repeated names are dropped so that the builder is asked to remove each package once.
  const std::vector<std::string> remove = unique_names(remove_names);
  if (!remove.empty()) {
    if (auto planned = add_package::plan_removals(project, packages, remove, builder); !planned) {
      return refused(planned.error());
    }
  }

  for (const auto& package : packages) {
    support::log::debug(add_package_target, "Validating Package: {}", package.manifest().name);
    // The first refused package ends the call, and what earlier ones recorded goes away with the
    // local builder.
    if (auto valid = validate(package, mode, project, start, builder); !valid) return std::unexpected(valid.error());
  }
  support::log::debug(add_package_target, "Validation finished");

  // Nothing to install means nothing to resolve. The builder may still hold raised dependency
  // entries, so a plan is built either way; with removals it is built against the project, as at
  // the end of the function.
  if (start.empty()) {
    if (remove.empty()) {
      support::log::debug(add_package_target, "No new packages to add, returning early");
      auto plan = std::move(builder).build_without_resolve();
      if (!plan) return refused(plan.error());
      return std::move(*plan);
    }
    auto plan = std::move(builder).build(project);
    if (!plan) return refused(plan.error());
    return std::move(*plan);
  }

  support::log::debug(add_package_target, "Resolving dependencies");
  MissingDependencies missing;
  // Must come after the validation loop, since it reads the ranges recorded there.
  const auto roots = add_package::requirement_range_next(project, builder);
  auto result = resolve_dependencies(project, collection, start, roots, project.unity_version, allow_prerelease,
                                     missing, max_passes);
  // The resolver gave up without reaching a stable answer; the error passes on the number of
  // passes it reports.
  if (!result) return error(AddPackageError::ResolutionNotSettled{result.error().passes});
  // `missing` is filled by the resolver through the reference. A single unmet dependency refuses
  // the whole request, and the error names each one with its range.
  if (!missing.empty()) {
    AddPackageError::DependenciesNotFound not_found;
    for (const auto& [name, range] : missing) not_found.dependencies.emplace_back(name, range);
    return error(std::move(not_found));
  }
  support::log::debug(add_package_target, "Resolving finished");

  for (const auto& package : result->new_packages) {
    const std::string& name = package.manifest().name;
    support::log::debug(add_package_target, "Installing package {}@{}", name, package.manifest().version);
    if (auto r = builder.install(package, true, false); !r) return refused(r.error());
    for (const auto& unlocked : project.unlocked_packages) {
      // An unlocked folder can occupy the place of the new package by its folder name or by the
      // name in its manifest. Checking the folder name as well catches folders without a manifest.
      // Each match is noted as a conflict, not removed.
      if (unlocked.folder_name == name || (unlocked.manifest && unlocked.manifest->name == name)) {
        builder.conflicts[name].unlocked_names.push_back(unlocked.folder_name);
      }
    }
  }
  for (const auto& [name, dependents] : result->conflicts) {
    support::log::debug(add_package_target, "package {} conflicts with {}", name, support::text::debug(dependents));
    for (const auto& dependent : dependents) builder.add_conflict(name, dependent);
  }
  for (const auto& legacy : result->found_legacy_packages) {
    // The resolver can name legacy packages this project does not have locked; there is nothing to
    // remove for those.
    if (!project.get_locked(legacy)) continue;
    support::log::debug(add_package_target, "removing legacy package {}", legacy);
    if (auto r = builder.remove(legacy, RemoveReason::Legacy); !r) return refused(r.error());
  }

  support::log::debug(add_package_target, "Building changes (finding legacy assets, checking conflicts)");
  // The builder is moved from here and must not be used again, so every change has to be recorded
  // before this call.
  auto plan = std::move(builder).build(project);
  if (!plan) return refused(plan.error());
  support::log::debug(add_package_target, "Resolving finished");
  return std::move(*plan);
}

}  // namespace velmoth_vpm::unity_project
