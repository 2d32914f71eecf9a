// Fuzz target for the document operations on a loaded database. The input
// is a script and a file image: two bytes give the script's length, the
// script follows, and the rest is the image. The image is loaded (an image
// that does not load leaves a new empty database), then the script runs
// inserts, updates, deletes, range queries, index creation, the collation
// reset, the connection's preparation and saves. Each step checks its own
// answer and what it touched: the documents it stored, replaced or removed
// hold exactly what a plain list of them says and are indexed under exactly
// their keys, the collection keeps as many documents as the list, a new
// index holds every document under its keys, ordered indexes stay in order,
// and queries on them answer exactly the matching documents. After loading
// the model must keep every rule the operations rely on (`check_model`);
// after each save and at the end of the script it must also hold exactly
// the list. A save must load again into the same model and write the same
// bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <velmoth_litedb/bson/encoding.hpp>
#include <velmoth_litedb/expression/parser.hpp>
#include <velmoth_litedb/file_io/database_file.hpp>
#include <velmoth_litedb/file_io/model_check.hpp>
#include <velmoth_litedb/file_io/operations.hpp>
#include <velmoth_litedb/file_io/query.hpp>
#include <velmoth_litedb/file_io/skip_list.hpp>

using namespace velmoth_litedb;
using namespace velmoth_litedb::file_io;
using bson::BsonType;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_sound(const DatabaseFile& model) {
  const std::string broken = check_model(model);
  if (!broken.empty()) {
    fmt::print(stderr, "model broken: {}\n", broken);
    __builtin_trap();
  }
}

/// The script's bytes; reading past its end gives zeros.
struct Script {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;

  std::uint8_t byte() { return at < bytes.size() ? bytes[at++] : 0; }
  [[nodiscard]] bool done() const { return at >= bytes.size(); }
};

/// The steps one input runs at most. Scripts of 4 steps reach as much code
/// in a minute's run as scripts of 6, 8, 12 or 24, at two to four times the
/// inputs a second; longer histories come from the image the input carries.
constexpr int kMaxSteps = 4;

constexpr std::uint64_t EPOCH_TICKS = 621355968000000000ULL;
constexpr std::uint64_t ORDINAL = 127 | (std::uint64_t{0x40000000} << 32);

/// A value of any kind, except that arrays hold no documents: two documents
/// do not compare, so an `_id` holding one could be stored but not found.
BsonValue make_value(Script& s, int depth, bool in_array = false) {
  const std::uint8_t b = s.byte();
  switch (s.byte() % 15) {
    case 0: return BsonValue(static_cast<std::int32_t>(b % 8));
    case 1: return BsonValue(static_cast<std::int64_t>(b % 8));
    case 2: return BsonValue(b == 255 ? -0.0 : b % 8 / 2.0);
    case 3: {
      static constexpr std::string_view letters[] = {"a", "B", "b", "_", "\xC3\xA9", "\xF0\x9F\x98\x80"};
      std::string text;
      for (int i = 0; i < b % 5; ++i) text += letters[s.byte() % std::size(letters)];
      return BsonValue(std::move(text));
    }
    case 4: return BsonValue(bson::Null{});
    case 5: return BsonValue(b % 2 == 1);
    case 6: {
      bson::BsonArray items;
      if (depth < 2) {
        for (int i = 0; i < b % 3; ++i) items.push_back(make_value(s, depth + 1, true));
      }
      return BsonValue(std::move(items));
    }
    case 7: {
      if (in_array) return BsonValue(static_cast<std::int32_t>(b % 8));
      BsonDocument inner;
      if (depth < 2) (void)inner.insert_full("x", make_value(s, depth + 1));
      return BsonValue(std::move(inner));
    }
    case 8: return BsonValue(bson::Binary{std::vector<std::uint8_t>(b % 4, b)});
    case 9: {
      bson::ObjectId id;
      id.bytes.fill(0);
      id.bytes[11] = b % 8;
      return BsonValue(id);
    }
    case 10: return BsonValue(bson::DateTime{EPOCH_TICKS + static_cast<std::uint64_t>(b % 8) * 10'000'000});
    case 11: {
      bson::Guid id;
      id.bytes.fill(b % 4);
      return BsonValue(id);
    }
    case 12: return BsonValue(std::string(1012 + b % 8, 'k'));  // around the key size limit
    case 13: return b % 2 == 0 ? BsonValue(bson::MinValue{}) : BsonValue(bson::MaxValue{});
    default: {
      bson::Decimal128 d;
      d.lo = b % 8;
      return BsonValue(d);
    }
  }
}

