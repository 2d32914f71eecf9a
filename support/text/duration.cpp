/*
 * Compares the nanosecond count with each unit's size from the largest down, then splits it by
 * integer division, so no floating-point rounding reaches the text.
 */
#include <support/text/duration.hpp>

#include <cstdint>

namespace support::text {

namespace {

// `whole` then, when `fraction` (of `scale` parts) is not zero, "." and its
// digits without trailing zeros.
std::string decimal(std::uint64_t whole, std::uint64_t fraction, std::uint64_t scale,
                    std::string_view unit) {
  std::string text = fmt::format("{}", whole);
  if (fraction != 0) {
    text.push_back('.');
    // 1.052s arrives as fraction 52'000'000 of scale 1'000'000'000 and writes 0, 5, 2. `fraction`
    // must stay below `scale`, or the first quotient would exceed one digit.
    for (std::uint64_t digit = scale / 10; fraction != 0; digit /= 10) {
      text.push_back(static_cast<char>('0' + fraction / digit));
      fraction %= digit;
    }
  }
  text += unit;
  return text;
}

}  // namespace

std::string duration_text(std::chrono::nanoseconds d) {
  const std::uint64_t ns = d.count() < 0 ? 0 : static_cast<std::uint64_t>(d.count());
  constexpr std::uint64_t us = 1'000, ms = 1'000'000, s = 1'000'000'000;
  if (ns >= s) return decimal(ns / s, ns % s, s, "s");
  if (ns >= ms) return decimal(ns / ms, ns % ms, ms, "ms");
  if (ns >= us) return decimal(ns / us, ns % us, us, "\u00b5s");
  return decimal(ns, 0, 1, "ns");
}

}  // namespace support::text
