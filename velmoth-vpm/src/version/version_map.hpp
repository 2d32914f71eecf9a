#pragma once
// The versions of one package as a repository lists them: version to
// manifest, read like an unordered map.
//
// Invariants:
// - keys compare and hash on major, minor, patch and prerelease (build
//   metadata never counts), and each key is held once;
// - the entries sit side by side in one block, in the order their keys were
//   first inserted, so reading a listing into a map reserved for its size
//   takes one allocation; the order is no promise beyond that (`erase` moves
//   the last entry into the hole);
// - entries are `std::pair<const Version, PackageManifest>`: keys cannot be
//   changed through the map, so the lookup index always agrees with them;
// - growing the block moves the manifests and copies the keys, with the
//   strong guarantee; it invalidates iterators, pointers and references, as
//   do `erase` and `clear` (unlike `std::unordered_map`, whose references
//   survive an insertion).
//
// A map of up to a few entries is searched linearly; a larger one keeps an
// open-addressing index of entry positions.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include <velmoth_vpm/version/package_manifest.hpp>
#include <velmoth_vpm/version/version.hpp>

namespace velmoth_vpm::version {

class VersionMap {
 public:
  using key_type = Version;
  using mapped_type = PackageManifest;
  using value_type = std::pair<const Version, PackageManifest>;
  using size_type = std::size_t;
  using iterator = value_type*;
  using const_iterator = const value_type*;

  VersionMap() noexcept = default;
  VersionMap(std::initializer_list<value_type> entries);
  VersionMap(const VersionMap& other);
  VersionMap(VersionMap&& other) noexcept { swap(other); }
  VersionMap& operator=(const VersionMap& other);
  VersionMap& operator=(VersionMap&& other) noexcept;
  ~VersionMap();

  void swap(VersionMap& other) noexcept;

  [[nodiscard]] size_type size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  /// Room for `n` entries without growing.
  void reserve(size_type n);
  void clear() noexcept;

  [[nodiscard]] iterator begin() noexcept { return data_; }
  [[nodiscard]] iterator end() noexcept { return data_ + size_; }
  [[nodiscard]] const_iterator begin() const noexcept { return data_; }
  [[nodiscard]] const_iterator end() const noexcept { return data_ + size_; }
  [[nodiscard]] const_iterator cbegin() const noexcept { return data_; }
  [[nodiscard]] const_iterator cend() const noexcept { return data_ + size_; }

  [[nodiscard]] iterator find(const Version& key) noexcept { return data_ + position_of(key); }
  [[nodiscard]] const_iterator find(const Version& key) const noexcept { return data_ + position_of(key); }
  [[nodiscard]] bool contains(const Version& key) const noexcept { return position_of(key) != size_; }
  [[nodiscard]] size_type count(const Version& key) const noexcept { return contains(key) ? 1 : 0; }

  /// The entry of `key`, or a new one at the end whose manifest is built
  /// from `args`; `args` are left alone when the key is present.
  template <class... Args>
  std::pair<iterator, bool> try_emplace(const Version& key, Args&&... args) {
    if (const size_type at = position_of(key); at != size_) return {data_ + at, false};
    return {append(key, std::forward<Args>(args)...), true};
  }
  /// As `try_emplace`: a present key keeps its manifest.
  template <class... Args>
  std::pair<iterator, bool> emplace(const Version& key, Args&&... args) {
    return try_emplace(key, std::forward<Args>(args)...);
  }
  std::pair<iterator, bool> insert(const value_type& entry) { return try_emplace(entry.first, entry.second); }
  /// Inserts `value` under `key`, or gives a present key's entry `value`.
  template <class M>
  std::pair<iterator, bool> insert_or_assign(const Version& key, M&& value) {
    if (const size_type at = position_of(key); at != size_) {
      data_[at].second = std::forward<M>(value);
      return {data_ + at, false};
    }
    return {append(key, std::forward<M>(value)), true};
  }

  /// Removes the entry at `at`; the last entry takes its place. Answers the
  /// iterator to the entry now at that place (or `end()`).
  iterator erase(const_iterator at);
  /// Removes the entry of `key`; answers how many were removed (0 or 1).
  size_type erase(const Version& key);

  /// The same keys with equal entries, in any order.
  friend bool operator==(const VersionMap& a, const VersionMap& b);

 private:
  /// Maps of up to this size keep no index.
  static constexpr size_type kLinearLimit = 8;

  static std::uint64_t hash_of(const Version& key) noexcept;
  /// The position of `key`, or `size_` when absent.
  size_type position_of(const Version& key) const noexcept;

  template <class... Args>
  iterator append(const Version& key, Args&&... args) {
    if (size_ < capacity_) {
      std::construct_at(data_ + size_, std::piecewise_construct, std::forward_as_tuple(key),
                        std::forward_as_tuple(std::forward<Args>(args)...));
    } else {
      const size_type capacity = capacity_ < 4 ? 4 : capacity_ * 2;
      value_type* fresh = allocate(capacity);
      try {
        // Built before the entries move: `key` and `args` may name one of them.
        std::construct_at(fresh + size_, std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple(std::forward<Args>(args)...));
      } catch (...) {
        deallocate(fresh, capacity);
        throw;
      }
      adopt(fresh, capacity, fresh + size_);
    }
    ++size_;
    added_last();
    return data_ + size_ - 1;
  }
  static value_type* allocate(size_type capacity);
  static void deallocate(value_type* block, size_type capacity) noexcept;
  /// Moves the entries into `fresh` (room for `capacity`) and takes it
  /// over. On failure nothing changed: `built`, an entry already made in
  /// `fresh` (or null), is destroyed and `fresh` freed.
  void adopt(value_type* fresh, size_type capacity, value_type* built);
  /// Brings the index in step with the entry just added at the end; on
  /// failure that entry is removed again.
  void added_last();
  void rebuild_index();
  void put(size_type i) noexcept;

  value_type* data_ = nullptr;
  size_type size_ = 0;
  size_type capacity_ = 0;
  std::vector<std::uint32_t> slots_;  // entry position + 1, 0 when free; empty below kLinearLimit
};

}  // namespace velmoth_vpm::version
