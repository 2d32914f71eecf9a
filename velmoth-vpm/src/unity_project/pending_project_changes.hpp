#pragma once
// The plan of a change to a project's packages, and the builder that every
// planning operation fills. Planning never touches the disk; only applying a
// finished plan does.
//
// The builder keeps these invariants, refusing (with an "INTERNAL ERROR: "
// error) any record that would break them:
//   1. a package name has at most one change;
//   2. a name never holds both a removal and an installation or dependency entry;
//   3. an install has a package, a dependency range, or both;
//   4. an install to be locked has a package;
//   5. a removal keeps the reason it was first given.
// A refusal ends the planning operation without a plan.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <velmoth_vpm/version/package_info.hpp>
#include <velmoth_vpm/version/range.hpp>

namespace velmoth_vpm::unity_project {

struct UnityProject;

enum class RemoveReason : std::uint8_t { Requested, Legacy, Unused };

struct PackageChange {
  struct InstallNew {
    /// The version to install; absent when only a dependency range is written.
    std::optional<version::PackageInfo> package;
    /// The version becomes the locked one ("to locked"); false re-installs a
    /// locked package at its locked version ("existing").
    bool to_locked = false;
    /// The range to write as the package's direct dependency.
    std::optional<version::VersionRange> to_dependencies;
  };
  struct Remove {
    RemoveReason reason = RemoveReason::Requested;
  };

  std::variant<InstallNew, Remove> change;

  [[nodiscard]] const InstallNew* if_install() const { return std::get_if<InstallNew>(&change); }
  [[nodiscard]] const Remove* if_remove() const { return std::get_if<Remove>(&change); }
};

/// Problems found while planning, per package name.
struct ConflictInfo {
  /// Packages this one conflicts with, in the order recorded (repeats kept).
  std::vector<std::string> packages;
  /// Unlocked folders under Packages that must give way to this package.
  std::vector<std::string> unlocked_names;
  /// The version to be locked does not suit the project's editor version.
  bool unity_conflict = false;
};

/// A legacy file or folder to delete, and the package that declared it.
struct LegacyAssetRemoval {
  std::string path;
  std::string package_name;
};

/// The finished plan. The maps have no meaningful order.
struct PendingProjectChanges {
  std::unordered_map<std::string, PackageChange> package_changes;
  std::vector<LegacyAssetRemoval> remove_legacy_files;
  std::vector<LegacyAssetRemoval> remove_legacy_folders;
  std::unordered_map<std::string, ConflictInfo> conflicts;
};

/// A broken invariant of the plan: a fault of the planning operation or a
/// contradictory request. `message` begins "INTERNAL ERROR: ".
struct InternalError {
  std::string message;
};

template <class T>
using PlanResult = std::expected<T, InternalError>;

struct PendingProjectChangesBuilder {
  std::unordered_map<std::string, PackageChange> package_changes;
  std::unordered_map<std::string, ConflictInfo> conflicts;

  /// Records an install of `package` under its manifest name. A dependency
  /// range recorded before stays. Refused for a name being removed, and for a
  /// name whose install already has a package unless `replace_pending`.
  [[nodiscard]] PlanResult<void> install(const version::PackageInfo& package, bool to_locked, bool replace_pending);
  /// Records the range to write as `name`'s direct dependency. Refused for a
  /// name being removed and for a second range.
  [[nodiscard]] PlanResult<void> add_to_dependencies(std::string_view name, version::VersionRange range);
  /// Records a removal. Again with the same reason does nothing; refused with
  /// another reason or for a name being installed.
  [[nodiscard]] PlanResult<void> remove(std::string_view name, RemoveReason reason);
  /// Appends `other` to the conflicts of `name` (repeats kept).
  void add_conflict(std::string_view name, std::string_view other);

  /// The unused-package sweep's removal: nothing when already removed, refused
  /// for a name being installed.
  [[nodiscard]] PlanResult<void> remove_unused(std::string_view name);

  /// Finishes a builder that holds only dependency ranges, as it is: no sweep,
  /// no compatibility check, no legacy search. Refused when an install has a
  /// package or a name is removed.
  [[nodiscard]] PlanResult<PendingProjectChanges> build_without_resolve() &&;
  /// The full finish: flags packages to lock that do not suit the project's
  /// editor, plans the removal of installed packages that nothing needs any
  /// more, and collects the legacy assets of the packages to lock.
  [[nodiscard]] PlanResult<PendingProjectChanges> build(const UnityProject& project) &&;
};

}  // namespace velmoth_vpm::unity_project
