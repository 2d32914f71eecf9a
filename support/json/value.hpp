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
//   the member at its first place and gives it the new value. Member names
//   are read-only through the object.
// - Strings are held decoded (no escapes) and are expected to be UTF-8.
//
// Storage: a value is 16 bytes. Strings of up to 14 bytes sit in the value
// itself. The arrays, objects and longer strings of a parsed document live
// in one arena per document, which is freed whole. Every value behaves as if
// it owned its content: a value copied or moved out of a document stays
// valid after the document is gone (a moved-out array or object keeps the
// document's arena alive; a copy is deep).

#include <atomic>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace support::json {

class Value;
struct Member;

/// The kind of a value.
enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

namespace detail {

class Arena;

// The 16 bytes of every value, string, array and object handle. Read and
// written bytewise, so every handle type may view the same bytes.
struct Repr {
  // Bytes 0-7: a pointer or a number; 8-13: the length of a long string;
  // 0-13 together: the text of a short string.
  alignas(8) unsigned char bytes[14];
  std::uint8_t inline_length;
  std::uint8_t tag;  // the kind in the low 4 bits, flags above

  static constexpr std::uint8_t kInline = 0x10;  // a string held in the bytes
  static constexpr std::uint8_t kOwned = 0x20;   // holds its content itself (see value.cpp)
  static constexpr std::size_t kInlineCapacity = 14;

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(tag & 0x0F); }
  [[nodiscard]] bool has(std::uint8_t flag) const { return (tag & flag) != 0; }
  template <class T>
  [[nodiscard]] T word() const {
    T v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }
  template <class T>
  void set_word(T v) {
    std::memcpy(bytes, &v, sizeof v);
  }
  [[nodiscard]] std::size_t long_length() const {
    std::uint64_t n = 0;
    std::memcpy(&n, bytes + 8, 6);
    return static_cast<std::size_t>(n);
  }
  void set_long_length(std::size_t n) {
    const auto v = static_cast<std::uint64_t>(n);
    std::memcpy(bytes + 8, &v, 6);
  }
  [[nodiscard]] std::string_view text() const {
    if (has(kInline)) return {reinterpret_cast<const char*>(bytes), inline_length};
    return {word<const char*>(), long_length()};
  }
  void clear_as(Kind k) {
    std::memset(bytes, 0, sizeof bytes);
    inline_length = 0;
    tag = static_cast<std::uint8_t>(k);
  }
};
static_assert(sizeof(Repr) == 16);

// A container's header with its items right behind it, in one block of an
// arena; growing a hand-built container moves the whole block. Sizes are
// 32-bit (more items than that would not fit in memory anyway).
struct ArrayRep {
  Arena* arena;
  std::uint32_t size;
  std::uint32_t capacity;

  Value* items() noexcept;
  const Value* items() const noexcept;
};
static_assert(sizeof(ArrayRep) == 16);

struct ObjectRep {
  Arena* arena;
  std::uint32_t size;
  std::uint32_t capacity;
  std::uint32_t* slots;  // the name index once the object is large, else null; its count before it

  Member* items() noexcept;
  const Member* items() const noexcept;
  [[nodiscard]] std::size_t slot_count() const noexcept { return slots ? slots[-1] : 0; }
};
static_assert(sizeof(ObjectRep) == 24);

// Shared handle operations (value.cpp).
void destroy(Repr& r) noexcept;
Repr take(Repr& from) noexcept;
Repr copy_of(const Repr& from);
Repr string_of(std::string_view s);
bool equal(const Repr& a, const Repr& b);
void mark_dirty(const Repr& container) noexcept;

}  // namespace detail

/// A string of the value model: read-only text with the comparisons and
/// conversions of `std::string_view`.
class String {
 public:
  String() noexcept { r_.clear_as(Kind::String); }
  String(std::string_view s) : r_(detail::string_of(s)) {}
  String(const char* s) : String(std::string_view(s)) {}
  String(const std::string& s) : String(std::string_view(s)) {}
  String(const String& other) : r_(detail::copy_of(other.r_)) {}
  String(String&& other) noexcept : r_(detail::take(other.r_)) {}
  String& operator=(const String& other) {
    if (this != &other) {
      detail::Repr fresh = detail::copy_of(other.r_);
      detail::destroy(r_);
      r_ = fresh;
    }
    return *this;
  }
  String& operator=(String&& other) noexcept {
    if (this != &other) {
      detail::Repr fresh = detail::take(other.r_);
      detail::destroy(r_);
      r_ = fresh;
    }
    return *this;
  }
  ~String() { detail::destroy(r_); }

