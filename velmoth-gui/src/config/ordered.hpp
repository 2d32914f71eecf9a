#pragma once
// Insertion-ordered collections of texts: a set that keeps each text once at
// its first position, and a map whose keys keep the position of their first
// insertion while a later insertion replaces the value.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace orvandel::config {

/// Texts in first-insertion order, each held once.
class OrderedSet {
 public:
  using const_iterator = std::vector<std::string>::const_iterator;

  OrderedSet() = default;
  OrderedSet(std::initializer_list<std::string> items) {
    for (const auto& s : items) insert(s);
  }

  /// Appends `value` unless it is held already; answers whether it was new.
  bool insert(std::string value) {
    if (!index_.insert(value).second) return false;
    items_.push_back(std::move(value));
    return true;
  }
  [[nodiscard]] bool contains(const std::string& value) const { return index_.contains(value); }
  /// Removes `value`; the later texts move up one place.
  bool erase(const std::string& value) {
    if (index_.erase(value) == 0) return false;
    items_.erase(std::find(items_.begin(), items_.end(), value));
    return true;
  }
  void clear() {
    items_.clear();
    index_.clear();
  }

  [[nodiscard]] std::size_t size() const { return items_.size(); }
  [[nodiscard]] bool empty() const { return items_.empty(); }
  [[nodiscard]] const_iterator begin() const { return items_.begin(); }
  [[nodiscard]] const_iterator end() const { return items_.end(); }
  [[nodiscard]] const std::vector<std::string>& items() const { return items_; }

  /// Same texts in the same order.
  friend bool operator==(const OrderedSet& a, const OrderedSet& b) { return a.items_ == b.items_; }

 private:
  std::vector<std::string> items_;
  std::unordered_set<std::string> index_;
};

/// A map from text to `V` that iterates in first-insertion order.
template <class V>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, V>;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<Entry> entries) {
    for (const auto& e : entries) insert_or_assign(e.first, e.second);
  }

  /// A new key goes to the end; a present key keeps its place and takes `value`.
  /// Answers whether the key was new.
  bool insert_or_assign(std::string key, V value) {
    auto found = index_.find(key);
    if (found != index_.end()) {
      entries_[found->second].second = std::move(value);
      return false;
    }
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
    return true;
  }
  [[nodiscard]] const V* find(const std::string& key) const {
    auto found = index_.find(key);
    return found == index_.end() ? nullptr : &entries_[found->second].second;
  }
  [[nodiscard]] V* find(const std::string& key) {
    auto found = index_.find(key);
    return found == index_.end() ? nullptr : &entries_[found->second].second;
  }
  [[nodiscard]] bool contains(const std::string& key) const { return index_.contains(key); }
  /// Removes `key`; the later entries move up one place.
  bool erase(const std::string& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return false;
    const std::size_t at = found->second;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    index_.erase(found);
    for (auto& [k, i] : index_) {
      if (i > at) --i;
    }
    return true;
  }
  void clear() {
    entries_.clear();
    index_.clear();
  }

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] const_iterator begin() const { return entries_.begin(); }
  [[nodiscard]] const_iterator end() const { return entries_.end(); }

  /// Same entries in the same order.
  friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.entries_ == b.entries_; }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace orvandel::config
