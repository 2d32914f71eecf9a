/*
 * Carries out the commands on the list of collections by loading it, editing the loaded copy and
 * saving it whole. The collections lock is held from before the load until after the save, so two
 * changes cannot start from the same old list and lose one another's work. Edits of one record go
 * through `change_collection`, which does the locking, the search and the stamping; creating,
 * deleting, duplicating and reordering take the same steps by themselves. A failed save becomes
 * the command's error.
 */
#include <orvandel/commands/collections/lifecycle.hpp>

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <support/text/white_space.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/collections/members.hpp>

namespace orvandel::commands::collections {

namespace io = velmoth_vpm::io;

CommandError not_found_error() { return CommandError::unrecoverable_message(std::string(collection_not_found)); }

std::optional<std::string> normalize_optional_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = support::text::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::vector<Collection> collections_list(const io::DefaultEnvironmentIo& io) {
  return load_collections(io).collections;
}

// Settles the member lists before taking the lock: repeats go first, then each Blender version
// name is checked, and one bad name refuses the whole request with nothing loaded or saved.
// Project paths are not checked.
std::expected<Collection, CommandError> collections_create(const io::DefaultEnvironmentIo& io, const WallClock& clock,
                                                           NewCollection args) {
  // Each member once, in the order first given.
  const auto once = [](std::optional<std::vector<std::string>>& list) {
    if (!list) return;
    std::vector<std::string> kept;
    kept.reserve(list->size());
    std::unordered_set<std::string> seen;
    for (std::string& member : *list) {
      // `insert` copies the text into `seen` and tells whether it was new; the move comes after,
      // so the set never holds an emptied text. {"a", "b", "a"} becomes {"a", "b"}.
      if (seen.insert(member).second) kept.push_back(std::move(member));
    }
    *list = std::move(kept);
  };
  once(args.project_paths);
  once(args.blender_versions);
  if (args.blender_versions) {
    for (const std::string& version : *args.blender_versions) {
      if (!is_blender_member_name(version)) return std::unexpected(invalid_blender_member(version));
    }
  }
  const CollectionsGuard guard = lock_collections();
  LoadedCollections loaded = load_collections(io);
  // Read once, so both stamps of the new record are equal. Below, an empty description is kept as
  // given, while a blank category becomes absent.
  const std::int64_t now = stamp_millis(clock);
  Collection created{
      .id = velmoth_vpm::environment::new_uuid_v4_simple(),
      .name = std::string(support::text::trim_white_space(args.name)),
      .description = std::move(args.description),
      .banner_path = std::move(args.banner_path),
      .banner_focus_y = std::nullopt,
      .cover_path = std::move(args.cover_path),
      .project_paths = args.project_paths ? std::move(*args.project_paths) : std::vector<std::string>{},
      .blender_versions = args.blender_versions ? std::move(*args.blender_versions) : std::vector<std::string>{},
      .plugin_items = {},
      .category = normalize_optional_text(args.category),
      .tags = {},
      .status = std::nullopt,
      .favorite = false,
      .created_at = now,
      .updated_at = now,
  };
  loaded.collections.push_back(created);
  if (auto saved = save_collections(io, loaded); !saved) return std::unexpected(std::move(saved).error());
  return created;
}

std::expected<void, CommandError> collections_update(const io::DefaultEnvironmentIo& io, const WallClock& clock,
                                                     std::string_view id, std::string_view name,
                                                     std::optional<std::string> description,
                                                     const std::optional<std::string>& category) {
  // `description` may be moved out because `change_collection` calls this at most once. The answer
  // is true even for unchanged values, so such an update is stamped and saved as well.
  return change_collection(io, clock, id, [&](Collection& c) {
    c.name = std::string(support::text::trim_white_space(name));
    c.description = std::move(description);
    c.category = normalize_optional_text(category);
    return true;
  });
}

std::expected<void, CommandError> collections_delete(const io::DefaultEnvironmentIo& io, std::string_view id) {
  const CollectionsGuard guard = lock_collections();
  LoadedCollections loaded = load_collections(io);
  const auto removed = std::erase_if(loaded.collections, [&](const Collection& c) { return c.id == id; });
  if (removed == 0) return std::unexpected(not_found_error());
  return save_collections(io, loaded);
}

std::expected<Collection, CommandError> collections_duplicate(const io::DefaultEnvironmentIo& io,
                                                              const WallClock& clock, std::string_view id) {
  const CollectionsGuard guard = lock_collections();
  LoadedCollections loaded = load_collections(io);
  const Collection* source = find_collection(loaded.collections, id);
  if (source == nullptr) return std::unexpected(not_found_error());
  const std::int64_t now = stamp_millis(clock);
  // A full copy, taken before the `push_back` below, which may move the vector's storage and leave
  // `source` dangling. Members, category, tags and the favourite mark come along; only the id, the
  // name and the two stamps are replaced.
  Collection copy = *source;
  copy.id = velmoth_vpm::environment::new_uuid_v4_simple();
  copy.name += " (Copy)";
  copy.created_at = now;
  copy.updated_at = now;
  loaded.collections.push_back(copy);
  if (auto saved = save_collections(io, loaded); !saved) return std::unexpected(std::move(saved).error());
  return copy;
}

// Moves records out of `collections` while `taken` notes which are gone. With records A, B, C and
// ids C, X, C, A the result is C, A, B: X matches nothing, the second C is skipped, and B follows
// at the end. No record is lost or doubled, whatever `ids` holds.
std::vector<Collection> reordered_collections(std::vector<Collection> collections,
                                              const std::vector<std::string>& ids) {
  std::vector<Collection> result;
  result.reserve(collections.size());
  std::vector<bool> taken(collections.size(), false);
  // Holds views into `ids`, which outlives the set; views of the records' own ids would not do, as
  // those strings are moved away.
  std::unordered_set<std::string_view> placed;
  for (const std::string& id : ids) {
    if (placed.contains(id)) continue;
    for (std::size_t i = 0; i < collections.size(); ++i) {
      // `taken` is tested first, so the id of a moved-from record is not read.
      if (!taken[i] && collections[i].id == id) {
        taken[i] = true;
        placed.insert(id);
        result.push_back(std::move(collections[i]));
        break;
      }
    }
  }
  // Every record not placed follows in its order; one that shares its id
  // with a placed record is kept too.
  for (std::size_t i = 0; i < collections.size(); ++i) {
    if (!taken[i]) result.push_back(std::move(collections[i]));
  }
  return result;
}

std::expected<void, CommandError> collections_reorder(const io::DefaultEnvironmentIo& io,
                                                      const std::vector<std::string>& ids) {
  const CollectionsGuard guard = lock_collections();
  LoadedCollections loaded = load_collections(io);
  loaded.collections = reordered_collections(std::move(loaded.collections), ids);
  return save_collections(io, loaded);
}

std::expected<void, CommandError> collections_set_favorite(const io::DefaultEnvironmentIo& io, const WallClock& clock,
                                                           std::string_view id, bool favorite) {
  return change_collection(io, clock, id, [&](Collection& c) {
    c.favorite = favorite;
    return true;
  });
}

}  // namespace orvandel::commands::collections
