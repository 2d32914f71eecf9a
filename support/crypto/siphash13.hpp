#pragma once
// SipHash-1-3: the keyed 64-bit hash with one compression round per block
// and three finalisation rounds. Fast, and stable across runs and builds,
// so its values may name files and folders.

#include <cstdint>
#include <string_view>

namespace support::crypto {

/// The hash of `bytes` under the 128-bit key (`k0`, `k1`).
[[nodiscard]] std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

}  // namespace support::crypto
