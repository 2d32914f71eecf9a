/*
 * Computes a keyed 64-bit hash: `siphash13` mixes the key into four words, runs each little-endian
 * eight-byte block through `compress`, adds a closing block that carries the length, and folds the
 * state after three more rounds.
 */
#include <support/crypto/siphash13.hpp>

#include <bit>
#include <cstddef>

namespace support::crypto {

namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

/// Up to eight bytes as a little-endian word.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t word = 0;
  // Building the word by shifts gives the same value on any byte order; n must not exceed 8, and n
  // = 0 gives 0.
  for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{p[i]} << (8 * i);
  return word;
}

}  // namespace

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // For 13 bytes this is 8, which leaves 5 for the closing block, whose top byte is then 13.
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le(p + i, 8));
  // The last block holds the remaining bytes and the length's low byte on top.
  s.compress(load_le(p + whole, bytes.size() - whole) | (std::uint64_t{bytes.size() & 0xff} << 56));
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace support::crypto
