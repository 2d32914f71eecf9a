#pragma once
// The binary operators of the expression language: the operator table in
// binding order (tightest first), the comparison, membership, range and
// logical operators with their ANY and ALL forms, and the arithmetic.

#include <cstdint>
#include <span>
#include <string_view>

#include <velmoth_litedb/expression/expression.hpp>

namespace velmoth_litedb::expression {

enum class OperatorForm : std::uint8_t {
  /// Both operands scalar.
  Scalar,
  /// ANY and ALL: a sequence on the left, a scalar on the right.
  Quantified,
  /// LIKE and its forms: refused by the parser.
  Unsupported,
};

/// One row of the operator table. `scalar` is set for `Scalar` rows,
/// `quantified` for `Quantified` rows; `Unsupported` rows have neither.
struct OperatorEntry {
  OperatorForm form;
  ScalarFunction (*scalar)(ScalarFunction left, ScalarFunction right);
  ScalarFunction (*quantified)(SequenceFunction left, ScalarFunction right);
  std::string_view text;
  ExpressionType type;
};

/// The 34 operators, tightest first: % / * + - LIKE BETWEEN IN > >= < <= != =,
/// the nine ANY forms, the nine ALL forms, AND, OR.
std::span<const OperatorEntry> operator_table();

// Every scalar operator but AND and OR evaluates its left operand, then its
// right one (an error of either is the result), then computes its value.

/// %, /, *, +, - across Int32, Int64, Double and Decimal; + also joins texts
/// and moves date-times, - moves date-times back. Unfitting kinds give Null.
ScalarFunction eval_modulo(ScalarFunction left, ScalarFunction right);
ScalarFunction eval_divide(ScalarFunction left, ScalarFunction right);
ScalarFunction eval_multiply(ScalarFunction left, ScalarFunction right);
ScalarFunction eval_add(ScalarFunction left, ScalarFunction right);
ScalarFunction eval_subtract(ScalarFunction left, ScalarFunction right);

/// Comparisons by the value order; two documents fail.
ScalarFunction eval_equal(ScalarFunction left, ScalarFunction right);
ScalarFunction eval_not_equal(ScalarFunction left, ScalarFunction right);
ScalarFunction eval_greater(ScalarFunction left, ScalarFunction right);
ScalarFunction eval_greater_or_equal(ScalarFunction left, ScalarFunction right);
ScalarFunction eval_less(ScalarFunction left, ScalarFunction right);
ScalarFunction eval_less_or_equal(ScalarFunction left, ScalarFunction right);
/// Whether an element of the right array equals the left value (false for a
/// right value that is no array).
ScalarFunction eval_in(ScalarFunction left, ScalarFunction right);
/// first <= left <= second of the right two-element array.
ScalarFunction eval_between(ScalarFunction left, ScalarFunction right);

/// AND and OR: Booleans only; the right operand runs only when the left one
/// does not decide.
ScalarFunction eval_and(ScalarFunction left, ScalarFunction right);
ScalarFunction eval_or(ScalarFunction left, ScalarFunction right);

/// The number of ticks a number moves a date-time by: integers unchanged, a
/// Double truncated with saturation (NaN 0), a Decimal truncated (out of the
/// Int64 range fails).
[[nodiscard]] std::expected<std::int64_t, EvalError> to_tick_offset(const BsonValue& number);

}  // namespace velmoth_litedb::expression
