// The checks of the rules the operations rely on: a sound model passes, and
// each kind of damage is named.

#include <functional>

#include <gtest/gtest.h>

#include <velmoth_litedb/file_io/model_check.hpp>
#include <velmoth_litedb/file_io/operations.hpp>

#include "file_model_support.hpp"

namespace model_check_test {

using namespace file_test;

/// "projects" with `_id` and `Path`, three documents whose `_id` nodes have
/// the levels 2, 1 and 3.
DatabaseFile sample() {
  // The new file has no collections; add_index creates "projects", which starts with `_id` at
  // position 0, so Path lands at 1.
  DatabaseFile f = DatabaseFile::new_empty();
  add_index(f, "projects", "Path", "$.Path", false);
  // Level 0 links p0, p1, p2; level 1 links p0 straight to p2; level 2 holds p2 alone between head
  // and tail. The damage cases below depend on this shape. Fixed levels keep it the same on each
  // run.
  const std::uint8_t levels[] = {2, 1, 3};
  for (int i = 0; i < 3; ++i) {
    const ArenaKey d = f.documents.insert(StoredDocument{doc({{"_id", i}, {"Path", fmt::format("p{}", i)}}), {}});
    const auto& indexes = f.collections[0].collection.indexes;
    EXPECT_TRUE(IndexHelper::add_node(f.index_nodes, f.documents, indexes[0], i, d, levels[i]).has_value());
    EXPECT_TRUE(IndexHelper::add_node(f.index_nodes, f.documents, indexes[1], fmt::format("p{}", i), d, 1));
  }
  return f;
}

/// The `_id` data nodes of `sample`, in key order.
std::vector<ArenaKey> ids(const DatabaseFile& f) {
  return IndexHelper::data_nodes(f.index_nodes, f.collections[0].collection.indexes[0].head);
}

TEST(ModelCheck, SoundModelsPassAndEachDamageIsNamed) {
  DatabaseFile sound = sample();
  // The untouched sample has to pass first, or a message after damage would prove nothing.
  ASSERT_EQ(check_model(sound), "");
  ASSERT_EQ(check_index_keys(sound.index_nodes, sound.collections[0].collection.indexes[1]), "");
  // What the operations leave is sound too.
  ASSERT_TRUE(insert_documents(sound, "projects", {doc({{"Path", "p9"}})}).has_value());
  // Removes the middle `_id`; the update after it then moves document 2 from "p2" to "a", the
  // front of the Path order.
  delete_documents(sound, "projects", {BsonValue(1)});
  ASSERT_TRUE(update_documents(sound, "projects", {doc({{"_id", 2}, {"Path", "a"}})}).has_value());
  EXPECT_EQ(check_model(sound), "");

  struct Case {
    const char* what;
    // Runs on a fresh sample, so no damage carries over into the next case.
    std::function<void(DatabaseFile&)> damage;
    // A fragment of the expected report; empty means that check_model is expected to find nothing.
    std::string message;
  };
  const std::vector<Case> cases = {
      {"short head",
       [](DatabaseFile& f) {
         // Both link arrays shrink along with the count, so the head stays consistent in itself
         // and the level count is what gets reported.
         IndexNode& head = f.index_nodes[f.collections[0].collection.indexes[0].head];
         head.levels = 3;
         head.prev.resize(3);
         head.next.resize(3);
       },
       "has 3 levels"},
      {"link to a node without that level",
       [](DatabaseFile& f) { f.index_nodes[ids(f)[0]].next[1] = ids(f)[1]; }, "instead of node"},
      {"a tall node left out of a level",
       [](DatabaseFile& f) {
         // p0 (2 levels) links past p2 (3 levels) on level 1 and skips it.
         const std::vector<ArenaKey> k = ids(f);
         f.index_nodes[k[0]].next[1] = f.collections[0].collection.indexes[0].tail;
       },
       "instead of node"},
      {"prev not answering next", [](DatabaseFile& f) { f.index_nodes[ids(f)[2]].prev[0] = ids(f)[0]; },
       "does not link back"},
      {"slot of another index", [](DatabaseFile& f) { f.index_nodes[ids(f)[1]].slot = 1; }, "has slot 1"},
      {"two indexes on one slot", [](DatabaseFile& f) { f.collections[0].collection.indexes[1].slot = 0; },
       "shares its name or slot"},
      {"node missing from its document",
       [](DatabaseFile& f) { f.documents[*f.index_nodes[ids(f)[1]].document].index_nodes.pop_back(); },
       "listed 0 times"},
      {"node outside every index",
       [](DatabaseFile& f) { f.index_nodes.insert(IndexNode::make(0, 1, BsonValue(1))); }, "lie in no index"},
      {"keys out of order", [](DatabaseFile& f) { f.index_nodes[ids(f)[0]].key = BsonValue(7); }, ""},
  };
  for (const Case& c : cases) {
    DatabaseFile f = sample();
    c.damage(f);
    const std::string broken = check_model(f);
    // An empty fragment is found in any string, so this line proves nothing for the key order
    // case; the block below does the real check.
    EXPECT_NE(broken.find(c.message), std::string::npos) << c.what << ": " << broken;
    if (c.message.empty()) {
      EXPECT_EQ(broken, "") << c.what;
      // With keys 7, 1, 2 the links are still sound, so check_model passes and the order shows up
      // only here. Code that relies on sorted keys needs both checks.
      EXPECT_NE(check_index_keys(f.index_nodes, f.collections[0].collection.indexes[0]), "") << c.what;
    }
  }
}

}  // namespace model_check_test
