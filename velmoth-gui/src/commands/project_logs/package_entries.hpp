#pragma once
// The activity lines that applying a plan of package changes records in the
// project's log, one per changed package:
//
//   package_add     "Added com.a 1.2.0"            not installed before, or the same version again
//   package_update  "Updated com.a 1.0.0 → 1.2.0"  installed before at another version
//   package_remove  "Removed com.a (requested)"    also "(legacy)" and "(no longer needed)"
//
// An install that names no version (only a dependency range) is "Added com.a".
// The walk goes through the plan's changes in name order (byte order), so the
// lines of one plan always come out in the same order.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <velmoth_vpm/unity_project/pending_project_changes.hpp>

namespace orvandel::commands::project_logs {

/// The kind and message of one activity line.
struct PackageChangeLogEntry {
  std::string kind;
  std::string message;

  friend bool operator==(const PackageChangeLogEntry&, const PackageChangeLogEntry&) = default;
};

/// One pass over the package changes of a plan. It refers to the plan and to
/// the map of versions installed before (package name to version text),
/// which must outlive it.
struct PackageChangeLogWalk {
  PackageChangeLogWalk(const velmoth_vpm::unity_project::PendingProjectChanges& plan,
                       const std::unordered_map<std::string, std::string>& installed_before);

  std::vector<const std::pair<const std::string, velmoth_vpm::unity_project::PackageChange>*> changes;
  const std::unordered_map<std::string, std::string>* installed_before;
  std::size_t next = 0;
};

/// The entry of the next package change, or none once every change was given.
[[nodiscard]] std::optional<PackageChangeLogEntry> package_change_log_entry_next(PackageChangeLogWalk& walk);

}  // namespace orvandel::commands::project_logs
