// Index skip lists: adding and unlinking nodes keeps every list sound.

#include <map>
#include <random>

#include <gtest/gtest.h>

#include "file_model_support.hpp"

namespace skip_list_test {

using namespace file_test;
using velmoth_litedb::bson::BsonType;

/// Every rule a skip list must keep; empty when sound, else what broke.
std::string check_index(const DatabaseFile& f, const CollectionIndex& index) {
  // The checks run in order and the first broken rule is returned, so later damage goes
  // unmentioned. Each test that indexes a node on a level comes after the one that proves the
  // level or entry exists.
  const auto& nodes = f.index_nodes;
  const IndexNode& head = nodes[index.head];
  const IndexNode& tail = nodes[index.tail];
  if (!head.key.is(BsonType::MinValue) || !tail.key.is(BsonType::MaxValue)) return "sentinel keys";
  // Nothing stands before the head or after the tail, so these links must be empty.
  for (std::size_t i = 0; i < head.levels; ++i) {
    if (head.prev[i] || tail.next[i]) return "sentinel outer links";
  }
  // Filled while level 0 is walked, which happens first; the upper levels are then checked against
  // it.
  std::vector<ArenaKey> level0;
  for (std::size_t level = 0; level < 32; ++level) {
    ArenaKey at = index.head;
    std::size_t steps = 0;
    // Stays null until the first data node of the level, so the head's own key is not compared.
    const BsonValue* last = nullptr;
    while (at != index.tail) {
      const IndexNode& node = nodes[at];
      if (node.levels <= level) return fmt::format("node on level {} without that level", level);
      const Link next = node.next[level];
      // Level 0 holds the whole list and must reach the tail. An upper level may simply stop: in a
      // new list the head has no link on level 1.
      if (!next) {
        if (level == 0) return "level 0 ends before the tail";
        break;
      }
      if (!nodes.contains(*next)) return "link to a free entry";
      const IndexNode& after = nodes[*next];
      // The size test comes first because it guards the index into prev. The back link must lead
      // to the node just left.
      if (after.prev.size() <= level || after.prev[level] != at) return fmt::format("asymmetric link on level {}", level);
      if (*next != index.tail) {
        if (last != nullptr) {
          auto c = last->cmp(after.key);
          // Equal neighbours pass here; they are an error only for a unique index, which the next
          // test decides.
          if (*c == std::strong_ordering::greater) return "keys out of order";
          if (index.unique && *c == std::strong_ordering::equal) return "duplicate in a unique index";
        }
        last = &after.key;
        if (level == 0) {
          level0.push_back(*next);
          if (!after.document) return "data node without document";
          // Node and document must point at each other, since removal has to clear the node from
          // its document's list too.
          const auto& own = f.documents[*after.document].index_nodes;
          if (std::find(own.begin(), own.end(), *next) == own.end()) return "node missing from its document";
          if (after.slot != index.slot) return "slot";
        } else if (std::find(level0.begin(), level0.end(), *next) == level0.end()) {
          return "upper level node missing on level 0";
        }
      }
      at = *next;
      // A walk without repeats cannot take more steps than there are nodes, so one step more
      // proves a cycle.
      if (++steps > nodes.size()) return "loop";
    }
  }
  return "";
}

// A database with one collection and one added index, at position 1 because the collection already
// has an index at 0. The index pointer leads into this object's own file, so a copy of the struct
// would still point at the original's index.
struct OneIndex {
  DatabaseFile file = DatabaseFile::new_empty();
  CollectionIndex* index = nullptr;
  explicit OneIndex(bool unique) {
    add_index(file, "c", "k", "$.k", unique);
    index = &file.collections[0].collection.indexes[1];
  }
  std::expected<ArenaKey, FileIoError> add(BsonValue key, std::optional<std::uint8_t> level = std::nullopt) {
    // The document goes in first because the node records its key. When add_node refuses, the
    // document stays behind with an empty node list.
    const ArenaKey d = file.documents.insert(StoredDocument{doc({{"k", key}}), {}});
    return IndexHelper::add_node(file.index_nodes, file.documents, *index, std::move(key), d, level);
  }
  void remove(ArenaKey node) {
    // The entry is taken out whole and kept in gone, because unlink_node still needs its links to
    // join the neighbours, and the next line its document.
    std::optional<IndexNode> gone = file.index_nodes.remove(node);
    IndexHelper::unlink_node(file.index_nodes, *gone);
    auto& own = file.documents[*gone->document].index_nodes;
    own.erase(std::find(own.begin(), own.end(), node));
  }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (ArenaKey k : IndexHelper::data_nodes(file.index_nodes, index->head)) out.push_back(file.index_nodes[k].key.fmt());
    return out;
  }
};

