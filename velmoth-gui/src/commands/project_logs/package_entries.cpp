/*
 * Turns a plan's package changes into log entries, one per call. The constructor gathers pointers
 * to the changes and sorts them once; each call to the next function then takes the change at the
 * walk's index, advances the index and picks kind and message. Versions are compared with the map
 * of earlier installs, which the walk holds by pointer.
 */
#include <orvandel/commands/project_logs/package_entries.hpp>

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

namespace orvandel::commands::project_logs {

namespace up = velmoth_vpm::unity_project;

namespace {

std::string_view reason_word(up::RemoveReason reason) {
  switch (reason) {
    case up::RemoveReason::Requested: return "requested";
    case up::RemoveReason::Legacy: return "legacy";
    case up::RemoveReason::Unused: return "no longer needed";
  }
  // Reached only by a value outside the three enumerators.
  return "requested";
}

}  // namespace

PackageChangeLogWalk::PackageChangeLogWalk(const up::PendingProjectChanges& plan,
                                           const std::unordered_map<std::string, std::string>& installed_before)
    : installed_before(&installed_before) {
  changes.reserve(plan.package_changes.size());
  for (const auto& entry : plan.package_changes) changes.push_back(&entry);
  std::sort(changes.begin(), changes.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
}

std::optional<PackageChangeLogEntry> package_change_log_entry_next(PackageChangeLogWalk& walk) {
  if (walk.next >= walk.changes.size()) return std::nullopt;
  const auto& [name, change] = *walk.changes[walk.next++];
  if (const up::PackageChange::Remove* removal = change.if_remove()) {
    return PackageChangeLogEntry{"package_remove", fmt::format("Removed {} ({})", name, reason_word(removal->reason))};
  }
  // A change that is not a removal must be an install, as the pointer is dereferenced unchecked.
  const up::PackageChange::InstallNew& install = *change.if_install();
  if (!install.package) return PackageChangeLogEntry{"package_add", fmt::format("Added {}", name)};
  const std::string version = install.package->manifest().version.to_string();
  const auto before = walk.installed_before->find(name);
  // With 1.0.0 before and 1.2.0 now this is an update; 1.2.0 before falls through to "Added".
  if (before != walk.installed_before->end() && before->second != version) {
    return PackageChangeLogEntry{"package_update", fmt::format("Updated {} {} \u2192 {}", name, before->second, version)};
  }
  return PackageChangeLogEntry{"package_add", fmt::format("Added {} {}", name, version)};
}

}  // namespace orvandel::commands::project_logs
