#pragma once
// The evaluation functions that compiled expressions are made of: constants,
// parameters, the source, path steps, array and document constructors, the
// per-element step of MAP and path continuations, and the methods and forms
// ITEMS, ARRAY, IIF, FILTER and SORT with their builders.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <velmoth_litedb/expression/expression.hpp>

namespace velmoth_litedb::expression {

// ---- constants, parameters, the source ----

/// Null and Boolean constants return the shared values; the number and text
/// constants put a copy of their value into the store on every evaluation.
ScalarFunction constant_null();
ScalarFunction constant_bool(bool value);
ScalarFunction constant_int32(std::int32_t value);
ScalarFunction constant_int64(std::int64_t value);
ScalarFunction constant_double(double value);
ScalarFunction constant_string(std::string value);
/// A deep copy of `value` into the store on every evaluation.
ScalarFunction constant_value(BsonValue value);

/// The parameter of that name (any letter case), Null when absent.
ScalarFunction parameter_value(std::string name);

/// The context's source sequence (`*`).
SequenceFunction source_function();

// ---- path steps ----

/// `$` and `@`: the context's root or current value; "Field is invalid here"
/// when it has none.
ScalarFunction root_value();
ScalarFunction current_value();
/// `.name`: the field of a document parent (any letter case), else Null.
ScalarFunction member_step(ScalarFunction parent, std::string name);
/// `[n]`: element n of an array parent, else Null.
ScalarFunction index_step(ScalarFunction parent, std::int32_t n);
/// `[-m]` (m >= 1): element length - m of an array parent, else Null.
ScalarFunction index_from_end_step(ScalarFunction parent, std::int32_t m);
/// `[@p]`: the element at the Int32 the parameter gives (negative counts
/// from the end); over an array a parameter that is no Int32 fails.
ScalarFunction index_parameter_step(ScalarFunction parent, ScalarFunction parameter);
/// `[*]`: the elements of an array parent; nothing for other values.
SequenceFunction all_items_step(ScalarFunction parent);
/// `[predicate]`: the elements of an array parent for which the predicate
/// yields true. A failing predicate gives a failure item and the walk goes on.
SequenceFunction filter_step(ScalarFunction parent, ExpressionFunction predicate);

// ---- values as sequences, arrays and documents ----

/// A value seen as a sequence: an array's elements, a binary's bytes as
/// Int32 values (stored as they are produced), any other value once.
ValueSequence value_as_sequence(const EvalContext& ctx, const BsonValue* value);

/// ITEMS over a scalar: the items of its value.
SequenceFunction items_function(ScalarFunction scalar);
/// ARRAY over a sequence: deep copies of its items in one new array; the
/// first failure item is the result.
ScalarFunction array_function(SequenceFunction sequence);

/// An array literal: deep copies of the elements' values in one new array.
ScalarFunction make_array(std::vector<ScalarFunction> elements);

/// A document literal: fields in the order given, each a deep copy of its
/// value; a name repeated under the name rule replaces the earlier value in
/// its place. The pairs run to the end of the shorter list.
ScalarFunction make_document(std::vector<std::string> names, std::vector<ScalarFunction> values);

/// MAP and path continuations: the lambda once per source item, in the
/// element's context; a sequence lambda contributes all its items in order.
SequenceFunction make_per_element_step(SequenceFunction source, ExpressionFunction lambda);

// ---- methods and forms ----

/// One callable method of the expression language.
struct MethodEntry {
  std::string_view name;
  ExpressionFunction (*implementation)(std::vector<BsonExpression> arguments);
  std::size_t arguments;
  bool is_volatile;
};

/// ITEMS (one argument, a sequence) and ARRAY (one argument, a scalar).
std::span<const MethodEntry> method_table();

ExpressionFunction items_method(std::vector<BsonExpression> arguments);
ExpressionFunction array_method(std::vector<BsonExpression> arguments);

/// IIF(test, if_true, if_false): source "IIF(a,b,c)", type Call, the union of
/// the fields, immutable when all three are, using the source when any does.
ScalarExpression make_iif(ScalarExpression test, ScalarExpression if_true, ScalarExpression if_false);

/// The form builders; nothing when they refuse the extra arguments (FILTER
/// and MAP take none, SORT at most one scalar order).
std::optional<SequenceFunction> make_filter(SequenceFunction source, BsonExpression predicate,
                                            std::vector<ExpressionFunction> extra);
std::optional<SequenceFunction> make_sort(SequenceFunction source, BsonExpression key,
                                          std::vector<ExpressionFunction> extra);
std::optional<SequenceFunction> make_map(SequenceFunction source, BsonExpression mapped,
                                         std::vector<ExpressionFunction> extra);

}  // namespace velmoth_litedb::expression
