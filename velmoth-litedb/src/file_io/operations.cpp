/*
 * Keeps a collection's stored documents and the skip-list nodes of its indexes in agreement while
 * documents are inserted, replaced or deleted and while indexes are built or dropped. Documents
 * and nodes sit in two arenas of the DatabaseFile and refer to one another by key: a node names
 * its document, and a document lists its nodes, the `_id` node first. Keys come from running an
 * index's expression over a document, and IndexHelper links them in. Stored documents are looked
 * up through the `_id` index, and changes are flagged with mark_changed.
 */
#include <velmoth_litedb/file_io/operations.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <velmoth_litedb/bson/object_id.hpp>
#include <velmoth_litedb/expression/parser.hpp>
#include <velmoth_litedb/file_io/skip_list.hpp>

namespace velmoth_litedb::file_io {

namespace {

// The evaluation context holds a pointer to its parameters, so the empty document is a static that
// outlives each call.
const BsonDocument& empty_parameters() {
  static const BsonDocument empty;
  return empty;
}

// MinValue and MaxValue are the keys of an index's head and tail, so a data node must not carry
// them; Null is refused as well.
bool is_bad_id(const BsonValue& id) {
  return id.is(bson::BsonType::MinValue) || id.is(bson::BsonType::Null) || id.is(bson::BsonType::MaxValue);
}

FileIoError bad_id(const BsonValue& id) { return FileIoError{FileIoError::InvalidFieldType{"_id", id}}; }

// There are three outcomes: an error when the search fails, an empty optional when no node has the
// key, otherwise the document link of the node found. Callers must test both layers before using
// the key.
std::expected<std::optional<ArenaKey>, FileIoError> find_id(const DatabaseFile& file, const CollectionIndex& id_index,
                                                            const BsonValue& id) {
  auto found = IndexHelper::find(file.index_nodes, id_index, id, false, 1);
  if (!found) return std::unexpected(FileIoError{FileIoError::DamagedIndex{found.error().message}});
  if (!*found) return std::nullopt;
  return file.index_nodes[**found].document;
}

/// Takes a node out of the arena and joins its neighbours.
void drop_node(DatabaseFile& file, ArenaKey key) {
  // The node leaves the arena first, and its removed copy still holds the links that tell
  // unlink_node which neighbours to join. A key no longer in the arena is passed over. The
  // document's own node list is not touched here, so callers have to deal with it.
  if (std::optional<IndexNode> gone = file.index_nodes.remove(key)) IndexHelper::unlink_node(file.index_nodes, *gone);
}

/// Adds the keys of one index for a stored document.
std::expected<void, FileIoError> add_keys(DatabaseFile& file, const CollectionIndex& index, ArenaKey document) {
  // The keys are all worked out before the first node is added, so a failing expression adds
  // nothing. A failure in add_node leaves the nodes of earlier keys in place; insert_documents
  // takes them back through the document's list.
  auto keys = index_keys(file.documents[document].document, index);
  if (!keys) return std::unexpected(std::move(keys.error()));
  for (BsonValue& key : *keys) {
    auto added = IndexHelper::add_node(file.index_nodes, file.documents, index, std::move(key), document);
    if (!added) return std::unexpected(std::move(added.error()));
  }
  return {};
}

}  // namespace

std::expected<std::vector<BsonValue>, FileIoError> index_keys(const BsonDocument& document,
                                                              const CollectionIndex& index) {
  // The context points at `root` and `store`, and items are drawn one by one further down, so both
  // must live until the loop has ended.
  const BsonValue root(document);
  expression::ValueStore store;
  expression::EvalContext ctx;
  ctx.source = expression::ValueSequence::once(&root);
  ctx.parameters = &empty_parameters();
  ctx.store = &store;
  ctx.root = &root;
  ctx.current = &root;
  auto items = index.expression.execute(ctx);
  if (!items) return std::unexpected(FileIoError{FileIoError::Eval{items.error().message}});
  std::vector<BsonValue> keys;
  while (auto item = items->next()) {
    if (!*item) return std::unexpected(FileIoError{FileIoError::Eval{item->error().message}});
    const BsonValue& value = ***item;
    // Values that cannot be compared count as different. For the items 1, 2, 1 the third finds the
    // first and is skipped, leaving the keys 1, 2.
    const bool seen = std::any_of(keys.begin(), keys.end(), [&](const BsonValue& k) {
      auto c = k.cmp(value);
      return c && *c == std::strong_ordering::equal;
    });
    if (!seen) keys.push_back(value);
  }
  return keys;
}

std::expected<std::size_t, FileIoError> insert_documents(DatabaseFile& file, std::string_view collection,
                                                         std::vector<BsonDocument> documents) {
  file.get_or_create_collection(collection);
  // The collection exists by now, so the lookup result is dereferenced without a test.
  const std::size_t position = *file.find_collection(collection);
  std::size_t n = 0;
  // Documents are handled one at a time: a failure ends the call, but those stored before it stay.
  // If the third of five fails, two remain.
  for (BsonDocument& document : documents) {
    if (document.get("_id") == nullptr) {
      auto id = bson::ObjectId::new_id();
      if (!id) return std::unexpected(FileIoError{FileIoError::Eval{id.error()}});
      (void)document.insert_full("_id", *id);
    }
    if (is_bad_id(*document.get("_id"))) return std::unexpected(bad_id(*document.get("_id")));
    const ArenaKey d = file.documents.insert(StoredDocument{std::move(document), {}});
    const DbCollection& c = file.collections[position].collection;
    // Starts out as success, so a collection without an `_id` index goes straight on to its other
    // indexes.
    std::expected<void, FileIoError> result;
    // The `_id` key goes in before the others so that its node comes first in the document's list.
    // update_documents relies on that when it skips entry 0.
    if (const CollectionIndex* id = c.find_index("_id")) result = add_keys(file, *id, d);
    for (const CollectionIndex& index : c.indexes) {
      if (!result) break;
      if (index.name != "_id") result = add_keys(file, index, d);
    }
    if (!result) {
      // A document that fails is not kept half indexed.
      std::optional<StoredDocument> gone = file.documents.remove(d);
      // The removed copy still lists the nodes added before the failure, and each is unlinked from
      // its index.
      for (ArenaKey node : gone->index_nodes) drop_node(file, node);
      return std::unexpected(std::move(result.error()));
    }
    file.mark_changed();
    ++n;
  }
  return n;
}

std::expected<std::size_t, FileIoError> update_documents(DatabaseFile& file, std::string_view collection,
                                                         std::vector<BsonDocument> documents) {
  const auto position = file.find_collection(collection);
  if (!position) return 0;
  std::size_t n = 0;
  for (BsonDocument& document : documents) {
    const BsonDocument& c_doc = document;
    const BsonValue id = c_doc.get("_id") ? *c_doc.get("_id") : BsonValue();
    if (is_bad_id(id)) return std::unexpected(bad_id(id));
    const DbCollection& c = file.collections[*position].collection;
    const CollectionIndex* id_index = c.find_index("_id");
    if (id_index == nullptr) return n;
    auto found = find_id(file, *id_index, id);
    if (!found) return std::unexpected(std::move(found.error()));
    const std::optional<ArenaKey> d = *found;
    if (!d) continue;

    struct Key {
      std::uint8_t slot;
      BsonValue value;
      ArenaKey node;
      const CollectionIndex* index;
    };
    std::vector<Key> old_keys;
    const std::vector<ArenaKey>& own = file.documents[*d].index_nodes;
    // Starts at 1 because entry 0 is the `_id` node, which stays as it is: the document was found
    // by that very `_id`.
    for (std::size_t i = 1; i < own.size(); ++i) {
      const IndexNode& node = file.index_nodes[own[i]];
      old_keys.push_back(Key{node.slot, node.key, own[i], nullptr});
    }
    std::vector<Key> new_keys;
    // New keys are computed for the whole document before anything stored is altered, so an
    // expression that fails here leaves this document and its nodes as they were.
    for (const CollectionIndex& index : c.indexes) {
      if (index.name == "_id") continue;
      auto keys = index_keys(document, index);
      if (!keys) return std::unexpected(std::move(keys.error()));
      for (BsonValue& k : *keys) new_keys.push_back(Key{index.slot, std::move(k), 0, &index});
    }
    file.documents[*d].document = std::move(document);
    file.mark_changed();
    // The slot is part of the comparison because two indexes of the collection may hold equal
    // values for the same document.
    const auto same = [](const Key& a, const Key& b) { return a.slot == b.slot && a.value.eq(b.value); };
    std::vector<ArenaKey> removed;
    // Only the difference is applied. With old keys a, b and new keys b, c in one index, the node
    // of a is dropped, that of b is kept and one for c is added.
    for (const Key& k : old_keys) {
      if (std::none_of(new_keys.begin(), new_keys.end(), [&](const Key& nk) { return same(k, nk); })) {
        removed.push_back(k.node);
      }
    }
    auto& nodes_of_doc = file.documents[*d].index_nodes;
    // The keys leave the document's list before the nodes leave the arena, so the list does not go
    // on naming removed nodes.
    std::erase_if(nodes_of_doc,
                  [&](ArenaKey k) { return std::find(removed.begin(), removed.end(), k) != removed.end(); });
    for (ArenaKey k : removed) drop_node(file, k);
    for (Key& k : new_keys) {
      if (std::any_of(old_keys.begin(), old_keys.end(), [&](const Key& ok) { return same(ok, k); })) continue;
      auto added = IndexHelper::add_node(file.index_nodes, file.documents, *k.index, std::move(k.value), *d);
      if (!added) return std::unexpected(std::move(added.error()));
    }
    ++n;
  }
  return n;
}

void delete_documents(DatabaseFile& file, std::string_view collection, const std::vector<BsonValue>& ids) {
  const auto position = file.find_collection(collection);
  if (!position) return;
  const CollectionIndex* id_index = file.collections[*position].collection.find_index("_id");
  if (id_index == nullptr) return;
  for (const BsonValue& id : ids) {
    auto found = find_id(file, *id_index, id);
    // An `_id` given twice is found the first time only, since its node is gone by the second.
    if (!found || !*found) continue;
    std::optional<StoredDocument> gone = file.documents.remove(**found);
    if (!gone) continue;
    // The removed document's list names its nodes in all indexes, the `_id` node among them, so no
    // index has to be searched.
    for (ArenaKey node : gone->index_nodes) drop_node(file, node);
    file.mark_changed();
  }
}

bson::BsonDocument& as_document_mut(bson::DocumentEntry entry) {
  if (auto* occupied = std::get_if<bson::OccupiedEntry>(&entry)) {
    BsonValue& value = occupied->value();
    // A document already there is returned with its content. Any other value, say the number 5, is
    // overwritten by an empty document.
    if (BsonDocument* d = value.as_document()) return *d;
    value = BsonValue(BsonDocument());
    return *value.as_document();
  }
  BsonValue& inserted = std::move(std::get<bson::VacantEntry>(entry)).insert(BsonValue(BsonDocument()));
  return *inserted.as_document();
}

}  // namespace velmoth_litedb::file_io

