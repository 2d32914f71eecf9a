// Building a complete file image from the model.

#include <unordered_map>

#include <fmt/format.h>

#include <velmoth_litedb/bson/encoding.hpp>
#include <velmoth_litedb/file_io/database_file.hpp>
#include <velmoth_litedb/file_io/skip_list.hpp>
#include <velmoth_litedb/file_io/page.hpp>

namespace velmoth_litedb::file_io {

namespace {

template <class T>
using WriteResult = std::expected<T, WriteError>;

// Marks a failure that comes from the model contradicting itself or refusing to encode. Exceeded
// size limits get a plain WriteError with their own text instead.
WriteError internal(std::string_view what) { return WriteError{fmt::format("internal error of the writer: {}", what)}; }

using AddressMap = std::unordered_map<ArenaKey, PageAddress>;

/// The node's key type byte and key bytes.
WriteResult<std::vector<std::uint8_t>> encode_key(const BsonValue& key) {
  // The first byte holds the type and the payload follows. MinValue, Null and MaxValue have no
  // payload, so their key is this one byte.
  std::vector<std::uint8_t> out;
  const auto kind = static_cast<std::uint8_t>(key.type());
  out.push_back(kind);
  const auto append = [&](const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  // Emits the low n bytes of v, lowest first, whatever the byte order of the host: 0x12345678 with
  // n = 4 becomes 78 56 34 12.
  const auto le = [&](std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // A string or binary length takes ten bits, hence the limit of 1023. The upper two go into bits
  // 6 and 7 of the type byte already written, the lower eight into a byte of their own. For 300
  // bytes, 300 >> 8 is 1, so the type byte gains 0x40 and the next byte is 44.
  const auto short_bytes = [&](std::span<const std::uint8_t> bytes) -> WriteResult<void> {
    if (bytes.size() > 1023)
      return std::unexpected(WriteError{fmt::format("index key of {} bytes is too long", bytes.size())});
    out[0] = static_cast<std::uint8_t>(kind | ((bytes.size() >> 8) << 6));
    out.push_back(static_cast<std::uint8_t>(bytes.size() & 0xFF));
    append(bytes.data(), bytes.size());
    return {};
  };
  const auto& s = key.storage();
  switch (key.type()) {
    case bson::BsonType::MinValue:
    case bson::BsonType::Null:
    case bson::BsonType::MaxValue: break;
    // The cast to unsigned keeps the two's complement bits, so -1 is stored as four FF bytes.
    case bson::BsonType::Int32: le(static_cast<std::uint32_t>(std::get<std::int32_t>(s)), 4); break;
    case bson::BsonType::Int64: le(static_cast<std::uint64_t>(std::get<std::int64_t>(s)), 8); break;
    case bson::BsonType::Double: {
      std::uint64_t bits;
      const double d = std::get<double>(s);
      std::memcpy(&bits, &d, 8);
      le(bits, 8);
      break;
    }
    case bson::BsonType::Decimal: {
      const auto& d = std::get<bson::Decimal128>(s);
      le(d.lo, 4);
      le(d.mid, 4);
      le(d.hi, 4);
      le(d.flags, 4);
      break;
    }
    case bson::BsonType::String: {
      const auto& text = std::get<std::string>(s);
      if (auto r = short_bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}); !r) {
        return std::unexpected(r.error());
      }
      break;
    }
    case bson::BsonType::Binary:
      if (auto r = short_bytes(std::get<bson::Binary>(s).bytes); !r) return std::unexpected(r.error());
      break;
    case bson::BsonType::Document:
      if (!bson::BsonWriter::write_document(std::get<BsonDocument>(s), out)) return std::unexpected(internal("key"));
      break;
    case bson::BsonType::Array:
      if (!bson::BsonWriter::write_array(std::get<bson::BsonArray>(s), out)) return std::unexpected(internal("key"));
      break;
    case bson::BsonType::ObjectId: append(std::get<bson::ObjectId>(s).bytes.data(), 12); break;
    case bson::BsonType::Guid: append(std::get<bson::Guid>(s).bytes.data(), 16); break;
    case bson::BsonType::Boolean: out.push_back(std::get<bool>(s) ? 1 : 0); break;
    case bson::BsonType::DateTime: le(std::get<bson::DateTime>(s).ticks, 8); break;
  }
  return out;
}

// Builds one image from one model. Pages are added as collections are written, and the two maps
// translate arena keys into the page addresses already given out. An instance is good for a single
// run, because run() moves the image bytes out at the end.
class Writer {
 public:
  explicit Writer(const DatabaseFile& file) : file_(file) {}
  WriteResult<std::vector<std::uint8_t>> run();

