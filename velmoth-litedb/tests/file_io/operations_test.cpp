// Inserting, replacing and deleting documents.

#include <gtest/gtest.h>

#include <velmoth_litedb/file_io/operations.hpp>

#include "file_model_support.hpp"

namespace operations_test {

using namespace file_test;

DatabaseFile projects() {
  DatabaseFile f = DatabaseFile::new_empty();
  add_index(f, "projects", "Path", "$.Path", false);
  return f;
}

TEST(DocumentOperations, InsertIndexesEveryIndexIdFirst) {
  DatabaseFile f = projects();
  auto n = insert_documents(f, "Projects", {doc({{"Path", "a"}}), doc({{"_id", 5}, {"Path", "b"}})});
  ASSERT_EQ(n.value_or(0), 2U);
  ASSERT_EQ(f.collections.size(), 1U);
  const auto& indexes = f.collections[0].collection.indexes;
  const std::vector<ArenaKey> ids = IndexHelper::data_nodes(f.index_nodes, indexes[0].head);
  ASSERT_EQ(ids.size(), 2U);
  // Int32 5 sorts before any ObjectId.
  EXPECT_EQ(f.index_nodes[ids[0]].key, BsonValue(5));
  EXPECT_TRUE(f.index_nodes[ids[1]].key.is(velmoth_litedb::bson::BsonType::ObjectId));
  const StoredDocument& stored = f.documents[*f.index_nodes[ids[1]].document];
  ASSERT_EQ(stored.index_nodes.size(), 2U);
  EXPECT_EQ(stored.index_nodes[0], ids[1]);
  EXPECT_EQ(stored.document.at(1).name, "_id");

  struct Case {
    BsonDocument document;
    std::string error;
  };
  const std::vector<Case> cases = {
      {doc({{"_id", 5}}), "DuplicatedIndexKey { index: \"_id\", key: Int32(5) }"},
      {doc({{"_id", BsonValue()}}), "InvalidFieldType { field: \"_id\", value: Null }"},
      {doc({{"_id", 6}, {"Path", doc({{"x", 1}})}}), "InvalidIndexKeyType"},
  };
  const std::string before = describe(f);
  for (const Case& c : cases) {
    auto failed = insert_documents(f, "projects", {c.document});
    EXPECT_EQ(failed ? std::string() : failed.error().to_string(), c.error);
    // A refused document leaves nothing behind.
    EXPECT_EQ(describe(f), before);
  }
  EXPECT_EQ(f.documents.size(), 2U);
}

TEST(DocumentOperations, UpdateChangesOnlyChangedKeysAndDeleteRemovesAll) {
  DatabaseFile f = projects();
  ASSERT_TRUE(insert_documents(f, "projects", {doc({{"_id", 1}, {"Path", "a"}}), doc({{"_id", 2}, {"Path", "b"}})}));
  const auto& indexes = f.collections[0].collection.indexes;
  const ArenaKey path_b = IndexHelper::data_nodes(f.index_nodes, indexes[1].head)[1];

  auto n = update_documents(f, "projects",
                            {doc({{"_id", 1}, {"Path", "c"}}), doc({{"_id", 2}, {"Path", "b"}, {"Favorite", true}}),
                             doc({{"_id", 9}, {"Path", "z"}})});
  ASSERT_EQ(n.value_or(0), 2U);
  std::vector<std::string> paths;
  for (ArenaKey k : IndexHelper::data_nodes(f.index_nodes, indexes[1].head)) paths.push_back(*f.index_nodes[k].key.as_string());
  EXPECT_EQ(paths, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(IndexHelper::data_nodes(f.index_nodes, indexes[1].head)[0], path_b);  // unchanged key keeps its node
  auto no_id = update_documents(f, "projects", {doc({{"Path", "q"}})});
  EXPECT_EQ(no_id.error().to_string(), "InvalidFieldType { field: \"_id\", value: Null }");
  EXPECT_EQ(update_documents(f, "missing", {doc({{"_id", 1}})}).value_or(9), 0U);

  delete_documents(f, "PROJECTS", {BsonValue(1), BsonValue(1), BsonValue(7), BsonValue(velmoth_litedb::bson::MaxValue{})});
  EXPECT_EQ(f.documents.size(), 1U);
  EXPECT_EQ(IndexHelper::data_nodes(f.index_nodes, indexes[0].head).size(), 1U);
  EXPECT_EQ(IndexHelper::data_nodes(f.index_nodes, indexes[1].head).size(), 1U);

  // The changed model writes and loads back as it is.
  auto image = f.serialize();
  ASSERT_TRUE(image.has_value());
  auto loaded = DatabaseFile::parse(*image);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(describe(*loaded), describe(f));
}

TEST(DocumentOperations, ArrayFieldsGiveDistinctKeysAndSubDocumentsAreReachable) {
  DatabaseFile f = DatabaseFile::new_empty();
  add_index(f, "c", "tags", "$.tags[*].n", false);
  ASSERT_EQ(f.collections[0].collection.indexes.size(), 2U);
  const CollectionIndex& tags = f.collections[0].collection.indexes[1];
  auto keys = index_keys(
      doc({{"tags", velmoth_litedb::bson::BsonArray{doc({{"n", "b"}}), doc({{"n", "a"}}), doc({{"n", "b"}})}}}), tags);
  ASSERT_TRUE(keys.has_value()) << keys.error().to_string();
  EXPECT_EQ(*keys, (std::vector<BsonValue>{"b", "a"}));

  BsonDocument record = doc({{"velmoth", 3}});
  as_document_mut(*record.entry("velmoth")).insert_full("display_name", "x").value();
  as_document_mut(*record.entry("other")).insert_full("y", 1).value();
  EXPECT_EQ(BsonValue(record).fmt(), BsonValue(doc({{"velmoth", doc({{"display_name", "x"}})}, {"other", doc({{"y", 1}})}})).fmt());
}

}  // namespace
