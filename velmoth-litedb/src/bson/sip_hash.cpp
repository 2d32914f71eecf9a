/*
 * Hands out hash keys from a seed drawn once per thread; being thread_local, the seed needs no
 * lock.
 */
#include <velmoth_litedb/bson/sip_hash.hpp>

#include <random>

namespace velmoth_litedb::bson {

HashKeys next_hash_keys() {
  thread_local HashKeys seed = [] {
    std::random_device device;
    auto draw = [&] { return (static_cast<std::uint64_t>(device()) << 32) | device(); };
    HashKeys k;
    k.k0 = draw();
    k.k1 = draw();
    return k;
  }();
  // Copied before the increment, so the first call returns the drawn pair itself.
  HashKeys keys = seed;
  ++seed.k0;
  return keys;
}

}  // namespace velmoth_litedb::bson