/// Two values are the same key when the index order calls them equal; keys
/// that do not compare are told apart by their text.
bool same_key(const BsonValue& a, const BsonValue& b) {
  auto c = compare_index_keys(a, b);
  return c ? *c == std::strong_ordering::equal : a.fmt() == b.fmt();
}

bool is_bad_id(const BsonValue& id) {
  return id.is(BsonType::MinValue) || id.is(BsonType::Null) || id.is(BsonType::MaxValue);
}

/// Bytes to compare, as `content_of` and `key_of` make them.
using Bytes = std::vector<std::uint8_t>;

/// `text` after the mark `kind`.
Bytes marked_text(char kind, const std::string& text) {
  Bytes out;
  out.reserve(1 + text.size());
  out.push_back(static_cast<std::uint8_t>(kind));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

/// A document's content for comparing: its binary form, which tells apart
/// exactly what its text form does and costs far less to make and compare
/// (the text form quotes long strings character by character); the text
/// form only for a document the binary form refuses. Made in one block of
/// its full size.
Bytes content_of(const BsonDocument& document) {
  Bytes bytes;
  bytes.reserve(1 + std::min<std::uint64_t>(bson::encoded_size(document), MAX_DOCUMENT_SIZE));
  bytes.push_back('b');
  if (bson::BsonWriter::write_document(document, bytes)) return bytes;
  return marked_text('t', BsonValue(document).fmt());
}

/// A key's kind and binary form, for comparing as `content_of` does; the
/// text form only for a value the binary form refuses.
Bytes key_of(const BsonValue& value) {
  Bytes bytes;
  bytes.reserve(2 + std::min<std::uint64_t>(bson::encoded_size(value), MAX_DOCUMENT_SIZE));
  bytes.push_back('b');
  bytes.push_back(bson::type_code(value.type()));
  if (bson::BsonWriter::write_value(value, bytes)) return bytes;
  return marked_text('t', value.fmt());
}

void append(std::string& out, const Bytes& bytes) { out.append(bytes.begin(), bytes.end()); }

/// A stored document as the script knows it.
struct Entry {
  BsonValue id;
  Bytes content;
  /// Stored or replaced by the script, so indexed under exactly its keys.
  bool fresh = false;
};

/// What the model must hold, per collection position.
struct Expected {
  std::vector<std::vector<Entry>> collections;
  /// Collections whose `_id` index loaded out of order: their documents are
  /// not followed. (The loader refuses an `_id` index on another field.)
  std::vector<bool> followed;
  /// (collection position, index name) of the indexes whose keys are in
  /// order and stay so.
  std::set<std::pair<std::size_t, std::string>> ordered;

  void grow(const DatabaseFile& model) {
    collections.resize(model.collections.size());
    followed.resize(model.collections.size(), true);
  }
  /// After the collation reset only the `_id` indexes are left.
  void drop_other_indexes() {
    std::erase_if(ordered, [](const auto& index) { return index.second != "_id"; });
  }
  Entry* find(std::size_t c, const BsonValue& id) {
    for (Entry& e : collections[c]) {
      if (same_key(e.id, id)) return &e;
    }
    return nullptr;
  }
};

std::vector<ArenaKey> id_nodes(const DatabaseFile& model, std::size_t c) {
  return IndexHelper::data_nodes(model.index_nodes, model.collections[c].collection.indexes.front().head);
}

Expected expect_loaded(const DatabaseFile& model) {
  Expected expected;
  expected.grow(model);
  for (std::size_t c = 0; c < model.collections.size(); ++c) {
    for (const CollectionIndex& index : model.collections[c].collection.indexes) {
      if (check_index_keys(model.index_nodes, index).empty()) expected.ordered.emplace(c, index.name);
    }
    if (!expected.ordered.contains({c, "_id"})) {
      expected.followed[c] = false;
      continue;
    }
    for (ArenaKey k : id_nodes(model, c)) {
      const IndexNode& node = model.index_nodes[k];
      if (!node.document) __builtin_trap();  // a data node always has its document
      expected.collections[c].push_back(Entry{node.key, content_of(model.documents[*node.document].document), false});
    }
  }
  return expected;
}

/// The stored document of an `_id` node, or none when the node names no
/// live document.
const StoredDocument* document_of(const DatabaseFile& model, const IndexNode& node) {
  return node.document ? model.documents.get(*node.document) : nullptr;
}

/// The `_id` node holds the document `entry` says; a fresh one is indexed
/// under exactly its keys, each node naming it.
void check_entry(const DatabaseFile& model, const DbCollection& collection, const Entry& entry, const IndexNode& node) {
  const StoredDocument* stored = document_of(model, node);
  check(stored != nullptr && entry.content == content_of(stored->document));
  if (!entry.fresh) return;
  // As many nodes as keys: sorted lists, not sets, so that a key indexed
  // twice shows.
  std::vector<std::pair<std::uint8_t, Bytes>> want;
  for (const CollectionIndex& index : collection.indexes) {
    if (index.name == "_id") continue;
    auto keys = index_keys(stored->document, index);
    check(keys.has_value());
    for (const BsonValue& key : *keys) want.emplace_back(index.slot, key_of(key));
  }
  std::vector<std::pair<std::uint8_t, Bytes>> have;
  for (std::size_t i = 1; i < stored->index_nodes.size(); ++i) {
    const IndexNode* n = model.index_nodes.get(stored->index_nodes[i]);
    check(n != nullptr && n->document == node.document);
    have.emplace_back(n->slot, key_of(n->key));
  }
  std::sort(want.begin(), want.end());
  std::sort(have.begin(), have.end());
  check(have == want);
}

/// The ordered indexes of collection `c` are still in order.
void check_ordered(const DatabaseFile& model, const Expected& expected, std::size_t c) {
  for (const CollectionIndex& index : model.collections[c].collection.indexes) {
    if (!expected.ordered.contains({c, index.name})) continue;
    if (const std::string broken = check_index_keys(model.index_nodes, index); !broken.empty()) {
      fmt::print(stderr, "an ordered index is out of order: {}\n", broken);
      __builtin_trap();
    }
  }
}

/// Collection `c` holds exactly the documents `expected` says.
void check_collection(const DatabaseFile& model, Expected& expected, std::size_t c) {
  check_ordered(model, expected, c);
  if (!expected.followed[c]) return;
  const DbCollection& collection = model.collections[c].collection;
  const std::vector<ArenaKey> nodes = id_nodes(model, c);
  check(nodes.size() == expected.collections[c].size());
  for (ArenaKey k : nodes) {
    const IndexNode& node = model.index_nodes[k];
    const Entry* entry = expected.find(c, node.key);
    check(entry != nullptr);
    check_entry(model, collection, *entry, node);
  }
}

/// The whole model: every rule the operations rely on, every ordered index
/// in order, and every followed collection as `expected` says. Run where
/// damage of any step would show: after each save, after the steps that
/// touch every collection and at the end of the script.
void check_expected(const DatabaseFile& model, Expected& expected) {
  check_sound(model);
  expected.grow(model);
  for (const auto& [c, name] : expected.ordered) check(model.collections[c].collection.find_index(name) != nullptr);
  for (std::size_t c = 0; c < model.collections.size(); ++c) check_collection(model, expected, c);
}

/// What one step touched: collection `c` keeps as many documents as
/// `expected` says and its ordered indexes in order, and each of `ids` is
/// stored exactly as `expected` says, or not at all.
void check_touched(const DatabaseFile& model, Expected& expected, std::size_t c, const std::vector<BsonValue>& ids) {
  expected.grow(model);
  check_ordered(model, expected, c);
  if (!expected.followed[c]) return;
  const DbCollection& collection = model.collections[c].collection;
  const std::vector<ArenaKey> nodes = id_nodes(model, c);
  check(nodes.size() == expected.collections[c].size());
  for (const BsonValue& id : ids) {
    const Entry* entry = expected.find(c, id);
    const auto node =
        std::find_if(nodes.begin(), nodes.end(), [&](ArenaKey k) { return same_key(model.index_nodes[k].key, id); });
    check((node != nodes.end()) == (entry != nullptr));
    if (entry != nullptr) check_entry(model, collection, *entry, model.index_nodes[*node]);
  }
}

/// Everything a save must keep: keys and documents in their binary forms,
/// which cost far less to make than their text forms, or `readable` in
/// those (for a report). A collection's first index lists its documents;
/// the nodes of its other indexes name theirs by place in that listing
/// (counted over the whole file), so each document is written once.
std::string describe(const DatabaseFile& f, bool readable = false) {
  std::string out = fmt::format("{} {} {} {} {} {} {}\n", f.collation, f.limit_size, f.user_version, f.timeout,
                                f.checkpoint, f.utc_date, f.creation_time);
  constexpr std::size_t unlisted = static_cast<std::size_t>(-1);
  std::vector<std::size_t> place(f.documents.capacity(), unlisted);
  std::size_t listed = 0;
  for (const NamedCollection& c : f.collections) {
    out += c.name + "\n";
    bool first = true;
    for (const CollectionIndex& index : c.collection.indexes) {
      out += fmt::format(" {} {} {} {} {} {}\n", index.name, index.expression_text, index.unique, index.slot,
                         index.index_type, index.reserved);
      for (ArenaKey k : IndexHelper::data_nodes(f.index_nodes, index.head)) {
        const IndexNode& n = f.index_nodes[k];
        // A data node always has its document.
        if (!n.document) __builtin_trap();
        const ArenaKey document = *n.document;
        const StoredDocument* stored = f.documents.get(document);
        if (stored == nullptr) __builtin_trap();
        if (readable) {
          out += fmt::format("  {} {} {}\n", n.levels, n.key.fmt(), BsonValue(stored->document).fmt());
          continue;
        }
        // Lengths first: the binary forms may hold any byte.
        const Bytes key = key_of(n.key);
        if (first && place[document] == unlisted) place[document] = listed++;
        if (!first && place[document] != unlisted) {
          out += fmt::format("  {} {} @{} ", n.levels, key.size(), place[document]);
          append(out, key);
        } else {
          const Bytes content = content_of(stored->document);
          out += fmt::format("  {} {} {} ", n.levels, key.size(), content.size());
          append(out, key);
          append(out, content);
        }
        out += '\n';
      }
      first = false;
    }
  }
  return out;
}

/// A new index of collection `c` is sound and holds every stored document
/// of the collection under exactly its keys.
void check_built_index(const DatabaseFile& model, std::size_t c, const std::string& name) {
  const CollectionIndex* index = model.collections[c].collection.find_index(name);
  check(index != nullptr);
  if (const std::string broken = check_index_links(model.index_nodes, index->head, index->tail, index->slot);
      !broken.empty()) {
    fmt::print(stderr, "the new index {} is broken: {}\n", name, broken);
    __builtin_trap();
  }
  std::multiset<std::pair<ArenaKey, Bytes>> want;
  for (ArenaKey k : id_nodes(model, c)) {
    const IndexNode& node = model.index_nodes[k];
    if (!node.document) __builtin_trap();
    const StoredDocument* stored = document_of(model, node);
    check(stored != nullptr);
    auto keys = index_keys(stored->document, *index);
    if (!keys) __builtin_trap();
    for (const BsonValue& key : *keys) want.emplace(*node.document, key_of(key));
  }
  std::multiset<std::pair<ArenaKey, Bytes>> have;
  for (ArenaKey k : IndexHelper::data_nodes(model.index_nodes, index->head)) {
    const IndexNode& node = model.index_nodes[k];
    if (!node.document) __builtin_trap();
    have.emplace(*node.document, key_of(node.key));
  }
  check(have == want);
}

std::string pick_collection(Script& s, const DatabaseFile& model) {
  static constexpr std::string_view names[] = {"projects", "unityVersions", "PROJECTS", "c"};
  const std::size_t pick = s.byte() % (std::size(names) + model.collections.size());
  if (pick < std::size(names)) return std::string(names[pick]);
  return model.collections[pick - std::size(names)].name;
}

BsonValue pick_id(Script& s, const DatabaseFile& model, const std::string& collection) {
  const std::uint8_t b = s.byte();
  if (auto c = model.find_collection(collection); c && b % 4 != 0) {
    const std::vector<ArenaKey> nodes = id_nodes(model, *c);
    if (!nodes.empty()) return model.index_nodes[nodes[b % nodes.size()]].key;
  }
  return make_value(s, 1);
}

BsonDocument make_document(Script& s, const DatabaseFile& model, const std::string& collection, bool with_id) {
  BsonDocument d;
  if (with_id) (void)d.insert_full("_id", pick_id(s, model, collection));
  const std::uint8_t fields = s.byte();
  if (fields & 1) (void)d.insert_full("Path", make_value(s, 0));
  if (fields & 2) (void)d.insert_full("Name", make_value(s, 0));
  if (fields & 4) {
    bson::BsonArray tags;
    const int count = s.byte() % 4;
    for (int i = 0; i < count; ++i) tags.push_back(make_value(s, 1, true));
    (void)d.insert_full("tags", BsonValue(std::move(tags)));
  }
  if (fields & 8) {
    BsonDocument a;
    (void)a.insert_full("b", make_value(s, 1));
    (void)d.insert_full("a", BsonValue(std::move(a)));
  }
  return d;
}

void run_insert(Script& s, DatabaseFile& model, Expected& expected) {
  const std::string collection = pick_collection(s, model);
  const std::uint8_t how = s.byte();
  const std::size_t count = 1 + how % 3;
  // A document without `_id` only alone: the one new id is then the one
  // key of the collection the script does not know.
  const bool without_id = count == 1 && how % 8 == 7;
  std::vector<BsonDocument> documents;
  for (std::size_t i = 0; i < count; ++i) documents.push_back(make_document(s, model, collection, !without_id));
  const std::optional<std::size_t> position = model.find_collection(collection);
  const std::size_t before = position ? id_nodes(model, *position).size() : 0;

  auto inserted = insert_documents(model, collection, documents);
  const std::size_t c = *model.find_collection(collection);
  expected.grow(model);
  const std::size_t stored = id_nodes(model, c).size() - before;
  check(inserted ? *inserted == count && stored == count : stored < count);
  if (!expected.followed[c]) return;
  std::vector<BsonValue> touched;
  if (without_id) {
    if (stored == 0) return;
    for (ArenaKey k : id_nodes(model, c)) {
      const BsonValue& key = model.index_nodes[k].key;
      if (expected.find(c, key) != nullptr) continue;
      check(key.is(BsonType::ObjectId));
      BsonDocument d = documents[0];
      (void)d.insert_full("_id", key);
      expected.collections[c].push_back(Entry{key, content_of(d), true});
      touched.push_back(key);
      break;
    }
    check(!touched.empty());
  } else {
    // A stored document never has a refused or a taken `_id`.
    for (std::size_t i = 0; i < stored; ++i) {
      const BsonValue& id = *documents[i].get("_id");
      check(!is_bad_id(id) && expected.find(c, id) == nullptr);
      expected.collections[c].push_back(Entry{id, content_of(documents[i]), true});
    }
    // The ones not stored leave what the `_id` held before.
    for (const BsonDocument& d : documents) touched.push_back(*d.get("_id"));
  }
  check_touched(model, expected, c, touched);
}

/// False when the model may now hold a partly replaced document, which the
/// callers never go on with.
bool run_update(Script& s, DatabaseFile& model, Expected& expected) {
  const std::string collection = pick_collection(s, model);
  const std::size_t count = 1 + s.byte() % 3;
  std::vector<BsonDocument> documents;
  for (std::size_t i = 0; i < count; ++i) documents.push_back(make_document(s, model, collection, s.byte() % 8 != 0));
  const std::vector<BsonDocument> copies = documents;
  auto updated = update_documents(model, collection, std::move(documents));
  if (!updated) return false;
  const std::optional<std::size_t> c = model.find_collection(collection);
  if (!c) {
    check(*updated == 0);
    return true;
  }
  if (!expected.followed[*c]) return true;
  std::size_t found = 0;
  std::vector<BsonValue> touched;
  for (const BsonDocument& d : copies) {
    const BsonValue* id = d.get("_id");
    check(id != nullptr && !is_bad_id(*id));
    touched.push_back(*id);
    if (Entry* entry = expected.find(*c, *id)) {
      entry->content = content_of(d);
      entry->fresh = true;
      ++found;
    }
  }
  check(*updated == found);
  check_touched(model, expected, *c, touched);
  return true;
}

void run_delete(Script& s, DatabaseFile& model, Expected& expected) {
  const std::string collection = pick_collection(s, model);
  std::vector<BsonValue> ids;
  const int count = 1 + s.byte() % 3;
  for (int i = 0; i < count; ++i) ids.push_back(pick_id(s, model, collection));
  delete_documents(model, collection, ids);
  const std::optional<std::size_t> c = model.find_collection(collection);
  if (!c || !expected.followed[*c]) return;
  for (const BsonValue& id : ids) {
    auto& entries = expected.collections[*c];
    auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return same_key(e.id, id); });
    if (found != entries.end()) entries.erase(found);
  }
  check_touched(model, expected, *c, ids);
}

