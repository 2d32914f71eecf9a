#include <support/json/value.hpp>

#include <algorithm>
#include <functional>
#include <limits>

namespace support::json {

Object::Object() = default;
Object::Object(const Object& other) = default;
Object::Object(Object&& other) noexcept = default;
Object& Object::operator=(const Object& other) = default;
Object& Object::operator=(Object&& other) noexcept = default;
Object::~Object() = default;

std::size_t Object::size() const { return map_.size(); }
bool Object::empty() const { return map_.empty(); }
void Object::reserve(std::size_t n) { map_.reserve(n); }
void Object::clear() { map_.clear(); }

Object::iterator Object::begin() { return map_.begin(); }
Object::iterator Object::end() { return map_.end(); }
Object::const_iterator Object::begin() const { return map_.begin(); }
Object::const_iterator Object::end() const { return map_.end(); }
Member& Object::at_index(std::size_t i) { return map_.at_index(i); }
const Member& Object::at_index(std::size_t i) const { return map_.at_index(i); }

std::optional<std::size_t> Object::index_of(std::string_view key) const { return map_.index_of(key); }

Value* Object::find(std::string_view key) {
  auto i = map_.index_of(key);
  return i ? &map_.at_index(*i).value : nullptr;
}

const Value* Object::find(std::string_view key) const {
  auto i = map_.index_of(key);
  return i ? &map_.at_index(*i).value : nullptr;
}

std::pair<Value*, bool> Object::insert(std::string key, Value value) {
  auto [i, inserted] = map_.insert_full(std::move(key), std::move(value));
  return {&map_.at_index(i).value, inserted};
}

std::pair<std::size_t, bool> Object::insert_full(std::string key, Value value) {
  return map_.insert_full(std::move(key), std::move(value));
}

Value& Object::get_or_insert(std::string_view key) {
  if (auto i = map_.index_of(key)) return map_.at_index(*i).value;
  return *insert(std::string(key), Value()).first;
}

std::optional<Value> Object::shift_remove(std::string_view key) {
  auto i = map_.index_of(key);
  if (!i) return std::nullopt;
  return std::move(map_.shift_remove_index(*i).value);
}

std::optional<Value> Object::swap_remove(std::string_view key) {
  auto i = map_.index_of(key);
  if (!i) return std::nullopt;
  return std::move(map_.swap_remove_index(*i).value);
}

std::vector<const Member*> Object::sorted() const {
  std::vector<const Member*> out;
  out.reserve(map_.size());
  for (const auto& m : map_) out.push_back(&m);
  std::sort(out.begin(), out.end(), [](const Member* a, const Member* b) { return a->key < b->key; });
  return out;
}

bool operator==(const Object& a, const Object& b) { return a.map_ == b.map_; }

// --------------------------------------------------------------------- Value

Value::Value() noexcept = default;
Value::Value(std::nullptr_t) noexcept {}
Value::Value(bool b) noexcept : data_(std::in_place_type<bool>, b) {}
Value::Value(double d) noexcept : data_(std::in_place_type<double>, d) {}
Value::Value(const char* s) : data_(std::in_place_type<std::string>, s) {}
Value::Value(std::string_view s) : data_(std::in_place_type<std::string>, s) {}
Value::Value(std::string s) noexcept : data_(std::in_place_type<std::string>, std::move(s)) {}
Value::Value(Array a) noexcept : data_(std::in_place_type<Array>, std::move(a)) {}
Value::Value(Object o) noexcept : data_(std::in_place_type<Object>, std::move(o)) {}
Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;
namespace {

bool is_open_container(const Value& v) {
  if (const Array* a = v.if_array()) return !a->empty();
  if (const Object* o = v.if_object()) return !o->empty();
  return false;
}

template <class F>
void for_each_child(Value& v, F&& f) {
  if (Array* a = v.if_array()) {
    for (Value& e : *a) f(e);
  } else if (Object* o = v.if_object()) {
    for (Member& m : *o) f(m.value);
  }
}

}  // namespace

// A value nested deeper than the stack could hold frames for is taken apart
// level by level: every child that holds children of its own is moved to a
// work list first, so no destructor runs more than one level down.
Value::~Value() {
  if (kind() != Kind::Array && kind() != Kind::Object) return;
  bool nested = false;
  for_each_child(*this, [&](Value& child) { nested = nested || is_open_container(child); });
  if (!nested) return;
  std::vector<Value> pending;
  auto take = [&](Value& child) {
    if (is_open_container(child)) pending.push_back(std::move(child));
  };
  for_each_child(*this, take);
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    for_each_child(v, take);
  }
}

bool Value::is_number() const {
  Kind k = kind();
  return k == Kind::Unsigned || k == Kind::Signed || k == Kind::Float;
}

std::optional<bool> Value::as_bool() const {
  if (const bool* b = std::get_if<bool>(&data_)) return *b;
  return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const {
  if (const auto* u = std::get_if<std::uint64_t>(&data_)) return *u;
  return std::nullopt;
}

std::optional<std::int64_t> Value::as_i64() const {
  if (const auto* i = std::get_if<std::int64_t>(&data_)) return *i;
  if (const auto* u = std::get_if<std::uint64_t>(&data_)) {
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(*u);
    }
  }
  return std::nullopt;
}

std::optional<double> Value::as_f64() const {
  if (const auto* d = std::get_if<double>(&data_)) return *d;
  if (const auto* u = std::get_if<std::uint64_t>(&data_)) return static_cast<double>(*u);
  if (const auto* i = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*i);
  return std::nullopt;
}

bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

}  // namespace support::json
