/*
 * Verifies that the nodes, indexes and documents of a model agree, answering with an empty string
 * when they do and with the first inconsistency found otherwise. check_index_links proves the
 * links of one index, level 0 first and then each level against it. check_model runs it on an
 * index before reading that index's nodes unchecked, then matches nodes and documents in both
 * directions. Key order is a separate matter: check_model does not call check_index_keys.
 */
#include <velmoth_litedb/file_io/model_check.hpp>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include <velmoth_litedb/file_io/skip_list.hpp>

namespace velmoth_litedb::file_io {

namespace {

bool is_sentinel_key(const BsonValue& key) {
  return key.is(bson::BsonType::MinValue) || key.is(bson::BsonType::MaxValue);
}

// Once this passes, next[i] and prev[i] exist for every i below `levels`, which the callers rely
// on when they index without a check. A sentinel must have all MAX_INDEX_LEVELS levels, a data
// node from 1 to that many.
std::string check_shape(const IndexNode& node, ArenaKey key, std::uint8_t slot, bool sentinel) {
  if (sentinel ? node.levels != MAX_INDEX_LEVELS : node.levels == 0 || node.levels > MAX_INDEX_LEVELS) {
    return fmt::format("node {} has {} levels", key, node.levels);
  }
  if (node.prev.size() != node.levels || node.next.size() != node.levels) {
    return fmt::format("node {} has links for another level count", key);
  }
  if (node.slot != slot) return fmt::format("node {} has slot {} in an index of slot {}", key, node.slot, slot);
  if (!sentinel && is_sentinel_key(node.key)) return fmt::format("data node {} has a sentinel key", key);
  return {};
}

/// The index's nodes in level-0 order from head to tail, or what broke.
std::string level_zero_chain(const Arena<IndexNode>& nodes, ArenaKey head, ArenaKey tail, std::uint8_t slot,
                             std::vector<ArenaKey>& chain) {
  if (head == tail || !nodes.contains(head) || !nodes.contains(tail)) return "head or tail missing";
  std::unordered_set<ArenaKey> seen{head};
  chain.push_back(head);
  for (ArenaKey at = head; at != tail;) {
    const IndexNode& node = nodes[at];
    // Has to come before the read of next[0], which exists only if the shape is right.
    if (std::string broken = check_shape(node, at, slot, at == head); !broken.empty()) return broken;
    const Link next = node.next[0];
    if (!next) return fmt::format("level 0 ends at node {} before the tail", at);
    if (!nodes.contains(*next)) return fmt::format("node {} links to the free entry {}", at, *next);
    // Each node enters `seen` once, so a link back to the head or to any visited node is caught,
    // and the loop ends after at most one pass over the arena.
    if (!seen.insert(*next).second) return fmt::format("level 0 runs in a circle at node {}", *next);
    chain.push_back(*next);
    at = *next;
  }
  // The loop stops on reaching the tail without having checked it.
  return check_shape(nodes[tail], tail, slot, true);
}

}  // namespace

std::string check_index_links(const Arena<IndexNode>& nodes, ArenaKey head, ArenaKey tail, std::uint8_t slot) {
  std::vector<ArenaKey> chain;
  if (std::string broken = level_zero_chain(nodes, head, tail, slot, chain); !broken.empty()) return broken;
  const IndexNode& first = nodes[head];
  const IndexNode& last = nodes[tail];
  for (std::size_t i = 0; i < MAX_INDEX_LEVELS; ++i) {
    // Both sentinels have MAX_INDEX_LEVELS levels by now, so i is in range for them.
    if (first.prev[i]) return fmt::format("the head has a previous node on level {}", i);
    if (last.next[i]) return fmt::format("the tail has a next node on level {}", i);
    // Walk the nodes that reach level i in level-0 order; each must be the
    // next one of the member before it, and answer it with its `prev`.
    ArenaKey before = head;
    // With A of 1 level and B of 3, chained head, A, B, tail: on level 1 A is skipped, so the head
    // must link to B and B back to the head, then B to the tail or to nothing.
    for (std::size_t at = 1; at < chain.size(); ++at) {
      const ArenaKey key = chain[at];
      const IndexNode& node = nodes[key];
      if (node.levels <= i) continue;
      const Link link = nodes[before].next[i];
      // A level may end without a link to the tail, as create_index leaves the upper ones, but
      // then the tail must not link back. On level 0 the chain has already shown that the link
      // exists.
      if (key == tail && !link) {
        if (node.prev[i]) return fmt::format("level {} stops before the tail, which still links back", i);
        break;
      }
      if (link != key) {
        return fmt::format("on level {} node {} links to {} instead of node {}", i, before,
                           link ? fmt::to_string(*link) : std::string("nothing"), key);
      }
      if (node.prev[i] != before) return fmt::format("on level {} node {} does not link back to {}", i, key, before);
      before = key;
    }
  }
  return {};
}

// Compares neighbours only. Equal neighbours such as 5 and 5 pass in an ordinary index and fail in
// a unique one. data_nodes ends quietly at a broken link, so keys behind one are not looked at;
// check_index_links finds such a break.
std::string check_index_keys(const Arena<IndexNode>& nodes, const CollectionIndex& index) {
  const std::vector<ArenaKey> data = IndexHelper::data_nodes(nodes, index.head);
  for (std::size_t i = 1; i < data.size(); ++i) {
    auto c = compare_index_keys(nodes[data[i - 1]].key, nodes[data[i]].key);
    if (!c) return fmt::format("index {}: keys of nodes {} and {} do not compare", index.name, data[i - 1], data[i]);
    if (*c == std::strong_ordering::greater || (index.unique && *c == std::strong_ordering::equal)) {
      return fmt::format("index {}: key {} before {}", index.name, nodes[data[i - 1]].key.fmt(),
                         nodes[data[i]].key.fmt());
    }
  }
  return {};
}

std::string check_model(const DatabaseFile& file) {
  struct Place {
    std::size_t collection;
    std::size_t index;
  };
  // Records the index through which each node was reached; emplace refuses a second entry, so two
  // indexes cannot share a node.
  std::unordered_map<ArenaKey, Place> owner;
  std::unordered_map<ArenaKey, Place> id_node_of_document;
  std::unordered_map<ArenaKey, ArenaKey> id_node_key;
  for (std::size_t c = 0; c < file.collections.size(); ++c) {
    const NamedCollection& named = file.collections[c];
    const auto where = [&](const CollectionIndex& index) {
      return fmt::format("collection {} index {}: ", named.name, index.name);
    };
    const std::vector<CollectionIndex>& indexes = named.collection.indexes;
    // Position 0 is taken for the _id index further down, so its name is settled first.
    if (indexes.empty() || indexes[0].name != "_id") return fmt::format("collection {}: _id is not first", named.name);
    for (std::size_t x = 0; x < indexes.size(); ++x) {
      const CollectionIndex& index = indexes[x];
      for (std::size_t y = 0; y < x; ++y) {
        if (indexes[y].name == index.name || indexes[y].slot == index.slot) {
          return where(index) + "shares its name or slot with index " + indexes[y].name;
        }
      }
      if (std::string broken = check_index_links(file.index_nodes, index.head, index.tail, index.slot);
          !broken.empty()) {
        return where(index) + broken;
      }
      // The arena's operator[] is unchecked; check_index_links has just shown that head and tail
      // exist.
      if (!file.index_nodes[index.head].key.is(bson::BsonType::MinValue) ||
          !file.index_nodes[index.tail].key.is(bson::BsonType::MaxValue)) {
        return where(index) + "sentinel keys";
      }
      for (ArenaKey sentinel : {index.head, index.tail}) {
        if (file.index_nodes[sentinel].document) return where(index) + "a sentinel names a document";
        if (!owner.emplace(sentinel, Place{c, x}).second) return where(index) + "a sentinel of two indexes";
      }
      for (ArenaKey k : IndexHelper::data_nodes(file.index_nodes, index.head)) {
        if (!owner.emplace(k, Place{c, x}).second) return where(index) + fmt::format("node {} of two indexes", k);
        const Link d = file.index_nodes[k].document;
        if (!d || !file.documents.contains(*d)) return where(index) + fmt::format("node {} names no document", k);
        const std::vector<ArenaKey>& own = file.documents[*d].index_nodes;
        // A count of 0 is a missing back reference, 2 a repeated one.
        if (std::count(own.begin(), own.end(), k) != 1) {
          return where(index) + fmt::format("node {} is listed {} times by its document", k,
                                            std::count(own.begin(), own.end(), k));
        }
        // A document is counted through its _id node alone. The map spans all collections, so a
        // document reached from the _id indexes of two of them is refused too.
        if (x == 0) {
          if (!id_node_of_document.emplace(*d, Place{c, x}).second) {
            return where(index) + fmt::format("document {} has two _id nodes", *d);
          }
          id_node_key.emplace(*d, k);
        }
      }
    }
  }
  // Every key in `owner` was found in the arena, so the difference cannot wrap. Two collections
  // with only _id and three documents in all need 2 * 2 + 3 = 7 nodes; an eighth would lie in no
  // index.
  if (owner.size() != file.index_nodes.size()) {
    return fmt::format("{} of {} nodes lie in no index", file.index_nodes.size() - owner.size(),
                       file.index_nodes.size());
  }
  if (id_node_of_document.size() != file.documents.size()) {
    return fmt::format("{} of {} documents have no _id node", file.documents.size() - id_node_of_document.size(),
                       file.documents.size());
  }
  // The walk above went from nodes to documents. This one goes back and finds list entries that no
  // node answers, such as a freed key or a node of another collection.
  for (const auto& [d, place] : id_node_of_document) {
    const std::vector<ArenaKey>& own = file.documents[d].index_nodes;
    if (own.empty() || own.front() != id_node_key.at(d)) return fmt::format("document {}: _id node not first", d);
    for (ArenaKey k : own) {
      auto found = owner.find(k);
      if (found == owner.end() || found->second.collection != place.collection) {
        return fmt::format("document {} lists node {} outside its collection", d, k);
      }
      // k is in `owner` here, so its entry is occupied and can be read unchecked.
      if (file.index_nodes[k].document != d) return fmt::format("document {} lists node {} of another document", d, k);
    }
  }
  return {};
}

}  // namespace velmoth_litedb::file_io
