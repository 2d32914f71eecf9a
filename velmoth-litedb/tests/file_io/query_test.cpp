// Reading documents over a key range of an index.

#include <gtest/gtest.h>

#include <velmoth_litedb/file_io/operations.hpp>
#include <velmoth_litedb/file_io/query.hpp>

#include "file_model_support.hpp"

namespace query_test {

using namespace file_test;
using velmoth_litedb::bson::MaxValue;
using velmoth_litedb::bson::MinValue;

/// The `field` of every document the query yields, in order, as debug text;
/// checks that the query stays ended after it first returned none.
std::vector<std::string> run(const DatabaseFile& file, std::string_view collection, std::string_view index,
                             BsonValue lower, BsonValue upper, int order, std::string_view field = "_id") {
  QueryIterator it(file, collection, index, std::move(lower), std::move(upper), static_cast<std::int8_t>(order));
  std::vector<std::string> out;
  while (const StoredDocument* d = it.next()) {
    const BsonValue* v = d->document.get(field);
    out.push_back(v ? v->fmt() : "-");
    if (out.size() > 100) break;
  }
  EXPECT_EQ(it.next(), nullptr);
  EXPECT_EQ(it.next(), nullptr);
  return out;
}

std::vector<std::string> ints(std::initializer_list<int> values) {
  std::vector<std::string> out;
  for (int v : values) out.push_back(BsonValue(v).fmt());
  return out;
}

/// Collection "c" holding `_id` 10, 20, 30, 40 (inserted out of order, at
/// random levels).
DatabaseFile four_ids() {
  DatabaseFile file = DatabaseFile::new_empty();
  std::vector<BsonDocument> docs;
  for (int id : {30, 10, 40, 20}) docs.push_back(doc({{"_id", id}}));
  EXPECT_TRUE(insert_documents(file, "c", std::move(docs)).has_value());
  return file;
}

TEST(QueryIterator, KeyRangesInBothDirections) {
  const DatabaseFile file = four_ids();
  struct Case {
    BsonValue lower;
    BsonValue upper;
    int order;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {MinValue{}, MaxValue{}, 1, ints({10, 20, 30, 40})},
      {MinValue{}, MaxValue{}, -1, ints({40, 30, 20, 10})},
      {20, 30, 1, ints({20, 30})},                       // both ends inclusive
      {20, 30, -1, ints({30, 20})},
      {15, 35, 1, ints({20, 30})},                       // ends between stored keys
      {15, 35, -1, ints({30, 20})},
      {5, 45, -1, ints({40, 30, 20, 10})},
      {20, 20, 1, ints({20})},                           // exact match
      {20, 20, -1, ints({20})},
      {25, 25, 1, {}},                                   // no such key, neighbours on both sides
      {25, 25, -1, {}},
      {30, 20, 1, {}},                                   // upper below lower
      {30, 20, -1, {}},
      {MinValue{}, 20, 1, ints({10, 20})},
      {MinValue{}, 20, -1, ints({20, 10})},
      {30, MaxValue{}, 1, ints({30, 40})},
      {30, MaxValue{}, -1, ints({40, 30})},
      {41, MaxValue{}, 1, {}},
      {MinValue{}, 5, -1, {}},
      {MinValue{}, MinValue{}, 1, {}},
      {MaxValue{}, MaxValue{}, 1, {}},
      {MaxValue{}, MaxValue{}, -1, {}},
      {std::int64_t{20}, 30.0, 1, ints({20, 30})},       // numbers of other kinds compare by value
      {"a", MaxValue{}, 1, {}},                          // strings order after numbers
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(file, "c", "_id", c.lower, c.upper, c.order), c.ids)
        << c.lower.fmt() << " to " << c.upper.fmt() << " order " << c.order;
  }
}

