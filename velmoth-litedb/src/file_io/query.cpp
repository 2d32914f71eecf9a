/*
 * Walks level 0 of an index from one bound to the other and returns one stored document per call.
 * The first call finds the index and the landing node; later calls resume from the saved phase and
 * current node. The phases go in a fixed order: equal keys behind the landing node, the equal keys
 * from it onward, then the rest up to the far bound.
 */
#include <velmoth_litedb/file_io/query.hpp>

#include <utility>

#include <velmoth_litedb/file_io/skip_list.hpp>

namespace velmoth_litedb::file_io {

namespace {

bool is_sentinel(const IndexNode& node) {
  return node.key.is(bson::BsonType::MinValue) || node.key.is(bson::BsonType::MaxValue);
}

}  // namespace

QueryIterator::QueryIterator(const DatabaseFile& database, std::string_view collection, std::string_view index,
                             BsonValue lower, BsonValue upper, std::int8_t order)
    : database_(database),
      collection_(collection),
      index_(index),
      lower_(std::move(lower)),
      upper_(std::move(upper)),
      ascending_(order == 1) {}

const IndexNode* QueryIterator::node(Link key) const {
  return key ? database_.index_nodes.get(*key) : nullptr;
}

Link QueryIterator::step(const IndexNode& at, bool forward) {
  if (steps_left_ == 0) return std::nullopt;
  --steps_left_;
  // A descending scan that looks back has both flags false, so they match and it follows next,
  // towards larger keys.
  const std::vector<Link>& links = (ascending_ == forward) ? at.next : at.prev;
  return links.empty() ? std::nullopt : links[0];
}

bool QueryIterator::equals_first(const IndexNode& at) const {
  // Keys that cannot be compared count as not equal.
  auto c = at.key.cmp(*first_);
  return c && *c == std::strong_ordering::equal;
}

const StoredDocument* QueryIterator::finish() {
  phase_ = Phase::Finished;
  return nullptr;
}

const StoredDocument* QueryIterator::document_of(const IndexNode& at) {
  const StoredDocument* found = at.document ? database_.documents.get(*at.document) : nullptr;
  if (found == nullptr) return finish();
  return found;
}

bool QueryIterator::start() {
  auto range = upper_.cmp(lower_);
  // Bounds that cannot be compared with each other give an empty scan, like a reversed range.
  if (!range || *range == std::strong_ordering::less) return false;
  const std::optional<std::size_t> position = database_.find_collection(collection_);
  if (!position) return false;
  index_ref_ = database_.collections[*position].collection.find_index(index_);
  if (index_ref_ == nullptr) return false;

  first_ = ascending_ ? &lower_ : &upper_;
  last_ = ascending_ ? &upper_ : &lower_;
  if (first_->is(bson::BsonType::MinValue)) {
    start_ = index_ref_->head;
  } else if (first_->is(bson::BsonType::MaxValue)) {
    start_ = index_ref_->tail;
  } else {
    // With the sibling flag set, a missing bound lands on the nearest key in travel direction.
    // Among keys 10, 20 and 30, a lower bound of 15 ascending and an upper bound of 25 descending
    // both land on 20.
    auto found = IndexHelper::find(database_.index_nodes, *index_ref_, *first_, true, ascending_ ? 1 : -1);
    if (!found || !*found) return false;
    start_ = **found;
  }
  // Every node is met at most twice: once looking back over the earlier
  // equal keys, once going forward.
  steps_left_ = 2 * database_.index_nodes.size() + 2;
  return true;
}

const StoredDocument* QueryIterator::next() {
  switch (phase_) {
    case Phase::Fresh:
      if (!start()) return finish();
      phase_ = Phase::EarlierEqual;
      current_ = start_;
      [[fallthrough]];

    case Phase::EarlierEqual:
      // The search may land inside a run of equal keys: the ones before the
      // landing point come first, nearest first.
      if (const IndexNode* at = node(current_)) {
        const Link back = step(*at, false);
        if (const IndexNode* before = node(back); before != nullptr && !is_sentinel(*before) && equals_first(*before)) {
          // The phase stays as it is, so each call goes one node further back until the key
          // differs.
          current_ = back;
          return document_of(*before);
        }
      }
      phase_ = Phase::StartRun;
      current_ = start_;
      [[fallthrough]];

    case Phase::StartRun:
      for (;;) {
        const IndexNode* at = node(current_);
        if (at == nullptr) return finish();
        // When the search landed past a missing bound, this run is empty and the node is left for
        // the next phase.
        if (!equals_first(*at)) break;
        // Moves on before returning, so the next call starts at the following node. A sentinel is
        // passed over without being returned.
        current_ = step(*at, true);
        if (!is_sentinel(*at)) return document_of(*at);
      }
      phase_ = Phase::Rest;
      [[fallthrough]];

    case Phase::Rest: {
      const IndexNode* at = node(current_);
      if (at == nullptr || is_sentinel(*at)) return finish();
      auto c = at->key.cmp(*last_);
      if (!c) return finish();
      // Only a key past the far bound ends the scan; one equal to it is still returned.
      if (*c == (ascending_ ? std::strong_ordering::greater : std::strong_ordering::less)) return finish();
      current_ = step(*at, true);
      return document_of(*at);
    }

    case Phase::Finished: break;
  }
  return nullptr;
}

}  // namespace velmoth_litedb::file_io
