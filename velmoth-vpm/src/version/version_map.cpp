/*
 * Stores entries in one hand-managed block and, once there are enough of them, finds them through
 * a table of positions. An insertion places the entry at the end, growing the block if it is full,
 * and then brings the table in step. Because the table holds positions and not pointers, it stays
 * valid when the block is replaced or copied. It is kept at most half full, which the lookup needs
 * in order to stop.
 */
#include <velmoth_vpm/version/version_map.hpp>

#include <algorithm>
#include <functional>
#include <string_view>
#include <type_traits>

namespace velmoth_vpm::version {

// Assignment matters as much as construction: adopt moves manifests back while handling an
// exception, where a second throw would defeat the rollback.
static_assert(std::is_nothrow_move_constructible_v<PackageManifest> && std::is_nothrow_move_assignable_v<PackageManifest>,
              "entries are moved when the block grows");

VersionMap::VersionMap(std::initializer_list<value_type> entries) {
  reserve(entries.size());
  // With repeated keys the last manifest wins but the first key stays: 1.0.0+a followed by 1.0.0+b
  // keeps the key 1.0.0+a.
  for (const auto& entry : entries) insert_or_assign(entry.first, entry.second);
}

VersionMap::VersionMap(const VersionMap& other) {
  if (other.size_ == 0) return;
  value_type* block = allocate(other.size_);
  size_type built = 0;
  try {
    for (; built < other.size_; ++built) std::construct_at(block + built, other.data_[built]);
    slots_ = other.slots_;
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the entries built so
    // far and the block are released by hand.
    std::destroy(block, block + built);
    deallocate(block, other.size_);
    throw;
  }
  data_ = block;
  size_ = capacity_ = other.size_;
}

VersionMap& VersionMap::operator=(const VersionMap& other) {
  if (this != &other) {
    VersionMap copy(other);
    swap(copy);
  }
  return *this;
}

VersionMap& VersionMap::operator=(VersionMap&& other) noexcept {
  if (this != &other) {
    VersionMap taken(std::move(other));
    swap(taken);
  }
  return *this;
}

VersionMap::~VersionMap() {
  clear();
  deallocate(data_, capacity_);
}

void VersionMap::swap(VersionMap& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
  slots_.swap(other.slots_);
}

void VersionMap::clear() noexcept {
  std::destroy(data_, data_ + size_);
  size_ = 0;
  slots_.clear();
}

VersionMap::value_type* VersionMap::allocate(size_type capacity) {
  return std::allocator<value_type>().allocate(capacity);
}

void VersionMap::deallocate(value_type* block, size_type capacity) noexcept {
  if (block != nullptr) std::allocator<value_type>().deallocate(block, capacity);
}

void VersionMap::reserve(size_type n) {
  if (n <= capacity_) return;
  adopt(allocate(n), n, nullptr);
  if (n > kLinearLimit) {
    // The index sized for `n` as well, so that filling the room never rebuilds it.
    size_type count = 16;
    while (count < n * 2) count <<= 1;
    if (count > slots_.size()) {
      slots_.assign(count, 0);
      for (size_type i = 0; i < size_; ++i) put(i);
    }
  }
}

void VersionMap::adopt(value_type* fresh, size_type capacity, value_type* built) {
  size_type moved = 0;
  try {
    // The keys are copied (they are const), the manifests moved; a key
    // whose copy fails puts the manifests moved so far back.
    for (; moved < size_; ++moved) {
      // The pair builds its key before its manifest, so if the key copy throws, this entry's
      // manifest has not been moved and only the earlier ones need putting back.
      std::construct_at(fresh + moved, std::piecewise_construct, std::forward_as_tuple(data_[moved].first),
                        std::forward_as_tuple(std::move(data_[moved].second)));
    }
  } catch (...) {
    for (size_type i = 0; i < moved; ++i) {
      data_[i].second = std::move(fresh[i].second);
      std::destroy_at(fresh + i);
    }
    if (built != nullptr) std::destroy_at(built);
    deallocate(fresh, capacity);
    throw;
  }
  std::destroy(data_, data_ + size_);
  deallocate(data_, capacity_);
  data_ = fresh;
  capacity_ = capacity;
}

void VersionMap::added_last() {
  const size_type i = size_ - 1;
  try {
    // size_ already counts the new entry. With 32 slots the 16th entry still fits, as 32 <= 32,
    // but the 17th needs 34 and causes a rebuild with 64.
    if (!slots_.empty() && size_ * 2 <= slots_.size()) {
      put(i);
    } else if (size_ > kLinearLimit) {
      rebuild_index();
    }
  } catch (...) {
    std::destroy_at(data_ + i);
    --size_;
    throw;
  }
}

std::uint64_t VersionMap::hash_of(const Version& key) noexcept {
  std::uint64_t h = key.major * 0x9E3779B97F4A7C15ULL;
  h = (h ^ key.minor) * 0xFF51AFD7ED558CCDULL;
  h = (h ^ key.patch) * 0xC4CEB9FE1A85EC53ULL;
  if (!key.pre.empty()) h ^= std::hash<std::string_view>{}(key.pre.as_str());
  // Folds high bits into the low ones, since the slot is chosen from the low bits alone.
  return h ^ (h >> 31);
}

VersionMap::size_type VersionMap::position_of(const Version& key) const noexcept {
  if (slots_.empty()) {
    for (size_type i = 0; i < size_; ++i) {
      if (data_[i].first == key) return i;
    }
    return size_;
  }
  const size_type mask = slots_.size() - 1;
  // The mask works as a remainder because the slot count is a power of two. Probing ends at the
  // key or at a free slot; a stored 1 means position 0, as 0 marks a free slot.
  for (size_type h = hash_of(key) & mask;; h = (h + 1) & mask) {
    const std::uint32_t s = slots_[h];
    if (s == 0) return size_;
    if (data_[s - 1].first == key) return s - 1;
  }
}

void VersionMap::put(size_type i) noexcept {
  const size_type mask = slots_.size() - 1;
  size_type h = hash_of(data_[i].first) & mask;
  while (slots_[h] != 0) h = (h + 1) & mask;
  slots_[h] = static_cast<std::uint32_t>(i + 1);
}

void VersionMap::rebuild_index() {
  if (size_ <= kLinearLimit) {
    slots_.clear();
    return;
  }
  size_type count = std::max<size_type>(16, slots_.size());
  while (count < size_ * 2) count <<= 1;
  // Allocated before the swap, so a failure here leaves the old index intact for added_last to
  // fall back on.
  std::vector<std::uint32_t> fresh(count, 0);
  slots_.swap(fresh);
  for (size_type i = 0; i < size_; ++i) put(i);
}

VersionMap::iterator VersionMap::erase(const_iterator at) {
  const auto i = static_cast<size_type>(at - data_);
  const size_type last = size_ - 1;
  // The iterator must name an existing entry. Erasing position 0 of three moves the entry at 2
  // into 0, and the returned iterator points to it, so an erasing loop must not advance after a
  // removal.
  if (i != last) {
    // Rebuilt in place from the last entry: the key is const.
    Version key = data_[last].first;
    std::destroy_at(data_ + i);
    std::construct_at(data_ + i, std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                      std::forward_as_tuple(std::move(data_[last].second)));
  }
  std::destroy_at(data_ + last);
  --size_;
  // Freeing just one slot would cut the probe path of keys stored beyond it, and the moved entry
  // has a new position as well.
  if (!slots_.empty()) {
    // The index is rebuilt whole; removals are rare.
    std::fill(slots_.begin(), slots_.end(), 0);
    if (size_ <= kLinearLimit) {
      slots_.clear();
    } else {
      for (size_type e = 0; e < size_; ++e) put(e);
    }
  }
  return data_ + i;
}

VersionMap::size_type VersionMap::erase(const Version& key) {
  const size_type at = position_of(key);
  if (at == size_) return 0;
  erase(data_ + at);
  return 1;
}

bool operator==(const VersionMap& a, const VersionMap& b) {
  // With equal sizes and unique keys, finding each entry of one map in the other is enough.
  if (a.size() != b.size()) return false;
  for (const auto& entry : a) {
    const auto at = b.find(entry.first);
    if (at == b.end() || !(*at == entry)) return false;
  }
  return true;
}

}  // namespace velmoth_vpm::version
