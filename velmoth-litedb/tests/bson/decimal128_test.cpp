// Decimal arithmetic with its rounding, integer conversions and text form.

#include "bson_test_support.hpp"

namespace decimal128_test {

using namespace bson_test;

// "−1.50" -> magnitude 150, scale 2, sign set. Digits only, no exponent.
Decimal128 D(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // 128 bits are needed because MAX96 has 29 digits and does not fit in 64. Nothing is validated
  // here: the text must be an optional minus sign, digits and at most one point.
  u128 magnitude = 0;
  std::uint32_t scale = 0;
  bool after_point = false;
  for (char c : text) {
    if (c == '.') {
      after_point = true;
      continue;
    }
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    // Zeros after the point count too, so "0.000" becomes magnitude 0 with scale 3, a divisor the
    // table uses beside the plain "0".
    if (after_point) ++scale;
  }
  return Decimal128::from_magnitude(magnitude, scale, negative);
}

// The largest magnitude a decimal can hold, so adding 1 to it has to fail.
const std::string MAX96 = "79228162514264337593543950335";  // 2^96 - 1

// Results are compared as text, which makes the scale part of the expectation: 4.0 / 2 must give
// "2.0", while 1 / 0.5 gives "2".
TEST(Decimal, ArithmeticTable) {
  struct Case {
    char op;
    std::string a;
    std::string b;
    std::string expected;  // the text, or "!" followed by the error text
  };
  // Digits lost in an addition are cut, not rounded: the sum that reaches 2^96 at scale 28 ends in
  // ...0336 and comes out as ...033 at scale 27. The carry case of the product does the same: 12 *
  // 660234687618869479946199586.13 is 7922816251426433759354395033.56, which rounds to 2^96 at
  // scale 1, and the final 6 is then cut to reach scale 0. With one decimal place less, 2^96 is
  // reached at scale 0 and no digit is left to drop.
  for (const auto& c : std::vector<Case>{
           {'+', "1", "0.5", "1.5"},
           {'+', "1.10", "1.10", "2.20"},
           {'+', MAX96, "1", "!decimal overflows"},
           {'+', "7.9228162514264337593543950335", "0.0000000000000000000000000001", "7.922816251426433759354395033"},
           {'+', MAX96, "0.5", MAX96},
           {'+', MAX96, "0.0000000000000000000000000001", MAX96},
           {'-', MAX96, "0.0000000000000000000000000001", MAX96},
           {'-', "1", "1", "0"},
           {'-', "0.1", "0.30", "-0.20"},
           {'+', "-2.5", "1", "-1.5"},
           {'*', "0.1", "0.1", "0.01"},
           {'*', "0.0000000000000000000000000001", "0.0000000000000000000000000001",
            "0.0000000000000000000000000000"},
           {'*', "-1", "0", "-0"},
           {'*', "1.5", "2", "3.0"},
           {'*', MAX96, "2", "!decimal overflow"},
           // 15e-29 and 25e-29 rounded to 28 places: half to even.
           {'*', "0.000000000000015", "0.00000000000001", "0.0000000000000000000000000002"},
           {'*', "0.000000000000025", "0.00000000000001", "0.0000000000000000000000000002"},
           {'*', "0.000000000000035", "0.00000000000001", "0.0000000000000000000000000004"},
           {'*', "1234567890123456789", "1234567890123456789", "!decimal overflow"},
           // Rounding up carries to 2^96: one more digit goes (or, at scale 0, the product fails).
           {'*', "12", "660234687618869479946199586.13", "7922816251426433759354395033"},
           {'*', "12", "6602346876188694799461995861.3", "!decimal overflow"},
           {'/', "1", "3", "0.3333333333333333333333333333"},
           {'/', "2", "3", "0.6666666666666666666666666667"},
           {'/', "-1", "3", "-0.3333333333333333333333333333"},
           {'/', "1.0", "4", "0.25"},
           {'/', "4.0", "2", "2.0"},
           {'/', "1", "0.5", "2"},
           {'/', "1", "0", "!divide by zero"},
           {'/', "1", "0.000", "!divide by zero"},
           {'/', "10", "0.01", "1000"},
           {'/', MAX96, "0.0000000000000000000000000001", "!decimal overflow"},
           {'/', MAX96, "0.0000000000000000000000000011", "!scale overflow"},
       }) {
    std::expected<Decimal128, DecimalError> r;
    switch (c.op) {
      case '+': r = Decimal128::add(D(c.a), D(c.b)); break;
      case '-': r = Decimal128::sub(D(c.a), D(c.b)); break;
      case '*': r = Decimal128::mul(D(c.a), D(c.b)); break;
      // Anything but '+', '-' and '*' is divided, so a new operator in the table needs its own
      // case.
      default: r = Decimal128::div(D(c.a), D(c.b)); break;
    }
    const std::string what = c.a + " " + c.op + " " + c.b;
    if (c.expected[0] == '!') {
      // The streamed text is evaluated only when the assertion fails, which is when `r` holds a
      // value; the error text in the other branch relies on the same.
      ASSERT_FALSE(r.has_value()) << what << " gave " << r->fmt_text();
      EXPECT_EQ(decimal_error_text(r.error()), c.expected.substr(1)) << what;
    } else {
      ASSERT_TRUE(r.has_value()) << what << ": " << decimal_error_text(r.error());
      EXPECT_EQ(r->fmt_text(), c.expected) << what;
      // 28 is the highest scale; `from_parts` refuses 29 below.
      EXPECT_LE(r->scale(), 28U);
      EXPECT_TRUE(Decimal128::flags_valid(r->flags));
    }
  }
}

TEST(Decimal, ProductsAreRoundedToTheNearest) {
  // 0.1234567890123456789 squared is 0.01524157875323883675019051998750190521:
  // rounded to 28 places.
  auto r = Decimal128::mul(D("0.1234567890123456789"), D("0.1234567890123456789"));
  ASSERT_TRUE(r.has_value());
  // The digits after the 28th place start with 875, so ...5199 rounds up to ...5200, and the
  // trailing zeros stay in the text.
  EXPECT_EQ(r->fmt_text(), "0.0152415787532388367501905200");
  // A 96-bit overflow at a positive scale drops digits instead of failing.
  auto big = Decimal128::mul(D("7922816251426433759354395033.5"), D("3"));
  ASSERT_TRUE(big.has_value());
  // The exact product is 23768448754279301278063185100.5. Dropping its one decimal is a tie, which
  // goes to the even last digit 0.
  EXPECT_EQ(big->fmt_text(), "23768448754279301278063185100");
}

TEST(Decimal, PartsIntegersAndText) {
  // The mantissa is passed as its low 64 bits and its high part, which has 32 bits of room; 2^32
  // is the first value too large for it.
  EXPECT_EQ(Decimal128::from_parts(1, 1ULL << 32, 0, false).error(), DecimalError::MantissaTooBig);
  EXPECT_EQ(Decimal128::from_parts(1, 0, 29, false).error(), DecimalError::ExponentTooBig);
  auto p = Decimal128::from_parts(12345, 0, 2, false);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->fmt_text(), "123.45");
  EXPECT_EQ(decimal_error_text(DecimalError::MantissaTooBig), "Mantissa is too big");
  EXPECT_EQ(decimal_error_text(DecimalError::ExponentTooBig), "Exponent is too big");

