/*
 * Checks that durations print in the largest of ns, µs, ms and s that gives at least 1, without
 * trailing zeros.
 */
#include <support/text/duration.hpp>

#include <gtest/gtest.h>

namespace text_duration_test {

using namespace std::chrono_literals;
using support::text::duration_text;

// Seconds are the largest unit, so 61s stays "61s". The fraction is exact: 1520ms is 1.52s, and
// 1000000001ns keeps all nine digits. Negative input prints as zero.
TEST(DurationText, LargestFittingUnitWithExactDecimal) {
  struct Case {
    std::chrono::nanoseconds d;
    std::string_view text;
  };
  const Case cases[] = {
      {0ns, "0ns"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1us, "1\u00b5s"},
      {1500ns, "1.5\u00b5s"},
      {1001ns, "1.001\u00b5s"},
      {340ms, "340ms"},
      {12500us, "12.5ms"},
      {1000001ns, "1.000001ms"},
      {999999999ns, "999.999999ms"},
      {1s, "1s"},
      {1520ms, "1.52s"},
      {61s, "61s"},
      {1000000001ns, "1.000000001s"},
      {-5ms, "0ns"},  // a clock that went backwards
  };
  for (const auto& c : cases) EXPECT_EQ(duration_text(c.d), c.text) << c.d.count();
  EXPECT_EQ(fmt::format("loading repo cache took {}", support::text::DurationText{12500us}),
            "loading repo cache took 12.5ms");
}

}  // namespace
