/*
 * Works out which package versions a change brings in and which requirements they break.
 * resolve_dependencies fills a ResolutionContext with one entry per package name, linked both ways
 * between packages and dependents, from the roots, the locked packages and the unlocked ones. run
 * then takes pending packages one at a time, makes each the chosen version and queues versions for
 * dependencies that nothing satisfies yet. finish reads the entries and reports new packages,
 * legacy names and conflicts. Entries hold pointers to version ranges, so the project and the
 * manifests behind them must stay in place until finish is done.
 */
#include <velmoth_vpm/unity_project/package_resolution.hpp>

#include <algorithm>

#include <support/log/log.hpp>
#include <velmoth_vpm/unity_project/package_lookup.hpp>
#include <velmoth_vpm/unity_project/range_builders.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>
#include <velmoth_vpm/version/version_selector.hpp>

namespace velmoth_vpm::unity_project {

using version::PackageInfo;
using version::PrereleaseAcceptance;
using version::Version;
using version::VersionRange;
using version::VersionSelector;

namespace {

constexpr std::string_view package_resolution_target = "velmoth_vpm::unity_project::package_resolution";

// Intersections multiply the number of alternatives; past this many the
// recorded range is kept as it is, so that hostile ranges cannot exhaust
// memory. The range only serves the message of the missing dependency.
constexpr std::size_t kMaxMissingAlternatives = 256;

PrereleaseAcceptance acceptance_of(bool allow) {
  return allow ? PrereleaseAcceptance::Always : PrereleaseAcceptance::WhenNamed;
}

}  // namespace

// The first range for a name is stored as given; each later one narrows it, so the entry stands
// for what all dependents ask together.
void add_missing_dependency(MissingDependencies& missing, std::string_view name, const VersionRange& range) {
  const VersionRange* recorded = missing.find(name);
  if (recorded == nullptr) {
    missing.insert(std::string(name), range);
    return;
  }
  // The product is the worst case for the intersection: 16 by 16 alternatives give 256 and are
  // still combined, 20 by 13 give 260 and the new range is dropped.
  if (range.comparators.size() * recorded->comparators.size() > kMaxMissingAlternatives) return;
  missing.insert(std::string(name), ranges::intersect(range, *recorded));
}

// A bare version in the manifest is read as a minimum, while any other range is used as written
// and the locked version plays no part.
RootRequirement root_requirement(std::string name, const VersionRange& written, const Version* locked) {
  if (auto bare = ranges::as_bare_version(written)) {
    bool prerelease = !bare->pre.empty();
    if (locked != nullptr) {
      prerelease = prerelease || !locked->pre.empty();
      // Lowers the minimum to the locked version, which would otherwise fail its own root
      // requirement: written 1.5.0 with 1.4.0 locked gives 1.4.0 or later, while 1.6.0 locked
      // leaves 1.5.0 or later.
      if (*locked < *bare) bare = *locked;
    }
    return RootRequirement{std::move(name), ranges::same_or_later(*bare), prerelease};
  }
  return RootRequirement{std::move(name), written, ranges::names_prerelease(written)};
}

namespace package_resolution {

std::vector<RootRequirement> requirement_range_next(const UnityProject& project) {
  std::vector<RootRequirement> out;
  out.reserve(project.vpm_manifest.dependencies.size());
  for (const auto& [name, dep] : project.vpm_manifest.dependencies) {
    auto locked = project.get_locked(name);
    // A dependency without a lock entry passes null, and its written range alone decides.
    out.push_back(root_requirement(name, dep.version, locked ? locked->version : nullptr));
  }
  return out;
}

}  // namespace package_resolution

// The starting packages are marked as requested, which lets add_package accept them even when an
// unlocked package has the same name. run takes from the back, so the last one given is handled
// first.
ResolutionContext::ResolutionContext(std::span<const PackageInfo> start, bool allow_prerelease)
    : allow_prerelease_(allow_prerelease) {
  pending_.reserve(start.size());
  for (const auto& package : start) {
    pending_.push_back(Pending{package, true});
    entry(package.manifest().name).allow_prerelease = true;
  }
  entry("");
}

// Creates the entry on first use, so names that are only depended on or only declared as legacy
// have one too; those have no current_version.
ResolutionContext::DependencyInfo& ResolutionContext::entry(std::string_view name) {
  auto it = packages_.find(std::string(name));
  if (it != packages_.end()) return it->second;
  return packages_.emplace(std::string(name), DependencyInfo{}).first->second;
}

void ResolutionContext::add_root_dependency(std::string_view name, VersionRange range, bool allow_prerelease) {
  // The address is kept in two entries, so owned_ranges_ must not move its elements as it grows.
  const VersionRange* stored = &owned_ranges_.emplace_back(std::move(range));
  entry("").dependents.insert_or_assign(std::string(name), stored);
  DependencyInfo fresh;
  fresh.dependents.emplace("", stored);
  fresh.allow_prerelease = allow_prerelease;
  // Replaces the whole entry, including any version or dependents already recorded, so roots must
  // be added before the installed packages.
  entry(name) = std::move(fresh);
}

// Notes a package that is already in the project. It does not set touched, so finish ignores the
// package unless the resolution reaches it. A second call for the same name replaces the version
// and dependencies, but the prerelease permission is only ever raised.
void ResolutionContext::record(std::string_view name, const Version& version, const version::DependencyMap& deps) {
  DependencyInfo& e = entry(name);
  e.dependencies.clear();
  for (const auto& [dep, range] : deps) e.dependencies.insert(dep);
  if (!version.pre.empty()) e.allow_prerelease = true;
  e.current_version = version;
}

// Stores the link in both directions, so that add_package can remove it again when another version
// no longer declares the name.
void ResolutionContext::mark_legacy(std::string_view name, const std::vector<std::string>& legacy) {
  entry(name).legacy_packages = legacy;
  for (const auto& l : legacy) entry(l).legacy_of.emplace(name);
}

void ResolutionContext::add_locked_package(const LockedEntry& locked, const environment::PackageCollection& collection) {
  record(locked.name, *locked.version, *locked.dependencies);
  // The legacy names come from the manifest of exactly the locked version; if the collection does
  // not have it, no legacy links are made.
  if (auto found = find_package_by_name(collection, locked.name, VersionSelector::specific(*locked.version))) {
    mark_legacy(locked.name, found->manifest().legacy_packages);
  }
  for (const auto& [dep, range] : *locked.dependencies) entry(dep).dependents.insert_or_assign(std::string(locked.name), &range);
}

// Names added here count as present: dependencies on them are not resolved, and add_package takes
// such a package only when it was requested.
void ResolutionContext::add_unlocked_name(std::string_view name) { unlocked_names_.emplace(name); }

void ResolutionContext::add_existing_package(const version::PackageManifest& manifest) {
  record(manifest.name, manifest.version, manifest.vpm_dependencies);
  mark_legacy(manifest.name, manifest.legacy_packages);
  for (const auto& [dep, range] : manifest.vpm_dependencies) entry(dep).dependents.insert_or_assign(manifest.name, &range);
}

// Makes the package the chosen version of its name and moves the links of its entry from the old
// version to the new one. Returns false, with nothing changed, for a package that is legacy or
// that an unlocked one already provides without a request.
bool ResolutionContext::add_package(const PackageInfo& package, bool requested) {
  const version::PackageManifest& m = package.manifest();
  DependencyInfo& e = entry(m.name);
  if (e.is_legacy()) return false;
  if (!requested && unlocked_names_.contains(m.name)) return false;

  e.touched = true;
  e.chosen = package;
  e.current_version = m.version;
  // The old sets are moved out because they are needed below to undo links; a moved-from container
  // has no guaranteed content, hence the clear before refilling.
  auto previous_dependencies = std::move(e.dependencies);
  auto previous_legacy = std::move(e.legacy_packages);
  e.dependencies.clear();
  for (const auto& [dep, range] : m.vpm_dependencies) e.dependencies.insert(dep);
  e.legacy_packages = m.legacy_packages;

  // Old links go before new ones are set, or a dependency shared by both versions would end up
  // unlinked. If the old version needs A and B and the new one B and C, A loses its dependent, B
  // gets the new range and C gains one; all three are touched, so finish checks them again.
  for (const auto& dep : previous_dependencies) {
    DependencyInfo& d = entry(dep);
    d.dependents.erase(m.name);
    d.touched = true;
  }
  for (const auto& [dep, range] : m.vpm_dependencies) {
    DependencyInfo& d = entry(dep);
    // Only the address of the range is stored, and finish reads through it later.
    d.dependents.insert_or_assign(m.name, &range);
    d.touched = true;
  }
  for (const auto& legacy : previous_legacy) {
    DependencyInfo& l = entry(legacy);
    l.legacy_of.erase(m.name);
    l.touched = true;
  }
  for (const auto& legacy : m.legacy_packages) {
    DependencyInfo& l = entry(legacy);
    l.legacy_of.insert(m.name);
    l.touched = true;
  }
  return true;
}

// Tells whether run has to look for another version of the dependency. Legacy and unlocked names
// never need one; otherwise the version that will be in force is tested against the range.
bool ResolutionContext::dependency_needs_resolution(std::string_view package, std::string_view dependency,
                                                    const VersionRange& range) {
  DependencyInfo& e = entry(dependency);
  if (e.is_legacy()) {
    support::log::debug(package_resolution_target, "processing package {}: dependency {} version {}: legacy package", package,
                        dependency, range);
    return false;
  }
  if (unlocked_names_.contains(std::string(dependency))) {
    support::log::debug(package_resolution_target, "processing package {}: dependency {} version {}: unlocked package", package,
                        dependency, range);
    return false;
  }
  const PrereleaseAcceptance acceptance = acceptance_of(allow_prerelease_ || e.allow_prerelease);
  // A pending version is tested before the current one because it is going to replace it. If it
  // does not match, the version found next takes its place through push_pending.
  auto pending = std::find_if(pending_.begin(), pending_.end(),
                              [&](const Pending& p) { return p.package.manifest().name == dependency; });
  if (pending != pending_.end()) {
    if (range.matches(pending->package.manifest().version, acceptance)) {
      support::log::debug(package_resolution_target, "processing package {}: dependency {} version {}: pending matches", package,
                          dependency, range);
      return false;
    }
    return true;
  }
  if (!e.current_version) return true;
  if (range.matches(*e.current_version, acceptance)) {
    support::log::debug(package_resolution_target, "processing package {}: dependency {} version {}: existing matches", package,
                        dependency, range);
    return false;
  }
  return true;
}

// Tries lookups from strict to loose and returns the first hit, so an earlier step wins even when
// a later one would find a greater version. For a release package, a matching 1.2.0 that suits the
// editor is taken over a 1.3.0 that does not.
std::optional<PackageInfo> ResolutionContext::choose_dependency_version(
    const environment::PackageCollection& collection, const std::optional<version::UnityVersion>& unity,
    std::string_view dependency, const VersionRange& range, const PackageInfo& package) const {
  using A = PrereleaseAcceptance;
  struct Lookup {
    A acceptance;
    bool with_unity;
  };
  static constexpr Lookup kAllowed[] = {{A::Always, true}, {A::Always, false}};
  // All steps that respect the editor come before those that ignore it. Only a package that is
  // itself a prerelease reaches the Always steps here.
  static constexpr Lookup kFromPrerelease[] = {{A::Never, true},  {A::WhenNamed, true},  {A::Always, true},
                                               {A::Never, false}, {A::WhenNamed, false}, {A::Always, false}};
  static constexpr Lookup kFromRelease[] = {{A::Never, true}, {A::WhenNamed, true}, {A::Never, false},
                                            {A::WhenNamed, false}};
  std::span<const Lookup> cascade = allow_prerelease_                        ? std::span<const Lookup>(kAllowed)
                                    : !package.manifest().version.pre.empty() ? std::span<const Lookup>(kFromPrerelease)
                                                                             : std::span<const Lookup>(kFromRelease);
  for (const Lookup& l : cascade) {
    // Without a known editor version the lookup with it is its twin without.
    if (l.with_unity && !unity) continue;
    auto found = find_package_by_name(
        collection, dependency, VersionSelector::range(range, l.acceptance, l.with_unity ? unity : std::nullopt));
    if (found) return found;
  }
  return std::nullopt;
}

void ResolutionContext::push_pending(PackageInfo package) {
  // The name refers to the parameter's manifest and not to an element of pending_, so it stays
  // valid while elements are erased. The erase keeps at most one pending version per name.
  const std::string& name = package.manifest().name;
  std::erase_if(pending_, [&](const Pending& p) { return p.package.manifest().name == name; });
  pending_.push_back(Pending{package, false});
}

std::expected<void, ResolutionNotSettled> ResolutionContext::run(const environment::PackageCollection& collection,
                                                                 const std::optional<version::UnityVersion>& unity,
                                                                 MissingDependencies& missing,
                                                                 std::size_t max_passes) {
  std::size_t passes = 0;
  while (!pending_.empty()) {
    // One pass handles one package, and the limit stops cycles that would never settle: A1 needs
    // B2, B2 needs A2, A2 needs B1 and B1 needs A1 again. The test comes before the take, so with
    // a limit of 3 the error appears only if a fourth package waits.
    if (passes == max_passes) return std::unexpected(ResolutionNotSettled{passes});
    ++passes;
    // Moved out of the list first, because push_pending changes pending_ while the manifest is
    // still being read.
    Pending taken = std::move(pending_.back());
    pending_.pop_back();
    const version::PackageManifest& m = taken.package.manifest();
    support::log::debug(package_resolution_target, "processing package {} version {}", m.name, m.version);
    if (!add_package(taken.package, taken.requested)) continue;
    for (const auto& [dep, range] : m.vpm_dependencies) {
      support::log::debug(package_resolution_target, "processing package {}: dependency {} version {}", m.name, dep, range);
      if (!dependency_needs_resolution(m.name, dep, range)) continue;
      if (auto found = choose_dependency_version(collection, unity, dep, range, taken.package)) {
        push_pending(*found);
      } else {
        // The loop goes on after a missing dependency, so one run collects all those it meets.
        add_missing_dependency(missing, dep, range);
      }
    }
  }
  return {};
}

// Callable only on an rvalue, as the last step on a context.
ResolutionResult ResolutionContext::finish() && {
  ResolutionResult result;
  for (const auto& [name, e] : packages_) {
    if (e.is_legacy()) {
      result.found_legacy_packages.push_back(name);
      continue;
    }
    if (e.chosen) result.new_packages.push_back(*e.chosen);
    // Packages the resolution never touched are not checked, so a mismatch that was already in the
    // project among them is not reported.
    if (!e.touched || !e.current_version) continue;
    const PrereleaseAcceptance acceptance = acceptance_of(e.allow_prerelease || allow_prerelease_);
    std::vector<std::string> failing;
    bool a_dependent_changes = false;
    for (const auto& [dependent, range] : e.dependents) {
      auto it = packages_.find(dependent);
      // A legacy dependent is reported for removal, so its range no longer counts.
      if (it != packages_.end() && it->second.is_legacy()) continue;
      if (range->matches(*e.current_version, acceptance)) continue;
      failing.push_back(dependent);
      a_dependent_changes |= it != packages_.end() && it->second.chosen.has_value();
    }
    if (failing.empty()) continue;
    // A mismatch counts only if this resolution chose the package or one of the dependents it
    // fails; one between two packages that both stay as they were is left out.
    if (e.chosen || a_dependent_changes) result.conflicts.emplace(name, std::move(failing));
  }
  return result;
}

std::expected<ResolutionResult, ResolutionNotSettled> resolve_dependencies(
    const UnityProject& project, const environment::PackageCollection& collection, std::span<const PackageInfo> start,
    std::span<const RootRequirement> roots, const std::optional<version::UnityVersion>& unity, bool allow_prerelease,
    MissingDependencies& missing, std::size_t max_passes) {
  ResolutionContext context(start, allow_prerelease);
  for (const auto& root : roots) context.add_root_dependency(root.name, root.range, root.allow_prerelease);
  // Locked packages go in before unlocked ones, so for a name in both the version and dependencies
  // of the unlocked manifest are the ones kept.
  for (const auto& locked : project.locked_entries()) context.add_locked_package(locked, collection);
  for (const auto& unlocked : project.unlocked_packages) {
    // The folder name counts even without a readable manifest; with one, its own name is added
    // too, since the two can differ.
    context.add_unlocked_name(unlocked.folder_name);
    if (unlocked.manifest) {
      context.add_unlocked_name(unlocked.manifest->name);
      context.add_existing_package(*unlocked.manifest);
    }
  }
  // When the limit is hit, missing may already hold entries from the passes that ran.
  if (auto ran = context.run(collection, unity, missing, max_passes); !ran) return std::unexpected(ran.error());
  return std::move(context).finish();
}

}  // namespace velmoth_vpm::unity_project
