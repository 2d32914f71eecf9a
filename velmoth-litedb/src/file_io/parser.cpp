// Loading a whole file image into the model.

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <velmoth_litedb/bson/encoding.hpp>
#include <velmoth_litedb/bson/text.hpp>
#include <velmoth_litedb/expression/parser.hpp>
#include <velmoth_litedb/file_io/database_file.hpp>
#include <velmoth_litedb/file_io/model_check.hpp>
#include <velmoth_litedb/file_io/page.hpp>

namespace velmoth_litedb::file_io {

namespace {

using Bytes = std::span<const std::uint8_t>;

template <class T>
using Result = std::expected<T, LiteDbError>;

// An index node as it stands on its page, with links still given as page addresses. An arena key
// exists only once a node is inserted, so load_index keeps these addresses until the whole list is
// read and then turns them into arena keys. prev[i] and next[i] are the neighbours on level i.
struct RawNode {
  std::uint8_t slot = 0;
  std::uint8_t levels = 0;
  // Address of the first data block of the document. Nodes of other indexes carry the same
  // address, which is how load_index matches them to a document already loaded.
  PageAddress data;
  std::vector<PageAddress> prev;
  std::vector<PageAddress> next;
  BsonValue key;
};

// One data block: the address of the block that continues it and a view of its payload. The view
// points into the image, so erasing a table entry does not invalidate a span taken from it.
struct RawBlock {
  PageAddress next;
  Bytes data;
};

using NodeTable = std::unordered_map<PageAddress, RawNode, PageAddressHash>;
using BlockTable = std::unordered_map<PageAddress, RawBlock, PageAddressHash>;
using DocumentTable = std::unordered_map<PageAddress, ArenaKey, PageAddressHash>;

// One index entry of a collection page. Head and tail are page addresses here; load_index turns
// the record into a CollectionIndex whose ends are arena keys.
struct IndexRecord {
  std::uint8_t slot = 0;
  std::uint8_t index_type = 0;
  std::string name;
  std::string expression_text;
  BsonExpression expression;
  bool unique = false;
  PageAddress head;
  PageAddress tail;
  std::uint8_t reserved = 0;
};

// Decodes the key that starts with its type byte at item[at]. That byte is read without a check,
// so the caller must have made sure that it exists; all later reads are measured against the bytes
// that remain. A truncated fixed-size, string or binary key reports the page, while a malformed
// value reports invalid BSON.
Result<BsonValue> decode_key(Bytes item, std::size_t at, std::uint32_t page_id) {
  const auto too_short = [&] { return std::unexpected(LiteDbError::invalid_page(page_id)); };
  const std::uint8_t type_byte = item[at];
  // The low six bits name the type. The top two are used only by strings and binaries, as the high
  // bits of their length.
  const std::uint8_t kind = type_byte & 0x3F;
  Bytes rest = item.subspan(at + 1);
  const auto need = [&](std::size_t n) { return rest.size() >= n; };
  switch (kind) {
    case 0: return BsonValue(bson::MinValue{});
    case 1: return BsonValue(bson::Null{});
    case 14: return BsonValue(bson::MaxValue{});
    case 2:
      if (!need(4)) return too_short();
      return BsonValue(static_cast<std::int32_t>(load_u32(rest.data())));
    case 3:
      if (!need(8)) return too_short();
      return BsonValue(static_cast<std::int64_t>(load_u64(rest.data())));
    case 4: {
      if (!need(8)) return too_short();
      double d;
      const std::uint64_t bits = load_u64(rest.data());
      std::memcpy(&d, &bits, 8);
      return BsonValue(d);
    }
    case 5: {
      if (!need(16)) return too_short();
      bson::Decimal128 v;
      v.lo = load_u32(rest.data());
      v.mid = load_u32(rest.data() + 4);
      v.hi = load_u32(rest.data() + 8);
      v.flags = load_u32(rest.data() + 12);
      // Only the sign bit and the scale in bits 16 to 23 may be set. Any other bit, or a scale
      // above the maximum, rejects the key.
      if ((v.flags & ~(bson::Decimal128::SIGN_BIT | 0x00FF0000U)) != 0 ||
          ((v.flags >> 16) & 0xFF) > bson::Decimal128::MAX_SCALE) {
        return std::unexpected(LiteDbError::invalid_bson());
      }
      return BsonValue(v);
    }
    case 6:
    case 9: {
      if (!need(1)) return too_short();
      // The length has ten bits. A type byte of 0x46 is kind 6 with high bits 01, so with a length
      // byte of 0x2C it gives 256 + 44 = 300; the largest length is 1023.
      const std::size_t length = (static_cast<std::size_t>(type_byte >> 6) << 8) | rest[0];
      // The extra one accounts for the length byte itself, which stands before the body in rest.
      if (!need(1 + length)) return too_short();
      Bytes body = rest.subspan(1, length);
      if (kind == 9) return BsonValue(bson::Binary{{body.begin(), body.end()}});
      if (!is_valid_utf8(body)) return std::unexpected(LiteDbError::invalid_bson());
      return BsonValue(std::string(body.begin(), body.end()));
    }
    case 7:
    case 8: {
      // Embedded documents and arrays carry their own length, so the BSON reader finds their end
      // itself, limited by the bytes left in the item.
      BufferReader reader(rest);
      bson::BoundedReader bounded{&reader, std::nullopt};
      if (kind == 7) {
        auto doc = bson::BsonReader::read_document(bounded);
        if (!doc) return std::unexpected(LiteDbError::invalid_bson());
        return BsonValue(std::move(*doc));
      }
      auto arr = bson::BsonReader::read_array(bounded);
      if (!arr) return std::unexpected(LiteDbError::invalid_bson());
      return BsonValue(std::move(*arr));
    }
    case 10: {
      if (!need(12)) return too_short();
      bson::ObjectId id;
      std::memcpy(id.bytes.data(), rest.data(), 12);
      return BsonValue(id);
    }
    case 11: {
      if (!need(16)) return too_short();
      bson::Guid id;
      std::memcpy(id.bytes.data(), rest.data(), 16);
      return BsonValue(id);
    }
    case 12:
      if (!need(1)) return too_short();
      return BsonValue(rest[0] != 0);
    case 13: {
      if (!need(8)) return too_short();
      const std::uint64_t ticks = load_u64(rest.data());
      // The limit itself is already out of range; the header's creation time is held to the same
      // bound.
      if (ticks >= DATE_TIME_LIMIT) return std::unexpected(LiteDbError::invalid_bson());
      return BsonValue(bson::DateTime{ticks});
    }
    default: return std::unexpected(LiteDbError::invalid_bson());
  }
}

Result<RawNode> decode_node(Bytes item, std::uint32_t page_id) {
  if (item.size() < 2) return std::unexpected(LiteDbError::invalid_page(page_id));
  RawNode node;
  node.slot = item[0];
  node.levels = item[1];
  const std::size_t levels = node.levels;
  // Twelve fixed bytes, ten for each level's pair of links, and at least the type byte of the key.
  // With 3 levels the pairs start at 12, 22 and 32, the key at 42, and the item needs 43 bytes.
  // This check is what lets decode_key read its first byte.
  if (item.size() < 13 + 10 * levels) return std::unexpected(LiteDbError::invalid_page(page_id));
  node.data = load_address(item.data() + 2);
  node.prev.reserve(levels);
  node.next.reserve(levels);
  for (std::size_t i = 0; i < levels; ++i) {
    node.prev.push_back(load_address(item.data() + 12 + 10 * i));
    node.next.push_back(load_address(item.data() + 17 + 10 * i));
  }
  auto key = decode_key(item, 12 + 10 * levels, page_id);
  if (!key) return std::unexpected(std::move(key.error()));
  node.key = std::move(*key);
  return node;
}

// Fills a DatabaseFile from an image in two stages. All index nodes and data blocks are first
// decoded into tables keyed by page address; then each collection follows its links through those
// tables. Entries are taken out as they are used, so no node or block can serve twice and a
// circular chain ends in a failed lookup.
class Loader {
 public:
  Loader(Bytes image, DatabaseFile& out) : image_(image), file_(out) {}