 private:
  WriteResult<void> write_collection(const NamedCollection& named, BsonDocument& collections);
  WriteResult<PageAddress> write_index_node(ArenaKey key, IndexPageList& list);
  WriteResult<void> link_index_node(ArenaKey key);
  WriteResult<void> write_node_address(const Link& link, std::uint8_t* at);

  const DatabaseFile& file_;
  PageImage image_;
  // Both maps hold the current collection alone; write_collection clears them at its start, so a
  // link that leads into another collection is not found and fails the write.
  AddressMap document_addresses_;
  AddressMap node_addresses_;
  std::vector<std::uint8_t> scratch_;
};

WriteResult<std::vector<std::uint8_t>> Writer::run() {
  // The header has to be the first page made, since it is filled in below as page 0. Its contents
  // wait until the collections are written, because they include the last page number and the page
  // of each collection.
  image_.new_page(PageType::Header);
  BsonDocument collections;
  for (const NamedCollection& named : file_.collections) {
    if (auto r = write_collection(named, collections); !r) return std::unexpected(r.error());
  }
  std::uint8_t* h = image_.page(0);
  std::memcpy(h + 32, HEADER_TEXT.data(), HEADER_TEXT.size());
  h[59] = FILE_VERSION;
  store_u32(h + 60, NO_PAGE);
  // Page numbers start at 0, so an image of 4 pages records 3 as its last page.
  store_u32(h + 64, image_.page_count() - 1);
  store_u64(h + 68, file_.creation_time);
  store_u32(h + 76, file_.user_version);
  store_u64(h + 80, file_.collation);
  store_u32(h + 88, file_.timeout);
  h[96] = file_.utc_date ? 1 : 0;
  store_u32(h + 97, file_.checkpoint);
  store_u64(h + 101, static_cast<std::uint64_t>(file_.limit_size));
  h[191] = 0;
  scratch_.clear();
  if (!bson::BsonWriter::write_document(collections, scratch_)) return std::unexpected(internal("collections"));
  // The name-to-page document gets the 8000 bytes from offset 192 of the header page. Many
  // collections or long names can exceed that, which fails the whole write.
  BufferWriter area({h + 192, 8000});
  if (!area.write(scratch_)) {
    return std::unexpected(WriteError{"the collections document does not fit the header page: End of Stream"});
  }
  return std::move(image_.bytes());
}

// Works in a fixed order: documents, index nodes, links between nodes, the chain of each
// document's nodes, and last the collection page. Each step needs addresses that the steps before
// it have recorded. An error at any point abandons the whole image, so nothing has to be undone.
WriteResult<void> Writer::write_collection(const NamedCollection& named, BsonDocument& collections) {
  const DbCollection& collection = named.collection;
  if (named.name.find('\0') != std::string::npos) return std::unexpected(internal("collection name"));
  const CollectionIndex* id = collection.find_index("_id");
  // Documents are found by walking the _id index, so without it there would be nothing to write
  // them from. A document that index does not reach is not written, and a node of another index
  // naming it makes write_index_node fail.
  if (id == nullptr) return std::unexpected(internal("no _id index"));
  // The collection page counts its index records in one byte.
  if (collection.indexes.size() > 255) {
    return std::unexpected(WriteError{
        fmt::format("collection {} has {} indexes, more than its page can list", named.name, collection.indexes.size())});
  }
  document_addresses_.clear();
  node_addresses_.clear();

  // Reserved before any data or index page because their lists carry its number; the body is
  // filled in at the end.
  const std::uint32_t collection_page = image_.new_page(PageType::Collection);
  store_u32(image_.page(collection_page) + OFF_COLLECTION_PAGE, collection_page);

  // Shared by all documents of this collection. Its heads go to the collection page once the last
  // document is placed.
  DataPageLists lists;
  lists.collection_page = collection_page;
  const std::vector<ArenaKey> id_nodes = IndexHelper::data_nodes(file_.index_nodes, id->head);
  for (ArenaKey key : id_nodes) {
    const IndexNode& node = file_.index_nodes[key];
    if (!node.document || !file_.documents.contains(*node.document)) {
      return std::unexpected(internal("an _id node without document"));
    }
    const StoredDocument& doc = file_.documents[*node.document];
    if (doc.index_nodes.empty()) return std::unexpected(internal("a document without index nodes"));
    const std::uint64_t size = bson::encoded_size(doc.document);
    if (size > MAX_DOCUMENT_SIZE) {
      return std::unexpected(WriteError{
          fmt::format("a document of {} bytes exceeds the limit of {} bytes", size, MAX_DOCUMENT_SIZE)});
    }
    scratch_.clear();
    // The block writer is told the total size in advance, so the encoded length must match the
    // computed one exactly.
    if (!bson::BsonWriter::write_document(doc.document, scratch_) || scratch_.size() != size) {
      return std::unexpected(internal("document encoding"));
    }
    DataBlockWriter blocks(image_, lists, scratch_.size());
    if (auto r = blocks.write(scratch_); !r) return std::unexpected(internal(r.error().message));
    document_addresses_[*node.document] = *blocks.first_block();
  }

  std::unordered_map<std::string, std::uint32_t> free_index_lists;
  for (const CollectionIndex& index : collection.indexes) {
    // A fresh list for each index. Its head is read after the last node is placed, as placing
    // nodes may change it.
    IndexPageList list;
    list.collection_page = collection_page;
    // The sentinels are written explicitly because data_nodes leaves them out.
    if (auto r = write_index_node(index.head, list); !r) return std::unexpected(r.error());
    if (auto r = write_index_node(index.tail, list); !r) return std::unexpected(r.error());
    for (ArenaKey key : IndexHelper::data_nodes(file_.index_nodes, index.head)) {
      if (auto r = write_index_node(key, list); !r) return std::unexpected(r.error());
    }
    free_index_lists[index.name] = list.head;
  }
  // Links need a second pass: a node may point to one placed after it, whose address is unknown
  // during the first. The model is const, so data_nodes yields the same keys again and each has an
  // address by now.
  for (const CollectionIndex& index : collection.indexes) {
    if (auto r = link_index_node(index.head); !r) return std::unexpected(std::move(r.error()));
    if (auto r = link_index_node(index.tail); !r) return std::unexpected(std::move(r.error()));
    for (ArenaKey key : IndexHelper::data_nodes(file_.index_nodes, index.head)) {
      if (auto r = link_index_node(key); !r) return std::unexpected(std::move(r.error()));
    }
  }

  // Each document's nodes are chained through their next-node fields.
  for (ArenaKey key : id_nodes) {
    const StoredDocument& doc = file_.documents[*file_.index_nodes[key].document];
    for (std::size_t i = 0; i < doc.index_nodes.size(); ++i) {
      auto at = node_addresses_.find(doc.index_nodes[i]);
      if (at == node_addresses_.end()) return std::unexpected(internal("an index node that was not written"));
      // The last node keeps the empty address. For nodes A, B and C, A receives the address of B,
      // B that of C, and C ends the chain.
      PageAddress next = PageAddress::empty();
      if (i + 1 < doc.index_nodes.size()) {
        auto n = node_addresses_.find(doc.index_nodes[i + 1]);
        if (n == node_addresses_.end()) return std::unexpected(internal("an index node that was not written"));
        next = n->second;
      }
      store_address(image_.block(at->second).data() + 7, next);
    }
  }

  BufferWriter body({image_.page(collection_page) + PAGE_HEADER_SIZE, PAGE_BODY_SIZE});
  const auto overflow = [&] {
    return std::unexpected(
        WriteError{fmt::format("the indexes of collection {} do not fit its page: End of Stream", named.name)});
  };
  // Once a write fails, ok stays false and the && chains skip everything after it, so overflow is
  // reported once, after the loop.
  bool ok = true;
  for (std::uint32_t head : lists.heads) ok = ok && body.write_u32(head).has_value();
  // The index count sits at position 64 of the body, with the index records right behind it. The
  // cast loses nothing because more than 255 indexes were refused above.
  ok = ok && body.skip_to(64).has_value() && body.write_u8(static_cast<std::uint8_t>(collection.indexes.size()));
  for (const CollectionIndex& index : collection.indexes) {
    const auto text = [&](const std::string& s) {
      return body.write({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}).has_value() &&
             body.write_u8(0).has_value();
    };
    std::uint8_t addresses[10];
    store_address(addresses, node_addresses_.at(index.head));
    store_address(addresses + 5, node_addresses_.at(index.tail));
    // A record takes 20 bytes besides the two texts, counting their terminating zeros. Name "_id"
    // with expression "$._id" gives 20 + 3 + 5 = 28 bytes.
    ok = ok && body.write_u8(index.slot) && body.write_u8(index.index_type) && text(index.name) &&
         text(index.expression_text) && body.write_u8(index.unique ? 1 : 0) && body.write(addresses) &&
         body.write_u8(index.reserved) && body.write_u32(free_index_lists[index.name]);
  }
  if (!ok) return overflow();

  if (!collections.insert_full(named.name, BsonValue(static_cast<std::int32_t>(collection_page)))) {
    return std::unexpected(internal("collection name"));
  }
  return {};
}

// Places one node and records its address. The level links stay unset until link_index_node, and
// the next-node field holds the empty address until the document chain is written.
WriteResult<PageAddress> Writer::write_index_node(ArenaKey key, IndexPageList& list) {
  const IndexNode* node = file_.index_nodes.get(key);
  if (node == nullptr) return std::unexpected(internal("a missing index node"));
  auto key_bytes = encode_key(node->key);
  if (!key_bytes) return std::unexpected(key_bytes.error());
  const std::size_t levels = node->levels;
  // 13 is the 12 bytes before the links plus the key's type byte; each level adds two 5-byte
  // addresses. Strings and binaries need one more for their length byte.
  std::uint64_t length = 13 + 10 * levels + bson::encoded_size(node->key);
  if (node->key.is(bson::BsonType::String) || node->key.is(bson::BsonType::Binary)) length += 1;
  // The lower bound ensures that the key copied below fits the block: an Int32 key on one level
  // needs 12 + 10 + 5 = 27 bytes. The upper bound also keeps the later cast to 16 bits from
  // cutting the length.
  if (length < 12 + 10 * levels + key_bytes->size() || length > PAGE_BODY_SIZE - 4) {
    return std::unexpected(WriteError{fmt::format("an index node of {} bytes does not fit a page", length)});
  }
  auto address = list.place_node(image_, static_cast<std::uint16_t>(length));
  if (!address) return std::unexpected(WriteError{fmt::format("an index node of {} bytes does not fit a page", length)});
  std::span<std::uint8_t> block = image_.block(*address);
  block[0] = node->slot;
  block[1] = node->levels;
  PageAddress data = PageAddress::empty();
  // A node without a document, such as a sentinel, keeps the empty data address.
  if (node->document) {
    auto d = document_addresses_.find(*node->document);
    if (d == document_addresses_.end()) return std::unexpected(internal("a node naming a document that was not written"));
    data = d->second;
  }
  store_address(block.data() + 2, data);
  store_address(block.data() + 7, PageAddress::empty());
  std::memcpy(block.data() + 12 + 10 * levels, key_bytes->data(), key_bytes->size());
  node_addresses_[key] = *address;
  return *address;
}

// A missing link is a normal end of a level and becomes the empty address, while a link to a node
// without a recorded address is an error.
WriteResult<void> Writer::write_node_address(const Link& link, std::uint8_t* at) {
  if (!link) {
    store_address(at, PageAddress::empty());
    return {};
  }
  auto found = node_addresses_.find(*link);
  if (found == node_addresses_.end()) return std::unexpected(internal("a link to a node that was not written"));
  store_address(at, found->second);
  return {};
}

WriteResult<void> Writer::link_index_node(ArenaKey key) {
  const IndexNode& node = file_.index_nodes[key];
  // Checked before indexing, since the loop reads both link arrays up to the node's level count.
  if (node.prev.size() < node.levels || node.next.size() < node.levels) return std::unexpected(internal("node links"));
  std::uint8_t* block = image_.block(node_addresses_.at(key)).data();
  for (std::size_t i = 0; i < node.levels; ++i) {
    // Level i has its previous address at 12 + 10 * i and its next address 5 bytes later, so level
    // 2 uses offsets 32 and 37.
    if (auto r = write_node_address(node.prev[i], block + 12 + 10 * i); !r) return std::unexpected(std::move(r.error()));
    if (auto r = write_node_address(node.next[i], block + 17 + 10 * i); !r) return std::unexpected(std::move(r.error()));
  }
  return {};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, WriteError> DatabaseFile::serialize() const { return Writer(*this).run(); }

}  // namespace velmoth_litedb::file_io