  [[nodiscard]] std::string_view view() const noexcept { return r_.text(); }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return std::string(view()); }
  [[nodiscard]] std::string str() const { return std::string(view()); }

  [[nodiscard]] std::size_t size() const noexcept { return view().size(); }
  [[nodiscard]] std::size_t length() const noexcept { return view().size(); }
  [[nodiscard]] bool empty() const noexcept { return view().empty(); }
  [[nodiscard]] const char* data() const noexcept { return view().data(); }
  [[nodiscard]] const char* begin() const noexcept { return view().data(); }
  [[nodiscard]] const char* end() const noexcept { return view().data() + view().size(); }
  [[nodiscard]] char operator[](std::size_t i) const noexcept { return view()[i]; }
  [[nodiscard]] std::string_view substr(std::size_t pos, std::size_t n = std::string_view::npos) const {
    return view().substr(pos, n);
  }
  [[nodiscard]] bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
  [[nodiscard]] bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
  [[nodiscard]] std::size_t find(std::string_view s, std::size_t pos = 0) const noexcept {
    return view().find(s, pos);
  }
  [[nodiscard]] std::size_t find(char c, std::size_t pos = 0) const noexcept { return view().find(c, pos); }

  friend bool operator==(const String& a, const String& b) noexcept { return a.view() == b.view(); }
  friend std::strong_ordering operator<=>(const String& a, const String& b) noexcept {
    return a.view() <=> b.view();
  }
  friend bool operator==(const String& a, std::string_view b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const String& a, std::string_view b) noexcept { return a.view() <=> b; }
  friend bool operator==(const String& a, const std::string& b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const String& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend bool operator==(const String& a, const char* b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const String& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::string operator+(const String& a, std::string_view b) { return std::string(a.view()).append(b); }
  friend std::string operator+(std::string_view a, const String& b) { return std::string(a).append(b.view()); }
  friend std::ostream& operator<<(std::ostream& out, const String& s) { return out << s.view(); }
  friend std::string operator+(const std::string& a, const String& b) { return a + std::string(b.view()); }
  friend std::string operator+(const String& a, const std::string& b) { return std::string(a.view()) + b; }
  friend std::string operator+(const String& a, const char* b) { return std::string(a.view()) + b; }
  friend std::string operator+(const char* a, const String& b) { return a + std::string(b.view()); }

 private:
  friend class Value;
  friend class Object;
  friend struct Member;
  explicit String(detail::Repr r) noexcept : r_(r) {}
  detail::Repr r_;
};

/// An array of values.
class Array {
 public:
  using value_type = Value;
  using iterator = Value*;
  using const_iterator = const Value*;

  Array() noexcept { r_.clear_as(Kind::Array); }
  Array(std::initializer_list<Value> values);
  Array(const Array& other) : r_(detail::copy_of(other.r_)) {}
  Array(Array&& other) noexcept : r_(detail::take(other.r_)) {}
  Array& operator=(const Array& other);
  Array& operator=(Array&& other) noexcept;
  ~Array() { detail::destroy(r_); }

  [[nodiscard]] std::size_t size() const noexcept { return rep() ? rep()->size : 0; }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  void reserve(std::size_t n);
  void clear();

  Value* begin();
  Value* end();
  const Value* begin() const noexcept;
  const Value* end() const noexcept;
  Value& operator[](std::size_t i);
  const Value& operator[](std::size_t i) const noexcept;
  Value& at(std::size_t i);
  const Value& at(std::size_t i) const noexcept;
  Value& front();
  const Value& front() const noexcept;
  Value& back();
  const Value& back() const noexcept;

  void push_back(Value v);
  template <class... Args>
  Value& emplace_back(Args&&... args);
  void pop_back();

  friend bool operator==(const Array& a, const Array& b) { return detail::equal(a.r_, b.r_); }

 private:
  friend class Value;
  friend class Reader;
  detail::ArrayRep* rep() const noexcept { return r_.word<detail::ArrayRep*>(); }
  detail::ArrayRep* rep_for_growth(std::size_t extra);
  detail::Repr r_;
};

/// An insertion-ordered map from member name to value. Member names are
/// read-only through the object (its iterators give `Member`s whose `key` is
/// const), so the name index always agrees with the members.
class Object {
 public:
  using iterator = Member*;
  using const_iterator = const Member*;

  Object() noexcept { r_.clear_as(Kind::Object); }
  Object(const Object& other) : r_(detail::copy_of(other.r_)) {}
  Object(Object&& other) noexcept : r_(detail::take(other.r_)) {}
  Object& operator=(const Object& other);
  Object& operator=(Object&& other) noexcept;
  ~Object() { detail::destroy(r_); }

  [[nodiscard]] std::size_t size() const noexcept { return rep() ? rep()->size : 0; }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  void reserve(std::size_t n);
  void clear();

  Member* begin();
  Member* end();
  const Member* begin() const noexcept;
  const Member* end() const noexcept;

  /// The member at a position (insertion order).
  Member& at_index(std::size_t i);
  const Member& at_index(std::size_t i) const noexcept;

  /// The value of a member, found by exact byte comparison of the name.
  Value* find(std::string_view key);
  const Value* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  /// The position of a member, if present.
  std::optional<std::size_t> index_of(std::string_view key) const;

  /// Inserts `value` under `key`: a new name goes to the end; a present name
  /// keeps its place and takes the new value. Returns the stored value and
  /// whether the name was new.
  std::pair<Value*, bool> insert(std::string_view key, Value value);
  /// As `insert`, answering the member's position and whether it was new.
  std::pair<std::size_t, bool> insert_full(std::string_view key, Value value);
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
  friend bool operator==(const Object& a, const Object& b) { return detail::equal(a.r_, b.r_); }

 private:
  friend class Value;
  friend class Reader;
  detail::ObjectRep* rep() const noexcept { return r_.word<detail::ObjectRep*>(); }
  detail::ObjectRep* rep_for_growth(std::size_t extra);
  std::pair<std::size_t, bool> place(std::string_view key);
  void remove_at(std::size_t i, bool shift);
  detail::Repr r_;
};

class Value {
 public:
  Value() noexcept { r_.clear_as(Kind::Null); }
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept {
    r_.clear_as(Kind::Bool);
    r_.bytes[0] = b ? 1 : 0;
  }
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T v) noexcept {
    if constexpr (std::is_signed_v<T>) {
      if (v < 0) {
        r_.clear_as(Kind::Signed);
        r_.set_word(static_cast<std::int64_t>(v));
        return;
      }
    }
    r_.clear_as(Kind::Unsigned);
    r_.set_word(static_cast<std::uint64_t>(v));
  }
  Value(double d) noexcept {
    r_.clear_as(Kind::Float);
    r_.set_word(d);
  }
  Value(const char* s) : r_(detail::string_of(s)) {}
  Value(std::string_view s) : r_(detail::string_of(s)) {}
  Value(const std::string& s) : r_(detail::string_of(s)) {}
  Value(String s) noexcept : r_(detail::take(s.r_)) {}
  Value(Array a) noexcept : r_(detail::take(a.r_)) {}
  Value(Object o) noexcept : r_(detail::take(o.r_)) {}

  Value(const Value& other) : r_(detail::copy_of(other.r_)) {}
  Value(Value&& other) noexcept : r_(detail::take(other.r_)) {}
  Value& operator=(const Value& other) {
    if (this != &other) {
      detail::Repr fresh = detail::copy_of(other.r_);
      detail::destroy(r_);
      r_ = fresh;
    }
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      detail::Repr fresh = detail::take(other.r_);
      detail::destroy(r_);
      r_ = fresh;
    }
    return *this;
  }
  ~Value() { detail::destroy(r_); }

  [[nodiscard]] Kind kind() const noexcept { return r_.kind(); }
  [[nodiscard]] bool is_null() const noexcept { return kind() == Kind::Null; }
  [[nodiscard]] bool is_bool() const noexcept { return kind() == Kind::Bool; }
  /// Any of the three number kinds.
  [[nodiscard]] bool is_number() const noexcept {
    Kind k = kind();
    return k == Kind::Unsigned || k == Kind::Signed || k == Kind::Float;
  }
  [[nodiscard]] bool is_string() const noexcept { return kind() == Kind::String; }
  [[nodiscard]] bool is_array() const noexcept { return kind() == Kind::Array; }
  [[nodiscard]] bool is_object() const noexcept { return kind() == Kind::Object; }

  [[nodiscard]] std::optional<bool> as_bool() const noexcept {
    if (kind() == Kind::Bool) return r_.bytes[0] != 0;
    return std::nullopt;
  }
  /// An unsigned integer.
  [[nodiscard]] std::optional<std::uint64_t> as_u64() const noexcept {
    if (kind() == Kind::Unsigned) return r_.word<std::uint64_t>();
    return std::nullopt;
  }
  /// A signed integer, or an unsigned one up to the signed maximum.
  [[nodiscard]] std::optional<std::int64_t> as_i64() const noexcept;
  /// Any number, converted to double.
  [[nodiscard]] std::optional<double> as_f64() const noexcept;

  // The handles below view this value's own bytes: they stay valid while the
  // value holds that kind.
  [[nodiscard]] const String* if_string() const noexcept {
    return is_string() ? reinterpret_cast<const String*>(this) : nullptr;
  }
  [[nodiscard]] String* if_string() noexcept { return is_string() ? reinterpret_cast<String*>(this) : nullptr; }
  [[nodiscard]] const Array* if_array() const noexcept {
    return is_array() ? reinterpret_cast<const Array*>(this) : nullptr;
  }
  [[nodiscard]] Array* if_array() noexcept { return is_array() ? reinterpret_cast<Array*>(this) : nullptr; }
  [[nodiscard]] const Object* if_object() const noexcept {
    return is_object() ? reinterpret_cast<const Object*>(this) : nullptr;
  }
  [[nodiscard]] Object* if_object() noexcept { return is_object() ? reinterpret_cast<Object*>(this) : nullptr; }

  /// Same kind and equal content (objects: same members in the same order;
  /// numbers: same kind and equal value).
  friend bool operator==(const Value& a, const Value& b) { return detail::equal(a.r_, b.r_); }

 private:
  friend class Reader;
  friend class Array;
  friend class Object;
  friend void detail::destroy(detail::Repr&) noexcept;
  detail::Repr r_;
};

