/*
 * Evaluates the binary operators of the expression language and lists them in a table with their
 * text and type. Arithmetic runs through `binary`, which evaluates left, then right, and passes
 * both values to a compute function; `scalar_test` turns a Boolean test into such a function for
 * the comparisons. `quantified` applies the same tests to each item of a left sequence for ANY and
 * ALL, while `logical` stands apart because AND and OR may skip their right side. Computed values
 * go into the context's store, and Boolean and Null results are shared constants.
 */
#include <velmoth_litedb/expression/operator.hpp>

#include <array>
#include <cmath>
#include <limits>

#include <velmoth_litedb/bson/json_text.hpp>
#include <velmoth_litedb/expression/methods.hpp>

namespace velmoth_litedb::expression {

using bson::BsonType;
using bson::DateTime;
using bson::Decimal128;

namespace {

// ---- evaluation shape shared by the scalar operators ----

using Compute = std::expected<const BsonValue*, EvalError> (*)(const EvalContext&, const BsonValue&, const BsonValue&);

// The compute function is a template argument, so each operator gets its own closure type that
// captures just the two operands. Both sides are evaluated even if the left value already settles
// the result, and when both would fail the left failure is reported.
template <Compute compute>
ScalarFunction binary(ScalarFunction left, ScalarFunction right) {
  return ScalarFunction([left = std::move(left), right = std::move(right)](const EvalContext& ctx) -> ValueResult {
    auto l = left(ctx);
    if (!l) return l;
    auto r = right(ctx);
    if (!r) return r;
    return compute(ctx, **l, **r);
  });
}

// ---- comparisons ----

using Test = std::expected<bool, EvalError> (*)(const BsonValue&, const BsonValue&);

// Wraps the comparison of values, which can itself fail; that failure is reported as an evaluation
// failure, not as false.
[[nodiscard]] std::expected<std::strong_ordering, EvalError> order(const BsonValue& a, const BsonValue& b) {
  auto o = a.cmp(b);
  if (!o) return std::unexpected(eval_error(o.error().message()));
  return *o;
}

// One template serves six operators: `pick` reads the answer from the ordering. For 3 against 5
// the ordering is less, so `is_lt`, `is_le` and `is_ne` give true and the other three false.
template <bool (*pick)(std::strong_ordering)>
[[nodiscard]] std::expected<bool, EvalError> compare_test(const BsonValue& x, const BsonValue& right) {
  auto o = order(x, right);
  if (!o) return std::unexpected(std::move(o.error()));
  return pick(*o);
}

bool is_eq(std::strong_ordering o) { return o == 0; }
bool is_ne(std::strong_ordering o) { return o != 0; }
bool is_lt(std::strong_ordering o) { return o < 0; }
bool is_le(std::strong_ordering o) { return o <= 0; }
bool is_gt(std::strong_ordering o) { return o > 0; }
bool is_ge(std::strong_ordering o) { return o >= 0; }

[[nodiscard]] std::expected<bool, EvalError> in_test(const BsonValue& x, const BsonValue& right) {
  const auto* array = right.as_array();
  // A right side that is no array contains nothing, so the test is false and not a failure.
  if (array == nullptr) return false;
  for (const auto& e : *array) {
    auto o = order(e, x);
    // A failed comparison ends the search, but only if no earlier element matched, so the result
    // can depend on the order of the elements.
    if (!o) return std::unexpected(std::move(o.error()));
    if (*o == 0) return true;
  }
  return false;
}

// Both bounds are inclusive: 5 is between [1, 5], since 1 is not above 5 and 5 is not above 5. The
// bounds are not swapped, so [5, 1] fits no number. Anything but an array of exactly two elements
// gives false.
[[nodiscard]] std::expected<bool, EvalError> between_test(const BsonValue& x, const BsonValue& right) {
  const auto* bounds = right.as_array();
  if (bounds == nullptr || bounds->size() != 2) return false;
  auto low = order((*bounds)[0], x);
  if (!low) return std::unexpected(std::move(low.error()));
  // Returning here means the upper bound is not compared, so it cannot cause a failure for a value
  // below the range.
  if (*low > 0) return false;
  auto high = order(x, (*bounds)[1]);
  if (!high) return std::unexpected(std::move(high.error()));
  return *high <= 0;
}

// Adapts a test to the signature that `binary` expects. The context is unused because the result
// is a shared Boolean, not a stored value.
template <Test test>
[[nodiscard]] std::expected<const BsonValue*, EvalError> test_value(const EvalContext&, const BsonValue& l, const BsonValue& r) {
  auto b = test(l, r);
  if (!b) return std::unexpected(std::move(b.error()));
  return &bool_value(*b);
}

template <Test test>
ScalarFunction scalar_test(ScalarFunction left, ScalarFunction right) {
  return binary<&test_value<test>>(std::move(left), std::move(right));
}

// `any` is both the answer that ends the walk and the value then returned. For the items 1, 5, 3
// and the right value 4, ANY> stops at 5 with true and never pulls 3, while ALL> stops at 1 with
// false.
template <Test test, bool any>
ScalarFunction quantified(SequenceFunction left, ScalarFunction right) {
  return ScalarFunction([left = std::move(left), right = std::move(right)](const EvalContext& ctx) -> ValueResult {
    auto items = left(ctx);
    if (!items) return std::unexpected(std::move(items.error()));
    // The right side is evaluated once, before the first item is pulled, so its failure is
    // reported even when the left sequence is empty.
    auto r = right(ctx);
    if (!r) return r;
    while (auto item = items->next()) {
      // A failure item ends the walk, but one behind the deciding item is never reached and so not
      // reported.
      if (!*item) return std::unexpected(std::move(item->error()));
      auto passed = test(***item, **r);
      if (!passed) return std::unexpected(std::move(passed.error()));
      if (*passed == any) return &bool_value(any);
    }
    // No item decided the matter. For an empty sequence this makes ANY false and ALL true.
    return &bool_value(!any);
  });
}

// ---- numbers ----

enum class NumberRank { Int32, Int64, Double, Decimal };

// The enumerators run from the narrowest to the widest kind, and `numbers_or_null` relies on that
// order when it takes the larger of two ranks.
std::optional<NumberRank> rank_of(const BsonValue& v) {
  switch (v.type()) {
    case BsonType::Int32: return NumberRank::Int32;
    case BsonType::Int64: return NumberRank::Int64;
    case BsonType::Double: return NumberRank::Double;
    case BsonType::Decimal: return NumberRank::Decimal;
    default: return std::nullopt;
  }
}

// The value must be an Int32 or Int64: for other kinds `get_if` gives null and the last line would
// dereference it. Callers make sure of this through the rank.
std::int64_t as_i64(const BsonValue& v) {
  if (const auto* i = v.get_if<std::int32_t>()) return *i;
  return *v.get_if<std::int64_t>();
}

double as_f64(const BsonValue& v) {
  if (const auto* d = v.get_if<double>()) return *d;
  // An Int64 beyond 2^53 in size may be rounded here, as a double cannot hold all such integers
  // exactly.
  return static_cast<double>(as_i64(v));
}

EvalError decimal_failure(bson::DecimalError e) { return eval_error(bson::decimal_error_text(e)); }

// Integers convert without a failure path, but a double can be refused by the decimal type, which
// then becomes the result of the whole operation.
[[nodiscard]] std::expected<Decimal128, EvalError> as_decimal(const BsonValue& v) {
  if (const auto* d = v.get_if<Decimal128>()) return *d;
  if (const auto* f = v.get_if<double>()) {
    auto d = Decimal128::from_f64(*f);
    if (!d) return std::unexpected(decimal_failure(d.error()));
    return *d;
  }
  return Decimal128::from_i64(as_i64(v));
}

EvalError integer_overflow() { return eval_error("integer overflow"); }
EvalError division_by_zero() { return eval_error("division by zero"); }
EvalError date_out_of_range() { return eval_error("date-time out of range"); }

enum class Arith { Add, Subtract, Multiply, Divide };

[[nodiscard]] std::expected<Decimal128, EvalError> decimal_arithmetic(Arith op, Decimal128 a, Decimal128 b) {
  // All four operations report their errors the same way, so the switch only picks the call and
  // the check after it turns an error into an evaluation failure.
  std::expected<Decimal128, bson::DecimalError> v;
  switch (op) {
    case Arith::Add: v = Decimal128::add(a, b); break;
    case Arith::Subtract: v = Decimal128::sub(a, b); break;
    case Arith::Multiply: v = Decimal128::mul(a, b); break;
    case Arith::Divide: v = Decimal128::div(a, b); break;
  }
  if (!v) return std::unexpected(decimal_failure(v.error()));
  return *v;
}

// Integer addition, subtraction and multiplication wrap around on overflow. The work is done in
// the unsigned type because signed overflow is undefined: for Int32, 2147483647 + 1 becomes
// 2147483648 unsigned and -2147483648 when cast back.
template <class T>
T wrapping(Arith op, T a, T b) {
  using U = std::make_unsigned_t<T>;
  const U ua = static_cast<U>(a);
  const U ub = static_cast<U>(b);
  switch (op) {
    case Arith::Add: return static_cast<T>(static_cast<U>(ua + ub));
    case Arith::Subtract: return static_cast<T>(static_cast<U>(ua - ub));
    // Stands for multiplication. Division must not come here, and `number_op` sends it to
    // `integer_divide` first.
    default: return static_cast<T>(static_cast<U>(ua * ub));
  }
}

template <class T>
[[nodiscard]] std::expected<T, EvalError> integer_divide(T a, T b) {
  // Dividing an integer by zero is undefined in C++, so it has to be caught before the operator
  // runs.
  if (b == 0) return std::unexpected(division_by_zero());
  // The only quotient that does not fit: for Int32, -2147483648 / -1 would be 2147483648.
  if (a == std::numeric_limits<T>::min() && b == -1) return std::unexpected(integer_overflow());
  // The quotient is cut towards zero, so 7 / 2 gives 3 and -7 / 2 gives -3.
  return static_cast<T>(a / b);
}

// Both sides numbers: the result in the wider kind of the two.
[[nodiscard]] std::expected<const BsonValue*, EvalError> number_op(const EvalContext& ctx, Arith op, const BsonValue& l,
                                                     const BsonValue& r, NumberRank rank) {
  // `rank` must be the larger rank of the two operands, because the unchecked `get_if` calls below
  // depend on it. An Int32 with a Double is computed as Double, so 5 / 2.0 gives 2.5 while 5 / 2
  // with two Int32 values gives 2.
  switch (rank) {
    case NumberRank::Int32: {
      const auto a = *l.get_if<std::int32_t>();
      const auto b = *r.get_if<std::int32_t>();
      if (op == Arith::Divide) {
        auto q = integer_divide(a, b);
        if (!q) return std::unexpected(std::move(q.error()));
        return ctx.alloc(BsonValue(*q));
      }
      // The result keeps the operands' kind and is not widened to Int64 on overflow.
      return ctx.alloc(BsonValue(wrapping(op, a, b)));
    }
    case NumberRank::Int64: {
      // With this rank one side may still be an Int32, which `as_i64` widens.
      const auto a = as_i64(l);
      const auto b = as_i64(r);
      if (op == Arith::Divide) {
        auto q = integer_divide(a, b);
        if (!q) return std::unexpected(std::move(q.error()));
        return ctx.alloc(BsonValue(*q));
      }
      return ctx.alloc(BsonValue(wrapping(op, a, b)));
    }
    case NumberRank::Double: {
      const double a = as_f64(l);
      const double b = as_f64(r);
      double v = 0;
      switch (op) {
        case Arith::Add: v = a + b; break;
        case Arith::Subtract: v = a - b; break;
        case Arith::Multiply: v = a * b; break;
        // Division by zero is no failure for doubles: it follows floating-point rules and gives an
        // infinity or NaN.
        case Arith::Divide: v = a / b; break;
      }
      return ctx.alloc(BsonValue(v));
    }
    case NumberRank::Decimal: {
      // Both operands are converted before the operation, so a double that the decimal type
      // refuses fails the operation whichever side it is on.
      auto a = as_decimal(l);
      if (!a) return std::unexpected(std::move(a.error()));
      auto b = as_decimal(r);
      if (!b) return std::unexpected(std::move(b.error()));
      auto v = decimal_arithmetic(op, *a, *b);
      if (!v) return std::unexpected(std::move(v.error()));
      return ctx.alloc(BsonValue(*v));
    }
  }
  return &null_value();
}

[[nodiscard]] std::expected<const BsonValue*, EvalError> numbers_or_null(const EvalContext& ctx, Arith op, const BsonValue& l,
                                                           const BsonValue& r) {
  const auto lr = rank_of(l);
  const auto rr = rank_of(r);
  // Operands that are no numbers, Null among them, make the result Null instead of a failure.
  if (!lr || !rr) return &null_value();
  // `std::max` on the ranks picks the wider kind: Int64 with Decimal is computed as Decimal.
  return number_op(ctx, op, l, r, std::max(*lr, *rr));
}

// ---- date-times ----

[[nodiscard]] std::expected<const BsonValue*, EvalError> move_date(const EvalContext& ctx, const DateTime& date,
                                                     const BsonValue& number, bool forward) {
  auto offset = to_tick_offset(number);
  if (!offset) return std::unexpected(std::move(offset.error()));
  const auto ticks = static_cast<std::int64_t>(date.ticks);  // valid ticks fit an i64
  std::int64_t moved = 0;
  // The builtins report signed overflow instead of running into undefined behaviour, and `moved`
  // is used only when there was none.
  const bool overflow =
      forward ? __builtin_add_overflow(ticks, *offset, &moved) : __builtin_sub_overflow(ticks, *offset, &moved);
  // The moved value must lie from 0 up to, but not including, `MAX_TICKS`. The sign is tested
  // first so that the cast to unsigned sees only values it keeps.
  if (overflow || moved < 0 || static_cast<std::uint64_t>(moved) >= DateTime::MAX_TICKS) {
    return std::unexpected(date_out_of_range());
  }
  return ctx.alloc(BsonValue(DateTime{static_cast<std::uint64_t>(moved)}));
}

// ---- the arithmetic operators ----

void append_joined_text(const BsonValue& v, std::string& out) {
  // Text is joined as it is, without the quotes its JSON form would have. Null adds nothing, so
  // "ab" + null is "ab".
  if (const auto* s = v.as_string()) {
    out += *s;
  } else if (!v.is_null()) {
    bson::write_json(v, out);
  }
}

[[nodiscard]] std::expected<const BsonValue*, EvalError> add(const EvalContext& ctx, const BsonValue& l, const BsonValue& r) {
  // Tested before the other kinds, so one text operand is enough to make `+` a join, even beside a
  // date-time or an array.
  if (l.is(BsonType::String) || r.is(BsonType::String)) {
    std::string text;
    append_joined_text(l, text);
    append_joined_text(r, text);
    return ctx.alloc(BsonValue(std::move(text)));
  }
  if (const auto* date = l.get_if<DateTime>()) {
    // Only a number can move a date-time; adding two date-times therefore gives Null.
    if (!r.is_number()) return &null_value();
    return move_date(ctx, *date, r, true);
  }
  if (const auto* date = r.get_if<DateTime>()) {
    if (!l.is_number()) return &null_value();
    // Addition works in either order, so the number on the left is passed as the offset.
    return move_date(ctx, *date, l, true);
  }
  return numbers_or_null(ctx, Arith::Add, l, r);
}

[[nodiscard]] std::expected<const BsonValue*, EvalError> subtract(const EvalContext& ctx, const BsonValue& l, const BsonValue& r) {
  if (const auto* date = l.get_if<DateTime>()) {
    // A date-time minus a date-time also ends here with Null; no time span is computed.
    if (!r.is_number()) return &null_value();
    return move_date(ctx, *date, r, false);
  }
  // A number minus a date-time moves the date-time back as well.
  if (const auto* date = r.get_if<DateTime>()) {
    if (!l.is_number()) return &null_value();
    return move_date(ctx, *date, l, false);
  }
  return numbers_or_null(ctx, Arith::Subtract, l, r);
}

[[nodiscard]] std::expected<const BsonValue*, EvalError> multiply(const EvalContext& ctx, const BsonValue& l, const BsonValue& r) {
  // Date-times and text have no rank, so multiplying them gives Null, and so does dividing them.
  return numbers_or_null(ctx, Arith::Multiply, l, r);
}

[[nodiscard]] std::expected<const BsonValue*, EvalError> divide(const EvalContext& ctx, const BsonValue& l, const BsonValue& r) {
  return numbers_or_null(ctx, Arith::Divide, l, r);
}

// The Int32 a value is taken as by `%`: nothing for kinds that are no number.
std::optional<std::expected<std::int32_t, EvalError>> modulo_operand(const BsonValue& v) {
  // The result has two layers: an empty optional means the kind is no number, which `modulo` turns
  // into Null, while an error inside it means a number that cannot be taken as an Int32.
  switch (v.type()) {
    case BsonType::Int32: return *v.get_if<std::int32_t>();
    case BsonType::Int64: {
      const auto i = *v.get_if<std::int64_t>();
      // An Int64 outside the Int32 range is a failure, whereas a double outside it is clamped
      // further down.
      if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max()) {
        return std::unexpected(integer_overflow());
      }
      return static_cast<std::int32_t>(i);
    }
    case BsonType::Double: {
      const double d = *v.get_if<double>();
      // NaN counts as 0, so as the right operand it leads to the division by zero failure.
      if (std::isnan(d)) return 0;
      // Casting a double outside the target range is undefined, so both ends are clamped before
      // the cast. For example, 1e10 % 7 is computed as 2147483647 % 7 and gives 1.
      if (d <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
      }
      if (d >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
      }
      // The fraction is cut off: 7.9 is taken as 7, and a right operand of 0.5 becomes 0 and fails
      // as division by zero.
      return static_cast<std::int32_t>(d);
    }
    case BsonType::Decimal: {
      auto i = v.get_if<Decimal128>()->to_i32();
      if (!i) return std::unexpected(integer_overflow());
      return *i;
    }
    default: return std::nullopt;
  }
}

[[nodiscard]] std::expected<const BsonValue*, EvalError> modulo(const EvalContext& ctx, const BsonValue& l, const BsonValue& r) {
  // The left operand is settled completely before the right one is looked at. A left Int64 that is
  // too large therefore fails even if the right side is Null, and a left Null hides a right side
  // that would fail.
  auto a = modulo_operand(l);
  if (!a) return &null_value();
  if (!*a) return std::unexpected(std::move(a->error()));
  auto b = modulo_operand(r);
  if (!b) return &null_value();
  if (!*b) return std::unexpected(std::move(b->error()));
  if (**b == 0) return std::unexpected(division_by_zero());
  // The remainder of the smallest Int32 and -1 is undefined in C++ because the quotient does not
  // fit, though mathematically it would be 0.
  if (**a == std::numeric_limits<std::int32_t>::min() && **b == -1) return std::unexpected(integer_overflow());
  // The sign follows the left operand: -7 % 3 gives -1.
  return ctx.alloc(BsonValue(static_cast<std::int32_t>(**a % **b)));
}

using E = ExpressionType;
using F = OperatorForm;

// These pointers are constexpr because the table and the `eval_` functions use them as template
// arguments.
constexpr auto eq_t = &compare_test<&is_eq>;
constexpr auto ne_t = &compare_test<&is_ne>;
constexpr auto lt_t = &compare_test<&is_lt>;
constexpr auto le_t = &compare_test<&is_le>;
constexpr auto gt_t = &compare_test<&is_gt>;
constexpr auto ge_t = &compare_test<&is_ge>;

// Each row gives the form, the builder for a scalar left side, the builder for a sequence left
// side, the operator's text and its type. The form tells which builder is set; rows marked
// `Unsupported` have neither, so check the form before calling one. Quantified rows share the type
// of their plain operator, so the type alone does not tell `ANY>` from `>`. Word operators follow
// ANY or ALL after a space, symbols directly.
const std::array<OperatorEntry, 34> kOperatorTable = {{
    {F::Scalar, &eval_modulo, nullptr, "%", E::Modulo},
    {F::Scalar, &eval_divide, nullptr, "/", E::Divide},
    {F::Scalar, &eval_multiply, nullptr, "*", E::Multiply},
    {F::Scalar, &eval_add, nullptr, "+", E::Add},
    {F::Scalar, &eval_subtract, nullptr, "-", E::Subtract},
    {F::Unsupported, nullptr, nullptr, "LIKE", E::Like},
    {F::Scalar, &eval_between, nullptr, "BETWEEN", E::Between},
    {F::Scalar, &eval_in, nullptr, "IN", E::In},
    {F::Scalar, &eval_greater, nullptr, ">", E::GreaterThan},
    {F::Scalar, &eval_greater_or_equal, nullptr, ">=", E::GreaterThanOrEqual},
    {F::Scalar, &eval_less, nullptr, "<", E::LessThan},
    {F::Scalar, &eval_less_or_equal, nullptr, "<=", E::LessThanOrEqual},
    {F::Scalar, &eval_not_equal, nullptr, "!=", E::NotEqual},
    {F::Scalar, &eval_equal, nullptr, "=", E::Equal},
    {F::Unsupported, nullptr, nullptr, "ANY LIKE", E::Like},
    {F::Quantified, nullptr, &quantified<&between_test, true>, "ANY BETWEEN", E::Between},
    {F::Quantified, nullptr, &quantified<&in_test, true>, "ANY IN", E::In},
    {F::Quantified, nullptr, &quantified<gt_t, true>, "ANY>", E::GreaterThan},
    {F::Quantified, nullptr, &quantified<ge_t, true>, "ANY>=", E::GreaterThanOrEqual},
    {F::Quantified, nullptr, &quantified<lt_t, true>, "ANY<", E::LessThan},
    {F::Quantified, nullptr, &quantified<le_t, true>, "ANY<=", E::LessThanOrEqual},
    {F::Quantified, nullptr, &quantified<ne_t, true>, "ANY!=", E::NotEqual},
    {F::Quantified, nullptr, &quantified<eq_t, true>, "ANY=", E::Equal},
    {F::Unsupported, nullptr, nullptr, "ALL LIKE", E::Like},
    {F::Quantified, nullptr, &quantified<&between_test, false>, "ALL BETWEEN", E::Between},
    {F::Quantified, nullptr, &quantified<&in_test, false>, "ALL IN", E::In},
    {F::Quantified, nullptr, &quantified<gt_t, false>, "ALL>", E::GreaterThan},
    {F::Quantified, nullptr, &quantified<ge_t, false>, "ALL>=", E::GreaterThanOrEqual},
    {F::Quantified, nullptr, &quantified<lt_t, false>, "ALL<", E::LessThan},
    {F::Quantified, nullptr, &quantified<le_t, false>, "ALL<=", E::LessThanOrEqual},
    {F::Quantified, nullptr, &quantified<ne_t, false>, "ALL!=", E::NotEqual},
    {F::Quantified, nullptr, &quantified<eq_t, false>, "ALL=", E::Equal},
    {F::Scalar, &eval_and, nullptr, "AND", E::And},
    {F::Scalar, &eval_or, nullptr, "OR", E::Or},
}};

// The left side is evaluated first and may settle the result, in which case the right side is
// neither evaluated nor checked: `false AND x` is false even if x would fail or is no Boolean.
template <bool is_and>
ScalarFunction logical(ScalarFunction left, ScalarFunction right) {
  return ScalarFunction([left = std::move(left), right = std::move(right)](const EvalContext& ctx) -> ValueResult {
    constexpr std::string_view name = is_and ? "AND" : "OR";
    auto l = left(ctx);
    if (!l) return l;
    const auto* lb = (*l)->get_if<bool>();
    // Other kinds are not converted to a truth value, so Null or a number on the left is a failure
    // here, unlike in arithmetic, where Null gives Null.
    if (lb == nullptr) return std::unexpected(eval_error(fmt::format("left of {} is not bool", name)));
    // AND stops at false, OR at true.
    if (*lb != is_and) return &bool_value(*lb);
    auto r = right(ctx);
    if (!r) return r;
    const auto* rb = (*r)->get_if<bool>();
    if (rb == nullptr) return std::unexpected(eval_error(fmt::format("right of {} is not bool", name)));
    // The left value was the neutral one, true for AND and false for OR, so the result is simply
    // the right value.
    return &bool_value(*rb);
  });
}

}  // namespace

