#include <support/json/value.hpp>

#include <algorithm>
#include <functional>
#include <limits>

namespace support::json {

// Objects up to this size are searched linearly; larger ones keep a hash
// index of member positions (open addressing, positions + 1, 0 = empty).
namespace {
constexpr std::size_t kLinearLimit = 8;

std::size_t hash_key(std::string_view key) { return std::hash<std::string_view>{}(key); }
}  // namespace

struct Object::Index {
  std::vector<std::uint32_t> slots;
  std::size_t mask = 0;
};

Object::Object() = default;
Object::Object(const Object& other) : members_(other.members_) {
  if (other.index_) index_ = std::make_unique<Index>(*other.index_);
}
Object::Object(Object&& other) noexcept = default;
Object& Object::operator=(const Object& other) {
  if (this != &other) {
    members_ = other.members_;
    index_ = other.index_ ? std::make_unique<Index>(*other.index_) : nullptr;
  }
  return *this;
}
Object& Object::operator=(Object&& other) noexcept = default;
Object::~Object() = default;

std::size_t Object::size() const { return members_.size(); }
bool Object::empty() const { return members_.empty(); }
void Object::reserve(std::size_t n) { members_.reserve(n); }
void Object::clear() {
  members_.clear();
  index_.reset();
}

Object::iterator Object::begin() { return members_.begin(); }
Object::iterator Object::end() { return members_.end(); }
Object::const_iterator Object::begin() const { return members_.begin(); }
Object::const_iterator Object::end() const { return members_.end(); }
Member& Object::at_index(std::size_t i) { return members_[i]; }
const Member& Object::at_index(std::size_t i) const { return members_[i]; }

void Object::rebuild_index() {
  if (members_.size() <= kLinearLimit) {
    index_.reset();
    return;
  }
  if (!index_) index_ = std::make_unique<Index>();
  std::size_t cap = 16;
  while (cap < members_.size() * 2) cap <<= 1;
  index_->slots.assign(cap, 0);
  index_->mask = cap - 1;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    std::size_t h = hash_key(members_[i].key) & index_->mask;
    while (index_->slots[h] != 0) h = (h + 1) & index_->mask;
    index_->slots[h] = static_cast<std::uint32_t>(i + 1);
  }
}

std::optional<std::size_t> Object::index_of(std::string_view key) const {
  if (index_) {
    std::size_t h = hash_key(key) & index_->mask;
    for (;;) {
      std::uint32_t s = index_->slots[h];
      if (s == 0) return std::nullopt;
      if (members_[s - 1].key == key) return s - 1;
      h = (h + 1) & index_->mask;
    }
  }
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].key == key) return i;
  }
  return std::nullopt;
}

Value* Object::find(std::string_view key) {
  auto i = index_of(key);
  return i ? &members_[*i].value : nullptr;
}

const Value* Object::find(std::string_view key) const {
  auto i = index_of(key);
  return i ? &members_[*i].value : nullptr;
}

std::pair<Value*, bool> Object::insert(std::string key, Value value) {
  auto [i, inserted] = insert_full(std::move(key), std::move(value));
  return {&members_[i].value, inserted};
}

std::pair<std::size_t, bool> Object::insert_full(std::string key, Value value) {
  if (index_) {
    std::size_t h = hash_key(key) & index_->mask;
    for (;;) {
      std::uint32_t s = index_->slots[h];
      if (s == 0) break;
      if (members_[s - 1].key == key) {
        members_[s - 1].value = std::move(value);
        return {s - 1, false};
      }
      h = (h + 1) & index_->mask;
    }
    members_.push_back(Member{std::move(key), std::move(value)});
    if (members_.size() * 2 > index_->slots.size()) {
      rebuild_index();
    } else {
      index_->slots[h] = static_cast<std::uint32_t>(members_.size());
    }
    return {members_.size() - 1, true};
  }
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].key == key) {
      members_[i].value = std::move(value);
      return {i, false};
    }
  }
  members_.push_back(Member{std::move(key), std::move(value)});
  if (members_.size() > kLinearLimit) rebuild_index();
  return {members_.size() - 1, true};
}

Value& Object::get_or_insert(std::string_view key) {
  if (auto i = index_of(key)) return members_[*i].value;
  return *insert(std::string(key), Value()).first;
}

std::optional<Value> Object::shift_remove(std::string_view key) {
  auto i = index_of(key);
  if (!i) return std::nullopt;
  Value v = std::move(members_[*i].value);
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(*i));
  if (index_) rebuild_index();
  return v;
}

std::optional<Value> Object::swap_remove(std::string_view key) {
  auto i = index_of(key);
  if (!i) return std::nullopt;
  Value v = std::move(members_[*i].value);
  if (*i + 1 != members_.size()) members_[*i] = std::move(members_.back());
  members_.pop_back();
  if (index_) rebuild_index();
  return v;
}

std::vector<const Member*> Object::sorted() const {
  std::vector<const Member*> out;
  out.reserve(members_.size());
  for (const auto& m : members_) out.push_back(&m);
  std::sort(out.begin(), out.end(), [](const Member* a, const Member* b) { return a->key < b->key; });
  return out;
}

bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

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
Value::~Value() = default;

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
