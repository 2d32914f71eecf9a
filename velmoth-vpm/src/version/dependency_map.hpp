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
#include <type_traits>
#include <utility>
#include <vector>

#include <support/collections/insertion_ordered_map.hpp>
#include <velmoth_vpm/version/range.hpp>

namespace velmoth_vpm::version {

/// A text-keyed map in first-insertion order over the shared ordered map;
/// entries are pairs of the key and the value. The map hands out entries
/// read-only, so their keys are plain strings and an entry moves (without
/// copying its value) when the map grows.
template <typename V>
class InsertionOrderedMap {
 public:
  using value_type = std::pair<std::string, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  InsertionOrderedMap() = default;
  InsertionOrderedMap(std::initializer_list<std::pair<std::string, V>> entries) {
    for (const auto& [k, v] : entries) insert(k, v);
  }

  /// Inserts `key` with `value`, or replaces the value of a present key in its place.
  void insert(std::string key, V value) {
    static_assert(std::is_nothrow_move_constructible_v<value_type> || !std::is_nothrow_move_constructible_v<V>,
                  "entries must move when the map grows");
    map_.insert_full(std::move(key), std::move(value));
  }

  [[nodiscard]] const V* find(std::string_view key) const {
    auto at = map_.index_of(key);
    return at ? &map_.at_index(*at).second : nullptr;
  }
  [[nodiscard]] bool contains(std::string_view key) const { return map_.index_of(key).has_value(); }
  /// The stored entry (key and value) of `key`, or null.
  [[nodiscard]] const value_type* find_entry(std::string_view key) const {
    auto at = map_.index_of(key);
    return at ? &map_.at_index(*at) : nullptr;
  }

  [[nodiscard]] std::size_t size() const { return map_.size(); }
  [[nodiscard]] bool empty() const { return map_.empty(); }
  [[nodiscard]] const_iterator begin() const { return map_.begin(); }
  [[nodiscard]] const_iterator end() const { return map_.end(); }
  [[nodiscard]] const std::vector<value_type>& entries() const { return map_.entries(); }

  /// Room for `n` entries without growing.
  void reserve(std::size_t n) { map_.reserve(n); }
  void clear() { map_.clear(); }

  friend bool operator==(const InsertionOrderedMap& a, const InsertionOrderedMap& b) { return a.map_ == b.map_; }

 private:
  support::collections::InsertionOrderedMap<value_type, support::collections::PairAccess> map_;
};

/// Package name to the range of versions wanted.
using DependencyMap = InsertionOrderedMap<VersionRange>;

/// Request-header name to value, both taken as written.
using HeaderMap = InsertionOrderedMap<std::string>;

}  // namespace velmoth_vpm::version
