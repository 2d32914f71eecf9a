/*
 * Checks how a plan of pending package changes becomes log entries of a kind and a message. The
 * fixture builds the changes, and the test pulls entries from a walk, one per call, until it
 * returns nothing. The versions installed before are passed in separately, since they decide
 * between an add and an update.
 */
#include <orvandel/commands/project_logs/package_entries.hpp>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace project_log_package_entries_test {

namespace logs = orvandel::commands::project_logs;
namespace up = velmoth_vpm::unity_project;
namespace v = velmoth_vpm::version;
using logs::PackageChangeLogEntry;

class ProjectLogPackageEntries : public ::testing::Test {
 protected:
  up::PackageChange install(std::string name, std::string_view version) {
    // A later install() leaves this reference valid, because a deque does not move its elements on
    // emplace_back; a vector could reallocate.
    v::PackageManifest& m = manifests.emplace_back();
    m.name = std::move(name);
    m.version = *v::Version::parse(version);
    return up::PackageChange{up::PackageChange::InstallNew{v::PackageInfo::local(m, folder), true, std::nullopt}};
  }
  static up::PackageChange remove(up::RemoveReason reason) { return up::PackageChange{up::PackageChange::Remove{reason}}; }

  std::deque<v::PackageManifest> manifests;  // stable addresses for the infos
  std::filesystem::path folder = "/packages";
};

TEST_F(ProjectLogPackageEntries, OneEntryPerChangeInNameOrder) {
  up::PendingProjectChanges plan;
  plan.package_changes.emplace("com.up", install("com.up", "2.0.0-beta.1+b7"));
  plan.package_changes.emplace("com.add", install("com.add", "1.0.0"));
  plan.package_changes.emplace("com.same", install("com.same", "1.4.0"));
  // A change with a range but no package has no version to show, so its entry is a bare "Added
  // com.range" although 1.0.0 was installed before.
  plan.package_changes.emplace("com.range", up::PackageChange{up::PackageChange::InstallNew{
                                                std::nullopt, false, *v::VersionRange::parse(">=1.0.0")}});
  plan.package_changes.emplace("com.r1", remove(up::RemoveReason::Requested));
  plan.package_changes.emplace("com.r2", remove(up::RemoveReason::Legacy));
  plan.package_changes.emplace("com.r3", remove(up::RemoveReason::Unused));
  const std::unordered_map<std::string, std::string> before = {
      {"com.up", "1.5.0"}, {"com.same", "1.4.0"}, {"com.range", "1.0.0"}, {"com.r1", "3.0.0"}};

  logs::PackageChangeLogWalk walk(plan, before);
  std::vector<PackageChangeLogEntry> entries;
  while (auto entry = logs::package_change_log_entry_next(walk)) entries.push_back(*entry);
  // An update needs an old version that differs: com.up goes from 1.5.0 to 2.0.0-beta.1+b7, while
  // com.same stays at 1.4.0 and is logged as an add. The plan was filled out of order, so the
  // sorting is tested too.
  const std::vector<PackageChangeLogEntry> expected = {
      {"package_add", "Added com.add 1.0.0"},
      {"package_remove", "Removed com.r1 (requested)"},
      {"package_remove", "Removed com.r2 (legacy)"},
      {"package_remove", "Removed com.r3 (no longer needed)"},
      {"package_add", "Added com.range"},
      {"package_add", "Added com.same 1.4.0"},
      {"package_update", "Updated com.up 1.5.0 \u2192 2.0.0-beta.1+b7"},
  };
  EXPECT_EQ(entries, expected);
  // A finished walk stays finished when asked again.
  EXPECT_FALSE(logs::package_change_log_entry_next(walk).has_value());
}

}  // namespace project_log_package_entries_test
