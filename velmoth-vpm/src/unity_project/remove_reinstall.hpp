#pragma once
// Planning the removal of named packages from a project, and (declared in
// reinstall_packages.hpp, included here) their reinstallation at the locked
// versions. Nothing on disk changes here.

#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <velmoth_vpm/unity_project/pending_project_changes.hpp>
#include <velmoth_vpm/unity_project/reinstall_packages.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>

namespace velmoth_vpm::unity_project {

struct RemovePackageError {
  /// Names without a lock entry, in the order given (a name given twice is
  /// listed twice).
  struct NotInstalled {
    std::vector<std::string> package_names;
  };
  /// The plan builder refused a record; the message begins "INTERNAL ERROR: ".
  struct InternalError {
    std::string message;
  };

  std::variant<NotInstalled, InternalError> error;

  /// "the following packages are not installed: a, b", or the internal message.
  [[nodiscard]] std::string message() const;
};

/// The plan that removes each named package (each name once, reason
/// `Requested`), with the kept packages that depend on a removed one as its
/// conflicts, finished by the full build (which also removes packages that
/// nothing needs any more). Every name must have a lock entry, else
/// `NotInstalled` lists those that have none. An empty list gives the plan
/// of the build alone.
[[nodiscard]] std::expected<PendingProjectChanges, RemovePackageError> remove_packages(
    const UnityProject& project, std::span<const std::string> names);

}  // namespace velmoth_vpm::unity_project
