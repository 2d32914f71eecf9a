#pragma once
// The collections ("groups" in the interface) and their file,
// "velmoth/collections.json" under the environment root.
//
// Every command reads the file anew; nothing is cached. A command that
// changes collections works in one order:
//
//   const CollectionsGuard guard = lock_collections();   // arrival order
//   LoadedCollections loaded = load_collections(io);      // never fails
//   ... find by exact id (the first match), change the copy, stamp ...
//   save_collections(io, loaded);                          // the whole list
//   ... follow-up work, then the guard goes ...
//
// Readers take no lock: a save replaces the file by renaming a complete
// temporary sibling over it, so they see the old or the new file whole.
//
// A missing file is the empty list. A file that exists but cannot be opened,
// read or parsed is the empty list too, marked damaged: the next save first
// copies it to "velmoth/collections.json.broken-<milliseconds>" (with a
// warning toast naming the copy), and writes nothing when that copy cannot
// be made, so the stored collections are never lost.
//
// Both written forms hold all fifteen keys in this order: id, name,
// description, bannerPath, bannerFocusY, coverPath, projectPaths,
// blenderVersions, pluginItems, category, tags, status, favorite, createdAt,
// updatedAt; absent values as null, empty lists as []. The file form is
// indented by two spaces with no final line break, the interface form
// compact.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/reader.hpp>
#include <support/json/value.hpp>
#include <support/tasks/semaphore.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/feature_records.hpp>
#include <orvandel/state/shared_store.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}

namespace orvandel::commands::collections {

inline constexpr std::string_view collections_target = "orvandel::commands::collections";

/// The collections file, relative to the environment root.
inline constexpr std::string_view collections_relative_path = "velmoth/collections.json";

/// The largest collections file read; a larger one counts as damaged.
inline constexpr std::size_t max_collections_file_bytes = std::size_t{64} * 1024 * 1024;

struct Collection {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> banner_path;
  std::optional<std::uint8_t> banner_focus_y;
  std::optional<std::string> cover_path;
  std::vector<std::string> project_paths;
  std::vector<std::string> blender_versions;
  std::vector<PluginGroupItem> plugin_items;
  std::optional<std::string> category;
  std::vector<std::string> tags;
  std::optional<std::string> status;
  bool favorite = false;
  /// Milliseconds since 1970-01-01T00:00:00 UTC.
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  /// The interface form as a value (what the bridge answers).
  [[nodiscard]] support::json::Value to_json() const;
  /// The interface form as compact text.
  [[nodiscard]] std::string serialize() const;
  /// One record of the file, as an object of the keys or an array of the
  /// fifteen values in key order.
  static support::json::Result<Collection> read(support::json::Reader& reader);

  friend bool operator==(const Collection&, const Collection&) = default;
};

/// What `load_collections` found.
struct LoadedCollections {
  std::vector<Collection> collections;
  /// The file exists but did not read: the next save keeps it aside first.
  bool damaged = false;
};

/// The file's content read by the reading rules: one array of records,
/// only white space after it. None when it breaks any rule.
[[nodiscard]] std::optional<std::vector<Collection>> parse_collections(std::string_view bytes);

/// The file form of a whole list (the empty list is "[]").
[[nodiscard]] std::string collections_file_text(const std::vector<Collection>& collections);

/// The whole list as the interface form array.
[[nodiscard]] support::json::Value collections_json(const std::vector<Collection>& collections);

/// The guard of the collections lock: the lock is held while it lives.
using CollectionsGuard = orvandel::state::StoreGuard<support::tasks::Permit>;

/// Waits for the process-wide collections lock behind every earlier waiter
/// and answers its guard. Not reentrant: a holder never asks again. While
/// the guard lives, `load_collections` on the same thread also takes the
/// file's lock across processes and `save_collections` writes only over
/// the bytes it read (shared_store.hpp).
[[nodiscard]] CollectionsGuard lock_collections();

/// Reads the collections file; never fails and logs nothing.
[[nodiscard]] LoadedCollections load_collections(const velmoth_vpm::io::DefaultEnvironmentIo& io);

/// Writes `loaded.collections` as the whole file: creates the `velmoth`
/// folder, keeps a damaged file aside, then replaces the file through a
/// temporary sibling. A failure is `Unrecoverable` (logged), and the
/// previous file stays as it was.
[[nodiscard]] std::expected<void, CommandError> save_collections(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                 const LoadedCollections& loaded);

/// The wall clock the stamps are read from.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

/// `clock`'s time in whole milliseconds since the epoch, the part below a
/// millisecond cut off.
[[nodiscard]] std::int64_t stamp_millis(const WallClock& clock);

/// After a project folder or a Blender version folder was renamed: in
/// every collection, the members for which `names_old` holds name `to` in
/// their place instead (held once, when the collection already names `to`).
/// Takes the collections lock; writes nothing when no member changed, nor
/// when the file did not read. A failed save is answered (and logged).
[[nodiscard]] std::expected<void, CommandError> rename_members(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, bool blender_versions,
    const std::function<bool(std::string_view member)>& names_old, std::string_view to);

/// The first collection whose id is `id` byte for byte; null when none.
[[nodiscard]] Collection* find_collection(std::vector<Collection>& collections, std::string_view id);

}  // namespace orvandel::commands::collections