TEST(QueryIterator, EmptyOrMissingCollectionsAndIndexesYieldNothing) {
  const DatabaseFile file = four_ids();
  EXPECT_EQ(run(file, "C", "_id", MinValue{}, MaxValue{}, 1), ints({10, 20, 30, 40}));  // name ignores case
  EXPECT_EQ(run(file, "other", "_id", MinValue{}, MaxValue{}, 1), std::vector<std::string>{});
  EXPECT_EQ(run(file, "c", "_ID", MinValue{}, MaxValue{}, 1), std::vector<std::string>{});  // exact index name
  EXPECT_EQ(run(file, "c", "Path", 20, 20, 1), std::vector<std::string>{});

  DatabaseFile empty = DatabaseFile::new_empty();
  empty.get_or_create_collection("c");
  for (int order : {1, -1}) {
    EXPECT_EQ(run(empty, "c", "_id", MinValue{}, MaxValue{}, order), std::vector<std::string>{});
    EXPECT_EQ(run(empty, "c", "_id", 1, 1, order), std::vector<std::string>{});
  }
}

/// A non-unique index "k" holding a1..a4 with the key "a" and b with "b",
/// at fixed levels: a3 alone is three levels tall, so every search for "a"
/// lands on it.
struct Duplicates {
  DatabaseFile file = DatabaseFile::new_empty();
  Duplicates() {
    add_index(file, "c", "k", "$.k", false);
    const CollectionIndex& index = file.collections[0].collection.indexes[1];
    const std::vector<std::pair<std::string, std::uint8_t>> nodes = {
        {"a1", 1}, {"a2", 1}, {"a3", 3}, {"a4", 1}, {"b", 1}};
    for (const auto& [name, level] : nodes) {
      const std::string key = name.substr(0, 1);
      const ArenaKey d = file.documents.insert(StoredDocument{doc({{"n", name}, {"k", key}}), {}});
      EXPECT_TRUE(IndexHelper::add_node(file.index_nodes, file.documents, index, key, d, level).has_value());
    }
  }
  std::vector<std::string> names(BsonValue lower, BsonValue upper, int order) const {
    std::vector<std::string> out;
    for (const std::string& n : run(file, "c", "k", std::move(lower), std::move(upper), order, "n")) {
      out.push_back(n.substr(8, n.size() - 10));  // String("a1") -> a1
    }
    return out;
  }
};

TEST(QueryIterator, EqualKeysComeInSearchOrder) {
  const Duplicates d;
  using Names = std::vector<std::string>;
  // Ascending: the equal keys before the landing point a3, nearest first,
  // then a3 and the ones after it.
  EXPECT_EQ(d.names("a", "a", 1), (Names{"a2", "a1", "a3", "a4"}));
  EXPECT_EQ(d.names("a", "b", 1), (Names{"a2", "a1", "a3", "a4", "b"}));
  // Descending, the search lands on a3 from the tail: a4 lies before it.
  EXPECT_EQ(d.names("a", "a", -1), (Names{"a4", "a3", "a2", "a1"}));
  // A run that is not the first key comes in list order.
  EXPECT_EQ(d.names(MinValue{}, MaxValue{}, 1), (Names{"a1", "a2", "a3", "a4", "b"}));
  EXPECT_EQ(d.names("a", "b", -1), (Names{"b", "a4", "a3", "a2", "a1"}));
  EXPECT_EQ(d.names("b", "b", 1), (Names{"b"}));
  EXPECT_EQ(d.names("ab", "b", 1), (Names{"b"}));
}

TEST(QueryIterator, DamagedIndexEndsTheScan) {
  // Level-0 links running in a circle.
  DatabaseFile circle = four_ids();
  const CollectionIndex& index = circle.collections[0].collection.indexes[0];
  const std::vector<ArenaKey> nodes = IndexHelper::data_nodes(circle.index_nodes, index.head);
  circle.index_nodes[nodes[3]].next[0] = nodes[0];
  EXPECT_LE(run(circle, "c", "_id", MinValue{}, MaxValue{}, 1).size(), 2 * circle.index_nodes.size() + 2);

  // A node whose document entry is free.
  DatabaseFile vacant = four_ids();
  const CollectionIndex& id = vacant.collections[0].collection.indexes[0];
  const ArenaKey third = IndexHelper::data_nodes(vacant.index_nodes, id.head)[2];
  vacant.documents.remove(*vacant.index_nodes[third].document);
  EXPECT_EQ(run(vacant, "c", "_id", MinValue{}, MaxValue{}, 1), ints({10, 20}));
}

}  // namespace
