/*
 * Builds the functions that compiled expressions run. The builders capture child functions and
 * constants, and nothing is evaluated until the built function receives an `EvalContext`. Scalar
 * functions hand out pointers, so arrays and documents made here clone the values they take in and
 * then go into the context's store. Sequence functions evaluate their parent or source when called
 * but produce items only when pulled, so the values and the store behind the context must outlive
 * the returned sequence. A failure before the walk is the function's result, and one met during it
 * is an item: filter and map walks then go on, a sort ends.
 */
#include <velmoth_litedb/expression/methods.hpp>

#include <array>
#include <utility>

namespace velmoth_litedb::expression {

using bson::BsonArray;
using bson::BsonType;

// ---- constants, parameters, the source ----

ScalarFunction constant_null() {
  // The shared constant needs no store, so evaluating it costs no memory.
  return ScalarFunction([](const EvalContext&) -> ValueResult { return &null_value(); });
}

ScalarFunction constant_bool(bool value) {
  return ScalarFunction([value](const EvalContext&) -> ValueResult { return &bool_value(value); });
}

namespace {
// The captured value is copied and never moved out, because one function may be called many times
// and from several threads. Each call adds a value to the store: a constant inside a predicate
// that runs over 1000 elements leaves 1000 values there until the store is destroyed.
template <class T>
ScalarFunction stored_constant(T value) {
  return ScalarFunction([value = std::move(value)](const EvalContext& ctx) -> ValueResult {
    return ctx.alloc(BsonValue(value));
  });
}

// A context without parameters and a name that is not set both read as Null, so a missing
// parameter is not a failure here. The pointer refers into the parameters document, which must
// stay unchanged while results are in use.
const BsonValue* parameter(const EvalContext& ctx, std::string_view name) {
  if (ctx.parameters == nullptr) return &null_value();
  const auto* v = ctx.parameters->get(name);
  return v != nullptr ? v : &null_value();
}
}  // namespace

ScalarFunction constant_int32(std::int32_t value) { return stored_constant(value); }
ScalarFunction constant_int64(std::int64_t value) { return stored_constant(value); }
ScalarFunction constant_double(double value) { return stored_constant(value); }
ScalarFunction constant_string(std::string value) { return stored_constant(std::move(value)); }
ScalarFunction constant_value(BsonValue value) { return stored_constant(std::move(value)); }

ScalarFunction parameter_value(std::string name) {
  return ScalarFunction(
      [name = std::move(name)](const EvalContext& ctx) -> ValueResult { return parameter(ctx, name); });
}

SequenceFunction source_function() {
  // Returns a copy, so pulling from the result leaves the context's own sequence where it was and
  // two uses of `*` in one expression start at the same position.
  return SequenceFunction([](const EvalContext& ctx) -> SequenceResult { return ctx.source; });
}

// ---- path steps ----

namespace {
constexpr std::string_view kFieldInvalid = "Field is invalid here";

// The element at a signed position (negative from the end), or Null.
const BsonValue* element_at(const BsonArray& array, std::int64_t i) {
  // The signed 64-bit length lets a negative position be added to it without wrapping. With 3
  // elements, -1 becomes 2 and is found, while -4 becomes -1 and gives Null.
  const auto len = static_cast<std::int64_t>(array.size());
  if (i < 0) i += len;
  if (i < 0 || i >= len) return &null_value();
  return &array[static_cast<std::size_t>(i)];
}

// The elements of an array (held by pointer; the array outlives the walk).
ValueSequence array_elements(const BsonArray* array) {
  // The position is part of the closure's own state, so a copied sequence goes on from the same
  // element independently. The size is read at each pull, and an empty array ends at the first
  // one.
  return ValueSequence([array, i = std::size_t{0}]() mutable -> std::optional<ValueResult> {
    if (i >= array->size()) return std::nullopt;
    return &(*array)[i++];
  });
}

// The items of `items` for which `predicate` yields true in each item's own
// context; failures become items and the walk goes on.
ValueSequence filtered(ValueSequence items, ExpressionFunction predicate, EvalContext ctx) {
  // The context is captured by value because the walk runs after the building function has
  // returned. One pull may test many items, as it loops until an item passes, a failure turns up
  // or the source ends.
  return ValueSequence([items = std::move(items), predicate = std::move(predicate),
                        ctx = std::move(ctx)]() mutable -> std::optional<ValueResult> {
    while (auto item = items.next()) {
      if (!*item) return item;
      // `require_scalar` makes a sequence predicate fail for each item instead of being run.
      auto test = require_scalar(predicate, per_element_context(ctx, **item));
      // The source has already moved past this item, so the next pull resumes with the one after
      // it.
      if (!test) return std::unexpected(std::move(test.error()));
      // Only a Boolean true lets an item through. A predicate that yields Int32 1 or Null drops
      // the item without a failure.
      const auto* passed = (*test)->get_if<bool>();
      if (passed != nullptr && *passed) return item;
    }
    return std::nullopt;
  });
}
}  // namespace

ScalarFunction root_value() {
  return ScalarFunction([](const EvalContext& ctx) -> ValueResult {
    // A context without a root is a failure, unlike a missing field further down the path, which
    // reads as Null.
    if (ctx.root == nullptr) return std::unexpected(eval_error(kFieldInvalid));
    return ctx.root;
  });
}

ScalarFunction current_value() {
  return ScalarFunction([](const EvalContext& ctx) -> ValueResult {
    // `current` is set by `per_element_context`, so `@` works in filters, sort keys and mapped
    // expressions; elsewhere it depends on what the caller put into the context.
    if (ctx.current == nullptr) return std::unexpected(eval_error(kFieldInvalid));
    return ctx.current;
  });
}

ScalarFunction member_step(ScalarFunction parent, std::string name) {
  return ScalarFunction([parent = std::move(parent), name = std::move(name)](const EvalContext& ctx) -> ValueResult {
    auto value = parent(ctx);
    if (!value) return value;
    const auto* doc = (*value)->as_document();
    // Null instead of a failure lets longer paths run through missing parts: for the root {a: 1},
    // `$.a.b.c` finds that 1 is no document, gets Null for `b`, and then Null for `c` too.
    if (doc == nullptr) return &null_value();
    const auto* field = doc->get(name);
    return field != nullptr ? field : &null_value();
  });
}

ScalarFunction index_step(ScalarFunction parent, std::int32_t n) {
  return ScalarFunction([parent = std::move(parent), n](const EvalContext& ctx) -> ValueResult {
    auto value = parent(ctx);
    if (!value) return value;
    const auto* array = (*value)->as_array();
    // A negative n is refused here because `element_at` would count it from the end; that meaning
    // belongs to `index_from_end_step`.
    if (array == nullptr || n < 0) return &null_value();
    return element_at(*array, n);
  });
}

ScalarFunction index_from_end_step(ScalarFunction parent, std::int32_t m) {
  return ScalarFunction([parent = std::move(parent), m](const EvalContext& ctx) -> ValueResult {
    auto value = parent(ctx);
    if (!value) return value;
    const auto* array = (*value)->as_array();
    // Without the check on m, 0 would be passed on as position 0 and give the first element.
    if (array == nullptr || m < 1) return &null_value();
    // For 3 elements and m = 1 the position is -1, which `element_at` turns into 2, the last
    // element; m = 4 gives Null.
    return element_at(*array, -static_cast<std::int64_t>(m));
  });
}

ScalarFunction index_parameter_step(ScalarFunction parent, ScalarFunction parameter) {
  return ScalarFunction(
      [parent = std::move(parent), parameter = std::move(parameter)](const EvalContext& ctx) -> ValueResult {
        auto value = parent(ctx);
        if (!value) return value;
        // The parameter is evaluated before the parent's kind is looked at, so its failure is
        // reported even when the parent is no array.
        auto index = parameter(ctx);
        if (!index) return index;
        const auto* array = (*value)->as_array();
        if (array == nullptr) return &null_value();
        // Only an Int32 is accepted: an Int64 or Double index fails even when its value is a whole
        // number in range. Over a parent that is no array the kind does not matter, as Null was
        // returned above.
        const auto* i = (*index)->get_if<std::int32_t>();
        if (i == nullptr) {
          return std::unexpected(eval_error("Parameter expression must return number when called inside an array"));
        }
        return element_at(*array, *i);
      });
}

SequenceFunction all_items_step(ScalarFunction parent) {
  return SequenceFunction([parent = std::move(parent)](const EvalContext& ctx) -> SequenceResult {
    auto value = parent(ctx);
    if (!value) return std::unexpected(std::move(value.error()));
    const auto* array = (*value)->as_array();
    // The empty sequence is a success, so `[*]` over a missing field contributes no items and
    // stops nothing.
    if (array == nullptr) return ValueSequence();
    return array_elements(array);
  });
}

SequenceFunction filter_step(ScalarFunction parent, ExpressionFunction predicate) {
  return SequenceFunction(
      [parent = std::move(parent), predicate = std::move(predicate)](const EvalContext& ctx) -> SequenceResult {
        auto value = parent(ctx);
        if (!value) return std::unexpected(std::move(value.error()));
        const auto* array = (*value)->as_array();
        if (array == nullptr) return ValueSequence();
        // The predicate is copied, not moved, since this function may be called again. The copy is
        // cheap because function objects share their target.
        return filtered(array_elements(array), predicate, ctx);
      });
}

// ---- values as sequences, arrays and documents ----

ValueSequence value_as_sequence(const EvalContext& ctx, const BsonValue* value) {
  // The elements are handed out in place, not cloned, so the array must outlive the sequence.
  if (const auto* array = value->as_array()) return array_elements(array);
  if (const auto* binary = value->get_if<bson::Binary>()) {
    // The store pointer is captured instead of the context reference, which may be gone when the
    // bytes are pulled. Each byte pulled adds an Int32 to the store, and bytes never pulled cost
    // nothing.
    return ValueSequence([binary, store = ctx.store, i = std::size_t{0}]() mutable -> std::optional<ValueResult> {
      if (i >= binary->bytes.size()) return std::nullopt;
      return store->alloc(BsonValue(static_cast<std::int32_t>(binary->bytes[i++])));
    });
  }
  return ValueSequence::once(value);
}

SequenceFunction items_function(ScalarFunction scalar) {
  return SequenceFunction([scalar = std::move(scalar)](const EvalContext& ctx) -> SequenceResult {
    // The scalar is evaluated once, when the function is called; only the walk over its items is
    // lazy.
    auto value = scalar(ctx);
    if (!value) return std::unexpected(std::move(value.error()));
    return value_as_sequence(ctx, *value);
  });
}

ScalarFunction array_function(SequenceFunction sequence) {
  return ScalarFunction([sequence = std::move(sequence)](const EvalContext& ctx) -> ValueResult {
    auto items = sequence(ctx);
    if (!items) return std::unexpected(std::move(items.error()));
    BsonArray out;
    // Drains the whole sequence, so this is where lazy failures surface. The first one discards
    // the items gathered so far, and an empty sequence gives an empty array.
    while (auto item = items->next()) {
      if (!*item) return std::unexpected(std::move(item->error()));
      // The array owns its elements while the item is only a pointer to a value owned elsewhere,
      // hence the clone.
      out.push_back((**item)->clone());
    }
    return ctx.alloc(BsonValue(std::move(out)));
  });
}

ScalarFunction make_array(std::vector<ScalarFunction> elements) {
  return ScalarFunction([elements = std::move(elements)](const EvalContext& ctx) -> ValueResult {
    BsonArray out;
    out.reserve(elements.size());
    for (const auto& element : elements) {
      auto value = element(ctx);
      // Elements are evaluated from left to right; the first failure is the result and later
      // elements are not evaluated.
      if (!value) return value;
      out.push_back((*value)->clone());
    }
    return ctx.alloc(BsonValue(std::move(out)));
  });
}

ScalarFunction make_document(std::vector<std::string> names, std::vector<ScalarFunction> values) {
  return ScalarFunction(
      [names = std::move(names), values = std::move(values)](const EvalContext& ctx) -> ValueResult {
        BsonDocument doc;
        // Bounds both index accesses when the lists differ in length; with 3 names and 2 values
        // the third name is ignored.
        const std::size_t n = std::min(names.size(), values.size());
        for (std::size_t i = 0; i < n; ++i) {
          auto value = values[i](ctx);
          if (!value) return value;
          auto inserted = doc.insert_full(names[i], (*value)->clone());
          // The document itself can refuse a field; its message is passed on as an evaluation
          // failure.
          if (!inserted) return std::unexpected(eval_error(inserted.error().message()));
        }
        return ctx.alloc(BsonValue(std::move(doc)));
      });
}

// Flattens one level: `pending` holds the sequence that the lambda gave for the current element
// and is drained before the next source item is pulled. If the lambda gives [1, 2] for the first
// element, nothing for the second and [3] for the third, the pulls yield 1, 2, 3.
SequenceFunction make_per_element_step(SequenceFunction source, ExpressionFunction lambda) {
  return SequenceFunction(
      [source = std::move(source), lambda = std::move(lambda)](const EvalContext& ctx) -> SequenceResult {
        auto items = source(ctx);
        if (!items) return items;
        return ValueSequence([items = std::move(*items), lambda = lambda, ctx = ctx,
                              pending = std::optional<ValueSequence>()]() mutable -> std::optional<ValueResult> {
          for (;;) {
            if (pending) {
              if (auto item = pending->next()) return item;
              // Clearing the drained sequence makes the loop go back to the source; an empty inner
              // sequence is skipped this way without ending the walk.
              pending.reset();
            }
            auto item = items.next();
            if (!item) return std::nullopt;
            if (!*item) return item;
            const auto element_ctx = per_element_context(ctx, **item);
            // A scalar lambda gives exactly one item per element, its failure included, so
            // `pending` stays unused.
            if (const auto* scalar = std::get_if<ScalarFunction>(&lambda)) return (*scalar)(element_ctx);
            auto inner = std::get<SequenceFunction>(lambda)(element_ctx);
            // A lambda that fails as a whole counts as one failure item, and the next pull
            // continues with the next element.
            if (!inner) return std::unexpected(std::move(inner.error()));
            pending = std::move(*inner);
          }
        });
      });
}

// ---- methods and forms ----

ExpressionFunction items_method(std::vector<BsonExpression> arguments) {
  // The conversion lets ITEMS take either kind: a sequence argument is first gathered into one
  // array, whose elements are then the items. `at` throws on an empty list, so callers must pass
  // the argument count given in the table.
  auto scalar = to_scalar(std::move(arguments.at(0)));
  return items_function(std::move(scalar.expression));
}

ExpressionFunction array_method(std::vector<BsonExpression> arguments) {
  // A scalar argument is first spread into its items, so ARRAY of an array copies it and ARRAY of
  // a single number gives an array of one.
  auto sequence = to_sequence(std::move(arguments.at(0)));
  return array_function(std::move(sequence.expression));
}

std::span<const MethodEntry> method_table() {
  // Static storage keeps the returned span valid for the whole run.
  static constexpr std::array<MethodEntry, 2> kTable = {{
      {"ITEMS", &items_method, 1, false},
      {"ARRAY", &array_method, 1, false},
  }};
  return kTable;
}

// Builds the record by hand: text, fields and flags are combined from all three parts, since any
// of them may be the one that runs. `left` and `right` stay empty.
ScalarExpression make_iif(ScalarExpression test, ScalarExpression if_true, ScalarExpression if_false) {
  ScalarExpression out;
  out.type = ExpressionType::Call;
  out.source = "IIF(" + test.source + "," + if_true.source + "," + if_false.source + ")";
  // Field order is test, true branch, false branch, and of names that differ only in letter case
  // the first spelling is kept.
  out.fields = FieldSet::union_of(test.fields, if_true.fields);
  out.fields.extend(if_false.fields);
  out.use_source = test.use_source || if_true.use_source || if_false.use_source;
  out.is_immutable = test.is_immutable && if_true.is_immutable && if_false.is_immutable;
  out.expression = ScalarFunction(
      [test = std::move(test.expression), yes = std::move(if_true.expression),
       no = std::move(if_false.expression)](const EvalContext& ctx) -> ValueResult {
        auto value = test(ctx);
        if (!value) return value;
        const auto* b = (*value)->get_if<bool>();
        if (b == nullptr) return std::unexpected(eval_error("first argument of IFF is not bool"));
        // Only the chosen branch is evaluated, so a failure in the other one does not show.
        return *b ? yes(ctx) : no(ctx);
      });
  return out;
}

std::optional<SequenceFunction> make_filter(SequenceFunction source, BsonExpression predicate,
                                            std::vector<ExpressionFunction> extra) {
  if (!extra.empty()) return std::nullopt;
  return SequenceFunction([source = std::move(source), predicate = std::move(predicate.expression)](
                              const EvalContext& ctx) -> SequenceResult {
    auto items = source(ctx);
    if (!items) return items;
    // Shares the walk of `filter_step`, but over the items of a sequence instead of the elements
    // of one array.
    return filtered(std::move(*items), predicate, ctx);
  });
}

namespace {
// Text counts as ascending when it is "asc" in any letter case: setting bit 0x20 turns 'A' (0x41)
// into 'a' (0x61). An Int32 counts when it is above 0. Other values select descending order.
bool is_ascending(const BsonValue& order) {
  if (const auto* s = order.as_string()) {
    return s->size() == 3 && (((*s)[0] | 0x20) == 'a') && (((*s)[1] | 0x20) == 's') && (((*s)[2] | 0x20) == 'c');
  }
  if (const auto* i = order.get_if<std::int32_t>()) return *i > 0;
  return false;
}
}  // namespace

std::optional<SequenceFunction> make_sort(SequenceFunction source, BsonExpression key,
                                          std::vector<ExpressionFunction> extra) {
  ScalarFunction order;
  if (extra.empty()) {
    // Without an order argument the constant 1 takes its place, which `is_ascending` reads as
    // ascending.
    order = constant_int32(1);
  } else if (extra.size() == 1 && std::holds_alternative<ScalarFunction>(extra[0])) {
    order = std::get<ScalarFunction>(extra[0]);
  } else {
    return std::nullopt;
  }
  return SequenceFunction([source = std::move(source), key = std::move(key.expression),
                           order = std::move(order)](const EvalContext& ctx) -> SequenceResult {
    auto items = source(ctx);
    if (!items) return items;
    auto order_value = order(ctx);
    if (!order_value) return std::unexpected(std::move(order_value.error()));
    // The order is evaluated once per call, in the outer context and before any item is pulled, so
    // a bad order expression fails the whole function instead of giving a failure item.
    const auto direction = is_ascending(**order_value) ? bson::SortOrder::Ascending : bson::SortOrder::Descending;

    // Not started (the source is held), then sorted (the values and a
    // position), then finished.
    struct State {
      std::optional<ValueSequence> unsorted;
      std::vector<const BsonValue*> sorted;
      std::size_t position = 0;
      bool finished = false;
    };
    return ValueSequence([state = State{std::move(*items), {}, 0, false}, key = key, ctx = ctx,
                          direction]() mutable -> std::optional<ValueResult> {
      if (state.finished) return std::nullopt;
      if (state.unsorted) {
        // The source is taken out of the state before the walk, so later pulls do not sort again
        // and its captures are released when sorting is done.
        auto items = std::move(*state.unsorted);
        state.unsorted.reset();
        std::vector<std::pair<const BsonValue*, const BsonValue*>> pairs;
        while (auto item = items.next()) {
          // A failure while gathering is yielded once and ends the sequence, because an order over
          // only part of the items would be meaningless.
          auto fail = [&](EvalError e) -> std::optional<ValueResult> {
            state.finished = true;
            return std::unexpected(std::move(e));
          };
          if (!*item) return fail(std::move(item->error()));
          // The key is computed once per item and kept beside it, so comparisons do not evaluate
          // it again.
          auto k = require_scalar(key, per_element_context(ctx, **item));
          if (!k) return fail(std::move(k.error()));
          pairs.emplace_back(**item, *k);
        }
        // Sorting can fail too, as comparing two keys can.
        if (auto sorted = bson::sort_pairs_by_key(pairs, direction); !sorted) {
          state.finished = true;
          return std::unexpected(eval_error(sorted.error().message()));
        }
        // Only the item pointers are kept; the key pointers are dropped with `pairs`.
        state.sorted.reserve(pairs.size());
        for (const auto& p : pairs) state.sorted.push_back(p.first);
      }
      if (state.position >= state.sorted.size()) {
        state.finished = true;
        return std::nullopt;
      }
      return state.sorted[state.position++];
    });
  });
}

std::optional<SequenceFunction> make_map(SequenceFunction source, BsonExpression mapped,
                                         std::vector<ExpressionFunction> extra) {
  if (!extra.empty()) return std::nullopt;
  // A mapped expression that is a sequence adds all its items, so the result may be longer or
  // shorter than the source.
  return make_per_element_step(std::move(source), std::move(mapped.expression));
}

}  // namespace velmoth_litedb::expression