BsonValue pick_bound(Script& s, const DatabaseFile& model, const CollectionIndex* index) {
  const std::uint8_t b = s.byte();
  if (b % 4 == 0) return BsonValue(bson::MinValue{});
  if (b % 4 == 1) return BsonValue(bson::MaxValue{});
  if (index != nullptr && b % 4 == 2) {
    const std::vector<ArenaKey> nodes = IndexHelper::data_nodes(model.index_nodes, index->head);
    if (!nodes.empty()) return model.index_nodes[nodes[b % nodes.size()]].key;
  }
  return make_value(s, 1);
}

void run_query(Script& s, const DatabaseFile& model, const Expected& expected) {
  const std::string collection = pick_collection(s, model);
  const std::optional<std::size_t> c = model.find_collection(collection);
  std::string index_name = s.byte() % 2 == 0 ? "_id" : "Path";
  const CollectionIndex* index = nullptr;
  if (c) {
    const auto& indexes = model.collections[*c].collection.indexes;
    const std::uint8_t b = s.byte();
    if (b % 3 == 0) index_name = indexes[b % indexes.size()].name;
    if (b % 7 == 6) index_name = "missing";
    index = model.collections[*c].collection.find_index(index_name);
  }
  BsonValue lower = pick_bound(s, model, index);
  BsonValue upper = s.byte() % 2 == 0 ? lower : pick_bound(s, model, index);
  const std::int8_t order = s.byte() % 2 == 0 ? 1 : -1;

  std::multiset<const StoredDocument*> yielded;
  QueryIterator query(model, collection, index_name, lower, upper, order);
  const std::size_t limit = model.documents.size() + model.index_nodes.size();
  while (const StoredDocument* d = query.next()) {
    yielded.insert(d);
    check(yielded.size() <= limit);
  }
  check(query.next() == nullptr);
  for (const StoredDocument* d : yielded) {
    bool live = false;
    for (std::size_t k = 0; k < model.documents.capacity() && !live; ++k) live = model.documents.get(k) == d;
    check(live);
  }
  if (index == nullptr) {
    check(yielded.empty());
    return;
  }
  if (!expected.ordered.contains({*c, index_name})) return;
  // An ordered index answers with exactly the documents of the keys in range.
  std::multiset<const StoredDocument*> want;
  auto empty = upper.cmp(lower);
  if (!empty) return;
  if (*empty != std::strong_ordering::less) {
    for (ArenaKey k : IndexHelper::data_nodes(model.index_nodes, index->head)) {
      const IndexNode& node = model.index_nodes[k];
      auto low = compare_index_keys(node.key, lower);
      auto high = compare_index_keys(node.key, upper);
      if (!low || !high) return;
      if (*low != std::strong_ordering::less && *high != std::strong_ordering::greater) {
        want.insert(&model.documents[*node.document]);
      }
    }
  }
  check(yielded == want);
}

