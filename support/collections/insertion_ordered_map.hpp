#pragma once
// An insertion-ordered map from text keys to values: the entries sit in one
// vector in the order their keys were first inserted, and a hash index of
// positions finds a key once the map grows past a few entries.
//
// Invariants:
// - each key is held once, compared byte for byte;
// - inserting a present key replaces its value in its place;
// - keys cannot be changed through the map (the entry's key member is const),
//   so the index always agrees with the entries;
// - `swap_remove` takes constant time (the last entry moves into the hole),
//   `shift_remove` linear time (the later entries move up one place).
//
// `Entry` is an aggregate or pair built as `Entry{key, value}`; `KeyOf`
// answers its key and `ValueOf` its value.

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

template <class Entry, class Access = KeyValueAccess>
class InsertionOrderedMap {
 public:
  using value_type = Entry;
  using iterator = typename std::vector<Entry>::iterator;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  InsertionOrderedMap() = default;
  InsertionOrderedMap(const InsertionOrderedMap& other) : entries_(other.entries_) {
    if (other.index_) index_ = std::make_unique<Index>(*other.index_);
  }
  InsertionOrderedMap(InsertionOrderedMap&& other) noexcept = default;
  InsertionOrderedMap& operator=(const InsertionOrderedMap& other) {
    if (this != &other) {
      // Entries hold const keys: rebuild rather than assign element-wise.
      std::vector<Entry> copy(other.entries_);
      entries_.swap(copy);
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

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }

  Entry& at_index(std::size_t i) { return entries_[i]; }
  const Entry& at_index(std::size_t i) const { return entries_[i]; }

  [[nodiscard]] std::optional<std::size_t> index_of(std::string_view key) const {
    if (index_) {
      const std::size_t mask = index_->slots.size() - 1;
      for (std::size_t h = hash(key) & mask;; h = (h + 1) & mask) {
        const std::uint32_t s = index_->slots[h];
        if (s == 0) return std::nullopt;
        if (key_at(s - 1) == key) return s - 1;
      }
    }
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
      erase_slot(i);
      if (i != last) retarget(last, i);
    }
    Entry removed(std::move(entries_[i]));
    if (i != last) replace_at(i, std::move(entries_[last]));
    entries_.pop_back();
    if (index_ && entries_.size() <= kLinearLimit) index_.reset();
    return removed;
  }

  /// Removes the entry at `i`; the later entries move up one place.
  Entry shift_remove_index(std::size_t i) {
    if (index_) {
      erase_slot(i);
      for (std::uint32_t& s : index_->slots) {
        if (s > i + 1) --s;
      }
    }
    Entry removed(std::move(entries_[i]));
    for (std::size_t j = i; j + 1 < entries_.size(); ++j) replace_at(j, std::move(entries_[j + 1]));
    entries_.pop_back();
    if (index_ && entries_.size() <= kLinearLimit) index_.reset();
    return removed;
  }

  friend bool operator==(const InsertionOrderedMap& a, const InsertionOrderedMap& b) {
    return a.entries_ == b.entries_;
  }

 private:
  // Maps up to this size are searched linearly.
  static constexpr std::size_t kLinearLimit = 8;

  // Open addressing with linear probing; a slot holds a position + 1, 0 when
  // empty. At most half the slots are used.
  struct Index {
    std::vector<std::uint32_t> slots;
  };

  static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  [[nodiscard]] std::string_view key_at(std::size_t i) const { return std::string_view(Access::key(entries_[i])); }

  void replace_at(std::size_t i, Entry&& from) {
    std::destroy_at(&entries_[i]);
    std::construct_at(&entries_[i], std::move(from));
  }

  void put(std::size_t i) {
    const std::size_t mask = index_->slots.size() - 1;
    std::size_t h = hash(key_at(i)) & mask;
    while (index_->slots[h] != 0) h = (h + 1) & mask;
    index_->slots[h] = static_cast<std::uint32_t>(i + 1);
  }

  [[nodiscard]] std::size_t slot_of(std::size_t i) const {
    const std::size_t mask = index_->slots.size() - 1;
    std::size_t h = hash(key_at(i)) & mask;
    while (index_->slots[h] != i + 1) h = (h + 1) & mask;
    return h;
  }

  // Empties the slot of entry `i`, moving later entries of its probe run back
  // so that every lookup still finds them.
  void erase_slot(std::size_t i) {
    auto& slots = index_->slots;
    const std::size_t mask = slots.size() - 1;
    std::size_t hole = slot_of(i);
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

  void retarget(std::size_t from, std::size_t to) { index_->slots[slot_of(from)] = static_cast<std::uint32_t>(to + 1); }

  void rebuild_index() {
    if (!index_) index_ = std::make_unique<Index>();
    std::size_t cap = 16;
    while (cap < entries_.size() * 2) cap <<= 1;
    index_->slots.assign(cap, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) put(i);
  }

  std::vector<Entry> entries_;
  std::unique_ptr<Index> index_;  // built once the map grows past kLinearLimit
};

}  // namespace support::collections
