#pragma once
// Skip-list helpers over the node arena: creating an index with its
// sentinels, searching a key, listing the data nodes in key order.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velmoth_litedb/file_io/database_file.hpp>
#include <velmoth_litedb/file_io/file_io_error.hpp>

namespace velmoth_litedb::file_io {

/// Index key order: two strings by their UTF-16 code units, anything else
/// by `BsonValue::cmp` (which refuses to order two documents).
[[nodiscard]] std::expected<std::strong_ordering, bson::CompareError> compare_index_keys(const BsonValue& a,
                                                                                        const BsonValue& b);

/// A search refused by a damaged index or an unordered pair of keys.
struct IndexSearchError {
  std::string message;
  friend bool operator==(const IndexSearchError&, const IndexSearchError&) = default;
};

struct IndexHelper {
  /// Appends a new index named `name` to `indexes` with a head (MinValue)
  /// and a tail (MaxValue) of 32 levels linked on level 0. Its slot is one
  /// past the largest slot in use (wrapping from 255 to 0), or, when that
  /// one is taken, the lowest free slot: two indexes of one collection never
  /// share a slot.
  static CollectionIndex& create_index(Arena<IndexNode>& nodes, std::vector<CollectionIndex>& indexes,
                                       std::string_view name, BsonExpression expression, bool unique);

  /// The node whose key equals `key`, or with `sibling` the first node past
  /// it in the walk direction (order 1 from the head, else from the tail).
  [[nodiscard]] static std::expected<std::optional<ArenaKey>, IndexSearchError> find(const Arena<IndexNode>& nodes,
                                                                                      const CollectionIndex& index,
                                                                                      const BsonValue& key,
                                                                                      bool sibling, std::int8_t order);

  /// Links a new node for `key` of `document` into the index at a random
  /// level (or `level` when given): after all equal keys, refused for a
  /// duplicate of a unique index. Nothing changes on failure, also when the
  /// links turn out to be damaged.
  [[nodiscard]] static std::expected<ArenaKey, FileIoError> add_node(Arena<IndexNode>& nodes,
                                                                     Arena<StoredDocument>& documents,
                                                                     const CollectionIndex& index, BsonValue key,
                                                                     ArenaKey document,
                                                                     std::optional<std::uint8_t> level = std::nullopt);

  /// Joins the neighbours of a node just taken out of the arena.
  static void unlink_node(Arena<IndexNode>& nodes, const IndexNode& node);

  /// 1 + the number of consecutive 1 bits from bit 0 (bits 0 to 30) of a
  /// per-thread random value: level k with probability 2^-k.
  static std::uint8_t random_level();

  /// The index's data nodes in key order: from the head's level-0 successor
  /// up to the first sentinel key or the first missing link.
  static std::vector<ArenaKey> data_nodes(const Arena<IndexNode>& nodes, ArenaKey head);
};

}  // namespace velmoth_litedb::file_io
