#pragma once
// An insertion-ordered map from text keys to values: the entries sit in one
// vector in the order their keys were first inserted, and a hash index of
// positions finds a key once the map grows past a few entries.
//
// Invariants:
// - each key is held once, compared byte for byte;
// - inserting a present key replaces its value in its place;
// - keys cannot be changed through the map: entries are handed out read-only
//   and only values are reachable for writing (`value_at`), so the index
//   always agrees with the entries;
// - entries are stored with plain (non-const) keys, so they move rather than
//   copy when the vector grows or an entry is removed;
// - `swap_remove` takes constant time (the last entry moves into the hole),
//   `shift_remove` linear time (the later entries move up one place).
//
// `Entry` is an aggregate or pair built as `Entry{key, value}`, movable and
// move-assignable; `Access::key` answers its key and `Access::value` its value.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support::collections {

/// Key and value access for `std::pair`-like entries.
struct PairAccess {
  template <class E>
  static const auto& key(const E& e) { return e.first; }
  template <class E>
  static auto& value(E& e) { return e.second; }
};

/// Key and value access for entries with members `key` and `value`.
struct KeyValueAccess {
  template <class E>
  static const auto& key(const E& e) { return e.key; }
  template <class E>
  static auto& value(E& e) { return e.value; }
};

// The position index shared by the ordered maps: open addressing with
// linear probing over a power-of-two number of slots, each holding an entry
// position + 1 (0 when empty), at most half of them used. `key_at(i)` gives
// the key of entry i.
namespace position_index {

/// Maps up to this size are searched linearly and keep no index.
inline constexpr std::size_t kLinearLimit = 24;

inline std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

/// The smallest slot count for `n` entries.
inline std::size_t slots_for(std::size_t n) {
  std::size_t cap = 16;
  while (cap < n * 2) cap <<= 1;
  return cap;
}

template <class KeyAt>
std::optional<std::size_t> find(const std::uint32_t* slots, std::size_t count, std::string_view key, KeyAt&& key_at) {
  const std::size_t mask = count - 1;
  for (std::size_t h = hash(key) & mask;; h = (h + 1) & mask) {
    const std::uint32_t s = slots[h];
    if (s == 0) return std::nullopt;
    if (key_at(s - 1) == key) return s - 1;
  }
}

template <class KeyAt>
void put(std::uint32_t* slots, std::size_t count, std::size_t i, KeyAt&& key_at) {
  const std::size_t mask = count - 1;
  std::size_t h = hash(key_at(i)) & mask;
  while (slots[h] != 0) h = (h + 1) & mask;
  slots[h] = static_cast<std::uint32_t>(i + 1);
}

template <class KeyAt>
std::size_t slot_of(const std::uint32_t* slots, std::size_t count, std::size_t i, KeyAt&& key_at) {
  const std::size_t mask = count - 1;
  std::size_t h = hash(key_at(i)) & mask;
  while (slots[h] != i + 1) h = (h + 1) & mask;
  return h;
}

/// Empties the slot of entry `i`, moving later entries of its probe run back
/// so that every lookup still finds them.
template <class KeyAt>
void erase(std::uint32_t* slots, std::size_t count, std::size_t i, KeyAt&& key_at) {
  const std::size_t mask = count - 1;
  std::size_t hole = slot_of(slots, count, i, key_at);
  slots[hole] = 0;
  for (std::size_t j = (hole + 1) & mask; slots[j] != 0; j = (j + 1) & mask) {
    const std::size_t home = hash(key_at(slots[j] - 1)) & mask;
    // Move back when the hole lies cyclically in [home, j).
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      slots[hole] = slots[j];
      slots[j] = 0;
      hole = j;
    }
  }
}

/// Entry `from` now stands at position `to`.
template <class KeyAt>
void retarget(std::uint32_t* slots, std::size_t count, std::size_t from, std::size_t to, KeyAt&& key_at) {
  slots[slot_of(slots, count, from, key_at)] = static_cast<std::uint32_t>(to + 1);
}

/// Every entry after position `i` moved up one place.
inline void shift_after(std::uint32_t* slots, std::size_t count, std::size_t i) {
  for (std::size_t h = 0; h < count; ++h) {
    if (slots[h] > i + 1) --slots[h];
  }
}

}  // namespace position_index

