// Inserting, replacing and deleting documents.

#include <gtest/gtest.h>

#include <velmoth_litedb/file_io/model_check.hpp>
#include <velmoth_litedb/file_io/operations.hpp>

#include "file_model_support.hpp"

namespace operations_test {

using namespace file_test;

// Runs inserts, updates, deletes, a collation reset and index creation on small in-memory models.
// Results are judged through the index chains, describe, check_model and a serialize and parse
// round trip. The projects helper gives an empty collection with `_id` at position 0 and Path at
// position 1, and three_projects fills it with three documents; the tests address the indexes by
// those positions.
DatabaseFile projects() {
  DatabaseFile f = DatabaseFile::new_empty();
  add_index(f, "projects", "Path", "$.Path", false);
  return f;
}

TEST(DocumentOperations, InsertIndexesEveryIndexIdFirst) {
  DatabaseFile f = projects();
  // The name differs from "projects" only in case and must reach the same collection, hence the
  // single collection expected below.
  auto n = insert_documents(f, "Projects", {doc({{"Path", "a"}}), doc({{"_id", 5}, {"Path", "b"}})});
  ASSERT_EQ(n.value_or(0), 2U);
  ASSERT_EQ(f.collections.size(), 1U);
  const auto& indexes = f.collections[0].collection.indexes;
  const std::vector<ArenaKey> ids = IndexHelper::data_nodes(f.index_nodes, indexes[0].head);
  ASSERT_EQ(ids.size(), 2U);
  // Int32 5 sorts before any ObjectId.
  EXPECT_EQ(f.index_nodes[ids[0]].key, BsonValue(5));
  // This document was inserted first but had no `_id`, so it received a generated ObjectId and
  // sorts second.
  EXPECT_TRUE(f.index_nodes[ids[1]].key.is(velmoth_litedb::bson::BsonType::ObjectId));
  const StoredDocument& stored = f.documents[*f.index_nodes[ids[1]].document];
  ASSERT_EQ(stored.index_nodes.size(), 2U);
  EXPECT_EQ(stored.index_nodes[0], ids[1]);
  // The generated `_id` is appended after Path rather than put in front.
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
  // In the last case `_id` 6 is a valid key and Path is what gets refused, so no `_id` node for 6
  // may remain either.
  const std::string before = describe(f);
  for (const Case& c : cases) {
    auto failed = insert_documents(f, "projects", {c.document});
    EXPECT_EQ(failed ? std::string() : failed.error().to_string(), c.error);
    // A refused document leaves nothing behind.
    EXPECT_EQ(describe(f), before);
  }
  // describe reaches documents through index nodes, so a stored document without nodes would show
  // only in this count.
  EXPECT_EQ(f.documents.size(), 2U);
}

TEST(DocumentOperations, UpdateChangesOnlyChangedKeysAndDeleteRemovesAll) {
  DatabaseFile f = projects();
  ASSERT_TRUE(insert_documents(f, "projects", {doc({{"_id", 1}, {"Path", "a"}}), doc({{"_id", 2}, {"Path", "b"}})}));
  const auto& indexes = f.collections[0].collection.indexes;
  // "a" sorts at 0 and "b" at 1. Once "a" becomes "c", the same node of "b" must stand at 0.
  const ArenaKey path_b = IndexHelper::data_nodes(f.index_nodes, indexes[1].head)[1];

  // The first document changes its Path key, the second gains a field that no index covers, and
  // `_id` 9 is not stored. It is passed over without an error, so the count is 2.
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
  // The fallback 9 keeps a failure from passing as the expected 0.
  EXPECT_EQ(update_documents(f, "missing", {doc({{"_id", 1}})}).value_or(9), 0U);

  // A repeated key, an absent one and MaxValue must do no harm: only document 1 goes, together
  // with its node in both indexes.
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
  // The keys b, a, b shrink to b, a: the first occurrence keeps its place and nothing is sorted.
  EXPECT_EQ(*keys, (std::vector<BsonValue>{"b", "a"}));

  BsonDocument record = doc({{"velmoth", 3}});
  // The field holds the number 3, which is replaced by a document; "other" does not exist yet and
  // is created. Both ways must end in a writable sub-document.
  as_document_mut(*record.entry("velmoth")).insert_full("display_name", "x").value();
  as_document_mut(*record.entry("other")).insert_full("y", 1).value();
  EXPECT_EQ(BsonValue(record).fmt(), BsonValue(doc({{"velmoth", doc({{"display_name", "x"}})}, {"other", doc({{"y", 1}})}})).fmt());
}

using velmoth_litedb::expression::parse_expression;

DatabaseFile three_projects(std::uint64_t collation) {
  DatabaseFile f = projects();
  f.collation = collation;
  // Ascending `i` keeps both `_id` and Path in key order, which add_document needs.
  for (int i = 1; i <= 3; ++i) add_document(f, "projects", doc({{"_id", i}, {"Path", fmt::format("p{}", i)}}));
  return f;
}

TEST(CollationReset, DropsEveryOtherIndexAlongItsOwnChain) {
  // The low 32 bits hold 127 and the high 32 bits 0x40000000. The second case below differs in the
  // low half alone, and that is enough to drop Path.
  constexpr std::uint64_t ordinal = 127 | (0x40000000ULL << 32);
  struct Case {
    const char* what;
    std::uint64_t collation;
    bool shared_slot;
    std::size_t indexes_after;
  };
  const std::vector<Case> cases = {
      {"ordinal already", ordinal, false, 2},
      {"another culture", 1033 | (0x40000000ULL << 32), false, 1},
      // Slot bytes do not tell the dropped index from `_id` here.
      {"another culture, Path on the slot of _id", 1033, true, 1},
  };
  for (const Case& c : cases) {
    DatabaseFile f = three_projects(c.collation);
    if (c.shared_slot) {
      // Path's head, tail and data nodes all take slot 0, the slot of `_id`. Removing nodes by
      // slot would then take the `_id` nodes too, so the reset has to follow Path's own links.
      CollectionIndex& path = f.collections[0].collection.indexes[1];
      path.slot = 0;
      f.index_nodes[path.head].slot = 0;
      f.index_nodes[path.tail].slot = 0;
      // data_nodes leaves out head and tail, which is why they are set separately above.
      for (ArenaKey k : IndexHelper::data_nodes(f.index_nodes, path.head)) f.index_nodes[k].slot = 0;
    }
    ensure_ordinal_collation(f);
    EXPECT_EQ(f.collation, ordinal) << c.what;
    const auto& indexes = f.collections[0].collection.indexes;
    EXPECT_EQ(indexes.size(), c.indexes_after) << c.what;
    EXPECT_EQ(IndexHelper::data_nodes(f.index_nodes, indexes[0].head).size(), 3U) << c.what;
    EXPECT_EQ(check_model(f), "") << c.what;

    // The connection then builds `Path` again, and the model saves.
    auto path = parse_expression("$.Path");
    // Where the collation was already ordinal, Path still exists and this call leaves it alone; in
    // the other cases it is built from the three stored documents. Three nodes are expected either
    // way.
    ASSERT_TRUE(ensure_index(f, "projects", "Path", std::move(*path), false).has_value()) << c.what;
    // `indexes` refers to the vector itself, so it stays usable after ensure_index has added an
    // element.
    EXPECT_EQ(IndexHelper::data_nodes(f.index_nodes, indexes[1].head).size(), 3U) << c.what;
    auto image = f.serialize();
    ASSERT_TRUE(image.has_value()) << c.what << ": " << image.error().message;
    EXPECT_TRUE(DatabaseFile::parse(*image).has_value()) << c.what;
  }
}

TEST(EnsureIndex, ChecksNameAndExpressionBeforeAnythingChanges) {
  struct Case {
    std::string name;
    const char* expression;
    std::string result;
  };
  // Name bytes are read one by one as Latin-1, so the UTF-8 form of é fails on its second byte.
  // Digits are accepted except in first place: "_x1" passes and "1a" does not. An empty result
  // means that the index is accepted.
  const std::vector<Case> cases = {
      {"Path", "$.Path", ""},
      {"_x1", "$.Path", ""},
      {"$a", "$.a.b", ""},
      {"\xB5\xAA", "$.Path", ""},  // µ and ª, letters of Latin-1
      {"All", "$", ""},
      {"1a", "$.Path", "invalid index name \"1a\""},
      {"", "$.Path", "invalid index name \"\""},
      {"a b", "$.Path", "invalid index name \"a b\""},
      {"a-b", "$.Path", "invalid index name \"a-b\""},
      {"\xC3\xA9", "$.Path", "invalid index name \"\xC3\xA9\""},  // é in UTF-8: Ã and ©
      {"a\xD7", "$.Path", "invalid index name \"a\xD7\""},
      {"1a", "$._id", "invalid index name \"1a\""},  // the name is checked before `_id` is skipped
      {"Const", "1", "invalid expression \"1\""},
      {"Param", "@p", "invalid expression \"@p\""},
      {"ByParam", "$.a[@p]", "invalid expression \"$.a[@p]\""},
      // Saved as "MAP($.tags[*]=>@.x)", which the loader would refuse.
      {"Tags", "$.tags[*].x", "invalid expression \"MAP($.tags[*]=>@.x)\": its text does not read back"},
      {"Items", "ITEMS($.tags)", ""},
  };
  for (const Case& c : cases) {
    DatabaseFile f = DatabaseFile::new_empty();
    auto expression = parse_expression(c.expression);
    ASSERT_TRUE(expression.has_value()) << c.expression;
    auto made = ensure_index(f, "c", c.name, std::move(*expression), false);
    EXPECT_EQ(made ? std::string() : made.error().to_string(), c.result) << c.name << " " << c.expression;
    if (!c.result.empty()) {
      // The collection did not exist before the call, so a refusal must come before it is created.
      EXPECT_TRUE(f.collections.empty()) << c.name << " " << c.expression;
    }
  }
}

TEST(EnsureIndex, ExistingIndexesAndBuildFailures) {
  DatabaseFile f = three_projects(127 | (0x40000000ULL << 32));
  const std::string before = describe(f);
  // Asks for a unique index where a non-unique one exists; the matching text decides, and the flag
  // is not applied.
  EXPECT_TRUE(ensure_index(f, "projects", "Path", *parse_expression("$.Path"), true).has_value());
  EXPECT_EQ(describe(f), before);  // same expression text: unchanged, unique flag and all
  // The expression differs only in the case of the field name, yet its text is another one, so the
  // name counts as taken.
  EXPECT_EQ(ensure_index(f, "projects", "Path", *parse_expression("$.path"), false).error().to_string(),
            "IndexAlreadyExists(\"Path\")");
  // An index on `$._id` is skipped with success, and so early that the missing collection is not
  // even created.
  EXPECT_TRUE(ensure_index(f, "missing", "Any", *parse_expression("$._id"), false).has_value());
  EXPECT_FALSE(f.find_collection("missing").has_value());

  // Only this document has Sub, and its value is a document, which cannot be an index key.
  add_document(f, "projects", doc({{"_id", 4}, {"Path", "p4"}, {"Sub", doc({{"x", 1}})}}));
  EXPECT_EQ(ensure_index(f, "projects", "Sub", *parse_expression("$.Sub"), false).error().to_string(),
            "InvalidIndexKeyType");
}

TEST(EnsureIndex, NewIndexTakesAFreeSlotWhenTheNextOneWraps) {
  DatabaseFile f = DatabaseFile::new_empty();
  add_index(f, "c", "Hi", "$.Hi", false);
  std::vector<CollectionIndex>& indexes = f.collections[0].collection.indexes;
  // A loaded file may number its slots anyhow; 255 + 1 wraps to 0.
  for (std::size_t i = 0; i < 2; ++i) {
    // Gives `_id` slot 254 and Hi slot 255. Head and tail must carry the same number as their
    // index, and this happens before add_document, whose nodes copy the slot from the index.
    indexes[i].slot = static_cast<std::uint8_t>(254 + i);
    f.index_nodes[indexes[i].head].slot = indexes[i].slot;
    f.index_nodes[indexes[i].tail].slot = indexes[i].slot;
  }
  add_document(f, "c", doc({{"_id", 1}, {"Hi", 2}}));
  ASSERT_TRUE(ensure_index(f, "c", "Path", *parse_expression("$.Path"), false).has_value());
  // 255 + 1 wraps to 0 in eight bits, and 0 is free because the slots in use are 254 and 255.
  EXPECT_EQ(indexes[2].slot, 0);
  EXPECT_EQ(check_model(f), "");
  auto image = f.serialize();
  ASSERT_TRUE(image.has_value());
  auto loaded = DatabaseFile::parse(*image);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  // describe prints each slot, so this also shows that 254, 255 and 0 survive saving and loading.
  EXPECT_EQ(describe(*loaded), describe(f));
}

}  // namespace
