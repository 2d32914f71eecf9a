/*
 * Lists, saves and deletes parent collections, each under the guard from
 * `lock_parent_collections`. The guard is taken before the load and kept until the function
 * returns, so no other holder of it can change the list between load and write. Edits are made on
 * the loaded list in memory, and an unknown id returns an error before anything is saved.
 */
#include <orvandel/commands/parent_collections/commands.hpp>

#include <utility>

#include <support/text/white_space.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

namespace orvandel::commands::parent_collections {

namespace io = velmoth_vpm::io;

CommandError parent_not_found_error() { return CommandError::unrecoverable_message(std::string(parent_not_found)); }

std::vector<ParentCollection> parent_collections_list(const io::DefaultEnvironmentIo& io, const WallClock& clock) {
  const ParentCollectionsGuard guard = lock_parent_collections();
  return load_parent_collections(io, clock).parents;
}

std::expected<ParentCollection, CommandError> parent_collections_save(const io::DefaultEnvironmentIo& io,
                                                                      const WallClock& clock, SavedParent args) {
  const ParentCollectionsGuard guard = lock_parent_collections();
  LoadedParentCollections loaded = load_parent_collections(io, clock);
  const std::int64_t now = collections::stamp_millis(clock);
  std::string name(support::text::trim_white_space(args.name));
  ParentCollection answer;
  if (args.id) {
    ParentCollection* found = find_parent(loaded.parents, *args.id);
    if (found == nullptr) return std::unexpected(parent_not_found_error());
    // Name, cover and time are replaced, while `group_ids`, `is_favorites` and `created_at` stay
    // as loaded; `args.is_favorites` counts only for a new parent.
    found->name = std::move(name);
    found->cover_path = std::move(args.cover_path);
    found->updated_at = now;
    answer = *found;
  } else {
    std::vector<std::string> group_ids;
    if (args.is_favorites) {
      // Clears the mark on the loaded parents so that the one pushed below is the only favorites
      // parent; both changes go into the same save.
      for (ParentCollection& p : loaded.parents) p.is_favorites = false;
      group_ids = favorite_collection_ids(io);
    }
    answer = ParentCollection{.id = velmoth_vpm::environment::new_uuid_v4_simple(),
                              .name = std::move(name),
                              .cover_path = std::move(args.cover_path),
                              .group_ids = std::move(group_ids),
                              .is_favorites = args.is_favorites,
                              .created_at = now,
                              .updated_at = now};
    loaded.parents.push_back(answer);
  }
  if (auto saved = save_parent_collections(io, loaded); !saved) return std::unexpected(std::move(saved).error());
  return answer;
}

std::expected<void, CommandError> parent_collections_delete(const io::DefaultEnvironmentIo& io, const WallClock& clock,
                                                            std::string_view id) {
  const ParentCollectionsGuard guard = lock_parent_collections();
  LoadedParentCollections loaded = load_parent_collections(io, clock);
  // `erase_if` gives the number removed. 0 means the id is unknown, which is an error here, and
  // the list is not saved.
  if (std::erase_if(loaded.parents, [&](const ParentCollection& p) { return p.id == id; }) == 0) {
    return std::unexpected(parent_not_found_error());
  }
  return save_parent_collections(io, loaded);
}

}  // namespace orvandel::commands::parent_collections
