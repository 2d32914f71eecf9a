#pragma once
// Stored values: 15 kinds in one total order (`cmp`), their value equality
// (`eq`, kind-strict) and their debug forms.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <support/text/debug.hpp>

#include <velmoth_litedb/bson/date_time.hpp>
#include <velmoth_litedb/bson/decimal128.hpp>
#include <velmoth_litedb/bson/document.hpp>
#include <velmoth_litedb/bson/object_id.hpp>

namespace velmoth_litedb::bson {

/// The kind of a value; its number is its place in the order of kinds.
enum class BsonType : std::uint8_t {
  MinValue = 0,
  Null = 1,
  Int32 = 2,
  Int64 = 3,
  Double = 4,
  Decimal = 5,
  String = 6,
  Document = 7,
  Array = 8,
  Binary = 9,
  ObjectId = 10,
  Guid = 11,
  Boolean = 12,
  DateTime = 13,
  MaxValue = 14,
};

/// "MinValue", "Null", "Int32", ... "MaxValue".
std::string_view type_name(BsonType type);

struct MinValue {
  friend bool operator==(MinValue, MinValue) = default;
};
struct Null {
  friend bool operator==(Null, Null) = default;
};
struct MaxValue {
  friend bool operator==(MaxValue, MaxValue) = default;
};

/// A byte string.
struct Binary {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const Binary&, const Binary&) = default;
};

/// Debug form: Binary { bytes: [1, 2] }.
void debug_fmt(support::text::DebugWriter& w, const Binary& b);

using BsonArray = std::vector<BsonValue>;

/// The refusal of `cmp` to order two documents.
struct CompareError {
  static constexpr std::string_view MESSAGE =
      "Comparing two documents is unsupported since upstream implementation is completely broken";
  [[nodiscard]] std::string_view message() const { return MESSAGE; }
  friend bool operator==(const CompareError&, const CompareError&) = default;
};

/// One value: a kind and its payload, which it owns outright. Copying copies
/// the whole tree; nothing is shared between two values.
class BsonValue {
 public:
  /// Alternatives in the order of `BsonType`: the index is the kind number.
  using Storage = std::variant<MinValue, Null, std::int32_t, std::int64_t, double, Decimal128, std::string,
                               BsonDocument, BsonArray, Binary, ObjectId, Guid, bool, DateTime, MaxValue>;

  BsonValue() : storage_(Null{}) {}
  BsonValue(MinValue v) : storage_(v) {}
  BsonValue(Null v) : storage_(v) {}
  BsonValue(MaxValue v) : storage_(v) {}
  BsonValue(std::int32_t v) : storage_(v) {}
  BsonValue(std::int64_t v) : storage_(v) {}
  BsonValue(double v) : storage_(v) {}
  BsonValue(Decimal128 v) : storage_(v) {}
  BsonValue(std::string v) : storage_(std::move(v)) {}
  BsonValue(std::string_view v) : storage_(std::string(v)) {}
  BsonValue(const char* v) : storage_(std::string(v)) {}
  BsonValue(BsonDocument v) : storage_(std::move(v)) {}
  BsonValue(BsonArray v) : storage_(std::move(v)) {}
  BsonValue(Binary v) : storage_(std::move(v)) {}
  BsonValue(ObjectId v) : storage_(v) {}
  BsonValue(Guid v) : storage_(v) {}
  template <class B>
    requires std::same_as<B, bool>
  BsonValue(B v) : storage_(v) {}
  BsonValue(DateTime v) : storage_(v) {}

  [[nodiscard]] BsonType type() const { return static_cast<BsonType>(storage_.index()); }
  [[nodiscard]] bool is(BsonType t) const { return type() == t; }
  [[nodiscard]] bool is_null() const { return type() == BsonType::Null; }
  /// Int32, Int64, Double or Decimal.
  [[nodiscard]] bool is_number() const;

  [[nodiscard]] const Storage& storage() const { return storage_; }
  [[nodiscard]] Storage& storage() { return storage_; }

