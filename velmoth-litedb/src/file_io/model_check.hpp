#pragma once
// The rules every operation on the model takes for granted, as checks. The
// loader refuses a file whose indexes break them; tests and the fuzz
// programs run the whole-model check after each change.

#include <cstdint>
#include <string>

#include <velmoth_litedb/file_io/database_file.hpp>

namespace velmoth_litedb::file_io {

/// The most levels a node can have; head and tail have exactly this many.
inline constexpr std::uint8_t MAX_INDEX_LEVELS = 32;

/// The first rule the skip list from `head` to `tail` breaks, or an empty
/// text when it is sound:
/// - head and tail are distinct live nodes of 32 levels, data nodes have 1
///   to 32, each with as many `prev` and `next` entries as levels, and every
///   node carries `slot`;
/// - level 0 runs from the head over live nodes to the tail, without a
///   circle, and no data node has a MinValue or MaxValue key;
/// - on every level i the links join exactly the nodes of more than i
///   levels, in their level-0 order, starting at the head; a level may stop
///   with an empty link before the tail (the tail then has no `prev` there);
/// - `prev[i]` answers `next[i]`; the head has no `prev`, the tail no `next`.
/// Keys are not compared: their order is `check_index_keys`.
[[nodiscard]] std::string check_index_links(const Arena<IndexNode>& nodes, ArenaKey head, ArenaKey tail,
                                            std::uint8_t slot);

/// The first place where level-0 keys of a sound index go down (or repeat,
/// in a unique index), or an empty text.
[[nodiscard]] std::string check_index_keys(const Arena<IndexNode>& nodes, const CollectionIndex& index);

/// The first broken rule of the whole model, or an empty text:
/// - each collection has its `_id` index first, index names and slots are
///   distinct within it, and each index is sound (`check_index_links`) with
///   the keys MinValue and MaxValue on its head and tail;
/// - every data node names a live document that lists it, and every node
///   a document lists is a data node of an index of the document's own
///   collection, each once, the `_id` node first;
/// - every live node lies in exactly one index and every live document is
///   named by exactly one `_id` node.
[[nodiscard]] std::string check_model(const DatabaseFile& file);

}  // namespace velmoth_litedb::file_io
