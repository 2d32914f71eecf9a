#pragma once
// The in-memory form of one database file: its collections, each
// collection's indexes as skip lists of nodes, the documents the indexes
// point to, and the header values that survive a rewrite. Nodes and
// documents live in two arenas owned by the model and are named by keys.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/error.hpp>
#include <velmoth_litedb/expression/expression.hpp>
#include <velmoth_litedb/file_io/arena.hpp>

namespace velmoth_litedb::file_io {

using bson::BsonDocument;
using bson::BsonValue;
using expression::BsonExpression;

/// The location of an item in the file: page id and slot index.
struct PageAddress {
  std::uint32_t page_id = 0xFFFFFFFF;
  std::uint8_t slot = 0xFF;

  static constexpr PageAddress empty() { return {}; }
  [[nodiscard]] constexpr bool is_empty() const { return page_id == 0xFFFFFFFF && slot == 0xFF; }
  friend bool operator==(const PageAddress&, const PageAddress&) = default;
};

struct PageAddressHash {
  std::size_t operator()(const PageAddress& a) const noexcept {
    return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(a.page_id) << 8) | a.slot);
  }
};

using Link = std::optional<ArenaKey>;

struct IndexNode {
  /// The document this node indexes; none for head and tail.
  std::optional<ArenaKey> document;
  BsonValue key;
  std::vector<Link> prev;
  std::vector<Link> next;
  std::uint8_t slot = 0;
  std::uint8_t levels = 0;

  /// A node without document and with `levels` empty links each way.
  static IndexNode make(std::uint8_t slot, std::uint8_t levels, BsonValue key);
};

struct CollectionIndex {
  std::string name;
  std::string expression_text;
  BsonExpression expression;
  bool unique = false;
  std::uint8_t slot = 0;
  std::uint8_t index_type = 0;
  std::uint8_t reserved = 0;
  ArenaKey head = 0;
  ArenaKey tail = 0;
};

/// The indexes of one collection, in order; names are matched byte for byte.
struct DbCollection {
  std::vector<CollectionIndex> indexes;

  [[nodiscard]] CollectionIndex* find_index(std::string_view name);
  [[nodiscard]] const CollectionIndex* find_index(std::string_view name) const;
  /// A new collection holding only its unique `_id` index on "$._id".
  static DbCollection make(Arena<IndexNode>& nodes);
};

struct StoredDocument {
  BsonDocument document;
  /// The nodes that index this document (`_id` first as loaded).
  std::vector<ArenaKey> index_nodes;
};

struct NamedCollection {
  std::string name;
  DbCollection collection;
};

struct WriteError {
  std::string message;
  friend bool operator==(const WriteError&, const WriteError&) = default;
};

struct DatabaseFile {
  /// In file order, later additions at the end; names compared ignoring case.
  std::vector<NamedCollection> collections;
  Arena<IndexNode> index_nodes;
  Arena<StoredDocument> documents;
  /// Culture id in the low half, compare options in the high half.
  std::uint64_t collation = 0;
  std::int64_t limit_size = 0;
  std::uint32_t user_version = 0;
  std::uint32_t timeout = 0;
  std::uint32_t checkpoint = 0;
  bool utc_date = false;
  std::uint64_t creation_time = 0;
  /// Counts the changes made through the operations (`operations.hpp`) and
  /// `get_or_create_collection`; one model at the same count has not changed
  /// in between. Code that edits the fields above directly calls
  /// `mark_changed`.
  std::uint64_t revision = 0;

  void mark_changed() { ++revision; }

  /// A new, empty database created now.
  static DatabaseFile new_empty();
  static DatabaseFile new_empty(bson::DateTime created);

  /// The model of a whole file image; a damaged image is an error, never an
  /// empty database. An image without one whole page is a new database.
  [[nodiscard]] static std::expected<DatabaseFile, LiteDbError> parse(std::span<const std::uint8_t> image);

  /// The complete file image; the same model always gives the same bytes.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, WriteError> serialize() const;

  /// The position of a collection in `collections`, or none.
  [[nodiscard]] std::optional<std::size_t> find_collection(std::string_view name) const;
  /// The collection of that name, created with its `_id` index (and appended)
  /// when there is none.
  DbCollection& get_or_create_collection(std::string_view name);
};

/// Upper bound of one stored document's encoded size (2047 blocks).
inline constexpr std::uint64_t MAX_DOCUMENT_SIZE = 16683050;

/// The compiled "$._id" shared by every new collection (parsed once).
const BsonExpression& id_expression();

}  // namespace velmoth_litedb::file_io
