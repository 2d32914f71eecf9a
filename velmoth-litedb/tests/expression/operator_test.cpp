/*
 * Applies single operators to constant operands, without the parser, and compares the shown result
 * or error text. Cases are rows of left value, operator text, right value and expected text; run()
 * hands each to apply(), which finds the operator's row in the table, builds a function from it
 * and evaluates that in a fresh context. The last tests walk the table itself, to check which
 * operand's error is reported and the order of the rows.
 */
#include <velmoth_litedb/expression/operator.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velmoth_litedb/expression/methods.hpp>

#include "eval_helpers.hpp"

namespace velmoth_litedb::expression {
namespace operator_test {

using bson::BsonArray;
using bson::DateTime;
using bson::Decimal128;
using testing::Evaluation;
using testing::show;

// An unknown text marks the test as failed but does not stop it, and a reference must still be
// returned, so the first row stands in. Results after that message mean nothing.
const OperatorEntry& row(std::string_view text) {
  for (const auto& r : operator_table()) {
    if (r.text == text) return r;
  }
  ADD_FAILURE() << "no row " << text;
  return operator_table().front();
}

// The operator of that text applied to two constant operands; a quantified
// row sees the left value as a sequence of its items.
std::string apply(const BsonValue& left, std::string_view op, const BsonValue& right) {
  Evaluation ev;
  const auto& r = row(op);
  ScalarFunction fn;
  // AND and OR are built by their own functions here, not from the row that was looked up.
  if (op == "AND") {
    fn = eval_and(constant_value(left), constant_value(right));
  } else if (op == "OR") {
    fn = eval_or(constant_value(left), constant_value(right));
  } else if (r.form == OperatorForm::Quantified) {
    // The left value is passed through ITEMS first: an array gives its elements, a binary its
    // bytes, and any other value itself as one item.
    fn = r.quantified(items_function(constant_value(left)), constant_value(right));
  } else {
    fn = r.scalar(constant_value(left), constant_value(right));
  }
  // Rendered to text before returning, because the result may point into the store of ev, which
  // ends with this call.
  return show(fn(ev.context()));
}

struct OpCase {
  BsonValue left;
  std::string op;
  BsonValue right;
  std::string expected;
};

void run(const std::vector<OpCase>& cases) {
  for (const auto& c : cases) {
    // Cases carry no names, so a failure prints both operands and the operator.
    EXPECT_EQ(apply(c.left, c.op, c.right), c.expected) << show(c.left) << " " << c.op << " " << show(c.right);
  }
}

BsonValue i32(std::int32_t v) { return BsonValue(v); }
BsonValue i64(std::int64_t v) { return BsonValue(v); }
BsonValue dbl(double v) { return BsonValue(v); }
BsonValue str(const char* v) { return BsonValue(std::string(v)); }
// The value is magnitude / 10^scale: dec(25, 1) is 2.5 and dec(150, 2) is 1.50. The sign travels
// separately, so the number is made positive before the unsigned cast; kI64Min has no positive
// counterpart and must not be passed.
BsonValue dec(std::int64_t magnitude, std::uint32_t scale) {
  return BsonValue(Decimal128::from_magnitude(static_cast<bson::u128>(magnitude < 0 ? -magnitude : magnitude), scale,
                                              magnitude < 0));
}
// The largest 96-bit magnitude, 79228162514264337593543950335. The cast has to come before the
// shift, as shifting a plain int by 96 is undefined.
BsonValue dec_max() { return BsonValue(Decimal128::from_magnitude((static_cast<bson::u128>(1) << 96) - 1, 0, false)); }
// Ticks are 100 ns long: in the cases below 10000000 of them make one second.
BsonValue date(std::uint64_t ticks) { return BsonValue(DateTime{ticks}); }
BsonValue arr(std::vector<BsonValue> v) { return BsonValue(BsonArray(std::move(v))); }
BsonValue doc() { return BsonValue(bson::BsonDocument()); }
const BsonValue kNull = BsonValue();
const BsonValue kTrue = BsonValue(true);
const BsonValue kFalse = BsonValue(false);

constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
const std::string kDocs =
    "error: executing: Comparing two documents is unsupported since upstream implementation is completely broken";

TEST(Operators, ComparisonsMembershipAndRanges) {
  // Numbers compare by value across their types, so Int32 1 equals Double 1.0. Values of different
  // kinds are ordered by kind, which puts any number here below a string, a date or a document.
  // Strings compare by character code, so "Z" (90) comes before "a" (97), and "a" is not in ["A"].
  // IN with a right side that is no array is false, not an error. BETWEEN includes both bounds and
  // does not swap them: 5 lies outside [10, 1].
  run({
      {i32(1), "=", dbl(1.0), "Boolean(true)"},
      {i32(1), "=", i64(1), "Boolean(true)"},
      {i32(1), "=", str("1"), "Boolean(false)"},
      {i32(1), "<", str("a"), "Boolean(true)"},
      {kNull, "=", kNull, "Boolean(true)"},
      {i32(1), "!=", kNull, "Boolean(true)"},
      {dec(15, 1), ">=", dbl(1.5), "Boolean(true)"},
      {date(5), ">", i64(kI64Max), "Boolean(true)"},
      {str("Z"), "<=", str("a"), "Boolean(true)"},
      {doc(), ">", i32(1), "Boolean(true)"},
      {doc(), "=", doc(), kDocs},
      {arr({doc()}), "<", arr({doc()}), kDocs},
      {i32(1), "IN", arr({i32(1), i32(2)}), "Boolean(true)"},
      {i32(1), "IN", i32(1), "Boolean(false)"},
      {str("a"), "IN", arr({str("A")}), "Boolean(false)"},
      {i32(1), "IN", arr({}), "Boolean(false)"},
      {doc(), "IN", arr({doc()}), kDocs},
      {i32(5), "BETWEEN", arr({i32(1), i32(10)}), "Boolean(true)"},
      {i32(1), "BETWEEN", arr({i32(1), i32(10)}), "Boolean(true)"},
      {i32(10), "BETWEEN", arr({i32(1), i32(10)}), "Boolean(true)"},
      {i32(0), "BETWEEN", arr({i32(1), i32(10)}), "Boolean(false)"},
      {i32(11), "BETWEEN", arr({i32(1), i32(10)}), "Boolean(false)"},
      {i32(5), "BETWEEN", arr({i32(10), i32(1)}), "Boolean(false)"},
      // a failing lower bound skips the upper one
      {i32(0), "BETWEEN", arr({i32(1), doc()}), "Boolean(false)"},
  });
}

TEST(Operators, AndOr) {
  // The left side must be Boolean in every case. The right side is looked at, and its type
  // checked, only if the left has not settled the result: false AND 1 is false, true AND 1 is an
  // error.
  run({
      {kTrue, "AND", i32(1), "error: executing: right of AND is not bool"},
      {kFalse, "AND", i32(1), "Boolean(false)"},
      {i32(1), "AND", kTrue, "error: executing: left of AND is not bool"},
      {kTrue, "AND", kTrue, "Boolean(true)"},
      {kTrue, "OR", i32(1), "Boolean(true)"},
      {i32(1), "OR", kTrue, "error: executing: left of OR is not bool"},
      {kFalse, "OR", i32(1), "error: executing: right of OR is not bool"},
      {kFalse, "OR", kFalse, "Boolean(false)"},
  });
}

TEST(Operators, AnyAndAllForms) {
  const auto one_two_three = arr({i32(1), i32(2), i32(3)});
  // Over no items ANY is false and ALL is true, whatever stands on the right. For BETWEEN and IN
  // the whole right array serves each item: with [2, 6], item 5 passes and item 1 does not, so ANY
  // holds and ALL fails. Errors count only when reached: [1, {}] ANY= 1 stops at the first item,
  // while [{}, 1] ANY= {} fails on it.
  run({
      {one_two_three, "ANY>", i32(2), "Boolean(true)"},
      {one_two_three, "ALL>", i32(0), "Boolean(true)"},
      {one_two_three, "ALL>", i32(1), "Boolean(false)"},
      {one_two_three, "ANY!=", i32(1), "Boolean(true)"},
      {one_two_three, "ALL<=", i32(3), "Boolean(true)"},
      {arr({}), "ANY=", i32(1), "Boolean(false)"},
      {arr({}), "ALL=", i32(1), "Boolean(true)"},
      {arr({}), "ANY BETWEEN", arr({i32(1), i32(2)}), "Boolean(false)"},
      {BsonValue(bson::Binary{{1, 2}}), "ANY=", i32(2), "Boolean(true)"},
      {i32(5), "ANY=", i32(5), "Boolean(true)"},  // a scalar is one item
      {arr({i32(1), i32(5)}), "ANY BETWEEN", arr({i32(2), i32(6)}), "Boolean(true)"},
      {arr({i32(1), i32(5)}), "ALL BETWEEN", arr({i32(2), i32(6)}), "Boolean(false)"},
      {arr({i32(1), i32(2)}), "ANY IN", arr({i32(2), i32(3)}), "Boolean(true)"},
      {arr({i32(1), i32(2)}), "ALL IN", i32(7), "Boolean(false)"},
      {arr({i32(1), i32(2)}), "ANY IN", i32(7), "Boolean(false)"},
      {arr({}), "ALL IN", i32(7), "Boolean(true)"},
      // the deciding element ends the walk before a failing one
      {arr({i32(1), doc()}), "ANY=", i32(1), "Boolean(true)"},
      {arr({doc(), i32(1)}), "ANY=", doc(), kDocs},
  });
}

// Operand pairs with no defined result, such as true + 1, date - date or "a" * 2, give Null and
// not an error.
TEST(Operators, AddSubtractMultiply) {
  // A number added to a date counts as ticks, with its fraction cut off: 1.9 moves the date by one
  // tick, and 864000000000 is one day. The result must stay below MAX_TICKS: MAX_TICKS - 2 plus 1
  // is accepted, MAX_TICKS - 1 plus 1 is out of range.
  const std::uint64_t epoch = DateTime::UNIX_EPOCH_TICKS;
  // Integers wrap within the wider operand type: Int32 2147483647 + 1 becomes -2147483648, but
  // with an Int64 1 the sum is 2147483648. A string on either side of + turns the other operand
  // into its JSON text, so an Int64 appears as a $numberLong object and an Int32 as bare digits. A
  // null operand adds nothing, though inside an array it is written as null.
  run({
      {i32(kI32Max), "+", i32(1), "Int32(-2147483648)"},
      {i64(kI64Max), "+", i64(1), "Int64(-9223372036854775808)"},
      {i32(kI32Max), "+", i64(1), "Int64(2147483648)"},
      {i32(1), "+", dbl(2.5), "Double(3.5)"},
      {i64(1), "+", dbl(0.5), "Double(1.5)"},
      {str("ab"), "+", str("cd"), "String(\"abcd\")"},
      {str("s"), "+", i32(1), "String(\"s1\")"},
      {str("s"), "+", dbl(1.0), "String(\"s1\")"},
      {str("s"), "+", i64(1), "String(\"s{\\\"$numberLong\\\":\\\"1\\\"}\")"},
      {str("s"), "+", arr({kNull, kTrue, dbl(NAN)}), "String(\"s[null,true,null]\")"},
      {str("s"), "+", BsonValue(bson::Binary{{1, 2, 3, 4}}), "String(\"s{\\\"$binary\\\":\\\"AQIDBA==\\\"}\")"},
      {str("s"), "+", kNull, "String(\"s\")"},
      {kNull, "+", str("s"), "String(\"s\")"},
      {kNull, "+", kNull, "Null"},
      {kTrue, "+", i32(1), "Null"},
      {date(epoch), "+", i32(10000000), "DateTime(1970-01-01T00:00:01.0000000)"},
      {i64(864000000000), "+", date(epoch), "DateTime(1970-01-02T00:00:00.0000000)"},
      {date(epoch), "+", dbl(1.9), "DateTime(1970-01-01T00:00:00.0000001)"},
      {date(epoch), "+", str("x"), "String(\"{\\\"$date\\\":\\\"1970-01-01T00:00:00.0000000Z\\\"}x\")"},
      {date(epoch), "+", date(epoch), "Null"},
      {date(epoch), "+", kTrue, "Null"},
      {date(DateTime::MAX_TICKS - 1), "+", i32(1), "error: executing: date-time out of range"},
      {date(DateTime::MAX_TICKS - 2), "+", i32(1), "DateTime(9999-12-31T23:59:59.9999998)"},
      {date(0), "-", i32(1), "error: executing: date-time out of range"},
      {date(0), "+", dbl(INFINITY), "error: executing: date-time out of range"},
      {date(epoch), "-", i32(10000000), "DateTime(1969-12-31T23:59:59.0000000)"},
      {i32(10000000), "-", date(epoch), "DateTime(1969-12-31T23:59:59.0000000)"},
      {date(epoch), "-", date(epoch), "Null"},
      {str("a"), "-", i32(1), "Null"},
      {i32(10), "-", i32(3), "Int32(7)"},
      {i32(kI32Min), "-", i32(1), "Int32(2147483647)"},
      {i32(3), "*", dbl(1.5), "Double(4.5)"},
      {i32(kI32Max), "*", i32(2), "Int32(-2)"},
      {str("a"), "*", i32(2), "Null"},
  });
}

TEST(Operators, DivideAndModulo) {
  // Integer division cuts toward zero (-7 / 2 is -3) and, unlike + - *, reports overflow instead
  // of wrapping: -2147483648 / -1 has no Int32 result. A Double operand follows floating-point
  // rules, so 7.0 / 0 is inf. Modulo first brings both sides to Int32: 7.9 becomes 7, NaN becomes
  // 0, and 1e300 is clamped to 2147483647, whose remainder by 1000 is 647. An Int64 that does not
  // fit is an error. The remainder takes the sign of the left side.
  run({
      {i32(7), "/", i32(2), "Int32(3)"},
      {i32(-7), "/", i32(2), "Int32(-3)"},
      {i64(7), "/", i32(2), "Int64(3)"},
      {i32(7), "/", dbl(2.0), "Double(3.5)"},
      {i32(7), "/", i32(0), "error: executing: division by zero"},
      {i64(7), "/", i64(0), "error: executing: division by zero"},
      {i32(kI32Min), "/", i32(-1), "error: executing: integer overflow"},
      {i64(kI64Min), "/", i64(-1), "error: executing: integer overflow"},
      {i64(kI64Min), "/", i32(-1), "error: executing: integer overflow"},
      {dbl(7.0), "/", i32(0), "Double(inf)"},
      {dbl(NAN), "+", dec(1, 0), "error: executing: overflow converting double to decimal"},
      {str("7"), "/", i32(2), "Null"},
      {dbl(7.9), "%", i32(2), "Int32(1)"},
      {i32(7), "%", i32(-3), "Int32(1)"},
      {i32(-7), "%", i32(3), "Int32(-1)"},
      {dbl(NAN), "%", i32(3), "Int32(0)"},
      {dbl(1e300), "%", i32(1000), "Int32(647)"},
      {str("7"), "%", i32(2), "Null"},
      {i32(5), "%", str("x"), "Null"},
      {i32(5), "%", i32(0), "error: executing: division by zero"},
      {i64(4294967296), "%", i32(2), "error: executing: integer overflow"},
      {i32(kI32Min), "%", i32(-1), "error: executing: integer overflow"},
  });
  // 0.0 / 0 is NaN
  EXPECT_EQ(apply(dbl(0.0), "/", i32(0)), show(BsonValue(std::nan(""))));
}

TEST(Operators, DecimalArithmetic) {
  // One decimal operand makes the arithmetic decimal, so a Double beyond the decimal range, like
  // 1e300, fails in the conversion before any multiplication. Modulo still works on Int32: 7.5 is
  // cut to 7, and 7 % 4 is 3. The scale is kept in text, which is why dec(150, 2) prints as 1.50.
  run({
      {dbl(1.5), "+", dec(1, 0), "Decimal(2.5)"},
      {i32(2), "+", dec(15, 1), "Decimal(3.5)"},
      {dec(1, 0), "-", dec(25, 1), "Decimal(-1.5)"},
      {i64(3), "*", dec(5, 1), "Decimal(1.5)"},
      {i32(1), "/", dec(3, 0), "Decimal(0.3333333333333333333333333333)"},
      {dec(1, 0), "/", dec(0, 0), "error: executing: divide by zero"},
      {dec_max(), "+", dec_max(), "error: executing: decimal overflows"},
      {dbl(1e300), "*", dec(1, 0), "error: executing: overflow converting double to decimal"},
      {dec(75, 1), "%", i32(4), "Int32(3)"},
      {dec_max(), "%", i32(4), "error: executing: integer overflow"},
      {date(DateTime::UNIX_EPOCH_TICKS), "+", dec(19, 1), "DateTime(1970-01-01T00:00:00.0000001)"},
      {date(DateTime::UNIX_EPOCH_TICKS), "+", dec_max(), "error: executing: integer overflow"},
      {str("s"), "+", dec(150, 2), "String(\"s{\\\"$numberLong\\\":\\\"1.50\\\"}\")"},
  });
}

TEST(Operators, OperandErrorsPassThroughLeftFirst) {
  Evaluation ev;
  const auto failing = [](std::string reason) {
    // The reason is captured by value, so the function can outlive the call that made it.
    return ScalarFunction([reason](const EvalContext&) -> ValueResult { return std::unexpected(eval_error(reason)); });
  };
  for (const auto& r : operator_table()) {
    if (r.form != OperatorForm::Scalar) continue;
    // With both sides failing, the reported reason shows whose error wins.
    auto fn = r.scalar(failing("left"), failing("right"));
    EXPECT_EQ(show(fn(ev.context())), "error: executing: left") << r.text;
    if (r.text == "OR") continue;  // true OR x never looks at x
    // The left side is true so that AND goes on to its right side; false would settle it and hide
    // the error.
    fn = r.scalar(constant_bool(true), failing("right"));
    EXPECT_EQ(show(fn(ev.context())), "error: executing: right") << r.text;
  }
}

TEST(Operators, TableOrder) {
  std::vector<std::string_view> texts;
  for (const auto& r : operator_table()) texts.push_back(r.text);
  // The order agrees with how the parser tests see operators bind, tightest first: + stands before
  // -, so 1 - 2 + 3 there gives -4. Moving a row is therefore more than a cosmetic change.
  EXPECT_EQ(texts, (std::vector<std::string_view>{
                       "%", "/", "*", "+", "-", "LIKE", "BETWEEN", "IN", ">", ">=", "<", "<=", "!=", "=",
                       "ANY LIKE", "ANY BETWEEN", "ANY IN", "ANY>", "ANY>=", "ANY<", "ANY<=", "ANY!=", "ANY=",
                       "ALL LIKE", "ALL BETWEEN", "ALL IN", "ALL>", "ALL>=", "ALL<", "ALL<=", "ALL!=", "ALL=",
                       "AND", "OR"}));
}

}  // namespace
}  // namespace velmoth_litedb::expression