  // Zero keeps both its scale and its sign in the text. The smallest 64-bit integer is included
  // because its magnitude does not fit in a signed 64-bit integer.
  for (const auto& [d, text] : std::vector<std::pair<Decimal128, std::string>>{
           {dec(5, 3), "0.005"},
           {dec(0, 2), "0.00"},
           {dec(1500, 3, true), "-1.500"},
           {dec(0, 0, true), "-0"},
           {Decimal128::from_i64(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
           {Decimal128::from_i32(-7), "-7"},
       }) {
    EXPECT_EQ(d.fmt_text(), text);
  }

  // Conversion cuts the fraction towards zero for both signs: -2.9 gives -2, not -3.
  EXPECT_EQ(D("2.9").to_i64(), 2);
  EXPECT_EQ(D("-2.9").to_i64(), -2);
  EXPECT_EQ(D("-9.5").to_i64(), -9);
  EXPECT_EQ(D("2147483647").to_i32(), 2147483647);
  EXPECT_FALSE(D("2147483648").to_i32().has_value());
  EXPECT_EQ(D("-2147483648").to_i32(), std::numeric_limits<std::int32_t>::min());
  EXPECT_FALSE(D("9223372036854775808").to_i64().has_value());
  // The range is judged after the fraction is cut, so this value just below the minimum still
  // converts.
  EXPECT_EQ(D("-9223372036854775808.9").to_i64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(D(MAX96).to_i64().error(), DecimalError::IntegerRange);
}

}  // namespace
