/*
 * Splits a tick count into calendar fields by integer arithmetic alone and builds tick counts from
 * the system clock. The date comes from peeling 400-, 100-, 4- and 1-year cycles off the whole
 * days; the text form adds the time of day from the same count, and the debug form reuses that
 * text.
 */
#include <velmoth_litedb/bson/date_time.hpp>

#include <array>

#include <fmt/format.h>

namespace velmoth_litedb::bson {

namespace {

// Entry m - 1 holds the days before month m; entry 12 is the length of the year.
constexpr std::array<std::uint32_t, 13> DAYS_BEFORE_MONTH = {0, 31, 59, 90, 120, 151, 181,
                                                             212, 243, 273, 304, 334, 365};
constexpr std::array<std::uint32_t, 13> DAYS_BEFORE_MONTH_LEAP = {0, 31, 60, 91, 121, 152, 182,
                                                                  213, 244, 274, 305, 335, 366};

}  // namespace

DateTime::Date DateTime::to_date() const {
  const std::uint64_t days = ticks / TICKS_PER_DAY;
  const std::uint64_t k400 = days / 146097;
  std::uint64_t d = days % 146097;
  // The last day of a 400-year cycle would divide to 4 (146096 / 36524), so it is held in the
  // fourth century.
  std::uint64_t k100 = d == 146096 ? 3 : d / 36524;
  d -= k100 * 36524;
  const std::uint64_t k4 = d / 1461;
  const std::uint64_t r = d % 1461;
  std::uint64_t year = 0;
  std::uint64_t day_of_year = 0;
  // Day 1460 is 31 December of a leap year; 1460 / 365 would count one year too many.
  if (r == 1460) {
    year = 400 * k400 + 100 * k100 + 4 * k4 + 4;
    day_of_year = 365;
  } else {
    const std::uint64_t k1 = r / 365;
    day_of_year = r % 365;
    year = 400 * k400 + 100 * k100 + 4 * k4 + k1 + 1;
  }
  // Only the fourth year of a group can be leap. From d = 35064 on that is the century year, which
  // is leap only when k100 is 3.
  const bool leap = r >= 1095 && (d < 35064 || d > 36524 || k100 == 3);
  const auto& table = leap ? DAYS_BEFORE_MONTH_LEAP : DAYS_BEFORE_MONTH;
  // Months have at most 31 days, so this estimate is never too late. Day 59 of a common year
  // starts at 2 and moves on to 3, giving 1 March.
  std::size_t m = static_cast<std::size_t>(day_of_year / 32 + 1);
  while (m < 12 && day_of_year >= table[m]) ++m;
  Date out;
  out.year = static_cast<std::uint32_t>(year);
  out.month = static_cast<std::uint32_t>(m);
  out.day = static_cast<std::uint32_t>(day_of_year - table[m - 1] + 1);
  out.leap_year = leap;
  return out;
}

std::string DateTime::fmt() const {
  const Date date = to_date();
  const std::uint64_t hour = (ticks / 36000000000) % 24;
  const std::uint64_t minute = (ticks / 600000000) % 60;
  const std::uint64_t second = (ticks / TICKS_PER_SECOND) % 60;
  const std::uint64_t fraction = ticks % TICKS_PER_SECOND;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:07}", date.year, date.month, date.day, hour,
                     minute, second, fraction);
}

DateTime DateTime::from_system(std::chrono::system_clock::time_point t) {
  // The count is negative before 1970, so the epoch is added in signed arithmetic.
  const auto since_epoch = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(
      t.time_since_epoch());
  return DateTime{static_cast<std::uint64_t>(static_cast<std::int64_t>(UNIX_EPOCH_TICKS) + since_epoch.count())};
}

DateTime DateTime::now() { return from_system(std::chrono::system_clock::now()); }

void debug_fmt(support::text::DebugWriter& w, const DateTime& d) { w.write(d.fmt()); }

}  // namespace velmoth_litedb::bson
