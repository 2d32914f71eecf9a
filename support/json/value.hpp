#pragma once
// The JSON value model: null, booleans, numbers held as unsigned 64-bit,
// signed 64-bit or double values, strings, arrays and objects that keep their
// members in insertion order.
//
// Invariants:
// - A signed integer is always negative: a non-negative integer is held as
//   unsigned, whatever type it was built from (so 5 built from `int` and 5
//   read from text are equal).
// - An object holds each name once. Inserting a name that is present keeps
//   the member at its first place and gives it the new value.
// - Strings are held decoded (no escapes) and are expected to be UTF-8.

#include <cstddef>
#include <cstdint>
#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <support/collections/insertion_ordered_map.hpp>

namespace support::json {

class Value;
struct Member;

using Array = std::vector<Value>;

/// An insertion-ordered map from member name to value. Member names are
/// read-only through the object (its iterators give `Member`s whose `key` is
/// const), so the name index always agrees with the members.
class Object {
 public:
  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;

  Object();
  Object(const Object& other);
  Object(Object&& other) noexcept;
  Object& operator=(const Object& other);
  Object& operator=(Object&& other) noexcept;
  ~Object();

  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] bool empty() const;
  void reserve(std::size_t n);
  void clear();

  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;

  /// The member at a position (insertion order).
  Member& at_index(std::size_t i);
  const Member& at_index(std::size_t i) const;

  /// The value of a member, found by exact byte comparison of the name.
  Value* find(std::string_view key);
  const Value* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  /// The position of a member, if present.
  std::optional<std::size_t> index_of(std::string_view key) const;

  /// Inserts `value` under `key`: a new name goes to the end; a present name
  /// keeps its place and takes the new value. Returns the stored value and
  /// whether the name was new.
  std::pair<Value*, bool> insert(std::string key, Value value);
  /// As `insert`, answering the member's position and whether it was new.
  std::pair<std::size_t, bool> insert_full(std::string key, Value value);
  /// The value under `key`, inserting null at the end when absent.
  Value& get_or_insert(std::string_view key);

  /// Removes a member; the later members move up one place (order kept).
  /// Linear in the size.
  std::optional<Value> shift_remove(std::string_view key);
  /// Removes a member; the last member moves into its place (order of the
  /// others kept, the last one's changes). After removing the second of four
  /// members the order is first, fourth, third. Constant time.
  std::optional<Value> swap_remove(std::string_view key);

  /// The members in ascending byte order of their names.
  [[nodiscard]] std::vector<const Member*> sorted() const;

  /// Same names with equal values in the same order.
  friend bool operator==(const Object& a, const Object& b);

 private:
  collections::InsertionOrderedMap<Member> map_;
};

/// The kind of a value.
enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

class Value {
 public:
  Value() noexcept;
  Value(std::nullptr_t) noexcept;
  Value(bool b) noexcept;
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T v) noexcept {
    if constexpr (std::is_signed_v<T>) {
      if (v < 0) {
        data_.template emplace<std::int64_t>(static_cast<std::int64_t>(v));
        return;
      }
    }
    data_.template emplace<std::uint64_t>(static_cast<std::uint64_t>(v));
  }
  Value(double d) noexcept;
  Value(const char* s);
  Value(std::string_view s);
  Value(std::string s) noexcept;
  Value(Array a) noexcept;
  Value(Object o) noexcept;

  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(data_.index()); }
  [[nodiscard]] bool is_null() const { return kind() == Kind::Null; }
  [[nodiscard]] bool is_bool() const { return kind() == Kind::Bool; }
  /// Any of the three number kinds.
  [[nodiscard]] bool is_number() const;
  [[nodiscard]] bool is_string() const { return kind() == Kind::String; }
  [[nodiscard]] bool is_array() const { return kind() == Kind::Array; }
  [[nodiscard]] bool is_object() const { return kind() == Kind::Object; }

  [[nodiscard]] std::optional<bool> as_bool() const;
  /// An unsigned integer.
  [[nodiscard]] std::optional<std::uint64_t> as_u64() const;
  /// A signed integer, or an unsigned one up to the signed maximum.
  [[nodiscard]] std::optional<std::int64_t> as_i64() const;
  /// Any number, converted to double.
  [[nodiscard]] std::optional<double> as_f64() const;

  [[nodiscard]] const std::string* if_string() const { return std::get_if<std::string>(&data_); }
  [[nodiscard]] std::string* if_string() { return std::get_if<std::string>(&data_); }
  [[nodiscard]] const Array* if_array() const { return std::get_if<Array>(&data_); }
  [[nodiscard]] Array* if_array() { return std::get_if<Array>(&data_); }
  [[nodiscard]] const Object* if_object() const { return std::get_if<Object>(&data_); }
  [[nodiscard]] Object* if_object() { return std::get_if<Object>(&data_); }

  /// The raw alternatives, in the order of `Kind`.
  using Data = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;
  [[nodiscard]] const Data& data() const { return data_; }
  [[nodiscard]] Data& data() { return data_; }

  /// Same kind and equal content (objects: same members in the same order;
  /// numbers: same kind and equal value).
  friend bool operator==(const Value& a, const Value& b);

 private:
  Data data_;
};

/// A member of an object. Its name cannot change while the object holds it;
/// copying or moving a member copies the name.
struct Member {
  const std::string key;
  Value value;

  Member(std::string k, Value v) noexcept : key(std::move(k)), value(std::move(v)) {}
  Member(const Member& other) = default;
  Member(Member&& other) noexcept : key(other.key), value(std::move(other.value)) {}
  Member& operator=(const Member&) = delete;
  Member& operator=(Member&&) = delete;

  friend bool operator==(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }
};

}  // namespace support::json
