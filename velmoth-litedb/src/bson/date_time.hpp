#pragma once
// Date-times of stored values: 100-nanosecond ticks since
// 0001-01-01T00:00:00 in the proleptic Gregorian calendar, no time zone (the
// database holds UTC).

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>

#include <support/text/debug.hpp>

namespace velmoth_litedb::bson {

struct DateTime {
  std::uint64_t ticks = 0;

  static constexpr std::uint64_t TICKS_PER_MILLISECOND = 10000;
  static constexpr std::uint64_t TICKS_PER_SECOND = 10000000;
  static constexpr std::uint64_t TICKS_PER_DAY = 864000000000;
  /// 1970-01-01T00:00:00.
  static constexpr std::uint64_t UNIX_EPOCH_TICKS = 621355968000000000;
  /// 9999-12-31T23:59:59.9999999, the last valid tick.
  static constexpr std::uint64_t MAX_TICKS = 3155378975999999999;

  struct Date {
    std::uint32_t year = 1;
    std::uint32_t month = 1;  // 1 to 12
    std::uint32_t day = 1;    // 1 to 31
    bool leap_year = false;
    friend bool operator==(const Date&, const Date&) = default;
  };

  /// The calendar date of the tick count.
  [[nodiscard]] Date to_date() const;
  /// YYYY-MM-DDTHH:MM:SS.fffffff, every field zero-padded, no zone.
  [[nodiscard]] std::string fmt() const;

  /// The current UTC time from the system clock.
  static DateTime now();
  /// A point of the system clock (time since 1970 in UTC), truncated to ticks.
  static DateTime from_system(std::chrono::system_clock::time_point t);

  friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

/// Debug form: the text form, without quotes.
void debug_fmt(support::text::DebugWriter& w, const DateTime& d);

}  // namespace velmoth_litedb::bson
