/*
 * Builds, searches and changes the skip lists that keep index keys in order, with nodes held in an
 * arena and linked by arena keys. A new list is just two sentinel ends; inserting finds the
 * predecessor on each level, from the top down, and searching descends the same way from either
 * end. Both count their steps against the arena size, so links running in a circle end in an error
 * instead of an endless walk.
 */
#include <velmoth_litedb/file_io/skip_list.hpp>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include <velmoth_litedb/bson/encoding.hpp>
#include <velmoth_litedb/bson/sip_hash.hpp>
#include <velmoth_litedb/bson/text.hpp>
#include <velmoth_litedb/file_io/model_check.hpp>

namespace velmoth_litedb::file_io {

namespace {

constexpr std::uint8_t MAX_LEVELS = MAX_INDEX_LEVELS;

IndexSearchError invalid_key() { return IndexSearchError{"invalid key"}; }

bool is_list_sentinel_key(const BsonValue& key) {
  return key.is(bson::BsonType::MinValue) || key.is(bson::BsonType::MaxValue);
}

}  // namespace

// Strings have their own comparison and all other pairs use cmp. Inserting and searching must
// share this function, since a search that assumed another order would miss keys.
std::expected<std::strong_ordering, bson::CompareError> compare_index_keys(const BsonValue& a, const BsonValue& b) {
  const std::string* sa = a.as_string();
  const std::string* sb = b.as_string();
  if (sa != nullptr && sb != nullptr) return bson::compare_utf16(*sa, *sb);
  return a.cmp(b);
}

// Adds an empty index, or replaces the one with the same name in its position. The returned
// reference points into the vector and is valid only until that reallocates.
CollectionIndex& IndexHelper::create_index(Arena<IndexNode>& nodes, std::vector<CollectionIndex>& indexes,
                                           std::string_view name, BsonExpression expression, bool unique) {
  std::array<bool, 256> taken{};
  std::uint8_t slot = 0;
  for (const CollectionIndex& index : indexes) {
    taken[index.slot] = true;
    // Takes one more than the highest slot in use: 0, 1 and 4 give 5, and the gap is left alone.
    slot = std::max(slot, static_cast<std::uint8_t>(index.slot + 1));
  }
  if (taken[slot]) {
    // 255 + 1 wraps to 0, so with slots 254 and 255 in use the next one
    // would be 255 again.
    const auto free = std::find(taken.begin(), taken.end(), false);
    if (free != taken.end()) slot = static_cast<std::uint8_t>(free - taken.begin());
  }
  const ArenaKey head = nodes.insert(IndexNode::make(slot, MAX_LEVELS, bson::MinValue{}));
  const ArenaKey tail = nodes.insert(IndexNode::make(slot, MAX_LEVELS, bson::MaxValue{}));
  // Only level 0 joins the two ends. Upper levels stay empty until a node reaches them, and
  // add_node reads an empty link as leading to the tail.
  nodes[head].next[0] = tail;
  nodes[tail].prev[0] = head;

  CollectionIndex index;
  index.name = std::string(name);
  // Copied first, because the next line moves the expression away.
  index.expression_text = expression.source;
  index.expression = std::move(expression);
  index.unique = unique;
  index.slot = slot;
  index.head = head;
  index.tail = tail;
  for (CollectionIndex& existing : indexes) {
    if (existing.name == name) {
      existing = std::move(index);
      return existing;
    }
  }
  indexes.push_back(std::move(index));
  return indexes.back();
}

// Looks for a key from the head (order 1) or from the tail. An exact match is returned if there is
// one; otherwise sibling asks for the nearest key beyond it. Among 10, 20 and 30, searching 25
// with sibling gives 30 ascending and 20 descending, and without it nothing. Damaged links and
// keys that cannot be compared are errors, not an empty result.
std::expected<std::optional<ArenaKey>, IndexSearchError> IndexHelper::find(const Arena<IndexNode>& nodes,
                                                                           const CollectionIndex& index,
                                                                           const BsonValue& key, bool sibling,
                                                                           std::int8_t order) {
  const bool ascending = order == 1;
  ArenaKey current = ascending ? index.head : index.tail;
  const IndexNode* node = nodes.get(current);
  if (node == nullptr || node->levels < MAX_LEVELS) return std::unexpected(invalid_key());
  const std::size_t step_limit = nodes.size();

  for (int level = MAX_LEVELS - 1; level >= 0; --level) {
    const auto lv = static_cast<std::size_t>(level);
    std::size_t steps = 0;
    for (;;) {
      if (lv >= node->prev.size() || lv >= node->next.size()) return std::unexpected(invalid_key());
      const Link link = ascending ? node->next[lv] : node->prev[lv];
      if (!link) break;
      if (++steps > step_limit) {
        return std::unexpected(
            IndexSearchError{"Detected loop in Find(" + index.name + ", " + key.fmt() + ")"});
      }
      const IndexNode* candidate = nodes.get(*link);
      if (candidate == nullptr) return std::unexpected(invalid_key());
      auto ordering = compare_index_keys(candidate->key, key);
      if (!ordering) return std::unexpected(IndexSearchError{std::string(ordering.error().message())});
      // A match may be met on any level, so among equal keys this can be one in the middle of the
      // run.
      if (*ordering == std::strong_ordering::equal) return *link;
      const bool beyond = ascending ? *ordering == std::strong_ordering::greater
                                    : *ordering == std::strong_ordering::less;
      if (beyond) {
        // Only level 0 holds every node, so only there is the first key beyond surely the nearest.
        // Higher up the search drops one level from the last node before the key.
        if (sibling && level == 0) {
          if (is_list_sentinel_key(candidate->key)) return std::nullopt;
          return *link;
        }
        break;
      }
      current = *link;
      node = candidate;
    }
  }
  return std::nullopt;
}

// Returns one plus the number of trailing one bits: binary 1011 ends in two ones and gives 3. Each
// further level is thus about half as likely, up to 32. The hashed value is constant, so the
// result varies only with the keys drawn.
std::uint8_t IndexHelper::random_level() {
  const bson::HashKeys keys = bson::next_hash_keys();
  bson::SipHasher13 hasher(keys.k0, keys.k1);
  hasher.write_u32(0);
  const auto r = static_cast<std::uint32_t>(hasher.finish());
  std::uint8_t level = 1;
  for (int bit = 0; bit < 31 && ((r >> bit) & 1U) != 0; ++bit) ++level;
  return level;
}

// Inserts a key for a document and returns its node. All checks come before the first neighbour is
// changed, so a failure only has to remove the new node and leaves the lists as they were.
std::expected<ArenaKey, FileIoError> IndexHelper::add_node(Arena<IndexNode>& nodes, Arena<StoredDocument>& documents,
                                                           const CollectionIndex& index, BsonValue key,
                                                           ArenaKey document, std::optional<std::uint8_t> level) {
  if (is_list_sentinel_key(key) || key.is(bson::BsonType::Document)) {
    return std::unexpected(FileIoError{FileIoError::InvalidIndexKeyType{}});
  }
  // Counts the type byte, plus the length byte that strings and binaries have in a stored key.
  std::uint64_t size = bson::encoded_size(key) + 1;
  if (key.is(bson::BsonType::String) || key.is(bson::BsonType::Binary)) size += 1;
  if (size > 1023) return std::unexpected(FileIoError{FileIoError::IndexKeySizeExceeded{}});

  const std::uint8_t levels = level ? std::clamp<std::uint8_t>(*level, 1, MAX_LEVELS) : random_level();
  IndexNode node = IndexNode::make(index.slot, levels, std::move(key));
  node.document = document;
  const ArenaKey n = nodes.insert(std::move(node));
  const auto fail = [&](FileIoError error) -> std::expected<ArenaKey, FileIoError> {
    nodes.remove(n);
    return std::unexpected(std::move(error));
  };
  std::array<ArenaKey, MAX_LEVELS> before{};
  ArenaKey cur = index.head;
  const std::size_t step_limit = nodes.size();
  for (int i = MAX_LEVELS - 1; i >= 0; --i) {
    const auto lv = static_cast<std::size_t>(i);
    std::size_t steps = 0;
    for (;;) {
      const IndexNode* at = nodes.get(cur);
      if (at == nullptr || lv >= at->next.size()) {
        return fail(FileIoError{FileIoError::DamagedIndex{"invalid key"}});
      }
      const Link x = at->next[lv];
      // An empty link and a link to the tail both end the level, so the tail's key is never
      // compared.
      if (!x || *x == index.tail) break;
      if (++steps > step_limit) {
        return fail(FileIoError{FileIoError::DamagedIndex{fmt::format("Detected loop in AddNode(ArenaKey({}))", n)}});
      }
      const IndexNode* next = nodes.get(*x);
      if (next == nullptr) return fail(FileIoError{FileIoError::DamagedIndex{"invalid key"}});
      auto c = compare_index_keys(next->key, nodes[n].key);
      if (!c) return fail(FileIoError{FileIoError::Eval{std::string(c.error().message())}});
      // On a non-unique index an equal key is passed, so the new node goes behind all those equal
      // to it.
      if (*c == std::strong_ordering::equal && index.unique) {
        return fail(FileIoError{FileIoError::DuplicatedIndexKey{index.name, nodes[n].key}});
      }
      if (*c == std::strong_ordering::greater) break;
      cur = *x;
    }
    // The last node on this level whose key is not greater than the new one. The level below
    // continues from it.
    before[lv] = cur;
  }

  // Every node the new one joins must have the level it is joined on.
  for (std::size_t i = 0; i < levels; ++i) {
    const IndexNode* s = nodes.get(nodes[before[i]].next[i].value_or(index.tail));
    if (s == nullptr || i >= s->prev.size()) return fail(FileIoError{FileIoError::DamagedIndex{"invalid key"}});
  }
  for (std::size_t i = 0; i < levels; ++i) {
    const ArenaKey p = before[i];
    // The successor has to be read before the predecessor's link is overwritten below.
    const ArenaKey s = nodes[p].next[i].value_or(index.tail);
    nodes[n].next[i] = s;
    nodes[n].prev[i] = p;
    nodes[p].next[i] = n;
    nodes[s].prev[i] = n;
  }
  // The document lists its nodes in every index, as load_index also records them.
  documents[document].index_nodes.push_back(n);
  return n;
}

// Joins the neighbours of a node on each of its levels. The node's own links, its arena entry and
// its document's list are not touched; a missing neighbour is skipped.
void IndexHelper::unlink_node(Arena<IndexNode>& nodes, const IndexNode& node) {
  for (std::size_t i = node.levels; i-- > 0;) {
    if (node.prev[i]) {
      if (IndexNode* p = nodes.get(*node.prev[i]); p != nullptr && i < p->next.size()) p->next[i] = node.next[i];
    }
    if (node.next[i]) {
      if (IndexNode* s = nodes.get(*node.next[i]); s != nullptr && i < s->prev.size()) s->prev[i] = node.prev[i];
    }
  }
}

// Returns the nodes between the two ends in ascending key order, stopping early at a missing node.
std::vector<ArenaKey> IndexHelper::data_nodes(const Arena<IndexNode>& nodes, ArenaKey head) {
  std::vector<ArenaKey> out;
  const IndexNode* node = nodes.get(head);
  // A walk longer than the arena means the links run in a circle.
  const std::size_t limit = nodes.size();
  // A circle stops at limit + 1 entries, more than the arena holds, so its result can be told from
  // a sound list.
  while (node != nullptr && !node->next.empty() && node->next[0] && out.size() <= limit) {
    const ArenaKey key = *node->next[0];
    node = nodes.get(key);
    if (node == nullptr || is_list_sentinel_key(node->key)) break;
    out.push_back(key);
  }
  return out;
}

}  // namespace velmoth_litedb::file_io
