#pragma once
// The one plan of package changes that the interface has been shown and may
// apply: whichever planning command ran last, for whichever project, put it
// here under a new version number; applying takes it out by that number.
//
// No lock: storing, taking and clearing are each one atomic exchange of the
// slot, and each version one atomic fetch-and-add of the counter, so two
// plans stored at the same time get distinct versions and the later
// exchange stays. The counter counts from its start (0 in the program) and
// wraps from 4294967295 to 0.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <velmoth_vpm/environment/package_collection.hpp>
#include <velmoth_vpm/unity_project/pending_project_changes.hpp>

namespace orvandel::state {

/// A stored plan. The plan's installs point into `collection`, which the
/// record keeps alive while it is stored or held.
struct StoredChanges {
  std::shared_ptr<const velmoth_vpm::environment::PackageCollection> collection;
  velmoth_vpm::unity_project::PendingProjectChanges changes;
  std::uint32_t version = 0;
  /// The project the plan was computed for, as `changes_project_key` gives it.
  std::string project;

  /// Whether the plan was computed for the project folder `project_path`
  /// (compared after the same lexical normalisation).
  [[nodiscard]] bool made_for(std::string_view project_path) const;
};

/// The form in which a plan names its project: the path normalised
/// lexically, so that "P/", "P/." and "P" name one project.
[[nodiscard]] std::string changes_project_key(std::string_view project_path);

class ChangesState {
 public:
  explicit ChangesState(std::uint32_t first_version = 0) : counter_(first_version) {}
  ChangesState(const ChangesState&) = delete;
  ChangesState& operator=(const ChangesState&) = delete;

  /// Stores the plan of `project_path` under the next version, dropping the
  /// plan it replaces, and answers the version. Cannot fail.
  std::uint32_t store(std::shared_ptr<const velmoth_vpm::environment::PackageCollection> collection,
                      velmoth_vpm::unity_project::PendingProjectChanges changes, std::string_view project_path);
  /// The stored plan, leaving the slot empty; null when it was empty.
  [[nodiscard]] std::shared_ptr<StoredChanges> take();
  /// Drops the stored plan, if any.
  void clear();

 private:
  std::atomic<std::uint32_t> counter_;
  std::atomic<std::shared_ptr<StoredChanges>> slot_;
};

}  // namespace orvandel::state
