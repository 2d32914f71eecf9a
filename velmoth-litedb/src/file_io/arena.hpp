#pragma once
// A table of values named by stable keys, as the file model keeps its index
// nodes and documents.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace velmoth_litedb::file_io {

using ArenaKey = std::size_t;

/// A table of entries that are occupied or free. Inserting reuses the most
/// recently freed entry, else appends; a key names the same value until
/// that value is removed.
template <class T>
class Arena {
 public:
  ArenaKey insert(T value) {
    ++count_;
    if (!free_.empty()) {
      const ArenaKey key = free_.back();
      free_.pop_back();
      entries_[key].emplace(std::move(value));
      return key;
    }
    entries_.emplace_back(std::move(value));
    return entries_.size() - 1;
  }

  std::optional<T> remove(ArenaKey key) {
    if (!contains(key)) return std::nullopt;
    std::optional<T> out = std::move(entries_[key]);
    entries_[key].reset();
    free_.push_back(key);
    --count_;
    return out;
  }

  [[nodiscard]] bool contains(ArenaKey key) const { return key < entries_.size() && entries_[key].has_value(); }
  [[nodiscard]] T* get(ArenaKey key) { return contains(key) ? &*entries_[key] : nullptr; }
  [[nodiscard]] const T* get(ArenaKey key) const { return contains(key) ? &*entries_[key] : nullptr; }
  /// The value of an occupied key (unchecked).
  T& operator[](ArenaKey key) { return *entries_[key]; }
  const T& operator[](ArenaKey key) const { return *entries_[key]; }

  /// The number of occupied entries.
  [[nodiscard]] std::size_t size() const { return count_; }
  /// One past the largest key ever handed out.
  [[nodiscard]] std::size_t capacity() const { return entries_.size(); }

 private:
  std::vector<std::optional<T>> entries_;
  std::vector<ArenaKey> free_;
  std::size_t count_ = 0;
};

}  // namespace velmoth_litedb::file_io
