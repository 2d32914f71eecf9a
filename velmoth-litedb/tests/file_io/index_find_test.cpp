// Searching keys in an index.

#include <gtest/gtest.h>

#include "file_model_support.hpp"

namespace index_find_test {

using namespace file_test;

// Builds small `_id` indexes and checks where IndexHelper::find lands for exact and nearest
// searches, for damaged links and for keys that cannot be ordered. Keys owns the file, and its
// find folds the outcomes (a node, no node, a failure) into one string that a table row can hold.
// Keys must be given in ascending order, because add_document links each node just before the tail
// without sorting.
struct Keys {
  DatabaseFile file = DatabaseFile::new_empty();
  // Points into `file`, so a copy of Keys would still refer to the file it was copied from.
  const CollectionIndex* index = nullptr;

  explicit Keys(std::vector<BsonValue> keys) {
    for (BsonValue& k : keys) add_document(file, "c", doc({{"_id", std::move(k)}}));
    // Without keys the loop never creates the collection, and the next line would index an empty
    // list.
    if (keys.empty()) file.get_or_create_collection("c");
    index = &file.collections[0].collection.indexes[0];
  }
  /// The key found, "none", or the failure's text.
  std::string find(const BsonValue& key, bool sibling, int order) const {
    auto r = IndexHelper::find(file.index_nodes, *index, key, sibling, static_cast<std::int8_t>(order));
    if (!r) return r.error().message;
    return *r ? file.index_nodes[**r].key.fmt() : "none";
  }
};

TEST(IndexFind, ExactAndNearestSearches) {
  const Keys k({10, 20, 30});
  struct Case {
    BsonValue key;
    bool sibling;
    int order;
    std::string found;
  };
  // Without `sibling` only an equal key counts; with it, 25 gives 30 in order 1 and 20 in order
  // -1.
  const std::vector<Case> cases = {
      {20, false, 1, "Int32(20)"},        {25, false, 1, "none"},
      {25, true, 1, "Int32(30)"},         {25, true, -1, "Int32(20)"},
      {35, true, 1, "none"},              {35, true, -1, "Int32(30)"},
      {5, true, 1, "Int32(10)"},          {5, true, -1, "none"},
      {std::int64_t{20}, false, 1, "Int32(20)"}, {20.0, false, -1, "Int32(20)"},
      {velmoth_litedb::bson::MinValue{}, true, 1, "Int32(10)"},
      {velmoth_litedb::bson::MinValue{}, false, 1, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(k.find(c.key, c.sibling, c.order), c.found) << c.key.fmt();

  const Keys empty({});
  EXPECT_EQ(empty.find(5, false, 1), "none");
  EXPECT_EQ(empty.find(5, true, 1), "none");
  EXPECT_EQ(empty.find(5, true, -1), "none");
  EXPECT_EQ(empty.find(velmoth_litedb::bson::MinValue{}, true, 1), "none");
}

TEST(IndexFind, DamagedLinksFailInsteadOfLooping) {
  Keys k({10, 20, 30});
  const std::vector<ArenaKey> nodes = IndexHelper::data_nodes(k.file.index_nodes, k.index->head);
  // The links now run 10, 20, 30, 10, and 40 is above them all, so no key can stop the walk.
  k.file.index_nodes[nodes[2]].next[0] = nodes[0];
  EXPECT_EQ(k.find(40, false, 1), "Detected loop in Find(_id, Int32(40))");

  Keys vacant({10, 20});
  const std::vector<ArenaKey> two = IndexHelper::data_nodes(vacant.file.index_nodes, vacant.index->head);
  // The node of 10 still links to the removed entry.
  vacant.file.index_nodes.remove(two[1]);
  EXPECT_EQ(vacant.find(40, false, 1), "invalid key");
}

TEST(IndexFind, TwoDocumentsAreNotOrdered) {
  const Keys k({doc({{"a", 1}})});
  EXPECT_EQ(k.find(doc({{"a", 2}}), false, 1).substr(0, 9), "Comparing");
}

}  // namespace
