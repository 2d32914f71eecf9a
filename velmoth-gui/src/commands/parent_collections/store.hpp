#pragma once
// The parent collections ("collections" in the interface): named boxes of
// collection ids in their own order, with an optional cover. They live in
// "velmoth/parent-collections.json" under the environment root, under a lock
// of their own (never held together with the collections lock).
//
// Every command, readers included, takes the lock around its load, since a
// load may write the file:
// - a missing file becomes one "Favorites" box (flagged `isFavorites`)
//   holding the ids of the collections marked favourite, saved at once (a
//   failed save is logged, and the box answered all the same);
// - with no flagged box, the first one named exactly "Favorites" gets the
//   flag and the file is saved.
// A file that exists but cannot be opened, read or parsed is the empty list,
// marked damaged, and no box is made: the next save first copies it to
// "velmoth/parent-collections.json.broken-<milliseconds>" (a warning toast
// names the copy) and writes nothing when that copy cannot be made.
//
// Both written forms hold the seven keys in this order: id, name, coverPath,
// groupIds, isFavorites, createdAt, updatedAt; the file form indented by two
// spaces with no final line break, the replies compact.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/reader.hpp>
#include <support/json/value.hpp>
#include <support/tasks/semaphore.hpp>

#include <orvandel/commands/collections/store.hpp>
#include <orvandel/commands/command_error.hpp>
#include <orvandel/state/shared_store.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}

namespace orvandel::commands::parent_collections {

using collections::WallClock;

/// The parent collections file, relative to the environment root.
inline constexpr std::string_view parent_collections_relative_path = "velmoth/parent-collections.json";
/// The name of the favourites box made for a missing file.
inline constexpr std::string_view favorites_name = "Favorites";

struct ParentCollection {
  std::string id;
  std::string name;
  std::optional<std::string> cover_path;
  std::vector<std::string> group_ids;
  bool is_favorites = false;
  /// Milliseconds since 1970-01-01T00:00:00 UTC.
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  [[nodiscard]] support::json::Value to_json() const;
  [[nodiscard]] std::string serialize() const;
  /// One record of the file (an object; unknown keys skipped).
  static support::json::Result<ParentCollection> read(support::json::Reader& reader);

  friend bool operator==(const ParentCollection&, const ParentCollection&) = default;
};

struct LoadedParentCollections {
  std::vector<ParentCollection> parents;
  /// The file exists but did not read: the next save keeps it aside first.
  bool damaged = false;
};

/// The file's content: one array of records, only white space after it;
/// none when it breaks any rule.
[[nodiscard]] std::optional<std::vector<ParentCollection>> parse_parent_collections(std::string_view bytes);
/// The file form of a whole list (the empty list is "[]").
[[nodiscard]] std::string parent_collections_file_text(const std::vector<ParentCollection>& parents);
[[nodiscard]] support::json::Value parent_collections_json(const std::vector<ParentCollection>& parents);

using ParentCollectionsGuard = orvandel::state::StoreGuard<support::tasks::Permit>;

/// Waits for the process-wide parent collections lock behind every earlier
/// waiter and answers its guard. While it lives, the load on the same thread
/// also takes the file's lock across processes and the save writes only over
/// the bytes read (shared_store.hpp).
[[nodiscard]] ParentCollectionsGuard lock_parent_collections();

/// Reads the file, making the favourites box or moving the flag as the
/// header says (which writes the file). Never fails. The caller holds the lock.
[[nodiscard]] LoadedParentCollections load_parent_collections(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                              const WallClock& clock);

/// Writes the whole list: creates `velmoth`, keeps a damaged file aside,
/// replaces the file through a temporary sibling. A failure is
/// `Unrecoverable` (logged); the previous file stays.
[[nodiscard]] std::expected<void, CommandError> save_parent_collections(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                        const LoadedParentCollections& loaded);

/// The ids of the collections marked favourite, in collections-file order.
/// Reads without the collections lock.
[[nodiscard]] std::vector<std::string> favorite_collection_ids(const velmoth_vpm::io::DefaultEnvironmentIo& io);

/// The first record of `id` byte for byte; null when none.
[[nodiscard]] ParentCollection* find_parent(std::vector<ParentCollection>& parents, std::string_view id);

}  // namespace orvandel::commands::parent_collections
