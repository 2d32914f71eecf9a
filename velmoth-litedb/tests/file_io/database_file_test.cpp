// Loading and writing whole database files.

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "file_model_support.hpp"

namespace database_file_test {

using namespace file_test;
using velmoth_litedb::bson::DateTime;

// Fixed, so that every run builds the same images.
constexpr std::uint64_t CREATED = 638000000000000000ULL;

// The order of these calls determines the page layout that the damage tests address by fixed
// offsets. The `_id` index exists from the creation of the collection and is index 0; `Path`
// becomes index 1. Another document, index or name length here moves those offsets.
DatabaseFile two_projects() {
  DatabaseFile f = DatabaseFile::new_empty(DateTime{CREATED});
  add_index(f, "projects", "Path", "$.Path", false);
  add_document(f, "projects", doc({{"_id", 1}, {"Path", "a"}}));
  add_document(f, "projects", doc({{"_id", 2}, {"Path", "b"}}));
  return f;
}

// A failure to serialize is recorded and yields an empty image. ASSERT cannot be used, as it needs
// a function that returns void, so a test that goes on to address pages should check the size
// first.
std::vector<std::uint8_t> image_of(const DatabaseFile& f) {
  auto bytes = f.serialize();
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or(std::vector<std::uint8_t>{});
}

// Success gives the word "loaded", so a damaged image that is accepted by mistake shows up as a
// mismatch in the same comparison.
std::string load_error(const std::vector<std::uint8_t>& image) {
  auto loaded = DatabaseFile::parse(image);
  return loaded ? std::string("loaded") : loaded.error().message();
}

// The pointer goes into the vector's buffer and is not checked against its size; resizing the
// image invalidates it.
std::uint8_t* page(std::vector<std::uint8_t>& image, std::uint32_t id) { return image.data() + id * PAGE_SIZE; }

TEST(DatabaseFileLoad, DamagedImagesFailWithTheirError) {
  // Layout of `two_projects`: 0 header, 1 collection, 2 data, 3 `_id` nodes
  // (head, tail, 1, 2), 4 `Path` nodes. Collection body: index records from 97.
  struct Case {
    const char* what;
    // Damages one copy in place. An index node starts with its slot and its level count, has the
    // data block's address at 2, and from 12 on ten bytes for each level, the previous address
    // before the next one. The key follows: at 12 + 32 * 10 = 332 in the head with its 32 levels,
    // at 22 in a node of one level. Changing a level count therefore means writing a key type at
    // the new place as well, as the cases for level 0 and one level do.
    std::function<void(std::vector<std::uint8_t>&)> mutate;
    // Only the beginning of the message, since some messages go on with details.
    std::string error;
  };
  // The first index record runs from 97: slot and one more byte, the name at 99, the expression at
  // 103, then 16 bytes with the flag, the addresses and the page list. The second record thus
  // starts at 97 + 2 + 4 + 6 + 16 = 125, the slot byte that the last case overwrites. Bytes 100
  // and 101 are the letters of the name `_id`, which has to match in case.
  const std::vector<Case> cases = {
      {"partial first page", [](auto& b) { b.resize(100); }, "Invalid database"},
      {"page id", [](auto& b) { store_u32(page(b, 2), 9); }, "Invalid page at 2"},
      {"page checks come first", [](auto& b) { page(b, 3)[4] = 5; page(b, 0)[40] = 'x'; }, "Invalid page at 3"},
      {"header text", [](auto& b) { page(b, 0)[40] = 'x'; }, "Invalid database"},
      {"file version", [](auto& b) { page(b, 0)[59] = 7; }, "Invalid database"},
      {"creation time", [](auto& b) { store_u64(page(b, 0) + 68, DATE_TIME_LIMIT); }, "Invalid BSON"},
      {"collections document", [](auto& b) { store_u32(page(b, 0) + 192, 9000); }, "Invalid BSON"},
      {"collection page outside the file",
       [](auto& b) { store_u32(page(b, 0) + 192 + 4 + 1 + 9, 99); }, "Invalid database"},
      {"collection names an index page", [](auto& b) { store_u32(page(b, 0) + 192 + 4 + 1 + 9, 3); },
       "Bad reference"},
      {"index expression", [](auto& b) { page(b, 1)[103] = ')'; }, "unexpected token"},
      {"no exact _id", [](auto& b) { page(b, 1)[100] = 'I'; page(b, 1)[101] = 'D'; },
       "No _id index found for collection"},
      {"key kind", [](auto& b) { item(b, 3, 0)[332] = 20; }, "Invalid BSON"},
      {"footer past the page", [](auto& b) { store_u16(page(b, 3) + slot_length_offset(1), 9000); },
       "Invalid page at 3"},
      {"loop in a node chain", [](auto& b) { store_address(item(b, 3, 3) + 17, {3, 2}); }, "Bad reference"},
      {"level link outside the chain", [](auto& b) { store_address(item(b, 3, 2) + 12, {4, 2}); },
       "Bad reference"},
      {"chain stops before the tail", [](auto& b) { store_address(item(b, 3, 3) + 17, PageAddress::empty()); },
       "Bad reference"},
      {"tail with a next node", [](auto& b) { store_address(item(b, 3, 1) + 17, {3, 2}); }, "Bad reference"},
      {"head with a previous node", [](auto& b) { store_address(item(b, 3, 0) + 22, {3, 2}); }, "Bad reference"},
      {"node of level 0", [](auto& b) { item(b, 3, 2)[1] = 0; item(b, 3, 2)[12] = 1; }, "Bad reference"},
      {"data block outside the file", [](auto& b) { store_address(item(b, 3, 2) + 2, {2, 7}); }, "Bad reference"},
      {"data block chain loop", [](auto& b) { store_address(item(b, 2, 0) + 1, {2, 0}); }, "Bad reference"},
      {"two documents share a block", [](auto& b) { store_address(item(b, 3, 3) + 2, {2, 0}); }, "Bad reference"},
      {"stored document", [](auto& b) { store_u32(item(b, 2, 0) + 6, 4); }, "Invalid BSON"},
      // Links the operations would follow past the end of a node's levels.
      {"head of one level", [](auto& b) { item(b, 3, 0)[1] = 1; item(b, 3, 0)[22] = 0; }, "Bad reference"},
      {"tail of one level", [](auto& b) { item(b, 3, 1)[1] = 1; item(b, 3, 1)[22] = 14; }, "Bad reference"},
      {"level-1 link to a node of one level", [](auto& b) { store_address(item(b, 3, 0) + 27, {3, 2}); },
       "Bad reference"},
      {"prev not answering next", [](auto& b) { store_address(item(b, 3, 3) + 12, {3, 0}); }, "Bad reference"},
      {"sentinel key inside the chain", [](auto& b) { item(b, 3, 2)[22] = 14; }, "Bad reference"},
      {"node slot of another index", [](auto& b) { item(b, 4, 2)[0] = 0; }, "Bad reference"},
      {"two indexes on one slot", [](auto& b) { page(b, 1)[125] = 0; }, "Bad reference"},
  };
  const std::vector<std::uint8_t> good = image_of(two_projects());
  // The offsets are only meaningful for this layout of five pages, so a change of layout stops the
  // test here.
  ASSERT_EQ(good.size(), 5 * PAGE_SIZE);
  ASSERT_EQ(load_error(good), "loaded");
  // The `_id` index's expression (from 103): one on another field would key
  // lookups by `_id` on that field. Field names ignore letter case, so
  // "$._ID" still keys the documents by `_id`.
  std::vector<std::uint8_t> other_field = good;
  // The expression "$._id" starts at 103, so its field name starts at 105 and this makes it
  // "$.Nam". Writing at 106 further down keeps the underscore and gives "$._ID".
  std::memcpy(page(other_field, 1) + 105, "Nam", 3);
  EXPECT_EQ(load_error(other_field), "No _id index found for collection");
  std::vector<std::uint8_t> upper = good;
  std::memcpy(page(upper, 1) + 106, "ID", 2);
  EXPECT_EQ(load_error(upper), "loaded");
  for (const Case& c : cases) {
    // Each case starts from the intact image, so damages do not add up.
    std::vector<std::uint8_t> image = good;
    c.mutate(image);
    const std::string error = load_error(image);
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.what << ": " << error;
  }
}

TEST(DatabaseFileLoad, EmptyAndTrailingBytes) {
  // No bytes at all count as a new database with default settings, while the 100 bytes of the
  // partial page above are an error.
  auto empty = DatabaseFile::parse({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->collections.empty());
  EXPECT_EQ(empty->timeout, 60U);
  EXPECT_EQ(empty->collation, 127U | (0x40000000ULL << 32));

  std::vector<std::uint8_t> image = image_of(two_projects());
  // The extra bytes are less than a page and not zero; loading ignores them.
  image.resize(image.size() + 100, 0xAB);
  auto loaded = DatabaseFile::parse(image);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(describe(*loaded), describe(two_projects()));
}

TEST(DatabaseFileLoad, NodesOfUnknownDocumentsAreDroppedAndTheListRelinked) {
  std::vector<std::uint8_t> image = image_of(two_projects());
  // Page 2 exists but has no block 9. In a secondary index this only costs the node, whereas the
  // same kind of damage in an `_id` node fails the load. Slots 0 and 1 hold the head and the tail,
  // so 2 is the first document's node.
  store_address(item(image, 4, 2) + 2, {2, 9});  // the Path node of document 1
  auto loaded = DatabaseFile::parse(image);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  const CollectionIndex& path = loaded->collections[0].collection.indexes[1];
  const std::vector<ArenaKey> nodes = IndexHelper::data_nodes(loaded->index_nodes, path.head);
  ASSERT_EQ(nodes.size(), 1U);
  EXPECT_EQ(loaded->index_nodes[nodes[0]].key, BsonValue("b"));
  // Both directions must be repaired: the surviving node points back to the head, and the head
  // points on to it in place of the dropped one.
  EXPECT_EQ(loaded->index_nodes[nodes[0]].prev[0], path.head);
  EXPECT_EQ(loaded->index_nodes[path.head].next[0], nodes[0]);
}

TEST(DatabaseFileLoad, SentinelKeysAndLimitSizeAreNormalised) {
  std::vector<std::uint8_t> image = image_of(two_projects());
  // A limit of zero is read as the largest signed 64-bit value.
  store_u64(page(image, 0) + 101, 0);
  std::uint8_t* head = item(image, 3, 0);
  head[332] = 1;  // Null in place of MinValue
  auto loaded = DatabaseFile::parse(image);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(loaded->limit_size, 0x7FFFFFFFFFFFFFFF);
  const CollectionIndex& id = loaded->collections[0].collection.indexes[0];
  EXPECT_TRUE(loaded->index_nodes[id.head].key.is(velmoth_litedb::bson::BsonType::MinValue));
}

TEST(DatabaseFileWrite, EmptyModelAndEmptyCollectionLayout) {
  DatabaseFile f = DatabaseFile::new_empty(DateTime{CREATED});
  std::vector<std::uint8_t> image = image_of(f);
  ASSERT_EQ(image.size(), PAGE_SIZE);
  EXPECT_EQ(image[4], 1);
  EXPECT_EQ(load_u32(&image[60]), NO_PAGE);
  EXPECT_EQ(load_u32(&image[64]), 0U);
  // The smallest BSON document: a length of 5 that counts itself, then the closing zero byte.
  EXPECT_EQ(std::vector<std::uint8_t>(&image[192], &image[197]), (std::vector<std::uint8_t>{5, 0, 0, 0, 0}));

  f.get_or_create_collection("abc");
  image = image_of(f);
  // An empty collection still takes two pages, its own and one for the `_id` index, whose head and
  // tail nodes exist without documents. There is no data page yet.
  ASSERT_EQ(image.size(), 3 * PAGE_SIZE);
  const std::uint8_t* coll = page(image, 1);
  EXPECT_EQ(coll[4], 2);
  EXPECT_EQ(load_u32(coll + OFF_COLLECTION_PAGE), 1U);
  // The five list heads for data pages, four bytes each, are all empty for the same reason.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(load_u32(coll + 32 + 4 * i), NO_PAGE);
  std::uint8_t* index = page(image, 2);
  EXPECT_EQ(index[4], 3);
  EXPECT_EQ(load_u32(index + OFF_COLLECTION_PAGE), 1U);
  EXPECT_EQ(load_u16(index + slot_position_offset(0)), 32);
  // Items start behind the 32 bytes of the page header. A sentinel takes 332 bytes up to its key
  // and one for the key type, 333 in all, so the second lies at 32 + 333 = 365. Free space is 8192
  // - 32 - 2 * 333 - 2 * 4 = 7486, with four bytes of footer for each item.
  EXPECT_EQ(load_u16(index + slot_position_offset(1)), 365);
  EXPECT_EQ(load_u16(index + slot_length_offset(1)), 333);
  EXPECT_EQ(Page::free_bytes(index), 7486U);
  const std::uint8_t* head = item(image, 2, 0);
  // On level 0 head and tail point at each other; the link at 27, the head's next on level 1,
  // stays empty.
  EXPECT_EQ(load_address(head + 17), (PageAddress{2, 1}));
  EXPECT_TRUE(load_address(head + 27).is_empty());
  EXPECT_EQ(load_address(item(image, 2, 1) + 12), (PageAddress{2, 0}));
  // The record's free-index-page list head is the listed index page.
  EXPECT_EQ(load_u32(coll + 97 + 2 + 4 + 6 + 1 + 10 + 1), 2U);
}

TEST(DatabaseFileWrite, DocumentPlacementAndBlockSizes) {
  // Documents of an exact encoded size: one string field padded to fit.
  const auto sized = [](int id, std::size_t size) {
    // 5 + (1 + 4 + _id) + (1 + 2 + 4 + text + 1) bytes.
    return doc({{"_id", id}, {"p", std::string(size - 5 - 9 - 8, 'x')}});
  };
  DatabaseFile f = DatabaseFile::new_empty(DateTime{CREATED});
  add_document(f, "c", sized(3, 300));
  add_document(f, "c", sized(4, 300));
  add_document(f, "c", sized(5, 300));
  add_document(f, "c", sized(6, 300));
  // The largest document that fits one block: 8192 bytes less 32 of page header, 4 of footer and 6
  // of block header leave 8150. The next document is one byte longer and needs a second block.
  add_document(f, "c", sized(7, 8150));
  add_document(f, "c", sized(8, 8151));
  std::vector<std::uint8_t> image = image_of(f);
  // 0 header, 1 collection, 2 three 300s, 3 the fourth 300 and the last
  // byte of the 8151, 4 the 8150, 5 the first block of the 8151, 6 index.
  ASSERT_EQ(image.size(), 7 * PAGE_SIZE);
  EXPECT_EQ(page(image, 2)[OFF_ITEMS_COUNT], 3);
  // Three blocks of 6 + 300 bytes and their footers: 8192 - 32 - 3 * 306 - 3 * 4 = 7230. With that
  // much left the page is already in list slot 4, while page 3 with 7839 free bytes stays in slot
  // 0 and can take more.
  EXPECT_EQ(Page::free_bytes(page(image, 2)), 7230U);
  EXPECT_EQ(page(image, 2)[OFF_LIST_SLOT], 4);
  EXPECT_EQ(page(image, 3)[OFF_LIST_SLOT], 0);
  EXPECT_EQ(load_u16(page(image, 4) + slot_length_offset(0)), 8156);
  EXPECT_EQ(Page::free_bytes(page(image, 4)), 0U);
  std::uint8_t* first = item(image, 5, 0);
  // The first byte is 0 in the block that starts a document and 1 in one that continues it. The
  // address behind it leads to the next block and is empty in the last.
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(load_address(first + 1), (PageAddress{3, 1}));
  std::uint8_t* second = item(image, 3, 1);
  EXPECT_EQ(second[0], 1);
  EXPECT_TRUE(load_address(second + 1).is_empty());
  // Six bytes of block header and the one byte that did not fit before.
  EXPECT_EQ(load_u16(page(image, 3) + slot_length_offset(1)), 7);
  // The collection page's list heads: slot 0 holds page 3, slot 4 the full pages.
  EXPECT_EQ(load_u32(page(image, 1) + 32), 3U);
  EXPECT_EQ(load_u32(page(image, 1) + 32 + 16), 5U);

  auto loaded = DatabaseFile::parse(image);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(describe(*loaded), describe(f));
}

TEST(DatabaseFileWrite, RoundTripIsFaithfulAndDeterministic) {
  DatabaseFile f = two_projects();
  // Values other than the defaults, so that a setting lost on the way changes the result.
  f.user_version = 7;
  f.utc_date = true;
  f.checkpoint = 12;
  // Stored out of `_id` order in the arena: the file keeps key order.
  DbCollection& c = f.get_or_create_collection("unityVersions");
  (void)c;
  // The other spelling must reach the collection created above, which keeps the name it was first
  // given.
  add_document(f, "UNITYVERSIONS", doc({{"_id", "b"}, {"v", BsonValue(velmoth_litedb::bson::BsonArray{1, "x"})}}));
  const std::vector<std::uint8_t> image = image_of(f);
  auto loaded = DatabaseFile::parse(image);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(describe(*loaded), describe(f));
  EXPECT_EQ(loaded->collections[1].name, "unityVersions");
  // Writing the loaded model again gives the same bytes, and so does writing the first model a
  // second time: the image depends on the content alone, and serializing does not alter the model.
  EXPECT_EQ(image_of(*loaded), image);
  EXPECT_EQ(image_of(f), image);
}

TEST(DatabaseFileWrite, RefusesWhatTheFileCannotHold) {
  DatabaseFile big = DatabaseFile::new_empty(DateTime{CREATED});
  // The text alone has the length of the limit, so the 22 bytes around it push the document over.
  // Adding it works; the refusal comes with serializing.
  add_document(big, "c", doc({{"_id", 1}, {"p", std::string(MAX_DOCUMENT_SIZE, 'x')}}));
  auto refused = big.serialize();
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message.find("16683050"), std::string::npos);

  DatabaseFile names = DatabaseFile::new_empty(DateTime{CREATED});
  // The names share the header page, from 192 on. An entry takes a type byte, the name with its
  // zero byte and four bytes for the page, here at least 1 + 30 + 4 = 35. 300 of them need over
  // 10000 bytes, but 8192 - 192 = 8000 remain.
  for (int i = 0; i < 300; ++i) names.get_or_create_collection(fmt::format("collection-with-a-long-name-{}", i));
  auto too_many = names.serialize();
  ASSERT_FALSE(too_many.has_value());
  EXPECT_NE(too_many.error().message.find("End of Stream"), std::string::npos);

  // The collection page counts its indexes in one byte.
  DatabaseFile indexes = DatabaseFile::new_empty(DateTime{CREATED});
  // Together with `_id` these 254 make 255 indexes, the most that one byte can count. The one
  // added afterwards is the 256th and makes serializing fail.
  for (int i = 1; i <= 254; ++i) add_index(indexes, "c", fmt::format("i{}", i), "$.a", false);
  ASSERT_TRUE(indexes.serialize().has_value());
  add_index(indexes, "c", "one_more", "$.a", false);
  auto counted = indexes.serialize();
  ASSERT_FALSE(counted.has_value());
  EXPECT_NE(counted.error().message.find("256 indexes"), std::string::npos) << counted.error().message;
}

TEST(Collections, LookupIgnoresCaseAndNewOnesGoLast) {
  DatabaseFile f = DatabaseFile::new_empty(DateTime{CREATED});
  f.get_or_create_collection("projects");
  f.get_or_create_collection("Projects");
  f.get_or_create_collection("abc");
  // Two and not three, since "Projects" finds the existing collection instead of adding one.
  ASSERT_EQ(f.collections.size(), 2U);
  EXPECT_EQ(f.collections[1].name, "abc");
  EXPECT_EQ(f.find_collection("PROJECTS"), 0U);
  const CollectionIndex& id = f.collections[1].collection.indexes.at(0);
  EXPECT_EQ(id.name, "_id");
  EXPECT_EQ(id.slot, 0);
  EXPECT_TRUE(id.unique);
  EXPECT_EQ(id.expression_text, "$._id");
  EXPECT_TRUE(IndexHelper::data_nodes(f.index_nodes, id.head).empty());
  // A head and a tail for the `_id` index of each of the two collections. These sentinels are
  // stored in the arena but left out by data_nodes, which is why the list above is empty.
  EXPECT_EQ(f.index_nodes.size(), 4U);
}

}  // namespace
