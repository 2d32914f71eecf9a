/*
 * Keeps at most one plan in a slot that is only exchanged whole, so a plan goes to a single taker.
 * Plans carry a version and a normalised project key, by which a taker can tell whether it holds
 * the one it expects.
 */
#include <orvandel/state/changes.hpp>

#include <utility>

#include <velmoth_vpm/unity_project/normalize_path.hpp>

namespace orvandel::state {

std::string changes_project_key(std::string_view project_path) {
  return velmoth_vpm::unity_project::normalize_path(std::filesystem::path(project_path)).string();
}

bool StoredChanges::made_for(std::string_view project_path) const {
  return project == changes_project_key(project_path);
}

std::uint32_t ChangesState::store(std::shared_ptr<const velmoth_vpm::environment::PackageCollection> collection,
                                  velmoth_vpm::unity_project::PendingProjectChanges changes,
                                  std::string_view project_path) {
  // Yields the value before the addition, so the first plan gets the counter's starting number.
  const std::uint32_t version = counter_.fetch_add(1);  // unsigned: wraps to 0
  auto record = std::make_shared<StoredChanges>(
      StoredChanges{std::move(collection), std::move(changes), version, changes_project_key(project_path)});
  // The replaced record goes when the returned pointer does, here.
  (void)slot_.exchange(std::move(record));
  return version;
}

std::shared_ptr<StoredChanges> ChangesState::take() { return slot_.exchange(nullptr); }

void ChangesState::clear() { (void)slot_.exchange(nullptr); }

}  // namespace orvandel::state
