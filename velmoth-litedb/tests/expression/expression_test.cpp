/*
 * Evaluates parsed expressions against a small document and compares results, errors included, as
 * text. Most tests go through Evaluation, which parses a text, builds a context pointing at its
 * own root, parameters and store, and renders what comes back. A few skip the parser and drive
 * function builders, sequences, the conversions or the value store directly. Because the context
 * holds pointers into the Evaluation, that object has to outlive each use of the context.
 */
#include <velmoth_litedb/expression/expression.hpp>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <velmoth_litedb/expression/methods.hpp>
#include <velmoth_litedb/expression/parser.hpp>

#include "eval_helpers.hpp"

namespace velmoth_litedb::expression {
namespace expression_test {

using testing::Evaluation;
using testing::literal;
using testing::show;
using Items = std::vector<std::string>;

// Written in the expression language itself and parsed by literal(). Item 'y' has no n, and there
// is an empty list, a number and a string, so steps can meet a missing field, an empty array or a
// value of the wrong kind.
const char* const kDocument =
    "{a: {b: 5}, n: 3, list: [10, 20, 30], empty: [], s: 'str',"
    " items: [{name: 'x', n: 1}, {name: 'y'}, {name: 'z', n: 2}]}";

// The document above as the root, with the parameters i = Int32 -1,
// j = Int64 2 and Name = "param".
struct OverDocument : Evaluation {
  // The base class builds the root first, then the parameters are added. The two number widths
  // matter: an Int32 parameter works as an array index, an Int64 one is refused.
  OverDocument() : Evaluation(literal(kDocument)) {
    (void)parameters.insert_full("i", BsonValue(std::int32_t{-1}));
    (void)parameters.insert_full("j", BsonValue(std::int64_t{2}));
    (void)parameters.insert_full("Name", BsonValue("param"));
  }
};

TEST(PathSteps, ScalarStepsOverADocument) {
  OverDocument ev;
  // Absent fields, indexes out of range and steps into a value of the wrong kind give Null, not an
  // error. A negative index counts from the end: with three items, -1 is item 2 (30), -3 is item 0
  // (10), and -4 falls before the start. $.n[@j] is Null although j is no valid index, since the
  // error needs an array to index.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"$.a.b", "Int32(5)"},
      {"$.A.B", "Int32(5)"},  // field names match in any letter case
      {"$.n.b", "Null"},
      {"$.missing.b", "Null"},
      {"@.n", "Int32(3)"},
      {"$.list[0]", "Int32(10)"},
      {"$.list[5]", "Null"},
      {"$.empty[0]", "Null"},
      {"$.a[0]", "Null"},
      {"$.list[-1]", "Int32(30)"},
      {"$.list[-3]", "Int32(10)"},
      {"$.list[-4]", "Null"},
      {"$.list[@i]", "Int32(30)"},
      {"$.n[@j]", "Null"},
      {"$.list[@j]", "error: executing: Parameter expression must return number when called inside an array"},
      {"$.list[@absent]", "error: executing: Parameter expression must return number when called inside an array"},
      {"@name", "String(\"param\")"},
      {"@absent", "Null"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ev.scalar(text), expected) << text;
}

TEST(PathSteps, SequenceStepsOverADocument) {
  OverDocument ev;
  EXPECT_EQ(ev.items("$.items[*].name"), (Items{"String(\"x\")", "String(\"y\")", "String(\"z\")"}));
  // A missing field still yields a Null per element, so the result keeps the length of the list.
  EXPECT_EQ(ev.items("$.list[*].x"), (Items{"Null", "Null", "Null"}));
  // [*] over a value that is not an array yields no items, which differs from the Null of a scalar
  // step.
  EXPECT_EQ(ev.items("$.s[*].x"), Items{});
  // elements whose n is missing compare as Null and are skipped
  EXPECT_EQ(ev.items("$.items[@.n > 1].name"), Items{"String(\"z\")"});
  EXPECT_EQ(ev.items("$.n[@ > 1].x"), Items{});
  // a sequence predicate fails for every element, and the walk goes on
  const std::string not_scalar = "error: executing: Expression is not a scalar expression and can return more than one result";
  // One error per element: the three items of the list give three errors, so a caller cannot take
  // the first error for the end of the sequence.
  EXPECT_EQ(ev.items("$.items[MAP($.list => @)].name"), (Items{not_scalar, not_scalar, not_scalar}));
}

TEST(PathSteps, RootAndCurrentMustBePresent) {
  ValueStore store;
  EvalContext ctx;
  // Root and current are left unset. The texts still parse, and the failure appears on evaluation.
  ctx.store = &store;
  for (const auto* text : {"$", "@", "$.a"}) {
    auto e = parse_expression(text);
    ASSERT_TRUE(e) << text;
    EXPECT_EQ(show(e->execute_scalar(ctx)), "error: executing: Field is invalid here") << text;
  }
}

TEST(Sequences, CopiesContinueIndependently) {
  OverDocument ev;
  auto e = parse_expression("$.items[*].name");
  ASSERT_TRUE(e);
  auto seq = e->execute(ev.context());
  ASSERT_TRUE(seq);
  EXPECT_EQ(show(*seq->next()), "String(\"x\")");
  // Copied after one item was taken, so the copy starts at "y" as well. Draining it must not move
  // the original, which still has "z" to give.
  ValueSequence copy = *seq;
  EXPECT_EQ(show(*seq->next()), "String(\"y\")");
  EXPECT_EQ(show(*copy.next()), "String(\"y\")");
  EXPECT_EQ(show(*copy.next()), "String(\"z\")");
  EXPECT_FALSE(copy.next());
  EXPECT_EQ(show(*seq->next()), "String(\"z\")");

  auto again = e->execute(ev.context());
  ASSERT_TRUE(again);
  // nth counts from zero and consumes what it passes: nth(2) takes all three names, which leaves
  // skip(1) nothing to skip, hence false.
  EXPECT_EQ(show(*again->nth(2)), "String(\"z\")");
  EXPECT_FALSE(again->skip(1));
}

TEST(ValueStore, ThreadsStoreIntoOneStore) {
  ValueStore store;
  constexpr int kThreads = 4;
  constexpr int kValues = 3000;
  std::vector<std::vector<const BsonValue*>> stored(kThreads);
  {
    // The jthreads join when this inner scope closes, so the store and the pointer lists are read
    // only after the last write.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // Each thread appends to its own list, and the outer vector already has its full size, so
      // the store is the one object they contend for. t is captured by value because the loop
      // changes it.
      threads.emplace_back([&store, &mine = stored[t], t] {
        for (int i = 0; i < kValues; ++i) mine.push_back(store.alloc(BsonValue(std::int32_t{t * kValues + i})));
      });
    }
  }
  EXPECT_EQ(store.size(), static_cast<std::size_t>(kThreads * kValues));
  for (int t = 0; t < kThreads; ++t) {
    // Every value is unique, for example thread 2, i = 5 holds 6005. A lost or overwritten entry
    // shows here, as does a pointer left dangling when the store grew.
    for (int i = 0; i < kValues; ++i) ASSERT_EQ(*stored[t][i]->get_if<std::int32_t>(), t * kValues + i);
  }
}

TEST(Producers, PerElementStepsDocumentsAndConstants) {
  OverDocument ev;
  // a sequence lambda contributes all its items, grouped by source value
  EXPECT_EQ(ev.items("MAP($.list => ITEMS([@, @]))"),
            (Items{"Int32(10)", "Int32(10)", "Int32(20)", "Int32(20)", "Int32(30)", "Int32(30)"}));
  // over an empty source the lambda never runs (it would fail)
  EXPECT_EQ(ev.items("MAP($.empty => IIF(1, 2, 3))"), Items{});
  // a repeated name under the name rule replaces the value in place
  EXPECT_EQ(ev.scalar("{a: 1, A: 2, b: 3}"), "Document({\"a\": Int32(2), \"b\": Int32(3)})");
  EXPECT_EQ(ev.scalar("{}"), "Document({})");
  EXPECT_EQ(ev.scalar("[1, 'a', null]"), "Array([Int32(1), String(\"a\"), Null])");
  // One failing element fails the whole array; no partial array is returned.
  EXPECT_EQ(ev.scalar("[1, $.list[@j], 3]"),
            "error: executing: Parameter expression must return number when called inside an array");
  // A bare name is short for reading that field from the root.
  EXPECT_EQ(ev.scalar("{n}"), "Document({\"n\": Int32(3)})");
  // The escape becomes a real null character, and the key is refused on evaluation: the text has
  // no "parse error" prefix.
  EXPECT_EQ(ev.scalar("{'a\\u0000b': 1}"), "error: executing: Key contains null char, which is disallowed for bson");
  EXPECT_EQ(ev.scalar("{a: 1, b: $.list[@j]}"),
            "error: executing: Parameter expression must return number when called inside an array");

  // a value constant is copied anew into the store at every evaluation
  const auto constant = constant_value(literal("[1, 2]"));
  auto ctx = ev.context();
  // Taken here because the evaluations above share this store.
  const auto before = ev.store.size();
  auto first = constant(ctx);
  auto second = constant(ctx);
  ASSERT_TRUE(first && second);
  // Compares the two pointers, not the arrays behind them, which are equal.
  EXPECT_NE(*first, *second);
  // Two evaluations add two entries; the array counts as one, without its elements.
  EXPECT_EQ(ev.store.size(), before + 2);
  EXPECT_EQ(show(**first), "Array([Int32(1), Int32(2)])");
}

TEST(Methods, ItemsArrayAndIif) {
  Evaluation ev;
  // A value that is not an array is its own single item, and that includes null. Only the empty
  // array gives nothing.
  EXPECT_EQ(ev.items("ITEMS(5)"), Items{"Int32(5)"});
  EXPECT_EQ(ev.items("ITEMS(null)"), Items{"Null"});
  EXPECT_EQ(ev.items("ITEMS([])"), Items{});
  EXPECT_EQ(ev.scalar("ARRAY(ITEMS([]))"), "Array([])");
  EXPECT_EQ(ev.scalar("ARRAY(ITEMS([1, 'a']))"), "Array([Int32(1), String(\"a\")])");
  // Elements 1 and 3 pass through, but 2 reaches "2 AND true" and fails, and ARRAY returns that
  // error in place of an array.
  EXPECT_EQ(ev.scalar("ARRAY(MAP([1, 2, 3] => IIF(@ = 2, @ AND true, @)))"),
            "error: executing: left of AND is not bool");
  EXPECT_EQ(ev.scalar("IIF(null, 1, 2)"), "error: executing: first argument of IFF is not bool");
  // Conditions must be Boolean; a nonzero number does not count as true.
  EXPECT_EQ(ev.scalar("IIF(1, 1, 2)"), "error: executing: first argument of IFF is not bool");
  // the branch not taken is not evaluated
  EXPECT_EQ(ev.scalar("IIF(true, 1, 1 AND 1)"), "Int32(1)");
  EXPECT_EQ(ev.scalar("IIF(false, 1 AND 1, 'no')"), "String(\"no\")");

  // ITEMS of a binary yields its bytes as Int32 values, stored as produced
  const auto items = items_function(constant_value(BsonValue(bson::Binary{{0x00, 0xFF}})));
  auto seq = items(ev.context());
  ASSERT_TRUE(seq);
  std::vector<std::string> got;
  while (auto item = seq->next()) got.push_back(show(*item));
  // Bytes are read as unsigned, so 0xFF is 255 and not -1.
  EXPECT_EQ(got, (Items{"Int32(0)", "Int32(255)"}));
}

TEST(Methods, FilterAndSort) {
  Evaluation ev;
  EXPECT_EQ(ev.items("FILTER([1, 2, 3] => @ > 1)"), (Items{"Int32(2)", "Int32(3)"}));
  EXPECT_EQ(ev.items("FILTER([1, 2] => 1)"), Items{});  // only the Boolean true passes
  const std::string not_scalar = "error: executing: Expression is not a scalar expression and can return more than one result";
  // A lambda that gives a sequence fails per element, and the walk continues as it does in path
  // predicates.
  EXPECT_EQ(ev.items("FILTER([1, 2] => ITEMS(@))"), (Items{not_scalar, not_scalar}));

  const Items ascending = {"Int32(1)", "Int32(2)", "Int32(3)"};
  const Items descending = {"Int32(3)", "Int32(2)", "Int32(1)"};
  // Each order text is pasted in behind the lambda. Ascending applies with no order, 'asc' in any
  // letter case, or a positive Int32. Everything else here sorts descending, even 'ascending', 1.0
  // and 2147483648, which is one past the Int32 range and so an Int64.
  const std::vector<std::pair<std::string, const Items*>> orders = {
      {"", &ascending},           {", 'ASC'", &ascending},      {", 'Asc'", &ascending},
      {", 'asc'", &ascending},     {", 5", &ascending},          {", 'ascending'", &descending},
      {", 'desc'", &descending},   {", 0", &descending},         {", -1", &descending},
      {", 2147483648", &descending}, {", 1.0", &descending},     {", null", &descending},
  };
  for (const auto& [order, expected] : orders) {
    EXPECT_EQ(ev.items("SORT([3, 1, 2] => @" + order + ")"), *expected) << order;
  }
  // equal keys keep their source order in both directions
  const std::string pairs = "[{k: 1, v: 'a'}, {k: 0, v: 'b'}, {k: 1, v: 'c'}]";
  EXPECT_EQ(ev.items("MAP(SORT(" + pairs + " => @.k) => @.v)"),
            (Items{"String(\"b\")", "String(\"a\")", "String(\"c\")"}));
  // Descending is not the ascending result reversed: that would give c, a, b, while the tie
  // between a and c keeps its source order.
  EXPECT_EQ(ev.items("MAP(SORT(" + pairs + " => @.k, 'desc') => @.v)"),
            (Items{"String(\"a\")", "String(\"c\")", "String(\"b\")"}));
  // Null keys come first ascending, last descending
  EXPECT_EQ(ev.items("SORT([2, null, 'x'] => @)"), (Items{"Null", "Int32(2)", "String(\"x\")"}));
  EXPECT_EQ(ev.items("SORT([2, null, 'x'] => @, -1)"), (Items{"String(\"x\")", "Int32(2)", "Null"}));
  // a failing key or comparison is yielded once, then the sequence ends
  EXPECT_EQ(ev.items("SORT([1, 2] => @ AND true)"), Items{"error: executing: left of AND is not bool"});
  EXPECT_EQ(ev.items("SORT([{a: 1}, {a: 2}] => @)"),
            Items{"error: executing: Comparing two documents is unsupported since upstream implementation is completely broken"});
}

TEST(Conversions, ScalarAndSequenceForms) {
  auto path = parse_expression("$.tags");
  ASSERT_TRUE(path);
  // A path turns into a sequence by gaining [*]; other scalars, such as the IIF below, are wrapped
  // in ITEMS(...).
  auto seq = to_sequence(*path);
  EXPECT_EQ(seq.source, "$.tags[*]");
  EXPECT_EQ(seq.type, ExpressionType::Path);
  EXPECT_TRUE(seq.fields.contains("tags"));

  auto iif = parse_expression("IIF(true, $.a, 2)");
  ASSERT_TRUE(iif);
  auto items = to_sequence(*iif);
  EXPECT_EQ(items.source, "ITEMS(IIF(true,$.a,2))");
  EXPECT_EQ(items.type, ExpressionType::Call);

  // seq is moved from here and must not be read afterwards. The sequence is wrapped in ARRAY(...),
  // so the type changes from Path to Call.
  auto scalar = to_scalar(to_expression(std::move(seq)));
  EXPECT_EQ(scalar.source, "ARRAY($.tags[*])");
  EXPECT_EQ(scalar.type, ExpressionType::Call);
  // The expression was parsed before this document existed; it meets its root only through the
  // context.
  Evaluation ev(literal("{tags: ['a', 'b']}"));
  EXPECT_EQ(show(scalar.expression(ev.context())), "Array([String(\"a\"), String(\"b\")])");

  // a scalar passes to_scalar unchanged, with its children
  auto sum = parse_expression("1 + 2");
  ASSERT_TRUE(sum);
  auto same = to_scalar(*sum);
  EXPECT_EQ(same.source, "1+2");
  EXPECT_EQ(same.type, ExpressionType::Add);
  EXPECT_TRUE(same.left && same.right);
}

TEST(Diagnostics, ExpressionDebugForm) {
  auto e = parse_expression("$.Path");
  ASSERT_TRUE(e);
  EXPECT_EQ(support::text::debug_string(*e),
            "BsonExpression { type: Path, is_immutable: true, use_source: false, fields: {\"Path\"}, left: None, "
            "right: None, source: \"$.Path\", expression: Scalar(_) }");
  auto cmp = parse_expression("$.a = 1");
  ASSERT_TRUE(cmp);
  // Both operands are printed in full inside Some(...), while a leaf shows None twice. The
  // compiled function has no text of its own and prints as Scalar(_).
  EXPECT_EQ(support::text::debug_string(*cmp),
            "BsonExpression { type: Equal, is_immutable: true, use_source: false, fields: {\"a\"}, left: "
            "Some(BsonExpression { type: Path, is_immutable: true, use_source: false, fields: {\"a\"}, left: None, "
            "right: None, source: \"$.a\", expression: Scalar(_) }), right: Some(BsonExpression { type: Int, "
            "is_immutable: true, use_source: false, fields: {}, left: None, right: None, source: \"1\", expression: "
            "Scalar(_) }), source: \"$.a=1\", expression: Scalar(_) }");
}

}  // namespace
}  // namespace velmoth_litedb::expression