namespace velmoth_litedb::file_io {

namespace {

// The low 32 bits hold 127 and the high 32 bits 0x40000000, which makes 0x400000000000007F.
constexpr std::uint64_t ORDINAL_COLLATION = 127 | (std::uint64_t{0x40000000} << 32);

/// A letter of Latin-1 (general categories Lu, Ll, Lt, Lm, Lo).
bool is_latin1_letter(unsigned char c) {
  // 0xD7 and 0xF7 are the multiplication and division signs, the two non-letters from 0xC0
  // upwards.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0xAA || c == 0xB5 || c == 0xBA ||
         (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

}  // namespace

bool is_index_name(std::string_view name) {
  // Each byte stands for the character of that code, so a name outside
  // ASCII is judged by its UTF-8 bytes.
  if (name.empty()) return false;
  // A two-byte character passes only if both bytes do: "ê" is C3 AA and is accepted, while "é" is
  // C3 A9 and is refused because A9 is no letter.
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    const bool ok = is_latin1_letter(c) || c == '$' || c == '_' || (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

namespace {

/// Takes every node of an index out of the arena and out of its document's
/// list, following the index's own chain (the slot bytes of the nodes are
/// not trusted to tell indexes apart).
void drop_index(DatabaseFile& file, const CollectionIndex& index) {
  // Nodes are not unlinked one by one, since the whole chain goes. Each key is also erased from
  // its document's list, which would otherwise name a missing node.
  for (ArenaKey k : IndexHelper::data_nodes(file.index_nodes, index.head)) {
    std::optional<IndexNode> gone = file.index_nodes.remove(k);
    if (!gone || !gone->document) continue;
    if (StoredDocument* d = file.documents.get(*gone->document)) std::erase(d->index_nodes, k);
  }
  // Head and tail belong to no document and are removed last, after the chain that starts at the
  // head has been read.
  file.index_nodes.remove(index.head);
  file.index_nodes.remove(index.tail);
}

}  // namespace

void ensure_ordinal_collation(DatabaseFile& file) {
  // With the collation already ordinal nothing is touched, so the other indexes survive repeated
  // calls.
  if (file.collation == ORDINAL_COLLATION) return;
  file.collation = ORDINAL_COLLATION;
  file.mark_changed();
  for (NamedCollection& named : file.collections) {
    std::vector<CollectionIndex>& indexes = named.collection.indexes;
    auto id = std::find_if(indexes.begin(), indexes.end(), [](const CollectionIndex& i) { return i.name == "_id"; });
    if (id == indexes.end()) continue;
    // Moving a vector keeps its iterators valid for the elements in their new owner, so `id` still
    // points at the `_id` index, now inside `old`. The address comparison below depends on this.
    std::vector<CollectionIndex> old = std::move(indexes);
    indexes.clear();
    for (CollectionIndex& index : old) {
      if (&index == &*id) {
        indexes.push_back(std::move(index));
      } else {
        drop_index(file, index);
      }
    }
  }
}

std::expected<void, FileIoError> ensure_index(DatabaseFile& file, std::string_view collection, std::string_view name,
                                              BsonExpression expression, bool unique) {
  // The checks on name and expression come before the collection is fetched or created, so a
  // refused definition leaves the file unchanged.
  if (!is_index_name(name)) {
    return std::unexpected(
        FileIoError{FileIoError::InvalidIndexDefinition{fmt::format("invalid index name \"{}\"", name)}});
  }
  // An index key must come from the document alone, the same every time.
  if (expression.fields.empty() || !expression.is_immutable) {
    return std::unexpected(
        FileIoError{FileIoError::InvalidIndexDefinition{fmt::format("invalid expression \"{}\"", expression.source)}});
  }
  // The file keeps the expression as its text, which must read back as the
  // same expression, or the saved file would not load again (the text of a
  // path continued after "[*]" is a MAP form the parser does not take).
  if (auto again = expression::parse_expression(expression.source); !again || again->source != expression.source) {
    return std::unexpected(FileIoError{FileIoError::InvalidIndexDefinition{
        fmt::format("invalid expression \"{}\": its text does not read back", expression.source)}});
  }
  // A request for the `_id` path succeeds at once, without creating a collection or a second index
  // on it.
  if (expression.source == "$._id") return {};
  DbCollection& c = file.get_or_create_collection(collection);
  if (const CollectionIndex* existing = c.find_index(name)) {
    // Asking again for an index with the same expression text is a success that changes nothing.
    if (existing->expression_text == expression.source) return {};
    return std::unexpected(FileIoError{FileIoError::IndexAlreadyExists{std::string(name)}});
  }
  const CollectionIndex* id = c.find_index("_id");
  // The node keys are copied out before create_index, which adds to `c.indexes` and may move its
  // elements, leaving `id` dangling.
  const std::vector<ArenaKey> id_nodes =
      id != nullptr ? IndexHelper::data_nodes(file.index_nodes, id->head) : std::vector<ArenaKey>{};
  const CollectionIndex& index = IndexHelper::create_index(file.index_nodes, c.indexes, name, std::move(expression), unique);
  file.mark_changed();
  // Existing documents are reached through their `_id` nodes. Their new nodes are added after the
  // `_id` node, which keeps its first place in each list.
  for (ArenaKey k : id_nodes) {
    const Link d = file.index_nodes[k].document;
    if (!d) continue;
    if (auto r = add_keys(file, index, *d); !r) return std::unexpected(std::move(r.error()));
  }
  return {};
}

}  // namespace velmoth_litedb::file_io