  /// The payload when the value is of that kind, else none.
  template <class T>
  [[nodiscard]] const T* get_if() const {
    return std::get_if<T>(&storage_);
  }
  template <class T>
  [[nodiscard]] T* get_if() {
    return std::get_if<T>(&storage_);
  }
  [[nodiscard]] const std::string* as_string() const { return get_if<std::string>(); }
  [[nodiscard]] const BsonDocument* as_document() const { return get_if<BsonDocument>(); }
  [[nodiscard]] BsonDocument* as_document() { return get_if<BsonDocument>(); }
  [[nodiscard]] const BsonArray* as_array() const { return get_if<BsonArray>(); }
  [[nodiscard]] BsonArray* as_array() { return get_if<BsonArray>(); }

  /// Deep copy (the same as copying).
  [[nodiscard]] BsonValue clone() const { return *this; }

  /// The total order: numbers of different kinds by numeric value, strings
  /// by UTF-16 code units, arrays element by element, other kinds by kind
  /// number. Two documents (also nested in arrays) are refused.
  [[nodiscard]] std::expected<std::strong_ordering, CompareError> cmp(const BsonValue& other) const;

  /// Value equality: same kind, then equal payloads (documents regardless of
  /// field order, decimals by value, doubles as IEEE numbers). Int32 1 and
  /// Int64 1 are not equal.
  [[nodiscard]] bool eq(const BsonValue& other) const;
  friend bool operator==(const BsonValue& a, const BsonValue& b) { return a.eq(b); }

  /// The debug form: Int32(5), String("a"), Document({"a": Int32(1)}), ...
  [[nodiscard]] std::string fmt() const;

 private:
  Storage storage_;
};

/// `a.cmp(b)`.
[[nodiscard]] inline std::expected<std::strong_ordering, CompareError> cmp(const BsonValue& a,
                                                                           const BsonValue& b) {
  return a.cmp(b);
}

/// The shared constants that evaluation may hand out by reference; the Null
/// one stands for every missing value.
const BsonValue& null_value();
const BsonValue& true_value();
const BsonValue& false_value();

void debug_fmt(support::text::DebugWriter& w, const BsonValue& v);

enum class SortOrder { Ascending, Descending };

namespace detail {
inline const BsonValue& sort_key_of(const BsonValue& v) { return v; }
inline const BsonValue& sort_key_of(const BsonValue* v) { return *v; }
std::expected<bool, CompareError> key_before(const BsonValue& a, const BsonValue& b, SortOrder order);
}  // namespace detail

/// Sorts (item, key) pairs by key, stably, in place: keys that compare Equal
/// keep their input order in both directions. The key is a `BsonValue` or a
/// pointer to one. A comparison of two documents ends the sort with its error
/// and leaves the pairs as they were.
template <class T, class K>
[[nodiscard]] std::expected<void, CompareError> sort_pairs_by_key(std::vector<std::pair<T, K>>& pairs,
                                                                  SortOrder order) {
  const std::size_t n = pairs.size();
  if (n < 2) return {};
  // Bottom-up merge sort of positions: stable, and a failed comparison
  // leaves the pairs untouched.
  std::vector<std::size_t> idx(n);
  for (std::size_t i = 0; i < n; ++i) idx[i] = i;
  std::vector<std::size_t> merged(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t i = lo;
      std::size_t j = mid;
      std::size_t out = lo;
      while (i < mid && j < hi) {
        auto right_first = detail::key_before(detail::sort_key_of(pairs[idx[j]].second),
                                              detail::sort_key_of(pairs[idx[i]].second), order);
        if (!right_first) return std::unexpected(right_first.error());
        merged[out++] = *right_first ? idx[j++] : idx[i++];
      }
      while (i < mid) merged[out++] = idx[i++];
      while (j < hi) merged[out++] = idx[j++];
    }
    idx.swap(merged);
  }
  std::vector<std::pair<T, K>> sorted;
  sorted.reserve(n);
  for (std::size_t k : idx) sorted.push_back(std::move(pairs[k]));
  pairs = std::move(sorted);
  return {};
}

/// A field of a document: its name as first inserted, its value and the
/// hash of its name under the document's keys.
struct DocumentField {
  std::string name;
  BsonValue value;
  std::uint64_t hash = 0;
};

/// The result of `BsonDocument::insert_full`.
struct InsertedField {
  std::size_t index = 0;
  /// The value that was replaced, when the name was already there.
  std::optional<BsonValue> old;
};

}  // namespace velmoth_litedb::bson
