#pragma once
// The list and lifecycle of collections: listing, creating, editing the
// name, description and category, deleting, duplicating, reordering the
// whole list and marking a favourite. Each changing body takes the
// collections lock, loads, changes its copy and saves the whole list before
// the lock goes (store.hpp); one that finds nothing answers "collection not
// found" and writes nothing.
//
//   collections_list          {}                                -> [Collection...]
//   collections_create        {name, description?, coverPath?, bannerPath?,
//                              category?, projectPaths?, blenderVersions?}
//                                                               -> Collection
//   collections_update        {id, name, description?, category?} -> null
//   collections_delete        {id}                              -> null (every record of the id)
//   collections_duplicate     {id}                              -> Collection (the copy, at the end)
//   collections_reorder       {ids}                             -> null
//   collections_set_favorite  {id, favorite}                    -> null
//
// Names are trimmed of Unicode white space; a category is trimmed and absent
// when empty. Deleting and reordering leave `updatedAt` alone; every other
// change stamps the changed collection.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orvandel/commands/collections/store.hpp>
#include <orvandel/commands/command_error.hpp>

namespace orvandel::commands::collections {

/// The message of every command that finds no collection of the given id.
inline constexpr std::string_view collection_not_found = "collection not found";

/// The `Unrecoverable` "collection not found" (logged).
[[nodiscard]] CommandError not_found_error();

/// Absent stays absent; a present text is trimmed, and absent when that
/// leaves it empty.
[[nodiscard]] std::optional<std::string> normalize_optional_text(const std::optional<std::string>& text);

/// The arguments of `collections_create`.
struct NewCollection {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> cover_path;
  std::optional<std::string> banner_path;
  std::optional<std::string> category;
  std::optional<std::vector<std::string>> project_paths;
  std::optional<std::vector<std::string>> blender_versions;
};

/// The whole list in stored order; takes no lock.
[[nodiscard]] std::vector<Collection> collections_list(const velmoth_vpm::io::DefaultEnvironmentIo& io);

/// Appends a new collection with a new id, stamped once; answers it.
[[nodiscard]] std::expected<Collection, CommandError> collections_create(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const WallClock& clock, NewCollection args);

/// Sets the name (trimmed), the description (as given: none clears it) and
/// the category (normalised: none clears it), and stamps.
[[nodiscard]] std::expected<void, CommandError> collections_update(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                   const WallClock& clock, std::string_view id,
                                                                   std::string_view name,
                                                                   std::optional<std::string> description,
                                                                   const std::optional<std::string>& category);

/// Removes every collection of `id`.
[[nodiscard]] std::expected<void, CommandError> collections_delete(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                   std::string_view id);

/// Appends a copy of the first collection of `id` under a new id, named
/// "<name> (Copy)" and stamped; answers the copy.
[[nodiscard]] std::expected<Collection, CommandError> collections_duplicate(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const WallClock& clock, std::string_view id);

/// The collections named by `ids` first, in that order (an unknown or
/// repeated id passes), then every other record in its previous order,
/// those sharing an id already placed included.
[[nodiscard]] std::expected<void, CommandError> collections_reorder(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                    const std::vector<std::string>& ids);

/// The new order of `collections` by `ids` (the rule of `collections_reorder`).
[[nodiscard]] std::vector<Collection> reordered_collections(std::vector<Collection> collections,
                                                            const std::vector<std::string>& ids);

/// Sets the favourite mark and stamps, also when it does not change.
[[nodiscard]] std::expected<void, CommandError> collections_set_favorite(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const WallClock& clock, std::string_view id, bool favorite);

/// The change protocol for one collection: lock, load, find the first of
/// `id` ("collection not found" when none), let `change` edit it, stamp it,
/// save. `change` answers false when nothing changes: then nothing is
/// stamped or saved.
template <class Change>
[[nodiscard]] std::expected<void, CommandError> change_collection(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                  const WallClock& clock, std::string_view id,
                                                                  Change&& change) {
  const CollectionsGuard guard = lock_collections();
  LoadedCollections loaded = load_collections(io);
  Collection* found = find_collection(loaded.collections, id);
  if (found == nullptr) return std::unexpected(not_found_error());
  if (!change(*found)) return {};
  found->updated_at = stamp_millis(clock);
  return save_collections(io, loaded);
}

}  // namespace orvandel::commands::collections
