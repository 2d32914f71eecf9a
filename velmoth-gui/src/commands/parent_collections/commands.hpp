#pragma once
// Listing, saving and deleting parent collections. Each takes the parent
// collections lock around its load (which may write the file, store.hpp).
//
//   parent_collections_list    {}                                   -> [ParentCollection...]
//   parent_collections_save    {id?, name, coverPath?, isFavorites} -> ParentCollection
//   parent_collections_delete  {id}                                 -> null (every record of the id)
//
// Saving without an id creates a box at the end (a favourites box takes the
// flag from every other box and the ids of the collections marked
// favourite); with an id it renames the first box of that id and sets or
// removes its cover, keeping its ids, flag and creation time.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/parent_collections/store.hpp>

namespace orvandel::commands::parent_collections {

/// The message of every command that finds no box of the given id.
inline constexpr std::string_view parent_not_found = "collection not found";

/// The `Unrecoverable` "collection not found" (logged).
[[nodiscard]] CommandError parent_not_found_error();

[[nodiscard]] std::vector<ParentCollection> parent_collections_list(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                    const WallClock& clock);

/// The arguments of `parent_collections_save`.
struct SavedParent {
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> cover_path;
  bool is_favorites = false;
};

[[nodiscard]] std::expected<ParentCollection, CommandError> parent_collections_save(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const WallClock& clock, SavedParent args);

[[nodiscard]] std::expected<void, CommandError> parent_collections_delete(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const WallClock& clock, std::string_view id);

}  // namespace orvandel::commands::parent_collections
