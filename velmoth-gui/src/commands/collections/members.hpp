#pragma once
// The members of a collection: its Unity project paths and its Blender
// version folders. For each kind one command adds a member, one removes
// every copy of it, one moves it between collections and one puts the whole
// list in a new order; members are texts compared byte for byte.
//
//   collections_add_project               {id, projectPath}
//   collections_remove_project            {id, projectPath}
//   collections_move_project              {fromId, toId, projectPath}
//   collections_reorder_projects          {id, projectPaths}
//   collections_add_blender_version       {id, folder}
//   collections_remove_blender_version    {id, folder}
//   collections_move_blender_version      {fromId, toId, folder}
//   collections_reorder_blender_versions  {id, blenderVersions}
//
// All answer null. Adding and removing append an activity line of kind
// "group" to the member's log ("Added to group <name>", "Removed from
// group <name>") after a successful save, while the lock is still held; a
// failing log never fails the command.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <orvandel/commands/collections/store.hpp>
#include <orvandel/commands/command_error.hpp>

namespace support::tasks {
class Pool;
}

namespace orvandel::commands::collections {

/// Which list of a collection a member command changes.
enum class MemberKind { Project, BlenderVersion };

/// The list of `kind` in `c`.
[[nodiscard]] std::vector<std::string>& members_of(Collection& c, MemberKind kind);

/// Whether `proposed` holds the same texts as `stored`, each as many times:
/// a reorder changes the order only.
[[nodiscard]] bool same_members(const std::vector<std::string>& stored, const std::vector<std::string>& proposed);

/// Whether a Blender version member is one plain folder name inside the
/// Blender versions folder: not empty, not "." or "..", no "/", "\" or NUL
/// byte. A backup joins it to that folder and uses it as the entry prefix.
[[nodiscard]] bool is_blender_member_name(std::string_view member);

/// The refusal of a Blender version member that `is_blender_member_name`
/// refuses: "invalid Blender version folder name: {member}".
[[nodiscard]] CommandError invalid_blender_member(std::string_view member);

/// The members' log entries go to the project logs under `root`, on `blocking`.
struct MemberLogs {
  support::tasks::Pool* blocking;
  std::filesystem::path root;
};

[[nodiscard]] std::expected<void, CommandError> collections_add_member(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                       const WallClock& clock, const MemberLogs& logs,
                                                                       MemberKind kind, std::string_view id,
                                                                       const std::string& member);
[[nodiscard]] std::expected<void, CommandError> collections_remove_member(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const WallClock& clock, const MemberLogs& logs, MemberKind kind,
    std::string_view id, const std::string& member);
[[nodiscard]] std::expected<void, CommandError> collections_move_member(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                        const WallClock& clock, MemberKind kind,
                                                                        std::string_view from_id,
                                                                        std::string_view to_id,
                                                                        const std::string& member);
[[nodiscard]] std::expected<void, CommandError> collections_reorder_members(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const WallClock& clock, MemberKind kind, std::string_view id,
    std::vector<std::string> proposed);

}  // namespace orvandel::commands::collections
