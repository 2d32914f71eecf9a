#pragma once
// RFC 3339 date-times: reading any offset into an instant in UTC, and
// writing an instant in UTC.
//
// The form read: a date "YYYY-MM-DD"; a separator "T", "t" or one space; a
// time "hh:mm:ss" with an optional fraction of the second ("." and one to
// nine digits); then, after optional spaces, the zone: "Z" or "z", the
// letters "UTC" in any letter case, or a numeric offset "+hh:mm" / "-hh:mm".
// Nothing may follow. A date alone, a time without a zone and out-of-range
// fields (month 13, February 30, hour 24, offset hour 24) are invalid. A leap
// second (":60") is the first second of the next minute. An instant outside
// what `UtcTime` holds (about the years 1678 to 2261) is out of range.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace support::text {

/// An instant in UTC to the nanosecond.
using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

struct Rfc3339Error {
  enum class Kind {
    Invalid,     // not of the form above
    OutOfRange,  // well formed, but outside what `UtcTime` holds
  };
  Kind kind = Kind::Invalid;

  /// "invalid RFC 3339 date-time" or "RFC 3339 date-time out of range".
  [[nodiscard]] std::string_view message() const;
};

/// The instant `text` names, its offset applied.
[[nodiscard]] std::expected<UtcTime, Rfc3339Error> parse_rfc3339(std::string_view text);

/// How a written date-time names UTC.
enum class Rfc3339Suffix {
  Z,         // "Z"
  PlusZero,  // "+00:00"
};

/// "YYYY-MM-DDThh:mm:ss", then the fraction of the second only when it is
/// not zero, with the fewest of 3, 6 or 9 digits that hold it exactly, then
/// the suffix.
[[nodiscard]] std::string format_rfc3339_utc(UtcTime time, Rfc3339Suffix suffix = Rfc3339Suffix::Z);

}  // namespace support::text
