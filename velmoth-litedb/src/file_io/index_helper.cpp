/*
 * Creates skip-list indexes and searches them inside a shared node arena. An index is a head and a
 * tail sentinel with data nodes linked between them by arena keys. find descends from the top
 * level to level 0, while data_nodes follows level 0 alone. Both allow for damaged links by
 * checking that keys exist and bounding their walks by the arena's size, but find reports the
 * damage and data_nodes just stops.
 */
#include <velmoth_litedb/file_io/index_helper.hpp>

#include <algorithm>

#include <velmoth_litedb/bson/text.hpp>

namespace velmoth_litedb::file_io {

namespace {

constexpr std::uint8_t MAX_LEVELS = 32;

IndexSearchError invalid_key() { return IndexSearchError{"invalid key"}; }

// Two strings go through compare_utf16; every other pair, a string against another type included,
// goes to cmp, which may fail.
std::expected<std::strong_ordering, bson::CompareError> compare_keys(const BsonValue& a, const BsonValue& b) {
  const std::string* sa = a.as_string();
  const std::string* sb = b.as_string();
  if (sa != nullptr && sb != nullptr) return bson::compare_utf16(*sa, *sb);
  return a.cmp(b);
}

bool is_sentinel_key(const BsonValue& key) {
  return key.is(bson::BsonType::MinValue) || key.is(bson::BsonType::MaxValue);
}

}  // namespace

CollectionIndex& IndexHelper::create_index(Arena<IndexNode>& nodes, std::vector<CollectionIndex>& indexes,
                                           std::string_view name, BsonExpression expression, bool unique) {
  // Ends up one above the highest slot in use: slots 0 and 3 give 4, so gaps are not refilled. An
  // index about to be replaced by name counts too.
  std::uint8_t slot = 0;
  for (const CollectionIndex& index : indexes) {
    slot = std::max(slot, static_cast<std::uint8_t>(index.slot + 1));
  }
  const ArenaKey head = nodes.insert(IndexNode::make(slot, MAX_LEVELS, bson::MinValue{}));
  const ArenaKey tail = nodes.insert(IndexNode::make(slot, MAX_LEVELS, bson::MaxValue{}));
  // Only level 0 joins the sentinels; the higher levels start empty, and find takes a missing link
  // as the end of a level.
  nodes[head].next[0] = tail;
  nodes[tail].prev[0] = head;

  CollectionIndex index;
  index.name = std::string(name);
  index.expression_text = expression.source;
  index.expression = std::move(expression);
  index.unique = unique;
  index.slot = slot;
  index.head = head;
  index.tail = tail;
  // An index of the same name is overwritten in place, so a replaced `_id` stays first, where
  // check_model expects it.
  for (CollectionIndex& existing : indexes) {
    if (existing.name == name) {
      existing = std::move(index);
      return existing;
    }
  }
  indexes.push_back(std::move(index));
  return indexes.back();
}

// Each level is followed until the next node lies past the key, then the walk drops a level from
// the same node. An exact match returns from whichever level meets it, so among duplicates it need
// not be the first. With keys 10, 20 and 30, looking for 25 gives none; with `sibling` it gives 30
// when `order` is 1 and 20 for any other order.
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
      // The count restarts on each level; a level without a circle cannot have more links than the
      // arena has nodes.
      if (++steps > step_limit) {
        return std::unexpected(
            IndexSearchError{"Detected loop in Find(" + index.name + ", " + key.fmt() + ")"});
      }
      const IndexNode* candidate = nodes.get(*link);
      if (candidate == nullptr) return std::unexpected(invalid_key());
      auto ordering = compare_keys(candidate->key, key);
      if (!ordering) return std::unexpected(IndexSearchError{std::string(ordering.error().message())});
      if (*ordering == std::strong_ordering::equal) return *link;
      const bool beyond = ascending ? *ordering == std::strong_ordering::greater
                                    : *ordering == std::strong_ordering::less;
      if (beyond) {
        // Level 0 links every node, so only there is the first node past the key its true
        // neighbour.
        if (sibling && level == 0) {
          if (is_sentinel_key(candidate->key)) return std::nullopt;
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

// A missing node ends the list just as the tail does, so a short result can mean damage;
// check_index_links tells the two apart.
std::vector<ArenaKey> IndexHelper::data_nodes(const Arena<IndexNode>& nodes, ArenaKey head) {
  std::vector<ArenaKey> out;
  const IndexNode* node = nodes.get(head);
  // A walk longer than the arena means the links run in a circle.
  const std::size_t limit = nodes.size();
  while (node != nullptr && !node->next.empty() && node->next[0] && out.size() <= limit) {
    const ArenaKey key = *node->next[0];
    node = nodes.get(key);
    if (node == nullptr || is_sentinel_key(node->key)) break;
    out.push_back(key);
  }
  return out;
}

}  // namespace velmoth_litedb::file_io