static_assert(sizeof(Value) == 16 && sizeof(String) == 16 && sizeof(Array) == 16 && sizeof(Object) == 16);

/// A member of an object. Its name cannot change while the object holds it.
struct Member {
  const String key;
  Value value;

  Member(std::string_view k, Value v) : key(k), value(std::move(v)) {}
  Member(const Member& other) = default;
  Member(Member&& other) noexcept : key(other.key), value(std::move(other.value)) {}
  Member& operator=(const Member&) = delete;
  Member& operator=(Member&&) = delete;

  friend bool operator==(const Member& a, const Member& b) { return a.key == b.key && a.value == b.value; }
};
static_assert(sizeof(Member) == 32);

namespace detail {
inline Value* ArrayRep::items() noexcept { return reinterpret_cast<Value*>(this + 1); }
inline const Value* ArrayRep::items() const noexcept { return reinterpret_cast<const Value*>(this + 1); }
inline Member* ObjectRep::items() noexcept { return reinterpret_cast<Member*>(this + 1); }
inline const Member* ObjectRep::items() const noexcept { return reinterpret_cast<const Member*>(this + 1); }
}  // namespace detail

inline const Value* Array::begin() const noexcept { return rep() ? rep()->items() : nullptr; }
inline const Member* Object::begin() const noexcept { return rep() ? rep()->items() : nullptr; }
inline const Value* Array::end() const noexcept { return begin() + size(); }
inline const Member* Object::end() const noexcept { return begin() + size(); }

inline Value& Array::operator[](std::size_t i) { return begin()[i]; }
inline const Value& Array::operator[](std::size_t i) const noexcept { return begin()[i]; }
inline Value& Array::at(std::size_t i) { return begin()[i]; }
inline const Value& Array::at(std::size_t i) const noexcept { return begin()[i]; }
inline Value& Array::front() { return begin()[0]; }
inline const Value& Array::front() const noexcept { return begin()[0]; }
inline Value& Array::back() { return end()[-1]; }
inline const Value& Array::back() const noexcept { return end()[-1]; }
inline Member& Object::at_index(std::size_t i) { return begin()[i]; }
inline const Member& Object::at_index(std::size_t i) const noexcept { return begin()[i]; }

template <class... Args>
Value& Array::emplace_back(Args&&... args) {
  push_back(Value(std::forward<Args>(args)...));
  return back();
}

}  // namespace support::json

template <>
struct fmt::formatter<support::json::String> : fmt::formatter<std::string_view> {
  auto format(const support::json::String& s, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(s.view(), ctx);
  }
};
