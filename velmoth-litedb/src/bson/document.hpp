#pragma once
// The document: an insertion-ordered map from field name to value whose
// names are matched without regard to letter case (full Unicode upper-case
// mapping, see bson/text.hpp). Fields keep the position and the name text of
// their first insertion.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <velmoth_litedb/bson/date_time.hpp>
#include <velmoth_litedb/bson/sip_hash.hpp>

namespace velmoth_litedb::bson {

class BsonValue;
struct DocumentField;
struct InsertedField;
class BsonDocument;

/// A field name holding the character U+0000.
struct NullCharInKey {
  static constexpr std::string_view MESSAGE = "Key contains null char, which is disallowed for bson";
  [[nodiscard]] std::string_view message() const { return MESSAGE; }
  friend bool operator==(const NullCharInKey&, const NullCharInKey&) = default;
};

/// The field a lookup found: its value can be read or changed in place.
struct OccupiedEntry {
  BsonDocument* document;
  std::size_t index;
  [[nodiscard]] BsonValue& value() const;
};

/// A name the document does not hold yet; inserting appends it at the end.
struct VacantEntry {
  BsonDocument* document;
  std::string name;
  std::uint64_t hash;
  BsonValue& insert(BsonValue value) &&;
};

using DocumentEntry = std::variant<OccupiedEntry, VacantEntry>;

class BsonDocument {
 public:
  using const_iterator = std::vector<DocumentField>::const_iterator;

  /// An empty document with fresh hash keys.
  BsonDocument();
  /// Deep copy with the same hash keys.
  BsonDocument(const BsonDocument& other);
  BsonDocument& operator=(const BsonDocument& other);
  BsonDocument(BsonDocument&& other) noexcept;
  BsonDocument& operator=(BsonDocument&& other) noexcept;
  ~BsonDocument();

  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] bool empty() const;

  /// The value of the field with that name, or none.
  [[nodiscard]] const BsonValue* get(std::string_view name) const;
  [[nodiscard]] BsonValue* get_mut(std::string_view name);
  /// The position of the field with that name, or none.
  [[nodiscard]] std::optional<std::size_t> get_index_of(std::string_view name) const;

  /// Replaces the value of an existing field in place (keeping its position
  /// and first name text) or appends a new field.
  [[nodiscard]] std::expected<InsertedField, NullCharInKey> insert_full(std::string name, BsonValue value);

  /// Removes a field, keeping the order of the others; the removed value.
  std::optional<BsonValue> remove(std::string_view name);

  /// The field of that name, to read or change in place, or the place for it.
  [[nodiscard]] std::expected<DocumentEntry, NullCharInKey> entry(std::string name);

  [[nodiscard]] std::expected<void, NullCharInKey> insert_bool(std::string_view name, bool value);
  [[nodiscard]] std::expected<void, NullCharInKey> insert_string(std::string_view name, std::string value);
  /// No text stores Null.
  [[nodiscard]] std::expected<void, NullCharInKey> insert_optional_string(std::string_view name,
                                                                          std::optional<std::string> value);
  [[nodiscard]] std::expected<void, NullCharInKey> insert_datetime(std::string_view name, DateTime value);

  /// Deep copy: same fields in the same order, same hash keys.
  [[nodiscard]] BsonDocument clone() const { return *this; }

  /// Fields in insertion order.
  [[nodiscard]] const_iterator begin() const;
  [[nodiscard]] const_iterator end() const;
  [[nodiscard]] const DocumentField& at(std::size_t index) const;
  /// The value at a position, to change in place.
  [[nodiscard]] BsonValue& value_at(std::size_t index);

  [[nodiscard]] HashKeys hash_keys() const { return keys_; }

 private:
  friend struct VacantEntry;

  [[nodiscard]] std::optional<std::size_t> find(std::string_view name, std::uint64_t hash) const;
  [[nodiscard]] std::optional<std::size_t> lookup(std::string_view name) const;
  std::size_t append(std::string name, std::uint64_t hash, BsonValue value);
  void place(std::size_t index);
  void rebuild_index();

  std::vector<DocumentField> fields_;
  // Open addressing: 0 is an empty slot, otherwise the field's position + 1.
  std::vector<std::uint32_t> slots_;
  HashKeys keys_;
};

}  // namespace velmoth_litedb::bson

#include <velmoth_litedb/bson/value.hpp>
