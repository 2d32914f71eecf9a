#pragma once
// The failures of planning package changes in a project: adding, upgrading,
// downgrading or removing packages (`AddPackageError`) and reinstalling them
// (`ReinstallPackagesError`). Their messages are what the program reports;
// their debug forms are for developers' logs only.

#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <support/text/debug.hpp>
#include <velmoth_vpm/version/range.hpp>

namespace velmoth_vpm::unity_project {

struct AddPackageError {
  /// No known version satisfies these requirements (package name, range).
  struct DependenciesNotFound {
    std::vector<std::pair<std::string, version::VersionRange>> dependencies;
  };
  struct UpgradingNonLockedPackage {
    std::string package_name;
  };
  struct DowngradingNonLockedPackage {
    std::string package_name;
  };
  struct UpgradingWithDowngrade {
    std::string package_name;
  };
  struct RemovingNotInstalled {
    std::vector<std::string> package_names;
  };
  /// The request contradicts itself (a name both added and removed, a removed
  /// package that the resolution must install, ...): the plan builder refused
  /// a record. The message begins "INTERNAL ERROR: " and names the package.
  struct InternalError {
    std::string message;
  };
  /// The dependencies kept replacing each other's versions and the
  /// resolution was stopped after this many passes.
  struct ResolutionNotSettled {
    std::size_t passes = 0;
  };

  std::variant<DependenciesNotFound, UpgradingNonLockedPackage, DowngradingNonLockedPackage,
               UpgradingWithDowngrade, RemovingNotInstalled, InternalError, ResolutionNotSettled>
      error;

  /// The message: "Following dependencies are not found: a@^1.0.0, b@2.0.0",
  /// "Package {} is not locked, so it cannot be upgraded", ...
  [[nodiscard]] std::string message() const;
};

/// 'RemovingNotInstalled { package_names: ["a", "b"] }': the variant's name as
/// the record name with its one field; ranges in their own debug form.
void debug_fmt(support::text::DebugWriter& w, const AddPackageError& e);

struct ReinstallPackagesError {
  /// The project has no locked package of this name.
  struct NotInstalled {
    std::string package_name;
  };
  /// No repository or user package folder offers these locked versions
  /// (package name, the range of exactly the locked version).
  struct DependenciesNotFound {
    std::vector<std::pair<std::string, version::VersionRange>> dependencies;
  };
  /// The plan builder refused a record; the message begins "INTERNAL ERROR: ".
  struct InternalError {
    std::string message;
  };

  std::variant<NotInstalled, DependenciesNotFound, InternalError> error;

  /// "Package {} is not installed", or "Following dependencies are not
  /// found: " and the entries as "{}@{}" joined by ", " (the leading text
  /// alone for none).
  [[nodiscard]] std::string message() const;
};

/// 'NotInstalled { package_name: "a" }', 'DependenciesNotFound { dependencies:
/// [("a", ...)] }', as for `AddPackageError`.
void debug_fmt(support::text::DebugWriter& w, const ReinstallPackagesError& e);

}  // namespace velmoth_vpm::unity_project

/// Formats the message; the debug form is `support::text::debug(e)`.
template <>
struct fmt::formatter<velmoth_vpm::unity_project::AddPackageError> : fmt::formatter<std::string_view> {
  auto format(const velmoth_vpm::unity_project::AddPackageError& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};

/// Formats the message; the debug form is `support::text::debug(e)`.
template <>
struct fmt::formatter<velmoth_vpm::unity_project::ReinstallPackagesError> : fmt::formatter<std::string_view> {
  auto format(const velmoth_vpm::unity_project::ReinstallPackagesError& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};
