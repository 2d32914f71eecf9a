/*
 * Converts between date-time text and nanoseconds since 1970. Reading moves a cursor once from
 * left to right and checks each field as it is taken. The civil date and time then become seconds,
 * the offset is subtracted, and only the last step widens to nanoseconds and checks the range.
 * Writing goes the other way through the std::chrono calendar types. Syntax and field errors all
 * leave through `invalid()`, while OutOfRange comes only from that final check.
 */
#include <support/text/rfc3339.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace support::text {

namespace {

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  [[nodiscard]] bool at_end() const { return pos_ == text_.size(); }
  // The '\0' at the end lets the caller test for a sign without a separate end check.
  [[nodiscard]] char peek() const { return at_end() ? '\0' : text_[pos_]; }
  [[nodiscard]] bool peek_digit() const { return !at_end() && peek() >= '0' && peek() <= '9'; }
  // Has no bounds check: call it only after `peek` or `peek_digit` has seen a character.
  void skip() { ++pos_; }

  /// Exactly `count` decimal digits.
  [[nodiscard]] std::optional<int> digits(std::size_t count) {
    // `pos_` never passes the size, so this subtraction cannot wrap. On failure the position stays
    // where it was.
    if (text_.size() - pos_ < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    return value;
  }
  [[nodiscard]] bool take(char c) {
    if (at_end() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  /// The rest of the text is `word` (upper-case ASCII), ignoring ASCII case.
  [[nodiscard]] bool rest_is_word_ignoring_case(std::string_view word) const {
    const std::string_view rest = text_.substr(pos_);
    if (rest.size() != word.size()) return false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      char c = rest[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != word[i]) return false;
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool is_leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap_year(y) ? 29 : days[m - 1];
}

/// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day at the very end of a year. January and
  // February therefore belong to the year before.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so a negative year needs the shift by 399 to round down.
  // January 0000 becomes year -1 and must land in era -1, keeping `yoe` within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // (153 * n + 2) / 5 is the number of days before the nth month after March: 0 for March, 31 for
  // April, 61 for May.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01.
  // For 1970-01-01 itself, 4 * 146097 + 135080 - 719468 gives 0.
  return era * 146097 + doe - 719468;
}

std::unexpected<Rfc3339Error> invalid() { return std::unexpected(Rfc3339Error{Rfc3339Error::Kind::Invalid}); }

}  // namespace

std::string_view Rfc3339Error::message() const {
  return kind == Kind::OutOfRange ? "RFC 3339 date-time out of range" : "invalid RFC 3339 date-time";
}

std::expected<UtcTime, Rfc3339Error> parse_rfc3339(std::string_view text) {
  Cursor c(text);
  const auto year = c.digits(4);
  if (!year || !c.take('-')) return invalid();
  const auto month = c.digits(2);
  if (!month || *month < 1 || *month > 12 || !c.take('-')) return invalid();
  const auto day = c.digits(2);
  // The month check above has to come first, because `days_in_month` indexes its table with the
  // month.
  if (!day || *day < 1 || *day > days_in_month(*year, *month)) return invalid();

  if (!(c.take('T') || c.take('t') || c.take(' '))) return invalid();
  const auto hour = c.digits(2);
  if (!hour || *hour > 23 || !c.take(':')) return invalid();
  const auto minute = c.digits(2);
  if (!minute || *minute > 59 || !c.take(':')) return invalid();
  const auto second = c.digits(2);
  // Second 60 is accepted in any minute and needs no special case: the sum below carries it, even
  // into the next day.
  if (!second || *second > 60) return invalid();

  std::int64_t nanoseconds = 0;
  if (c.take('.')) {
    int count = 0;
    for (; c.peek_digit(); c.skip(), ++count) {
      // A tenth digit is refused rather than dropped, so no precision is lost silently.
      if (count == 9) return invalid();
      nanoseconds = nanoseconds * 10 + (c.peek() - '0');
    }
    if (count == 0) return invalid();
    // Scales the digits read to nanoseconds: ".5" gives 5, then eight more zeros make 500'000'000.
    for (; count < 9; ++count) nanoseconds *= 10;
  }

  while (c.take(' ')) {
  }
  std::int64_t offset_seconds = 0;
  if (c.rest_is_word_ignoring_case("UTC")) {
    // nothing follows the letters
  } else if (c.take('Z') || c.take('z')) {
    if (!c.at_end()) return invalid();
  } else {
    const char sign = c.peek();
    if (sign != '+' && sign != '-') return invalid();
    c.skip();
    const auto offset_hour = c.digits(2);
    if (!offset_hour || *offset_hour > 23 || !c.take(':')) return invalid();
    const auto offset_minute = c.digits(2);
    if (!offset_minute || *offset_minute > 59 || !c.at_end()) return invalid();
    // The offset is how far local time runs ahead of UTC, hence the subtraction below:
    // 12:00:00+02:00 gives 7200 and names 10:00:00 UTC.
    offset_seconds = (sign == '+' ? 1 : -1) * (*offset_hour * 3600 + *offset_minute * 60);
  }

  const std::int64_t seconds =
      days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second - offset_seconds;
  // Years 0000 to 9999 keep `seconds` far inside 64 bits; the nanosecond
  // count may not be.
  const __int128 total = static_cast<__int128>(seconds) * 1'000'000'000 + nanoseconds;
  // Must run before the narrowing cast, which would otherwise change the value.
  if (total > std::numeric_limits<std::int64_t>::max() || total < std::numeric_limits<std::int64_t>::min()) {
    return std::unexpected(Rfc3339Error{Rfc3339Error::Kind::OutOfRange});
  }
  return UtcTime(std::chrono::nanoseconds(static_cast<std::int64_t>(total)));
}

std::string format_rfc3339_utc(UtcTime time, Rfc3339Suffix suffix) {
  // Rounds down, not toward zero, so that the time of day is never negative before 1970: -1 ns
  // gives 1969-12-31 and 23:59:59.999999999.
  const auto days = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date(days);
  const std::chrono::hh_mm_ss clock(std::chrono::floor<std::chrono::nanoseconds>(time - days));
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  const std::int64_t fraction = clock.subseconds().count();
  if (fraction != 0) {
    // Tries the coarsest step first: 120'000'000 is written ".120", 1'500'000 is ".001500" and
    // 1'500 is ".000001500".
    if (fraction % 1'000'000 == 0) {
      out += fmt::format(".{:03}", fraction / 1'000'000);
    } else if (fraction % 1'000 == 0) {
      out += fmt::format(".{:06}", fraction / 1'000);
    } else {
      out += fmt::format(".{:09}", fraction);
    }
  }
  out += suffix == Rfc3339Suffix::Z ? "Z" : "+00:00";
  return out;
}

}  // namespace support::text