/// The index expressions the script picks from, parsed once: parsing the
/// same texts again for every input only repeats itself.
const std::vector<BsonExpression>& index_expressions() {
  static const std::vector<BsonExpression> parsed = [] {
    static constexpr std::string_view texts[] = {
        "$.Path", "$.Name", "$.tags[*].x", "$.a.b",   "$.tags", "ITEMS($.tags)", "$.Path = $.Name",
        "$._id",  "@p",     "1",           "$.a[@p]", "$",      "ARRAY($.tags)",
    };
    std::vector<BsonExpression> out;
    for (std::string_view text : texts) {
      auto expression = expression::parse_expression(text);
      check(expression.has_value());
      out.push_back(std::move(*expression));
    }
    return out;
  }();
  return parsed;
}

BsonExpression pick_expression(Script& s) {
  const std::vector<BsonExpression>& expressions = index_expressions();
  return expressions[s.byte() % expressions.size()];
}

/// False when a failed build may have left a partly built index.
bool run_ensure_index(Script& s, DatabaseFile& model, Expected& expected, bool as_connection) {
  static constexpr std::string_view names[] = {"Path", "Name", "tags", "_id", "ab", "Pa th", "1x", "$x", "\xC3\xA9"};
  std::string collection = "projects";
  std::string name = "Path";
  BsonExpression expression = index_expressions().front();
  bool unique = false;
  if (as_connection) {
    ensure_ordinal_collation(model);
    expected.drop_other_indexes();
  } else {
    collection = pick_collection(s, model);
    name = names[s.byte() % std::size(names)];
    expression = pick_expression(s);
    unique = s.byte() % 2 == 1;
  }
  const std::optional<std::size_t> existed = model.find_collection(collection);
  const bool had_index = existed && model.collections[*existed].collection.find_index(name) != nullptr;
  const std::string source = expression.source;
  const std::string before = describe(model);
  auto made = ensure_index(model, collection, name, std::move(expression), unique);
  expected.grow(model);
  if (!made) {
    // These two are refused before anything changes, except that a missing
    // collection is created before its `_id` index is found to differ.
    const bool exists = made.error().is<FileIoError::IndexAlreadyExists>();
    if (!made.error().is<FileIoError::InvalidIndexDefinition>() && !exists) return false;
    if (exists && !existed) {
      const std::size_t c = *model.find_collection(collection);
      check(c + 1 == model.collections.size() && model.collections[c].collection.indexes.size() == 1 && name == "_id");
      return true;
    }
    if (describe(model) != before) {
      fmt::print(stderr, "{} changed the model to:\n{}\n", made.error().to_string(), describe(model, true));
      __builtin_trap();
    }
    return true;
  }
  if (source != "$._id" && !had_index) {
    check(is_index_name(name));
    const std::size_t c = *model.find_collection(collection);
    expected.ordered.emplace(c, name);
    if (expected.followed[c]) check_built_index(model, c, name);
    check_touched(model, expected, c, {});
  }
  return true;
}

