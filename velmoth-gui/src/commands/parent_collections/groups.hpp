#pragma once
// The collections a box holds and the order of the boxes, under the parent
// collections lock. Group ids are texts compared byte for byte and never
// checked against the collections file.
//
//   parent_collections_add_group       {id, groupId}   appended unless there
//   parent_collections_remove_group    {id, groupId}   every copy removed
//   parent_collections_reorder_groups  {id, groupIds}  the same ids, as often, in a new order
//   parent_collections_reorder         {ids}           the named boxes first, the rest after
//
// All answer null.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/parent_collections/store.hpp>

namespace orvandel::commands::parent_collections {

[[nodiscard]] std::expected<void, CommandError> parent_collections_add_group(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const WallClock& clock, std::string_view id,
    const std::string& group_id);
[[nodiscard]] std::expected<void, CommandError> parent_collections_remove_group(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const WallClock& clock, std::string_view id,
    const std::string& group_id);
[[nodiscard]] std::expected<void, CommandError> parent_collections_reorder_groups(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const WallClock& clock, std::string_view id,
    std::vector<std::string> group_ids);
/// Every record is written back: one sharing an id already placed follows
/// with the others not named.
[[nodiscard]] std::expected<void, CommandError> parent_collections_reorder(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const WallClock& clock, const std::vector<std::string>& ids);

}  // namespace orvandel::commands::parent_collections