TEST(SkipList, SeededRandomChangesKeepTheInvariants) {
  for (const bool unique : {false, true}) {
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
      std::mt19937 rng(seed);
      OneIndex ix(unique);
      std::multiset<int> expected;
      for (int step = 0; step < 400; ++step) {
        const std::vector<ArenaKey> present = IndexHelper::data_nodes(ix.file.index_nodes, ix.index->head);
        // 0 removes, 1 updates and 2 adds; on an empty list each of the three ends up as an
        // addition.
        const int op = static_cast<int>(rng() % 3);
        if (op == 0 && !present.empty()) {
          const ArenaKey victim = present[rng() % present.size()];
          // Erasing through an iterator drops one copy; erasing by value would drop every equal
          // key from the multiset.
          expected.erase(expected.find(*ix.file.index_nodes[victim].key.get_if<std::int32_t>()));
          ix.remove(victim);
        } else {
          // An update is the removal of the old key and the addition of the new one.
          if (op == 1 && !present.empty()) {
            const ArenaKey old = present[rng() % present.size()];
            expected.erase(expected.find(*ix.file.index_nodes[old].key.get_if<std::int32_t>()));
            ix.remove(old);
          }
          const int key = static_cast<int>(rng() % 60);
          // Half the nodes get level 1, a quarter level 2, and so on up to 32. Drawing the level
          // from the seeded generator keeps a run repeatable.
          std::uint8_t level = 1;
          while (level < 32 && (rng() & 1U) != 0) ++level;
          auto added = ix.add(key, level);
          // Only 60 different keys over 400 steps make duplicates common. When an update's new key
          // is refused, its old key stays removed in both the index and the multiset.
          if (unique && expected.contains(key)) {
            ASSERT_FALSE(added.has_value());
          } else {
            ASSERT_TRUE(added.has_value()) << added.error().to_string();
            expected.insert(key);
          }
        }
        const std::string broken = check_index(ix.file, *ix.index);
        ASSERT_EQ(broken, "") << "seed " << seed << " step " << step;
      }
      std::vector<std::string> want;
      // The multiset runs in ascending numeric order, so equality proves the order of the list as
      // well as its content.
      for (int k : expected) want.push_back(BsonValue(k).fmt());
      EXPECT_EQ(ix.keys(), want);
    }
  }
}

TEST(SkipList, LinksOfNewAndRemovedNodes) {
  OneIndex ix(false);
  const IndexNode& head = ix.file.index_nodes[ix.index->head];
  EXPECT_EQ(head.next[0], ix.index->tail);
  EXPECT_FALSE(head.next[1].has_value());
  const ArenaKey three = *ix.add(5, 3);
  // A node of three levels is linked on levels 0, 1 and 2, so the head's link on level 3 must
  // still be empty.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ix.file.index_nodes[ix.index->head].next[i], three);
  EXPECT_FALSE(ix.file.index_nodes[ix.index->head].next[3].has_value());
  ix.remove(three);
  EXPECT_EQ(ix.file.index_nodes[ix.index->head].next[0], ix.index->tail);
  EXPECT_EQ(ix.file.index_nodes[ix.index->tail].prev[0], ix.index->head);
  EXPECT_EQ(check_index(ix.file, *ix.index), "");

  // Equal keys of a non-unique index stay in the order they were added.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ix.add("same", static_cast<std::uint8_t>(3 - i)).has_value());
  const std::vector<ArenaKey> same = IndexHelper::data_nodes(ix.file.index_nodes, ix.index->head);
  ASSERT_EQ(same.size(), 3U);
  // Each add stores a new document and none is removed, so a smaller document key stands for an
  // earlier addition.
  EXPECT_LT(*ix.file.index_nodes[same[0]].document, *ix.file.index_nodes[same[1]].document);
  EXPECT_LT(*ix.file.index_nodes[same[1]].document, *ix.file.index_nodes[same[2]].document);

  // Slots follow the indexes already there.
  add_index(ix.file, "c", "third", "$.t", false);
  EXPECT_EQ(ix.file.collections[0].collection.indexes[2].slot, 2);
}

