#pragma once
// Small models and image helpers shared by the file tests.

#include <string>

#include <gtest/gtest.h>
#include <vector>

#include <velmoth_litedb/expression/parser.hpp>
#include <velmoth_litedb/file_io/database_file.hpp>
#include <velmoth_litedb/file_io/skip_list.hpp>
#include <velmoth_litedb/file_io/page.hpp>

namespace file_test {

using namespace velmoth_litedb::file_io;
using velmoth_litedb::bson::BsonDocument;
using velmoth_litedb::bson::BsonValue;

inline BsonDocument doc(std::vector<std::pair<std::string, BsonValue>> fields) {
  BsonDocument d;
  for (auto& [name, value] : fields) (void)d.insert_full(name, std::move(value));
  return d;
}

/// Appends a one-level node for `key` just before the tail (keys must come
/// in ascending order).
inline ArenaKey append_node(DatabaseFile& file, const CollectionIndex& index, BsonValue key, ArenaKey document) {
  IndexNode node = IndexNode::make(index.slot, 1, std::move(key));
  node.document = document;
  const ArenaKey before = *file.index_nodes[index.tail].prev[0];
  node.prev[0] = before;
  node.next[0] = index.tail;
  const ArenaKey k = file.index_nodes.insert(std::move(node));
  file.index_nodes[before].next[0] = k;
  file.index_nodes[index.tail].prev[0] = k;
  file.documents[document].index_nodes.push_back(k);
  return k;
}

/// Stores a document in a collection with a node in every index whose
/// expression is a plain field ("$._id", "$.Path").
inline ArenaKey add_document(DatabaseFile& file, std::string_view collection, BsonDocument d) {
  DbCollection& c = file.get_or_create_collection(collection);
  const ArenaKey key = file.documents.insert(StoredDocument{std::move(d), {}});
  for (const CollectionIndex& index : c.indexes) {
    const std::string field = index.expression_text.substr(2);
    const BsonValue* v = file.documents[key].document.get(field);
    append_node(file, index, v ? *v : BsonValue(), key);
  }
  return key;
}

inline void add_index(DatabaseFile& file, std::string_view collection, std::string_view name, std::string_view expr,
                      bool unique) {
  DbCollection& c = file.get_or_create_collection(collection);
  auto parsed = velmoth_litedb::expression::parse_expression(expr);
  if (!parsed) {
    ADD_FAILURE() << expr << ": " << parsed.error().message;
    return;
  }
  IndexHelper::create_index(file.index_nodes, c.indexes, name, std::move(*parsed), unique);
}

/// Every fact of a model that a rewrite must keep, as text.
inline std::string describe(const DatabaseFile& f) {
  std::string out = fmt::format("collation={} limit={} user={} timeout={} checkpoint={} utc={} created={}\n",
                                f.collation, f.limit_size, f.user_version, f.timeout, f.checkpoint, f.utc_date,
                                f.creation_time);
  for (const NamedCollection& c : f.collections) {
    out += "collection " + c.name + "\n";
    for (const CollectionIndex& index : c.collection.indexes) {
      out += fmt::format(" index {} {} unique={} slot={}\n", index.name, index.expression_text, index.unique,
                         index.slot);
      for (ArenaKey k : IndexHelper::data_nodes(f.index_nodes, index.head)) {
        const IndexNode& n = f.index_nodes[k];
        out += "  " + n.key.fmt() + " -> " + BsonValue(f.documents[*n.document].document).fmt() + "\n";
      }
    }
  }
  return out;
}

/// The bytes of an item of the image, found through its page footer.
inline std::uint8_t* item(std::vector<std::uint8_t>& image, std::uint32_t page, std::uint8_t slot) {
  std::uint8_t* p = image.data() + std::size_t{page} * PAGE_SIZE;
  return p + load_u16(p + slot_position_offset(slot));
}

}  // namespace file_test
