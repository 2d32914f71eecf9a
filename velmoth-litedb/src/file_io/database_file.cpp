/*
 * Builds fresh models and looks up their parts by name. A new DatabaseFile has header defaults and
 * no collections; get_or_create_collection adds one on demand, whose _id index puts its head and
 * tail nodes into the model's shared index_nodes arena. Lookups scan the vectors in order and
 * return the first match. The pointers and references handed out lead into those vectors, so
 * adding a collection or an index can invalidate them.
 */
#include <velmoth_litedb/file_io/database_file.hpp>

#include <mutex>

#include <velmoth_litedb/bson/text.hpp>
#include <velmoth_litedb/expression/parser.hpp>
#include <velmoth_litedb/file_io/skip_list.hpp>

namespace velmoth_litedb::file_io {

IndexNode IndexNode::make(std::uint8_t slot, std::uint8_t levels, BsonValue key) {
  IndexNode node;
  node.key = std::move(key);
  // Both link vectors get exactly `levels` entries; check_index_links reports a node whose sizes
  // differ.
  node.prev.assign(levels, std::nullopt);
  node.next.assign(levels, std::nullopt);
  node.slot = slot;
  node.levels = levels;
  return node;
}

CollectionIndex* DbCollection::find_index(std::string_view name) {
  for (CollectionIndex& index : indexes) {
    if (index.name == name) return &index;
  }
  return nullptr;
}

const CollectionIndex* DbCollection::find_index(std::string_view name) const {
  for (const CollectionIndex& index : indexes) {
    if (index.name == name) return &index;
  }
  return nullptr;
}

const BsonExpression& id_expression() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static const BsonExpression expression = [] {
    auto parsed = expression::parse_expression("$._id");
    // The text is fixed and always parses.
    return parsed ? std::move(*parsed) : BsonExpression{};
  }();
  return expression;
}

DbCollection DbCollection::make(Arena<IndexNode>& nodes) {
  DbCollection collection;
  IndexHelper::create_index(nodes, collection.indexes, "_id", id_expression(), true);
  return collection;
}

DatabaseFile DatabaseFile::new_empty() { return new_empty(bson::DateTime::now()); }

DatabaseFile DatabaseFile::new_empty(bson::DateTime created) {
  DatabaseFile file;
  // Gives 0x400000000000007F: 127 in the low half, 0x40000000 in the high. The cast makes the
  // shift happen in 64 bits.
  file.collation = 127 | (std::uint64_t{0x40000000} << 32);
  file.limit_size = 0x7FFFFFFFFFFFFFFF;
  file.user_version = 0;
  file.timeout = 60;
  file.checkpoint = 1000;
  file.utc_date = false;
  file.creation_time = created.ticks;
  return file;
}

std::optional<std::size_t> DatabaseFile::find_collection(std::string_view name) const {
  for (std::size_t i = 0; i < collections.size(); ++i) {
    if (bson::eq_ignore_case(collections[i].name, name)) return i;
  }
  return std::nullopt;
}

DbCollection& DatabaseFile::get_or_create_collection(std::string_view name) {
  if (auto found = find_collection(name)) return collections[*found].collection;
  collections.push_back(NamedCollection{std::string(name), DbCollection::make(index_nodes)});
  // Only a creation counts as a change; finding an existing collection leaves the revision alone.
  mark_changed();
  return collections.back().collection;
}

}  // namespace velmoth_litedb::file_io
