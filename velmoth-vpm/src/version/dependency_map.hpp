#pragma once
// Ordered text-keyed maps of the package manifests: the dependency maps
// (package name to version range) and the request-header maps (header name to
// value).
//
// Invariant: entries keep the order in which their keys were first inserted;
// keys are unique and compared byte for byte; inserting a key that is already
// present replaces its value in place, keeping its position.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <velmoth_vpm/version/range.hpp>

namespace velmoth_vpm::version {

template <typename V>
class InsertionOrderedMap {
 public:
  using value_type = std::pair<std::string, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  InsertionOrderedMap() = default;
  InsertionOrderedMap(std::initializer_list<value_type> entries) {
    for (const auto& [k, v] : entries) insert(k, v);
  }

  /// Inserts `key` with `value`, or replaces the value of a present key in its place.
  void insert(std::string key, V value) {
    if (auto at = position(key)) {
      entries_[*at].second = std::move(value);
      return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    if (!index_.empty()) {
      index_.emplace(entries_.back().first, entries_.size() - 1);
    } else if (entries_.size() > kLinearLimit) {
      build_index();
    }
  }

  [[nodiscard]] const V* find(std::string_view key) const {
    auto at = position(key);
    return at ? &entries_[*at].second : nullptr;
  }
  [[nodiscard]] bool contains(std::string_view key) const { return position(key).has_value(); }
  /// The stored entry (key and value) of `key`, or null.
  [[nodiscard]] const value_type* find_entry(std::string_view key) const {
    auto at = position(key);
    return at ? &entries_[*at] : nullptr;
  }

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] const_iterator begin() const { return entries_.begin(); }
  [[nodiscard]] const_iterator end() const { return entries_.end(); }
  [[nodiscard]] const std::vector<value_type>& entries() const { return entries_; }

  void clear() {
    entries_.clear();
    index_.clear();
  }

  friend bool operator==(const InsertionOrderedMap& a, const InsertionOrderedMap& b) {
    return a.entries_ == b.entries_;
  }

 private:
  // Small maps (the usual case) are searched linearly; larger ones get an index
  // so that a hostile document with very many keys stays linear to read.
  static constexpr std::size_t kLinearLimit = 16;

  [[nodiscard]] std::optional<std::size_t> position(std::string_view key) const {
    if (!index_.empty()) {
      auto it = index_.find(key);
      if (it == index_.end()) return std::nullopt;
      return it->second;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == key) return i;
    }
    return std::nullopt;
  }

  void build_index() {
    index_.reserve(entries_.size() * 2);
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
  }

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  std::vector<value_type> entries_;
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

/// Package name to the range of versions wanted.
using DependencyMap = InsertionOrderedMap<VersionRange>;

/// Request-header name to value, both taken as written.
using HeaderMap = InsertionOrderedMap<std::string>;

}  // namespace velmoth_vpm::version
