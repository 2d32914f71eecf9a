#pragma once
// The storage of the value model (used by value.cpp and the reader only): a
// reference-counted arena that hands out memory by bumping a pointer and is
// freed whole, and the layouts of arrays and objects in it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include <support/json/value.hpp>

namespace support::json::detail {

class Arena {
 public:
  /// A new arena with one reference; its first chunk takes `first_chunk` bytes.
  static Arena* create(std::size_t first_chunk);

  /// `n` bytes aligned to 8 (n > 0).
  void* allocate(std::size_t n) {
    n = (n + 7) & ~std::size_t{7};
    // Text is packed without alignment: align the bump pointer first.
    cur_ = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(cur_) + 7) & ~std::uintptr_t{7});
    if (cur_ <= end_ && static_cast<std::size_t>(end_ - cur_) >= n) {
      void* p = cur_;
      cur_ += n;
      return p;
    }
    return allocate_slow(n);
  }
  /// A copy of `s` (not terminated, not aligned).
  char* copy_text(std::string_view s) {
    char* p;
    if (static_cast<std::size_t>(end_ - cur_) >= s.size()) {
      p = cur_;
      cur_ += s.size();
    } else {
      p = static_cast<char*>(allocate_slow((s.size() + 7) & ~std::size_t{7}));
    }
    std::memcpy(p, s.data(), s.size());
    return p;
  }

  void retain() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  [[nodiscard]] bool dirty() const noexcept { return dirty_.load(std::memory_order_relaxed); }
  void mark_dirty() noexcept {
    if (!dirty_.load(std::memory_order_relaxed)) dirty_.store(true, std::memory_order_relaxed);
  }

 private:
  struct Chunk {
    Chunk* next;
  };
  Arena() = default;
  ~Arena();
  void* allocate_slow(std::size_t n);

  std::atomic<std::uint32_t> refs_{1};
  std::atomic<bool> dirty_{false};
  Chunk* chunks_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  std::size_t next_size_ = 0;
};

/// The most items an array or object holds.
inline constexpr std::size_t kMaxItems = 0xFFFFFFFFu;

/// A fresh header in `arena` with room for `capacity` items behind it.
ArrayRep* new_array_rep(Arena* arena, std::size_t capacity);
ObjectRep* new_object_rep(Arena* arena, std::size_t capacity);
/// Room for an index of `count` slots (zeroed) in `o`'s arena.
void allocate_slots(ObjectRep* o, std::size_t count);

/// Copies up to 14 bytes without a call: two overlapping words.
inline void copy_short(unsigned char* to, const char* from, std::size_t n) {
  if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = static_cast<unsigned char>(from[0]);
    to[n / 2] = static_cast<unsigned char>(from[n / 2]);
    to[n - 1] = static_cast<unsigned char>(from[n - 1]);
  }
}

/// Makes `r` a string: a short one in the bytes, a longer one copied into
/// `arena` (inner). Written in place: a value built elsewhere and copied
/// over would be read back before its bytes had all been stored.
inline void set_inner_string(Repr& r, Arena* arena, std::string_view s) {
  r.clear_as(Kind::String);
  if (s.size() <= Repr::kInlineCapacity) {
    copy_short(r.bytes, s.data(), s.size());
    r.inline_length = static_cast<std::uint8_t>(s.size());
    r.tag |= Repr::kInline;
    return;
  }
  r.set_word(arena->copy_text(s));
  r.set_long_length(s.size());
}
inline Repr inner_string(Arena* arena, std::string_view s) {
  Repr r;
  set_inner_string(r, arena, s);
  return r;
}
/// Builds the name index of an object whose members are all in place.
void build_index(ObjectRep* o);
/// The position of a member.
std::optional<std::size_t> find_member(const ObjectRep* o, std::string_view key);

}  // namespace support::json::detail
