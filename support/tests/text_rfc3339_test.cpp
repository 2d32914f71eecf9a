/*
 * Checks reading and writing of RFC 3339 date-times against instants with nanosecond precision.
 * Most cases are offsets from one base time, so an expected value shows directly what a zone or
 * fraction adds. The parser is tested for forms it accepts and refuses, and the formatter's output
 * is fed back into the parser to prove that nothing is lost.
 */
#include <support/text/rfc3339.hpp>

#include <gtest/gtest.h>

namespace text_rfc3339_test {

using namespace std::chrono_literals;
using support::text::format_rfc3339_utc;
using support::text::parse_rfc3339;
using support::text::Rfc3339Error;
using support::text::Rfc3339Suffix;
using support::text::UtcTime;

// 2024-01-02T03:04:05Z
constexpr UtcTime kBase{std::chrono::sys_days{std::chrono::year(2024) / 1 / 2} + 3h + 4min + 5s};

// The zone offset is subtracted to reach UTC: 03:04:05 at +09:00 is nine hours before the base
// time, and at -05:30 it is five and a half hours after it. Fraction digits count from the point,
// so .5 is 500ms while .005 is 5ms.
TEST(Rfc3339Parse, AcceptedFormsConvertToUtc) {
  struct Case {
    std::string_view text;
    UtcTime expected;
  };
  const Case cases[] = {
      {"2024-01-02T03:04:05Z", kBase},
      {"2024-01-02t03:04:05Z", kBase},
      {"2024-01-02 03:04:05Z", kBase},
      {"2024-01-02T03:04:05z", kBase},
      {"2024-01-02T03:04:05 UTC", kBase},
      {"2024-01-02T03:04:05utc", kBase},
      {"2024-01-02T03:04:05   uTc", kBase},
      {"2024-01-02T03:04:05+00:00", kBase},
      {"2024-01-02T03:04:05-00:00", kBase},
      {"2024-01-02 03:04:05+09:00", kBase - 9h},
      {"2024-01-02T03:04:05 -05:30", kBase + 5h + 30min},
      {"2024-01-02T03:04:05.5Z", kBase + 500ms},
      {"2024-01-02T03:04:05.005Z", kBase + 5ms},
      {"2024-01-02T03:04:05.123456789Z", kBase + 123456789ns},
      {"2024-02-29T00:00:00Z", UtcTime{std::chrono::sys_days{std::chrono::year(2024) / 2 / 29}}},
      {"1970-01-01T00:00:00Z", UtcTime{}},
      {"1969-12-31T23:59:59.999999999Z", UtcTime{} - 1ns},
      // A leap second is the first second of the next minute.
      {"2016-12-31T23:59:60Z", UtcTime{std::chrono::sys_days{std::chrono::year(2017) / 1 / 1}}},
  };
  for (const Case& c : cases) {
    auto parsed = parse_rfc3339(c.text);
    // Stops the test here on a refused text, because the next line dereferences the result.
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

// Two kinds of refusal are kept apart. Invalid covers wrong syntax and impossible fields, such as
// hour 24 or second 61. OutOfRange is for well-formed dates like the year 2300, which a signed
// 64-bit count of nanoseconds from 1970 (about 1677 to 2262) cannot hold.
TEST(Rfc3339Parse, RefusedForms) {
  struct Case {
    std::string_view text;
    Rfc3339Error::Kind kind;
  };
  constexpr auto invalid = Rfc3339Error::Kind::Invalid;
  const Case cases[] = {
      {"2024-01-02", invalid},                      // a date alone
      {"2024-01-02T03:04:05", invalid},             // no zone
      {"2024-02-30T00:00:00Z", invalid},            // February 30
      {"2023-02-29T00:00:00Z", invalid},            // not a leap year
      {"2024-13-01T00:00:00Z", invalid},
      {"2024-00-01T00:00:00Z", invalid},
      {"2024-01-00T00:00:00Z", invalid},
      {"2024-01-02T24:00:00Z", invalid},
      {"2024-01-02T03:60:00Z", invalid},
      {"2024-01-02T03:04:61Z", invalid},
      {"2024-01-02T03:04:05.Z", invalid},           // a point without digits
      {"2024-01-02T03:04:05.1234567891Z", invalid}, // ten fraction digits
      {"2024-01-02T03:04:05+0900", invalid},
      {"2024-01-02T03:04:05+24:00", invalid},
      {"2024-01-02T03:04:05+09:60", invalid},
      {"2024-01-02T03:04:05Z ", invalid},           // trailing text
      {"2024-01-02T03:04:05GMT", invalid},
      {"2024-01-02X03:04:05Z", invalid},
      {"2024-01-02T3:04:05Z", invalid},
      {" 2024-01-02T03:04:05Z", invalid},
      {"", invalid},
      {"2300-01-01T00:00:00Z", Rfc3339Error::Kind::OutOfRange},
      {"0001-01-01T00:00:00Z", Rfc3339Error::Kind::OutOfRange},
  };
  for (const Case& c : cases) {
    auto parsed = parse_rfc3339(c.text);
    // The error may only be read when there is no value, so an accepted text ends the test.
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().kind, c.kind) << c.text;
  }
  // A default-constructed error carries the text for invalid input.
  EXPECT_EQ(Rfc3339Error{}.message(), "invalid RFC 3339 date-time");
}

TEST(Rfc3339Format, FewestExactFractionDigitsAndTheChosenSuffix) {
  struct Case {
    UtcTime time;
    std::string_view z;
    std::string_view plus_zero;
  };
  const Case cases[] = {
      {kBase, "2024-01-02T03:04:05Z", "2024-01-02T03:04:05+00:00"},
      {kBase + 5ms, "2024-01-02T03:04:05.005Z", "2024-01-02T03:04:05.005+00:00"},
      {kBase + 120ms, "2024-01-02T03:04:05.120Z", "2024-01-02T03:04:05.120+00:00"},
      {kBase + 1us, "2024-01-02T03:04:05.000001Z", "2024-01-02T03:04:05.000001+00:00"},
      {kBase + 123456789ns, "2024-01-02T03:04:05.123456789Z", "2024-01-02T03:04:05.123456789+00:00"},
      {kBase + 10ns, "2024-01-02T03:04:05.000000010Z", "2024-01-02T03:04:05.000000010+00:00"},
      {UtcTime{} - 1ns, "1969-12-31T23:59:59.999999999Z", "1969-12-31T23:59:59.999999999+00:00"},
      {UtcTime{std::chrono::sys_days{std::chrono::year(1700) / 3 / 1}}, "1700-03-01T00:00:00Z",
       "1700-03-01T00:00:00+00:00"},
  };
  for (const Case& c : cases) {
    // Without a second argument the suffix is Z.
    EXPECT_EQ(format_rfc3339_utc(c.time), c.z);
    EXPECT_EQ(format_rfc3339_utc(c.time, Rfc3339Suffix::PlusZero), c.plus_zero);
    // Each written form reads back as the same instant.
    EXPECT_EQ(parse_rfc3339(c.z), c.time) << c.z;
    // A failed parse compares unequal to a time, so no separate check for a value is needed.
    EXPECT_EQ(parse_rfc3339(c.plus_zero), c.time) << c.plus_zero;
  }
}

}  // namespace text_rfc3339_test
