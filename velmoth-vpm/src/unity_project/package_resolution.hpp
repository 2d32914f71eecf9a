#pragma once
// One dependency resolution run: from the package versions to install and
// what the project already has (direct dependencies, locked packages,
// unlocked package folders) to the versions that must be installed, the
// conflicts between ranges and versions, and the legacy packages that
// packages of the run replace. Dependencies that no version satisfies are
// collected apart, with the intersection of every range asked for them.
//
// A run is synchronous and in memory. It refers to the project and the
// package collection, which must outlive it and stay unchanged meanwhile.

#include <cstddef>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <velmoth_vpm/environment/package_collection.hpp>
#include <velmoth_vpm/version/dependency_map.hpp>
#include <velmoth_vpm/version/package_info.hpp>
#include <velmoth_vpm/version/range.hpp>
#include <velmoth_vpm/version/unity_version.hpp>
#include <velmoth_vpm/version/version.hpp>

namespace velmoth_vpm::unity_project {

struct LockedEntry;
struct UnityProject;

/// A range the project itself requires of a package.
struct RootRequirement {
  std::string name;
  version::VersionRange range;
  bool allow_prerelease = false;
};

struct ResolutionResult {
  /// The version chosen for every name that has one and is not legacy.
  std::vector<version::PackageInfo> new_packages;
  /// Package name to the dependents whose range its version fails; the
  /// project's own requirement shows as the empty name.
  std::unordered_map<std::string, std::vector<std::string>> conflicts;
  /// Names that a package of the run declares replaced.
  std::vector<std::string> found_legacy_packages;
};

/// Package name to the intersection of the ranges no version satisfied, in
/// the order the names were first met.
using MissingDependencies = version::DependencyMap;

/// A run that kept replacing versions (requirements that contradict each
/// other in a cycle) and was stopped.
struct ResolutionNotSettled {
  std::size_t passes = 0;
};

/// Passes a run may make before it is stopped as not settling. An honest run
/// takes each package a few times at most.
inline constexpr std::size_t kDefaultMaxPasses = 100'000;

/// Records `range` for `name`: the intersection with a range recorded before
/// (`range`'s sets first), or `range` itself.
void add_missing_dependency(MissingDependencies& missing, std::string_view name, const version::VersionRange& range);

/// The requirement a direct dependency puts on the run. A bare version V
/// becomes ">=V", lowered first to the locked version when that is older
/// (prereleases allowed when either names one); any other range is taken as
/// written (prereleases allowed when it names one).
[[nodiscard]] RootRequirement root_requirement(std::string name, const version::VersionRange& written,
                                               const version::Version* locked);

namespace package_resolution {

/// The requirements of the project's direct dependencies, in manifest order.
[[nodiscard]] std::vector<RootRequirement> requirement_range_next(const UnityProject& project);

}  // namespace package_resolution

/// The state of one run.
class ResolutionContext {
 public:
  /// `start` is taken last first; each start package counts as requested (a
  /// requested package is taken in even where an unlocked folder has its
  /// name) and allows prereleases for its name.
  ResolutionContext(std::span<const version::PackageInfo> start, bool allow_prerelease);

  void add_root_dependency(std::string_view name, version::VersionRange range, bool allow_prerelease);
  void add_locked_package(const LockedEntry& entry, const environment::PackageCollection& collection);
  void add_unlocked_name(std::string_view name);
  /// An unlocked folder's manifest, recorded like a locked package.
  void add_existing_package(const version::PackageManifest& manifest);

  /// Runs the loop until nothing is pending; at most `max_passes` passes.
  [[nodiscard]] std::expected<void, ResolutionNotSettled> run(const environment::PackageCollection& collection,
                                                              const std::optional<version::UnityVersion>& unity,
                                                              MissingDependencies& missing,
                                                              std::size_t max_passes = kDefaultMaxPasses);

  [[nodiscard]] ResolutionResult finish() &&;

 private:
  struct DependencyInfo {
    std::optional<version::PackageInfo> chosen;
    /// Dependent name to the range it requires (pointing into the project,
    /// the collection or `owned_ranges_`).
    std::unordered_map<std::string, const version::VersionRange*> dependents;
    std::unordered_set<std::string> dependencies;
    std::unordered_set<std::string> legacy_of;
    std::vector<std::string> legacy_packages;
    std::optional<version::Version> current_version;
    bool allow_prerelease = false;
    bool touched = false;

    [[nodiscard]] bool is_legacy() const { return !legacy_of.empty(); }
  };
  struct Pending {
    version::PackageInfo package;
    bool requested = false;
  };

  DependencyInfo& entry(std::string_view name);
  void record(std::string_view name, const version::Version& version, const version::DependencyMap& dependencies);
  void mark_legacy(std::string_view name, const std::vector<std::string>& legacy);
  bool add_package(const version::PackageInfo& package, bool requested);
  bool dependency_needs_resolution(std::string_view package, std::string_view dependency,
                                   const version::VersionRange& range);
  std::optional<version::PackageInfo> choose_dependency_version(const environment::PackageCollection& collection,
                                                                const std::optional<version::UnityVersion>& unity,
                                                                std::string_view dependency,
                                                                const version::VersionRange& range,
                                                                const version::PackageInfo& package) const;
  void push_pending(version::PackageInfo package);

  std::vector<Pending> pending_;
  std::unordered_map<std::string, DependencyInfo> packages_;
  std::unordered_set<std::string> unlocked_names_;
  std::deque<version::VersionRange> owned_ranges_;
  bool allow_prerelease_ = false;
};

/// A whole run over the project: root requirements, locked packages, unlocked
/// folders, the loop, the result. Missing dependencies go to `missing`.
[[nodiscard]] std::expected<ResolutionResult, ResolutionNotSettled> resolve_dependencies(
    const UnityProject& project, const environment::PackageCollection& collection,
    std::span<const version::PackageInfo> start, std::span<const RootRequirement> roots,
    const std::optional<version::UnityVersion>& unity, bool allow_prerelease, MissingDependencies& missing,
    std::size_t max_passes = kDefaultMaxPasses);

}  // namespace velmoth_vpm::unity_project