TEST(SkipList, RefusedKeysChangeNothing) {
  struct Case {
    BsonValue key;
    std::string error;
  };
  // The size limit is tested on both sides: 1016 characters or bytes pass, 1017 do not. Int64 7
  // collides with the stored Int32 7 because the two compare as equal.
  const std::vector<Case> cases = {
      {velmoth_litedb::bson::MinValue{}, "InvalidIndexKeyType"},
      {velmoth_litedb::bson::MaxValue{}, "InvalidIndexKeyType"},
      {doc({{"a", 1}}), "InvalidIndexKeyType"},
      {std::string(1017, 'x'), "IndexKeySizeExceeded"},
      {velmoth_litedb::bson::Binary{std::vector<std::uint8_t>(1017, 1)}, "IndexKeySizeExceeded"},
      {7, "DuplicatedIndexKey { index: \"k\", key: Int32(7) }"},
      {std::int64_t{7}, "DuplicatedIndexKey { index: \"k\", key: Int64(7) }"},
      {std::string(1016, 'x'), ""},
      {velmoth_litedb::bson::Binary{std::vector<std::uint8_t>(1016, 1)}, ""},
      {velmoth_litedb::bson::Null{}, ""},
      {velmoth_litedb::bson::BsonArray{1, 2}, ""},
  };
  for (const Case& c : cases) {
    OneIndex ix(true);
    ASSERT_TRUE(ix.add(7, 1).has_value());
    const std::size_t nodes = ix.file.index_nodes.size();
    auto added = ix.add(c.key, 32);
    EXPECT_EQ(added ? std::string() : added.error().to_string(), c.error) << c.key.fmt();
    if (!c.error.empty()) {
      EXPECT_EQ(ix.file.index_nodes.size(), nodes);
      EXPECT_EQ(check_index(ix.file, *ix.index), "");
      // The last document entry is the one add stored for the refused key; no node may be listed
      // there.
      EXPECT_TRUE(ix.file.documents[ix.file.documents.capacity() - 1].index_nodes.empty());
    }
  }
}

TEST(SkipList, DamagedLinksRefuseTheNodeInsteadOfWritingPastALevel) {
  // A tail of one level: a node of three levels would be linked to it on
  // levels 1 and 2, which it does not have.
  OneIndex ix(false);
  IndexNode& tail = ix.file.index_nodes[ix.index->tail];
  tail.levels = 1;
  // Level 0 stays intact, so only the missing upper levels can be the reason for the refusal.
  tail.prev = std::vector<Link>{tail.prev[0]};
  tail.next = std::vector<Link>{tail.next[0]};
  const std::size_t nodes = ix.file.index_nodes.size();
  auto added = ix.add(5, 3);
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error().to_string(), "invalid key");
  EXPECT_EQ(ix.file.index_nodes.size(), nodes);
  // The tail does have level 0, so a node linked there before the refusal would show up here.
  EXPECT_EQ(ix.file.index_nodes[ix.index->head].next[0], ix.index->tail);
  EXPECT_FALSE(ix.file.index_nodes[ix.index->head].next[1].has_value());
}

TEST(SkipList, RandomLevelsHalveFromLevelToLevel) {
  std::map<int, int> counts;
  for (int i = 0; i < 4000; ++i) ++counts[IndexHelper::random_level()];
  // Of 4000 draws about 2000 should be level 1 and 1000 level 2. The margins of 300 and 200 are
  // more than seven standard deviations, so chance alone hardly fails the test.
  EXPECT_GT(counts[1], 1700);
  EXPECT_LT(counts[1], 2300);
  EXPECT_GT(counts[2], 800);
  EXPECT_LT(counts[2], 1200);
  EXPECT_LE(counts.rbegin()->first, 32);
}

}  // namespace