// The span refers to a table with static storage and stays valid after the call.
std::span<const OperatorEntry> operator_table() { return kOperatorTable; }

ScalarFunction eval_modulo(ScalarFunction l, ScalarFunction r) { return binary<&modulo>(std::move(l), std::move(r)); }
ScalarFunction eval_divide(ScalarFunction l, ScalarFunction r) { return binary<&divide>(std::move(l), std::move(r)); }
ScalarFunction eval_multiply(ScalarFunction l, ScalarFunction r) {
  return binary<&multiply>(std::move(l), std::move(r));
}
ScalarFunction eval_add(ScalarFunction l, ScalarFunction r) { return binary<&add>(std::move(l), std::move(r)); }
ScalarFunction eval_subtract(ScalarFunction l, ScalarFunction r) {
  return binary<&subtract>(std::move(l), std::move(r));
}

ScalarFunction eval_equal(ScalarFunction l, ScalarFunction r) { return scalar_test<eq_t>(std::move(l), std::move(r)); }
ScalarFunction eval_not_equal(ScalarFunction l, ScalarFunction r) {
  return scalar_test<ne_t>(std::move(l), std::move(r));
}
ScalarFunction eval_greater(ScalarFunction l, ScalarFunction r) { return scalar_test<gt_t>(std::move(l), std::move(r)); }
ScalarFunction eval_greater_or_equal(ScalarFunction l, ScalarFunction r) {
  return scalar_test<ge_t>(std::move(l), std::move(r));
}
ScalarFunction eval_less(ScalarFunction l, ScalarFunction r) { return scalar_test<lt_t>(std::move(l), std::move(r)); }
ScalarFunction eval_less_or_equal(ScalarFunction l, ScalarFunction r) {
  return scalar_test<le_t>(std::move(l), std::move(r));
}
ScalarFunction eval_in(ScalarFunction l, ScalarFunction r) {
  return scalar_test<&in_test>(std::move(l), std::move(r));
}
ScalarFunction eval_between(ScalarFunction l, ScalarFunction r) {
  return scalar_test<&between_test>(std::move(l), std::move(r));
}