void run_collation_reset(Script& s, DatabaseFile& model, Expected& expected) {
  if (s.byte() % 2 == 0) model.collation = 1033 | (static_cast<std::uint64_t>(s.byte() % 2) << 32);
  const bool drops = model.collation != ORDINAL;
  const std::size_t nodes_before = model.index_nodes.size();
  ensure_ordinal_collation(model);
  check(model.collation == ORDINAL);
  if (!drops) {
    check(model.index_nodes.size() == nodes_before);
    return;
  }
  for (const NamedCollection& named : model.collections) check(named.collection.indexes.size() == 1);
  expected.drop_other_indexes();
}

/// Saves the model and loads the image again; true when the loaded model
/// took the place of the saved one (the caller checks it whole next).
bool run_save(Script& s, DatabaseFile& model) {
  auto image = model.serialize();
  if (!image) {
    // A model the operations keep is never refused for broken links.
    check(image.error().message.find("internal error") == std::string::npos);
    return false;
  }
  auto reloaded = DatabaseFile::parse(*image);
  if (!reloaded) {
    fmt::print(stderr, "saved model does not load: {}\n", reloaded.error().message());
    __builtin_trap();
  }
  // A loaded document lists its nodes in index order, which the next-node
  // chains of the file follow; from the first reload on the bytes are fixed.
  // That takes two more rounds, so only every fourth save makes them.
  const bool fixed_point = s.byte() % 4 == 0;
  const bool replace = s.byte() % 2 == 0;
  // The model that takes the place of the saved one is checked whole by
  // the caller.
  if (!replace) check_sound(*reloaded);
  if (describe(model) != describe(*reloaded)) {
    fmt::print(stderr, "saved model loads differently:\n{}\n---\n{}\n", describe(model, true),
               describe(*reloaded, true));
    __builtin_trap();
  }
  if (fixed_point) {
    auto again = reloaded->serialize();
    check(again.has_value());
    auto third = DatabaseFile::parse(*again);
    check(third.has_value());
    auto last = third->serialize();
    check(last.has_value() && *last == *again);
  }
  if (replace) model = std::move(*reloaded);
  return replace;
}

}  // namespace

