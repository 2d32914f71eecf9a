#pragma once
// The text of a duration in log lines: the largest unit among s, ms, µs and
// ns in which the value is at least 1, with the exact decimal fraction and no
// trailing zeros: "1.52s", "12.5ms", "340ms", "7µs", "0ns".

#include <chrono>
#include <string>

#include <fmt/format.h>

namespace support::text {

/// A negative duration (a clock that went backwards) reads as "0ns".
std::string duration_text(std::chrono::nanoseconds d);

/// A duration that fmt prints as `duration_text`:
/// `fmt::format("took {}", DurationText{elapsed})`.
struct DurationText {
  std::chrono::nanoseconds value;
};

}  // namespace support::text

template <>
struct fmt::formatter<support::text::DurationText> : fmt::formatter<std::string_view> {
  auto format(const support::text::DurationText& d, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(support::text::duration_text(d.value), ctx);
  }
};