ScalarFunction eval_and(ScalarFunction l, ScalarFunction r) { return logical<true>(std::move(l), std::move(r)); }
ScalarFunction eval_or(ScalarFunction l, ScalarFunction r) { return logical<false>(std::move(l), std::move(r)); }

// `move_date` uses this to read the number beside a date-time as a count of ticks. An error here
// fails the whole addition or subtraction.
[[nodiscard]] std::expected<std::int64_t, EvalError> to_tick_offset(const BsonValue& number) {
  switch (number.type()) {
    case BsonType::Int32: return *number.get_if<std::int32_t>();
    case BsonType::Int64: return *number.get_if<std::int64_t>();
    case BsonType::Double: {
      const double d = *number.get_if<double>();
      // NaN moves the date-time by nothing.
      if (std::isnan(d)) return 0;
      // The limits are -2^63 and 2^63, which a double holds exactly. The largest Int64, 2^63 - 1,
      // has no exact double, so the upper test compares with 2^63 and includes equality; values
      // that pass both tests can be cast without undefined behaviour.
      if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
      if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
      // Cuts the fraction off towards zero, so 1.9 counts as 1 tick and -1.9 as -1.
      return static_cast<std::int64_t>(d);
    }
    case BsonType::Decimal: {
      // A decimal that the conversion refuses is a failure and is not clamped as a double is.
      auto i = number.get_if<Decimal128>()->to_i64();
      if (!i) return std::unexpected(integer_overflow());
      return *i;
    }
    default: return std::unexpected(eval_error("date-time offset is not a number"));
  }
}

}  // namespace velmoth_litedb::expression