  Result<void> run();

 private:
  // The id is not checked here: callers must pass one below pages_.
  Bytes page(std::uint32_t id) const { return image_.subspan(std::size_t{id} * PAGE_SIZE, PAGE_SIZE); }
  Result<void> load_collection(const std::string& name, const BsonValue& value);
  Result<std::vector<IndexRecord>> read_index_records(Bytes page);
  Result<CollectionIndex> load_index(IndexRecord record, bool is_id, DocumentTable& documents);
  Result<ArenaKey> load_document(PageAddress first);

  Bytes image_;
  DatabaseFile& file_;
  std::uint32_t pages_ = 0;
  NodeTable nodes_;
  BlockTable blocks_;
};

// Needs an image of at least one page, which parse ensures. On an error the output may be partly
// filled, and it is up to the caller to drop it.
Result<void> Loader::run() {
  // The division rounds down: 20000 bytes count as 2 pages.
  pages_ = static_cast<std::uint32_t>(image_.size() / PAGE_SIZE);
  for (std::uint32_t i = 0; i < pages_; ++i) {
    Bytes p = page(i);
    // Each page must carry its own position as its id and a type known to PageType. Checking all
    // pages first lets the later steps rely on the type byte.
    if (load_u32(p.data() + OFF_PAGE_ID) != i || p[OFF_PAGE_TYPE] >= 5) {
      return std::unexpected(LiteDbError::invalid_page(i));
    }
  }

  Bytes header = page(0);
  // The text starts right after the 32-byte page header and is 27 characters long, so the version
  // byte follows it at offset 59.
  if (!std::equal(HEADER_TEXT.begin(), HEADER_TEXT.end(), header.begin() + 32) || header[59] != FILE_VERSION) {
    return std::unexpected(LiteDbError::invalid_database());
  }
  file_.creation_time = load_u64(header.data() + 68);
  if (file_.creation_time >= DATE_TIME_LIMIT) return std::unexpected(LiteDbError::invalid_bson());
  file_.user_version = load_u32(header.data() + 76);
  file_.collation = load_u64(header.data() + 80);
  file_.timeout = load_u32(header.data() + 88);
  file_.utc_date = header[96] != 0;
  file_.checkpoint = load_u32(header.data() + 97);
  file_.limit_size = static_cast<std::int64_t>(load_u64(header.data() + 101));
  // A stored limit of zero means no limit, which the model expresses as the largest signed 64-bit
  // value.
  if (file_.limit_size == 0) file_.limit_size = 0x7FFFFFFFFFFFFFFF;

  BsonDocument collections;
  // A BSON document begins with its own length, which is never zero, so a zero here means that no
  // collections were written and there is nothing to parse.
  if (load_u32(header.data() + 192) != 0) {
    BufferReader reader(header.subspan(192));
    bson::BoundedReader bounded{&reader, std::nullopt};
    auto doc = bson::BsonReader::read_document(bounded);
    if (!doc) return std::unexpected(LiteDbError::invalid_bson());
    collections = std::move(*doc);
  }

  // Every index and data page is decoded before any collection is loaded, because links may lead
  // to any page, including later ones.
  for (std::uint32_t i = 0; i < pages_; ++i) {
    Bytes p = page(i);
    const std::uint8_t type = p[OFF_PAGE_TYPE];
    if (type != 3 && type != 4) continue;
    auto items = read_page_items(p);
    if (!items) return std::unexpected(LiteDbError::invalid_page(i));
    for (const PageItem& item : *items) {
      const PageAddress address{i, item.slot};
      if (type == 3) {
        auto node = decode_node(item.bytes, i);
        if (!node) return std::unexpected(std::move(node.error()));
        nodes_.insert_or_assign(address, std::move(*node));
      } else {
        // A block starts with one byte that is not used here and the five-byte address of the next
        // block. The payload begins at offset 6 and may be empty.
        if (item.bytes.size() < 6) return std::unexpected(LiteDbError::invalid_page(i));
        blocks_.insert_or_assign(address, RawBlock{load_address(item.bytes.data() + 1), item.bytes.subspan(6)});
      }
    }
  }

  for (const bson::DocumentField& field : collections) {
    if (auto r = load_collection(field.name, field.value); !r) return std::unexpected(std::move(r.error()));
  }
  return {};
}

// Reads the index entries of a collection page. Each one is two fixed bytes, two null-terminated
// strings and sixteen more fixed bytes, so an entry can be found only by reading those before it.
Result<std::vector<IndexRecord>> Loader::read_index_records(Bytes p) {
  BufferReader reader(p.subspan(PAGE_HEADER_SIZE));
  const auto invalid = [] { return std::unexpected(LiteDbError::invalid_database()); };
  // The two skips together end at offset 64 of the page body, whatever the first one covers. That
  // is offset 96 of the page, where the entry count stands.
  if (!reader.skip(20) || !reader.skip(64 - reader.position())) return invalid();
  auto count = reader.read_u8();
  if (!count) return invalid();
  std::vector<IndexRecord> records;
  for (std::size_t i = 0; i < *count; ++i) {
    IndexRecord record;
    std::uint8_t fixed[2];
    if (!reader.read_exact(fixed)) return invalid();
    record.slot = fixed[0];
    record.index_type = fixed[1];
    auto name = reader.read_cstring();
    if (!name || !*name) return invalid();
    auto expression_text = reader.read_cstring();
    if (!expression_text || !*expression_text) return invalid();
    record.name = std::move(**name);
    record.expression_text = std::move(**expression_text);
    // Byte 0 is the unique flag, bytes 1 to 5 the head, 6 to 10 the tail and 11 the reserved byte.
    // The last four are read only to reach the next entry.
    std::uint8_t rest[16];
    if (!reader.read_exact(rest)) return invalid();
    record.unique = rest[0] != 0;
    record.head = load_address(rest + 1);
    record.tail = load_address(rest + 6);
    record.reserved = rest[11];
    // The expression is parsed while loading, so one index whose text does not parse makes the
    // whole load fail.
    auto parsed = expression::parse_expression(record.expression_text);
    if (!parsed) return std::unexpected(LiteDbError::expression(std::move(parsed.error())));
    record.expression = std::move(*parsed);
    bool replaced = false;
    // A later entry with the same name takes the place of the earlier one, which keeps names
    // unique and the order of first appearance.
    for (IndexRecord& existing : records) {
      if (existing.name == record.name) {
        existing = std::move(record);
        replaced = true;
        break;
      }
    }
    if (!replaced) records.push_back(std::move(record));
  }
  return records;
}

// Loads one collection from its name and the number of its collection page. The `_id` index has to
// come first: loading it is what reads the documents and fills the table in which the other
// indexes look theirs up.
Result<void> Loader::load_collection(const std::string& name, const BsonValue& value) {
  const auto* page_id = value.get_if<std::int32_t>();
  // The page number comes from the file, so its type, sign and range are tested before page() uses
  // it.
  if (page_id == nullptr || *page_id < 0 || static_cast<std::uint32_t>(*page_id) >= pages_) {
    return std::unexpected(LiteDbError::invalid_database());
  }
  Bytes p = page(static_cast<std::uint32_t>(*page_id));
  if (p[OFF_PAGE_TYPE] != static_cast<std::uint8_t>(PageType::Collection)) {
    return std::unexpected(LiteDbError::bad_reference());
  }
  auto records = read_index_records(p);
  if (!records) return std::unexpected(std::move(records.error()));
  auto id = std::find_if(records->begin(), records->end(), [](const IndexRecord& r) { return r.name == "_id"; });
  if (id == records->end()) return std::unexpected(LiteDbError::no_id_index());
  // Every lookup, update and delete by `_id` goes through this index: one
  // kept on another field would let two documents share an `_id`.
  if (!bson::eq_ignore_case(id->expression.source, "$._id")) return std::unexpected(LiteDbError::no_id_index());
  // The slot tells the nodes of one index from those of another.
  for (std::size_t i = 0; i < records->size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if ((*records)[i].slot == (*records)[j].slot) return std::unexpected(LiteDbError::bad_reference());
    }
  }

