// The value model's arena: chunks that grow from the first size up to 64 KiB,
// blocks of their own for large requests, all freed with the arena.

#include <support/json/arena.hpp>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace support::json::detail {

Arena* Arena::create(std::size_t first_chunk) {
  auto* a = new Arena();
  a->next_size_ = std::max<std::size_t>(first_chunk, 256);
  return a;
}

Arena::~Arena() {
  // Oldest first: the newest chunks, nearest the top of the heap, go last.
  Chunk* reversed = nullptr;
  for (Chunk* c = chunks_; c != nullptr;) {
    Chunk* next = c->next;
    c->next = reversed;
    reversed = c;
    c = next;
  }
  for (Chunk* c = reversed; c != nullptr;) {
    Chunk* next = c->next;
    std::free(c);
    c = next;
  }
}

void* Arena::allocate_slow(std::size_t n) {
  constexpr std::size_t kMaxChunk = std::size_t{64} << 10;
  const std::size_t header = (sizeof(Chunk) + 15) & ~std::size_t{15};
  if (n > next_size_ / 2) {
    // A block of its own, linked behind the current chunk.
    auto* c = static_cast<Chunk*>(std::malloc(header + n));
    if (c == nullptr) throw std::bad_alloc();
    if (chunks_ == nullptr) {
      c->next = nullptr;
      chunks_ = c;
    } else {
      c->next = chunks_->next;
      chunks_->next = c;
    }
    return reinterpret_cast<char*>(c) + header;
  }
  const std::size_t size = next_size_;
  next_size_ = std::min(next_size_ * 2, kMaxChunk);
  auto* c = static_cast<Chunk*>(std::malloc(header + size));
  if (c == nullptr) throw std::bad_alloc();
  c->next = chunks_;
  chunks_ = c;
  cur_ = reinterpret_cast<char*>(c) + header;
  end_ = cur_ + size;
  void* p = cur_;
  cur_ += n;
  return p;
}

}  // namespace support::json::detail
