#pragma once
// SipHash with a 128-bit key, fed incrementally. The tables of documents and
// of the file model use the 1-3 variant (one compression round per 8-byte
// block, three finalisation rounds); the round counts are parameters so that
// the implementation can be checked against the published 2-4 vectors.

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmoth_litedb::bson {

template <int CompressionRounds, int FinalRounds>
class SipHasher {
 public:
  SipHasher(std::uint64_t k0, std::uint64_t k1)
      : v0_(k0 ^ 0x736f6d6570736575ULL),
        v1_(k1 ^ 0x646f72616e646f6dULL),
        v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL) {}

  void write(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) write_u8(b);
  }

  void write_u8(std::uint8_t b) {
    tail_ |= static_cast<std::uint64_t>(b) << (8 * (length_ % 8));
    ++length_;
    if (length_ % 8 == 0) {
      compress(tail_);
      tail_ = 0;
    }
  }

  /// Four little-endian bytes.
  void write_u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) write_u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }

  [[nodiscard]] std::uint64_t finish() const {
    SipHasher h = *this;
    const std::uint64_t last = h.tail_ | (static_cast<std::uint64_t>(h.length_ & 0xFF) << 56);
    h.compress(last);
    h.v2_ ^= 0xFF;
    for (int i = 0; i < FinalRounds; ++i) h.round();
    return h.v0_ ^ h.v1_ ^ h.v2_ ^ h.v3_;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

  void round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotl(v2_, 32);
  }

  void compress(std::uint64_t m) {
    v3_ ^= m;
    for (int i = 0; i < CompressionRounds; ++i) round();
    v0_ ^= m;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::size_t length_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;

/// Two fresh 64-bit keys for a new hash table: a per-thread seed drawn from
/// the operating system's random source on first use, whose first key is
/// advanced by one for every table made on the thread.
struct HashKeys {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};
HashKeys next_hash_keys();

}  // namespace velmoth_litedb::bson