  DbCollection collection;
  DocumentTable documents;
  // The record is moved out before the erase, which would invalidate the iterator. The remaining
  // records are the other indexes, and `_id` ends up first in the collection.
  IndexRecord id_record = std::move(*id);
  records->erase(id);
  auto id_index = load_index(std::move(id_record), true, documents);
  if (!id_index) return std::unexpected(std::move(id_index.error()));
  collection.indexes.push_back(std::move(*id_index));
  for (IndexRecord& record : *records) {
    auto index = load_index(std::move(record), false, documents);
    if (!index) return std::unexpected(std::move(index.error()));
    collection.indexes.push_back(std::move(*index));
  }
  file_.collections.push_back(NamedCollection{name, std::move(collection)});
  return {};
}

// Collects the payloads of a block chain and parses them as one document, so a value may run
// across blocks. Blocks are erased as they are passed: a chain that returns to itself, or a second
// `_id` node naming the same document, ends in a bad reference.
Result<ArenaKey> Loader::load_document(PageAddress first) {
  std::vector<BufferReader::Segment> segments;
  PageAddress at = first;
  while (!at.is_empty()) {
    auto found = blocks_.find(at);
    if (found == blocks_.end()) return std::unexpected(LiteDbError::bad_reference());
    segments.push_back(found->second.data);
    at = found->second.next;
    blocks_.erase(found);
  }
  BufferReader reader(std::move(segments));
  bson::BoundedReader bounded{&reader, std::nullopt};
  auto doc = bson::BsonReader::read_document(bounded);
  if (!doc) return std::unexpected(LiteDbError::invalid_bson());
  return file_.documents.insert(StoredDocument{std::move(*doc), {}});
}

// Builds one index in steps that must keep their order: walk level 0 and insert the nodes, turn
// addresses into arena keys, check the links, take out nodes without a document, then fix the end
// keys. Only with is_id set does it load documents and add them to the shared table; otherwise it
// just looks them up.
Result<CollectionIndex> Loader::load_index(IndexRecord record, bool is_id, DocumentTable& documents) {
  const auto bad = [] { return std::unexpected(LiteDbError::bad_reference()); };
  if (record.head == record.tail) return bad();

  struct ChainEntry {
    std::vector<PageAddress> prev;
    std::vector<PageAddress> next;
    ArenaKey node;
    bool has_document;
  };
  std::unordered_map<PageAddress, ArenaKey, PageAddressHash> keys;
  std::vector<ChainEntry> chain;
  PageAddress current = record.head;
  // Each node leaves nodes_ when it is visited, so a circle, or a node already claimed by another
  // index, fails at the lookup.
  for (;;) {
    auto found = nodes_.find(current);
    if (found == nodes_.end()) return bad();
    RawNode raw = std::move(found->second);
    nodes_.erase(found);
    const bool is_head = current == record.head;
    const bool is_tail = current == record.tail;
    IndexNode node = IndexNode::make(raw.slot, raw.levels, std::move(raw.key));
    bool has_document = true;
    if (!is_head && !is_tail) {
      if (is_id) {
        auto doc = load_document(raw.data);
        if (!doc) return std::unexpected(std::move(doc.error()));
        documents.insert_or_assign(raw.data, *doc);
        node.document = *doc;
      } else if (auto d = documents.find(raw.data); d != documents.end()) {
        node.document = d->second;
      } else {
        // The `_id` index did not load this document. The node stays for now because its
        // neighbours still link to it, and it is removed after the link check.
        has_document = false;
      }
    }
    // Copied before the node is moved into the arena; the document's own list of nodes needs it on
    // the lines below.
    const std::optional<ArenaKey> document = node.document;
    const ArenaKey key = file_.index_nodes.insert(std::move(node));
    if (document) file_.documents[*document].index_nodes.push_back(key);
    keys.emplace(current, key);

    const auto any_set = [](const std::vector<PageAddress>& v) {
      return std::any_of(v.begin(), v.end(), [](const PageAddress& a) { return !a.is_empty(); });
    };
    // The head may have no previous and the tail no next neighbour on any level. This also makes
    // the walk stop at the tail.
    if (is_head ? any_set(raw.prev) : is_tail && any_set(raw.next)) return bad();
    // Must come before next[0] is read, since a node without levels has no links at all.
    if (raw.levels == 0) return bad();
    const PageAddress next = raw.next[0];
    if (next.is_empty() && !is_tail) return bad();
    chain.push_back(ChainEntry{std::move(raw.prev), std::move(raw.next), key, has_document});
    if (next.is_empty()) break;
    current = next;
  }
  // A tail reached before the end of the chain leaves it without its role.
  if (keys.find(record.tail) == keys.end() || chain.size() < 2) return bad();

  auto& nodes = file_.index_nodes;
  // Turns an address into a link. An empty address gives an empty link, and one that the level-0
  // walk did not meet is an error, so upper levels cannot lead to nodes outside this list.
  const auto resolve = [&](PageAddress a) -> std::expected<Link, LiteDbError> {
    if (a.is_empty()) return Link{};
    auto k = keys.find(a);
    if (k == keys.end()) return std::unexpected(LiteDbError::bad_reference());
    return Link{k->second};
  };
  for (const ChainEntry& entry : chain) {
    IndexNode& node = nodes[entry.node];
    for (std::size_t i = 0; i < node.levels; ++i) {
      auto prev = resolve(entry.prev[i]);
      auto next = resolve(entry.next[i]);
      if (!prev || !next) return bad();
      node.prev[i] = *prev;
      node.next[i] = *next;
    }
  }

  // Every operation on the model relies on sound links: check them once,
  // here, before the nodes without a document are taken out.
  if (!check_index_links(nodes, chain.front().node, chain.back().node, record.slot).empty()) return bad();

  for (const ChainEntry& entry : chain) {
    if (entry.has_document) continue;
    // The removed node is returned with its links, and its neighbours are joined on each level.
    // Runs work too: in A, X, Y, B, removing X joins A and Y, so when Y goes its previous
    // neighbour is already A and the result is A, B.
    std::optional<IndexNode> gone = nodes.remove(entry.node);
    for (std::size_t i = 0; i < gone->levels; ++i) {
      if (gone->prev[i]) nodes[*gone->prev[i]].next[i] = gone->next[i];
      if (gone->next[i]) nodes[*gone->next[i]].prev[i] = gone->prev[i];
    }
  }

  CollectionIndex index;
  index.head = chain.front().node;
  index.tail = chain.back().node;
  // The ends get these keys whatever the file stored in them, because searches and scans recognise
  // the ends of the list by key.
  nodes[index.head].key = bson::MinValue{};
  nodes[index.tail].key = bson::MaxValue{};
  index.name = std::move(record.name);
  index.expression_text = std::move(record.expression_text);
  index.expression = std::move(record.expression);
  index.unique = record.unique;
  index.slot = record.slot;
  index.index_type = record.index_type;
  index.reserved = record.reserved;
  return index;
}

}  // namespace

// Turns a file image into the model, or returns the first error met. The loader writes into a
// local file, so a failed load never hands out a half-filled one.
std::expected<DatabaseFile, LiteDbError> DatabaseFile::parse(std::span<const std::uint8_t> image) {
  // An empty file holds nothing yet; a file with a partial first page is
  // damaged and must not be taken for an empty database.
  if (image.empty()) return DatabaseFile::new_empty();
  if (image.size() < PAGE_SIZE) return std::unexpected(LiteDbError::invalid_database());
  DatabaseFile file;
  Loader loader(image, file);
  if (auto r = loader.run(); !r) return std::unexpected(std::move(r.error()));
  return file;
}

}  // namespace velmoth_litedb::file_io
