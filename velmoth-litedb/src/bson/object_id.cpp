/*
 * Makes object ids and prints ids and Guids as hexadecimal text. ObjectId::new_id asks the one
 * process-wide generator, whose next reads the clock, settles the random part on first use, takes
 * a counter value and packs the parts into the bytes. Concurrent callers share the random part and
 * the counter, guarded by a once flag and an atomic.
 */
#include <velmoth_litedb/bson/object_id.hpp>

#include <random>

#include <unistd.h>

#include <fmt/format.h>

namespace velmoth_litedb::bson {

namespace {

// Two digits per byte with the leading zero kept, so 0x0A gives "0a" and the text is exactly N * 2
// long.
template <std::size_t N>
std::string hex_of(const std::array<std::uint8_t, N>& bytes) {
  std::string out;
  out.reserve(N * 2);
  for (std::uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

}  // namespace

std::string ObjectId::to_hex() const { return hex_of(bytes); }
std::string ObjectId::fmt() const { return fmt::format("ObjectId(\"{}\")", to_hex()); }
std::string Guid::to_hex() const { return hex_of(bytes); }
std::string Guid::fmt() const { return fmt::format("Guid(\"{}\")", to_hex()); }

void debug_fmt(support::text::DebugWriter& w, const ObjectId& id) { w.write(id.fmt()); }
void debug_fmt(support::text::DebugWriter& w, const Guid& id) { w.write(id.fmt()); }

ObjectIdGenerator::ObjectIdGenerator(SystemClock clock, RandomSource random, std::uint32_t process_id)
    : clock_(std::move(clock)), random_source_(std::move(random)), process_id_(process_id) {}

std::expected<ObjectId, std::string> ObjectIdGenerator::next() {
  const auto since_epoch = clock_().time_since_epoch();
  // Checked before the cast to seconds, which truncates toward zero: half a second before the
  // epoch would otherwise pass as 0.
  if (since_epoch.count() < 0) return std::unexpected(std::string("system clock is before the Unix epoch"));
  const auto seconds = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  // Later callers wait for the first draw and then see its result, so random_ can be read below
  // without a lock.
  std::call_once(random_once_, [&] { random_ = random_source_() & 0xFFFFFF; });
  const std::uint32_t counter = counter_.fetch_add(1, std::memory_order_relaxed);

  ObjectId id;
  auto& b = id.bytes;
  const auto secs = static_cast<std::uint32_t>(seconds);
  // High byte first, so that comparing ids byte by byte ranks them by these 32 bits of seconds
  // before any other part.
  b[0] = static_cast<std::uint8_t>(secs >> 24);
  b[1] = static_cast<std::uint8_t>(secs >> 16);
  b[2] = static_cast<std::uint8_t>(secs >> 8);
  b[3] = static_cast<std::uint8_t>(secs);
  b[4] = static_cast<std::uint8_t>(random_ >> 16);
  b[5] = static_cast<std::uint8_t>(random_ >> 8);
  b[6] = static_cast<std::uint8_t>(random_);
  b[7] = static_cast<std::uint8_t>(process_id_ >> 8);
  b[8] = static_cast<std::uint8_t>(process_id_);
  b[9] = static_cast<std::uint8_t>(counter >> 16);
  b[10] = static_cast<std::uint8_t>(counter >> 8);
  b[11] = static_cast<std::uint8_t>(counter);
  return id;
}

ObjectIdGenerator& ObjectIdGenerator::process() {
  static ObjectIdGenerator generator(
      [] { return std::chrono::system_clock::now(); },
      [] {
        std::random_device device;
        return static_cast<std::uint32_t>(device());
      },
      static_cast<std::uint32_t>(::getpid()));
  return generator;
}

std::expected<ObjectId, std::string> ObjectId::new_id() { return ObjectIdGenerator::process().next(); }

}  // namespace velmoth_litedb::bson
