/*
 * Edits the two member lists of a collection with one set of functions, which pick the list
 * through `members_of`. Each command loads, edits and saves under the collections lock, so a
 * refusal drops the loaded copy with nothing written. Adding and moving check a Blender folder
 * name before they take the lock; adding and removing also write an activity line, but only once
 * the save has succeeded.
 */
#include <orvandel/commands/collections/members.hpp>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/collections/lifecycle.hpp>
#include <orvandel/commands/project_logs/store.hpp>

namespace orvandel::commands::collections {

namespace io = velmoth_vpm::io;

namespace {

constexpr std::string_view kActivityKind = "group";

std::string_view mismatch_text(MemberKind kind) {
  return kind == MemberKind::Project ? "reorder list doesn't match the collection's current projects"
                                     : "reorder list doesn't match the collection's current Blender versions";
}

CommandError error_of(std::string_view text) { return CommandError::unrecoverable_message(std::string(text)); }

}  // namespace

// Answers a reference into `c`, so callers edit the record itself and not a copy.
std::vector<std::string>& members_of(Collection& c, MemberKind kind) {
  return kind == MemberKind::Project ? c.project_paths : c.blender_versions;
}

// Counts the texts of `stored` and uses the counts up with `proposed`. For {a, a, b} against {a,
// b, b} the second b finds its count at 0 and the answer is false. As the sizes are equal, no
// count can be left over at the end.
bool same_members(const std::vector<std::string>& stored, const std::vector<std::string>& proposed) {
  if (stored.size() != proposed.size()) return false;
  std::unordered_map<std::string_view, std::size_t> counts;
  for (const std::string& member : stored) ++counts[member];
  for (const std::string& member : proposed) {
    auto found = counts.find(member);
    if (found == counts.end() || found->second == 0) return false;
    --found->second;
  }
  return true;
}

bool is_blender_member_name(std::string_view member) {
  // The length 3 is given because the set itself contains a NUL, at which a plain C string would
  // end, leaving NUL bytes in a name unnoticed.
  return !member.empty() && member != "." && member != ".." &&
         member.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

CommandError invalid_blender_member(std::string_view member) {
  return error_of(fmt::format("invalid Blender version folder name: {}", member));
}

std::expected<void, CommandError> collections_add_member(const io::DefaultEnvironmentIo& io, const WallClock& clock,
                                                         const MemberLogs& logs, MemberKind kind, std::string_view id,
                                                         const std::string& member) {
  if (kind == MemberKind::BlenderVersion && !is_blender_member_name(member)) {
    return std::unexpected(invalid_blender_member(member));
  }
  const CollectionsGuard guard = lock_collections();
  LoadedCollections loaded = load_collections(io);
  Collection* found = find_collection(loaded.collections, id);
  if (found == nullptr) return std::unexpected(not_found_error());
  const std::string name = found->name;
  std::vector<std::string>& members = members_of(*found, kind);
  // Already a member: success with no stamp, save or activity line, so a repeated request changes
  // nothing.
  if (std::ranges::find(members, member) != members.end()) return {};
  members.push_back(member);
  found->updated_at = stamp_millis(clock);
  if (auto saved = save_collections(io, loaded); !saved) return saved;
  project_logs::append_auto_activity(*logs.blocking, logs.root, member, kActivityKind,
                                     fmt::format("Added to group {}", name));
  return {};
}

std::expected<void, CommandError> collections_remove_member(const io::DefaultEnvironmentIo& io, const WallClock& clock,
                                                            const MemberLogs& logs, MemberKind kind,
                                                            std::string_view id, const std::string& member) {
  const CollectionsGuard guard = lock_collections();
  LoadedCollections loaded = load_collections(io);
  Collection* found = find_collection(loaded.collections, id);
  if (found == nullptr) return std::unexpected(not_found_error());
  const std::string name = found->name;
  // Does not look at how many were taken out, so an absent member still leads to a stamp and a
  // save. The name is not validated, so an entry that adding would refuse can be removed.
  std::erase(members_of(*found, kind), member);
  found->updated_at = stamp_millis(clock);
  if (auto saved = save_collections(io, loaded); !saved) return saved;
  project_logs::append_auto_activity(*logs.blocking, logs.root, member, kActivityKind,
                                     fmt::format("Removed from group {}", name));
  return {};
}

std::expected<void, CommandError> collections_move_member(const io::DefaultEnvironmentIo& io, const WallClock& clock,
                                                          MemberKind kind, std::string_view from_id,
                                                          std::string_view to_id, const std::string& member) {
  if (kind == MemberKind::BlenderVersion && !is_blender_member_name(member)) {
    return std::unexpected(invalid_blender_member(member));
  }
  const CollectionsGuard guard = lock_collections();
  LoadedCollections loaded = load_collections(io);
  Collection* source = find_collection(loaded.collections, from_id);
  if (source == nullptr) return std::unexpected(error_of("source collection not found"));
  // Both ends are looked up before anything is edited, so an unknown target leaves the source as
  // it was. The two pointers stay valid because no record is added or removed in between.
  Collection* target = find_collection(loaded.collections, to_id);
  if (target == nullptr) return std::unexpected(error_of("target collection not found"));
  // Tested after the lookups, so an unknown id is still an error. Going on would take the member
  // out and append it again at the end of the same list.
  if (from_id == to_id) return {};
  const std::int64_t now = stamp_millis(clock);
  std::erase(members_of(*source, kind), member);
  source->updated_at = now;
  std::vector<std::string>& into = members_of(*target, kind);
  // The member is added even when the source did not hold it, but not a second time when the
  // target already has it.
  if (std::ranges::find(into, member) == into.end()) into.push_back(member);
  target->updated_at = now;
  return save_collections(io, loaded);
}

std::expected<void, CommandError> collections_reorder_members(const io::DefaultEnvironmentIo& io,
                                                              const WallClock& clock, MemberKind kind,
                                                              std::string_view id, std::vector<std::string> proposed) {
  const CollectionsGuard guard = lock_collections();
  LoadedCollections loaded = load_collections(io);
  Collection* found = find_collection(loaded.collections, id);
  if (found == nullptr) return std::unexpected(not_found_error());
  std::vector<std::string>& members = members_of(*found, kind);
  // Compared under the lock with the list as stored now, so a proposal built on outdated members
  // is refused. Blender names need no check of their own here, since they must equal stored ones.
  if (!same_members(members, proposed)) return std::unexpected(error_of(mismatch_text(kind)));
  members = std::move(proposed);
  found->updated_at = stamp_millis(clock);
  return save_collections(io, loaded);
}

}  // namespace orvandel::commands::collections
