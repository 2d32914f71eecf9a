#pragma once
// Reading documents of one collection in index order, lazily, over a closed
// range of keys of one index.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <velmoth_litedb/file_io/database_file.hpp>

namespace velmoth_litedb::file_io {

/// Yields, one per `next`, the stored documents whose key in `index` lies in
/// [lower, upper] (both inclusive), ascending when `order` is 1 and
/// descending otherwise. MinValue to MaxValue scans the whole index; v to v
/// is an exact match. A missing collection or index, an empty range
/// (upper < lower) or a damaged index ends the scan without an error.
///
/// The model must outlive the iterator and must not change while it lives;
/// the bounds and names are copied. Within a run of keys equal to the first
/// key, the equal documents before the point where the search lands come
/// first, nearest first, then the landing one and those after it.
class QueryIterator {
 public:
  QueryIterator(const DatabaseFile& database, std::string_view collection, std::string_view index, BsonValue lower,
                BsonValue upper, std::int8_t order = 1);

  /// The next document, or null once the scan has ended (and from then on).
  [[nodiscard]] const StoredDocument* next();

 private:
  enum class Phase { Fresh, EarlierEqual, StartRun, Rest, Finished };

  bool start();
  [[nodiscard]] const IndexNode* node(Link key) const;
  /// The level-0 neighbour in the travel direction (or against it); none
  /// once the step budget is spent.
  Link step(const IndexNode& at, bool forward);
  [[nodiscard]] bool equals_first(const IndexNode& at) const;
  /// The document of a data node; null (and the scan ends) when the node
  /// names none.
  const StoredDocument* document_of(const IndexNode& at);
  const StoredDocument* finish();

  const DatabaseFile& database_;
  std::string collection_;
  std::string index_;
  BsonValue lower_;
  BsonValue upper_;
  bool ascending_;

  Phase phase_ = Phase::Fresh;
  const CollectionIndex* index_ref_ = nullptr;
  const BsonValue* first_ = nullptr;
  const BsonValue* last_ = nullptr;
  ArenaKey start_ = 0;
  /// Phase 1: the last node yielded going backward; phases 2 and 3: the
  /// node to look at next.
  Link current_;
  /// Bounds the walk so that links running in a circle end the scan.
  std::size_t steps_left_ = 0;
};

}  // namespace velmoth_litedb::file_io
