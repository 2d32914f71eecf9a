#include <orvandel/commands/parent_collections/groups.hpp>

#include <algorithm>
#include <utility>

#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/collections/members.hpp>
#include <orvandel/commands/parent_collections/commands.hpp>

namespace orvandel::commands::parent_collections {

namespace io = velmoth_vpm::io;

namespace {

// The protocol for one box: lock, load, find ("collection not found"), let
// `change` edit it (false: nothing to do, nothing written), stamp, save.
template <class Change>
std::expected<void, CommandError> change_parent(const io::DefaultEnvironmentIo& io, const WallClock& clock,
                                                std::string_view id, Change&& change) {
  const ParentCollectionsGuard guard = lock_parent_collections();
  LoadedParentCollections loaded = load_parent_collections(io, clock);
  ParentCollection* found = find_parent(loaded.parents, id);
  if (found == nullptr) return std::unexpected(parent_not_found_error());
  auto changed = change(*found);
  if (!changed) return std::unexpected(std::move(changed).error());
  if (!*changed) return {};
  found->updated_at = collections::stamp_millis(clock);
  return save_parent_collections(io, loaded);
}

}  // namespace

std::expected<void, CommandError> parent_collections_add_group(const io::DefaultEnvironmentIo& io,
                                                               const WallClock& clock, std::string_view id,
                                                               const std::string& group_id) {
  return change_parent(io, clock, id, [&](ParentCollection& p) -> std::expected<bool, CommandError> {
    if (std::ranges::find(p.group_ids, group_id) != p.group_ids.end()) return false;
    p.group_ids.push_back(group_id);
    return true;
  });
}

std::expected<void, CommandError> parent_collections_remove_group(const io::DefaultEnvironmentIo& io,
                                                                  const WallClock& clock, std::string_view id,
                                                                  const std::string& group_id) {
  return change_parent(io, clock, id, [&](ParentCollection& p) -> std::expected<bool, CommandError> {
    std::erase(p.group_ids, group_id);
    return true;
  });
}

std::expected<void, CommandError> parent_collections_reorder_groups(const io::DefaultEnvironmentIo& io,
                                                                    const WallClock& clock, std::string_view id,
                                                                    std::vector<std::string> group_ids) {
  return change_parent(io, clock, id, [&](ParentCollection& p) -> std::expected<bool, CommandError> {
    if (!collections::same_members(p.group_ids, group_ids)) {
      return std::unexpected(
          CommandError::unrecoverable_message("reorder list doesn't match the collection's current groups"));
    }
    p.group_ids = std::move(group_ids);
    return true;
  });
}

std::expected<void, CommandError> parent_collections_reorder(const io::DefaultEnvironmentIo& io, const WallClock& clock,
                                                             const std::vector<std::string>& ids) {
  const ParentCollectionsGuard guard = lock_parent_collections();
  LoadedParentCollections loaded = load_parent_collections(io, clock);
  std::vector<ParentCollection> ordered;
  ordered.reserve(loaded.parents.size());
  std::vector<bool> taken(loaded.parents.size(), false);
  for (const std::string& id : ids) {
    for (std::size_t i = 0; i < loaded.parents.size(); ++i) {
      if (!taken[i] && loaded.parents[i].id == id) {
        taken[i] = true;
        ordered.push_back(std::move(loaded.parents[i]));
        break;
      }
    }
  }
  // The records not placed follow in their order, those sharing a placed id included.
  for (std::size_t i = 0; i < loaded.parents.size(); ++i) {
    if (!taken[i]) ordered.push_back(std::move(loaded.parents[i]));
  }
  loaded.parents = std::move(ordered);
  return save_parent_collections(io, loaded);
}

}  // namespace orvandel::commands::parent_collections
