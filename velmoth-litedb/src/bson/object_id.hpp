#pragma once
// Object ids, the identifiers of new documents, and Guids.

#include <array>
#include <atomic>
#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include <support/text/debug.hpp>

namespace velmoth_litedb::bson {

/// 12 bytes: seconds since the Unix epoch (low 32 bits), the process's random
/// value (24 bits), the process id (low 16 bits) and a counter (low 24 bits),
/// each big-endian.
struct ObjectId {
  std::array<std::uint8_t, 12> bytes{};

  /// A new id from the process-wide generator; fails when the system clock
  /// reads a time before the Unix epoch.
  [[nodiscard]] static std::expected<ObjectId, std::string> new_id();

  /// 24 lower-case hexadecimal digits in stored order.
  [[nodiscard]] std::string to_hex() const;
  /// Debug form: ObjectId("<24 hex digits>").
  [[nodiscard]] std::string fmt() const;

  friend auto operator<=>(const ObjectId&, const ObjectId&) = default;
};

/// 16 bytes, kept and compared in stored order.
struct Guid {
  std::array<std::uint8_t, 16> bytes{};

  /// 32 lower-case hexadecimal digits in stored order.
  [[nodiscard]] std::string to_hex() const;
  /// Debug form: Guid("<32 hex digits>").
  [[nodiscard]] std::string fmt() const;

  friend auto operator<=>(const Guid&, const Guid&) = default;
};

/// Makes object ids from a clock, a random source drawn once on first use
/// and an atomic counter that starts at 0. The process has one
/// (`ObjectIdGenerator::process`); tests make their own with fixed parts.
class ObjectIdGenerator {
 public:
  using SystemClock = std::function<std::chrono::system_clock::time_point()>;
  using RandomSource = std::function<std::uint32_t()>;

  ObjectIdGenerator(SystemClock clock, RandomSource random, std::uint32_t process_id);

  /// The next id; the first one carries the counter value 0. Fails when the
  /// clock reads a time before the Unix epoch (the counter is not advanced).
  [[nodiscard]] std::expected<ObjectId, std::string> next();

  /// The generator of the process: the system clock, the operating system's
  /// random source and the process id.
  static ObjectIdGenerator& process();

 private:
  SystemClock clock_;
  RandomSource random_source_;
  std::uint32_t process_id_;
  std::once_flag random_once_;
  std::uint32_t random_ = 0;
  std::atomic<std::uint32_t> counter_{0};
};

void debug_fmt(support::text::DebugWriter& w, const ObjectId& id);
void debug_fmt(support::text::DebugWriter& w, const Guid& id);

}  // namespace velmoth_litedb::bson