// Freed blocks are kept out of use (to catch a use after free) in a
// quarantine that by default holds 256 MiB: every save's page image then
// comes from fresh pages of the system, which costs more than the save. A
// smaller one still catches what a step frees and the next one uses; short
// allocation stacks are cheaper to take. ASAN_OPTIONS overrides both when
// a finding is replayed.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming): the sanitizer's own hook
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:malloc_context_size=5"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t script_size = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
  Script script{std::span<const std::uint8_t>(data + 2, script_size)};
  const std::span<const std::uint8_t> image(data + 2 + script_size, size - 2 - script_size);

  auto loaded = DatabaseFile::parse(image);
  DatabaseFile model = loaded ? std::move(*loaded) : DatabaseFile::new_empty(bson::DateTime{EPOCH_TICKS});
  // The list is read from the loaded model, so comparing the two now would
  // only repeat that reading; what the load must keep are the rules.
  check_sound(model);
  Expected expected = expect_loaded(model);

  // DATABASE_OPERATIONS_TRACE=1 shows the model after each step of a replayed input.
  static const bool trace = std::getenv("DATABASE_OPERATIONS_TRACE") != nullptr;
  // Whether a step changed the model since the last save, whether that
  // save put the loaded model in its place, and whether the whole model
  // was checked since it last changed.
  bool changed = true;
  bool replaced = false;
  bool checked = true;
  for (int step = 0; step < kMaxSteps && !script.done(); ++step) {
    bool go_on = true;
    // Each step checks what it touched; the steps that touch every
    // collection (the collation reset, the connection's preparation) and
    // the saves are followed by the whole-model check.
    bool whole = false;
    const std::uint8_t op = script.byte() % 8;
    if (trace) fmt::print(stderr, "step {}: op {}\n", step, op);
    switch (op) {
      case 0:
      case 1: run_insert(script, model, expected); break;
      case 2: go_on = run_update(script, model, expected); break;
      case 3: run_delete(script, model, expected); break;
      case 4: run_query(script, model, expected); break;
      case 5: {
        whole = script.byte() % 4 == 0;
        go_on = run_ensure_index(script, model, expected, whole);
        break;
      }
      case 6:
        run_collation_reset(script, model, expected);
        whole = true;
        break;
      default:
        // A second save of a model nothing changed since the last save
        // (which kept it) would only repeat that one.
        if (changed || replaced) {
          replaced = run_save(script, model);
          changed = false;
          checked = checked && !replaced;
          whole = true;
        }
        break;
    }
    if (op < 7 && op != 4) {
      changed = true;
      replaced = false;
      checked = false;
    }
    if (!go_on) {
      // A caller stops at such an error and drops the model unsaved; the
      // links must still be sound.
      check_sound(model);
      return 0;
    }
    if (trace) fmt::print(stderr, "{}\n", describe(model, true));
    // The same model checked again would only repeat that check.
    if (whole && !checked) {
      check_expected(model, expected);
      checked = true;
    }
  }
  if (!checked) check_expected(model, expected);
  return 0;
}