template <class Entry, class Access = KeyValueAccess>
class InsertionOrderedMap {
 public:
  using value_type = Entry;
  using const_iterator = typename std::vector<Entry>::const_iterator;
  using iterator = const_iterator;

  InsertionOrderedMap() = default;
  InsertionOrderedMap(const InsertionOrderedMap& other) : entries_(other.entries_) {
    if (other.index_) index_ = std::make_unique<Index>(*other.index_);
  }
  InsertionOrderedMap(InsertionOrderedMap&& other) noexcept = default;
  InsertionOrderedMap& operator=(const InsertionOrderedMap& other) {
    if (this != &other) {
      entries_ = other.entries_;
      index_ = other.index_ ? std::make_unique<Index>(*other.index_) : nullptr;
    }
    return *this;
  }
  InsertionOrderedMap& operator=(InsertionOrderedMap&& other) noexcept {
    if (this != &other) {
      entries_.swap(other.entries_);
      index_.swap(other.index_);
      other.clear();
    }
    return *this;
  }
  ~InsertionOrderedMap() = default;

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  void reserve(std::size_t n) { entries_.reserve(n); }
  void clear() {
    entries_.clear();
    index_.reset();
  }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }

  const Entry& at_index(std::size_t i) const { return entries_[i]; }
  /// The value of the entry at `i`, for writing; its key stays as it is.
  auto& value_at(std::size_t i) { return Access::value(entries_[i]); }

  [[nodiscard]] std::optional<std::size_t> index_of(std::string_view key) const {
    if (index_) return position_index::find(index_->slots.data(), index_->slots.size(), key, keys());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (key_at(i) == key) return i;
    }
    return std::nullopt;
  }

  /// Inserts or replaces in place; answers the entry's position and whether
  /// the key was new.
  template <class V>
  std::pair<std::size_t, bool> insert_full(std::string key, V&& value) {
    if (auto at = index_of(key)) {
      Access::value(entries_[*at]) = std::forward<V>(value);
      return {*at, false};
    }
    entries_.push_back(Entry{std::move(key), std::forward<V>(value)});
    const std::size_t i = entries_.size() - 1;
    if (index_) {
      if (entries_.size() * 2 > index_->slots.size()) {
        rebuild_index();
      } else {
        put(i);
      }
    } else if (entries_.size() > kLinearLimit) {
      rebuild_index();
    }
    return {i, true};
  }

  /// Removes the entry at `i`; the last entry takes its place.
  Entry swap_remove_index(std::size_t i) {
    const std::size_t last = entries_.size() - 1;
    if (index_) {
      position_index::erase(index_->slots.data(), index_->slots.size(), i, keys());
      if (i != last) position_index::retarget(index_->slots.data(), index_->slots.size(), last, i, keys());
    }
    Entry removed(std::move(entries_[i]));
    if (i != last) entries_[i] = std::move(entries_[last]);
    entries_.pop_back();
    if (index_ && entries_.size() <= kLinearLimit) index_.reset();
    return removed;
  }

  /// Removes the entry at `i`; the later entries move up one place.
  Entry shift_remove_index(std::size_t i) {
    if (index_) {
      position_index::erase(index_->slots.data(), index_->slots.size(), i, keys());
      position_index::shift_after(index_->slots.data(), index_->slots.size(), i);
    }
    Entry removed(std::move(entries_[i]));
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    if (index_ && entries_.size() <= kLinearLimit) index_.reset();
    return removed;
  }

  friend bool operator==(const InsertionOrderedMap& a, const InsertionOrderedMap& b) {
    return a.entries_ == b.entries_;
  }

 private:
  static constexpr std::size_t kLinearLimit = position_index::kLinearLimit;

  struct Index {
    std::vector<std::uint32_t> slots;
  };

  [[nodiscard]] std::string_view key_at(std::size_t i) const { return std::string_view(Access::key(entries_[i])); }
  [[nodiscard]] auto keys() const {
    return [this](std::size_t i) { return key_at(i); };
  }

  void put(std::size_t i) { position_index::put(index_->slots.data(), index_->slots.size(), i, keys()); }

  void rebuild_index() {
    if (!index_) index_ = std::make_unique<Index>();
    index_->slots.assign(position_index::slots_for(entries_.size()), 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) put(i);
  }

  std::vector<Entry> entries_;
  std::unique_ptr<Index> index_;  // built once the map grows past kLinearLimit
};

}  // namespace support::collections
