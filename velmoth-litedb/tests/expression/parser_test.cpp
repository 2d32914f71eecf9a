/*
 * Checks what the parser accepts, the canonical source it writes back, the properties it derives
 * and the errors it reports. Tables of cases go through run(), which parses each text in a given
 * scope and flattens the result to one line for comparison. Other tests evaluate the parsed
 * expression over a document to show how operators group. The last ones feed very deep, very long,
 * cut-off and randomly changed texts, where the parser must return an error or an expression that
 * can be evaluated.
 */
#include <velmoth_litedb/expression/parser.hpp>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eval_helpers.hpp"

namespace velmoth_litedb::expression {
namespace parser_test {

using testing::Evaluation;
using testing::literal;
using T = ExpressionType;

// Names come out in the order they were first met, not sorted: IIF($.a, *, 1) gives "a" before
// "$".
std::string fields_text(const FieldSet& f) { return support::text::debug_string(f); }

// What a parse gives, as one comparable line: the source, the fields, the
// flags, the type and the function kind; or the error's text.
std::string outcome(const ParseResult& r) {
  // Has to come first, as the members read below exist only in a successful result.
  if (!r) return "error: " + r.error().message;
  return fmt::format("{} {} imm={} src={} {} {}", r->source, fields_text(r->fields), r->is_immutable, r->use_source,
                     type_name(r->type), r->is_scalar() ? "Scalar" : "Sequence");
}

// Text left over after a complete expression is not reported here, so "$.a $.b" gives the same
// line as "$.a".
std::string parse_in(std::string_view text, ExpressionScope scope) {
  Tokenizer t(text);
  return outcome(parse_full_expression(t, scope));
}

struct Case {
  std::string text;
  std::string expected;
};

void run(const std::vector<Case>& cases, ExpressionScope scope = ExpressionScope::Root) {
  for (const auto& c : cases) EXPECT_EQ(parse_in(c.text, scope), c.expected) << "text: " << c.text;
}

// Parsing ends where the operand ends: true(1) gives true, 'it''s' gives "it" because a doubled
// quote is no escape, and "@ p" gives a plain @. A sequence used as an array element is wrapped in
// ARRAY(...), and a parameter makes the expression not immutable.
TEST(Parser, Operands) {
  // A minus must touch its number. Digits are read before the sign is applied, so
  // -9223372036854775808 fails: 9223372036854775808 alone is already one past the Int64 range. For
  // the same reason the error for -1e+ shows 1e+. The source is rewritten from the value: 007
  // becomes 7, 1e3 becomes 1000, keywords turn to lower case and strings get double quotes.
  run({
      {"-1", "-1 {} imm=true src=false Int Scalar"},
      {"- 1", "error: unexpected token: not a expression: -"},
      {"007", "7 {} imm=true src=false Int Scalar"},
      {"9223372036854775807", "9223372036854775807 {} imm=true src=false Int Scalar"},
      {"9223372036854775808", "error: unexpected token: invalid int: 9223372036854775808"},
      {"-9223372036854775808", "error: unexpected token: invalid int: 9223372036854775808"},
      {"1.50", "1.5 {} imm=true src=false Double Scalar"},
      {"1.0", "1 {} imm=true src=false Double Scalar"},
      {"1e3", "1000 {} imm=true src=false Double Scalar"},
      {"1.5e-3", "0.0015 {} imm=true src=false Double Scalar"},
      {"1e21", "1000000000000000000000 {} imm=true src=false Double Scalar"},
      {"123.456e1", "1234.56 {} imm=true src=false Double Scalar"},
      {"0.1", "0.1 {} imm=true src=false Double Scalar"},
      {"-0.0", "-0 {} imm=true src=false Double Scalar"},
      {"1e", "error: unexpected token: invalid float: 1e"},
      {"-1e+", "error: unexpected token: invalid float: 1e+"},
      {"TRUE", "true {} imm=true src=false Boolean Scalar"},
      {"False", "false {} imm=true src=false Boolean Scalar"},
      {"NULL", "null {} imm=true src=false Null Scalar"},
      {"true(1)", "true {} imm=true src=false Boolean Scalar"},
      {"'it''s'", "\"it\" {} imm=true src=false String Scalar"},
      {"'a\"b'", "\"a\\\"b\" {} imm=true src=false String Scalar"},
      {"[]", "[] {} imm=true src=false Array Scalar"},
      {"[1, 2]", "[1,2] {} imm=true src=false Array Scalar"},
      {"[$.a, @p]", "[$.a,@p] {\"a\"} imm=false src=false Array Scalar"},
      {"[1 2]", "error: unexpected token: expected one of [Comma, CloseBracket]: 2"},
      {"[1,", "error: unexpected token: unexpected eof: ,"},
      {"[MAP($.a => @)]", "[ARRAY(MAP($.a[*]=>@))] {\"a\"} imm=true src=false Array Scalar"},
      {"(1)", "(1) {} imm=true src=false Int Scalar"},
      {"(1", "error: unexpected token: expected one of [CloseParenthesis]: "},
      {"@p", "@p {} imm=false src=false Parameter Scalar"},
      {"@0", "@0 {} imm=false src=false Parameter Scalar"},
      {"@ p", "@ {} imm=true src=false Path Scalar"},
      {"*", "* {\"$\"} imm=true src=true Source Sequence"},
      {"*.Name", "MAP(*=>@.Name) {\"Name\"} imm=true src=true Map Sequence"},
      {"", "error: unexpected token: not a expression: "},
      {"]", "error: unexpected token: not a expression: ]"},
      {",", "error: unexpected token: not a expression: ,"},
  });
}

// A space ends a path, so "$.a .b" is just $.a and "$ .a" is just $. An index must fit an Int32,
// and 2147483648 is the first value that does not.
TEST(Parser, Paths) {
  // A bare name is read from the root and written with its "$.". Brackets and quotes vanish when
  // the name is a plain word (['_id'] becomes _id) and stay when it is not ("first name"). Only
  // the first step counts as a field: $.a.b[2] lists "a". A step after [*] or a predicate turns
  // the path into a MAP over the items, and fields read from the root inside the predicate are
  // listed too.
  run({
      {"$.Path", "$.Path {\"Path\"} imm=true src=false Path Scalar"},
      {"Path", "$.Path {\"Path\"} imm=true src=false Path Scalar"},
      {"$._id", "$._id {\"_id\"} imm=true src=false Path Scalar"},
      {"$.['_id']", "$._id {\"_id\"} imm=true src=false Path Scalar"},
      {"_id", "$._id {\"_id\"} imm=true src=false Path Scalar"},
      {"$", "$ {\"$\"} imm=true src=false Path Scalar"},
      {"$.['first name']", "$.[\"first name\"] {\"first name\"} imm=true src=false Path Scalar"},
      {"$.a.b[2]", "$.a.b[2] {\"a\"} imm=true src=false Path Scalar"},
      {"$.a[-1]", "$.a[-1] {\"a\"} imm=true src=false Path Scalar"},
      {"$.a[ -1 ]", "$.a[-1] {\"a\"} imm=true src=false Path Scalar"},
      {"$.a[@i]", "$.a[@i] {\"a\"} imm=false src=false Path Scalar"},
      {"$.a[2147483648]", "error: unexpected token: invalid int: 2147483648"},
      {"$.a[-x]", "error: unexpected token: expected one of [Int]: x"},
      {"$.a[0", "error: unexpected token: expected one of [CloseBracket]: "},
      {"$.[7]", "error: unexpected token: expected one of [String]: 7"},
      {"$.items[*].name", "MAP($.items[*]=>@.name) {\"items\"} imm=true src=false Map Sequence"},
      {"$.items[@.n > $.m].name", "MAP($.items[@.n>$.m]=>@.name) {\"items\", \"m\"} imm=true src=false Map Sequence"},
      {"$.items[*]", "error: unexpected token: not a expression: "},
      {"MAP($.items[*] => @.name)", "error: unexpected token: not a expression: >"},
      {"ARRAY($.items[*])", "error: unexpected token: not a expression: "},
      {"$.a .b", "$.a {\"a\"} imm=true src=false Path Scalar"},
      {"$ .a", "$ {\"$\"} imm=true src=false Path Scalar"},
      {"$.a. b", "$.a {\"a\"} imm=true src=false Path Scalar"},
  });
  // In this scope a bare name belongs to the current value, and the root fields stay empty.
  run({{"Path", "@.Path {} imm=true src=false Path Scalar"}, {"@", "@ {} imm=true src=false Path Scalar"}},
      ExpressionScope::Current);
  // Here names also hang on @, but they are recorded as fields, with "$" standing for the whole
  // value.
  run({{"@", "@ {\"$\"} imm=true src=false Path Scalar"}, {"Name", "@.Name {\"Name\"} imm=true src=false Path Scalar"}},
      ExpressionScope::Source);
}

TEST(Parser, DocumentLiterals) {
  // {a} is short for {a: $.a}, and the source spells it out. A key is quoted only if it is not a
  // plain word, so the integer key 7 becomes "7". A value that is a sequence is wrapped in
  // ARRAY(...). After a comma another key has to follow, which makes {a: $.x,} an error.
  run({
      {"{}", "{} {} imm=true src=false Document Scalar"},
      {"{a: $.x, b: $.y.z}", "{a:$.x,b:$.y.z} {\"x\", \"y\"} imm=true src=false Document Scalar"},
      {"{a}", "{a:$.a} {\"a\"} imm=true src=false Document Scalar"},
      {"{'first name': $.x}", "{\"first name\":$.x} {\"x\"} imm=true src=false Document Scalar"},
      {"{'first name'}", "{\"first name\":$.[\"first name\"]} {\"first name\"} imm=true src=false Document Scalar"},
      {"{7: $.x}", "{\"7\":$.x} {\"x\"} imm=true src=false Document Scalar"},
      {"{a: MAP($.x => @)}", "{a:ARRAY(MAP($.x[*]=>@))} {\"x\"} imm=true src=false Document Scalar"},
      {"{a: @p}", "{a:@p} {} imm=false src=false Document Scalar"},
      {"{''}", "{:$.} {\"\"} imm=true src=false Document Scalar"},
      {"{a: $.x,}", "error: unexpected token: expected one of [Word, Int]: }"},
      {"{a $.x}", "error: unexpected token: expected one of [Comma, CloseBrace]: $"},
      {"{", "error: unexpected token: unexpected eof: {"},
      {"{a", "error: unexpected token: unexpected eof: {"},
      {"{a:$.x", "error: unexpected token: expected one of [Comma, CloseBrace]: "},
  });
}

// Argument counts are exact: MAP and FILTER take a source and a lambda, and SORT takes one
// optional order more, which must be scalar. For ITEMS, ARRAY and IIF the name has to be in
// capitals, while map(...) is accepted in lower case.
TEST(Parser, MethodCallsAndForms) {
  // Sequence arguments to a scalar parameter are wrapped, as in IIF($.a,ARRAY(*),1). The reverse
  // holds for the source of MAP, FILTER and SORT: a scalar path gains [*]. That source is one
  // operand and no operator chain, so "$.a + 1 =>" stops at the +. The arrow is read as two
  // tokens, = and then >, hence "= >" works while ">=" does not.
  run({
      {"ITEMS($.tags)", "ITEMS($.tags) {\"tags\"} imm=true src=false Call Sequence"},
      {"ARRAY($.tags)", "ARRAY($.tags) {\"tags\"} imm=true src=false Call Scalar"},
      {"IIF(true, $.a, @p)", "IIF(true,$.a,@p) {\"a\"} imm=false src=false Call Scalar"},
      {"IIF($.a, *, 1)", "IIF($.a,ARRAY(*),1) {\"a\", \"$\"} imm=true src=true Call Scalar"},
      {"items($.tags)", "error: Bad invocation of ITEMS"},
      {"Iif(a, b, c)", "error: Bad invocation of IIF"},
      {"ARRAY($.a, $.b)", "error: Bad invocation of ARRAY"},
      {"IIF(true, 1)", "error: Bad invocation of IIF"},
      {"NOW()", "error: Bad invocation of NOW"},
      {"ITEMS(", "error: unexpected token: unexpected eof: ("},
      {"ITEMS(a", "error: unexpected token: unexpected eof: ("},
      {"ITEMS($.a", "error: unexpected token: expected one of [Comma, CloseParenthesis]: "},
      {"ITEMS($.a; 1)", "error: unexpected token: expected one of [Comma, CloseParenthesis]: ;"},
      {"ITEMS($.a, 'x' 'y')", "error: unexpected token: expected one of [Comma, CloseParenthesis]: \"y\""},
      {"ITEMS($.a,)", "error: unexpected token: not a expression: )"},
      {"MAP($.items => @.name)", "MAP($.items[*]=>@.name) {\"items\"} imm=true src=false Map Sequence"},
      {"map($.items=>@.name)", "MAP($.items[*]=>@.name) {\"items\"} imm=true src=false Map Sequence"},
      {"MAP($.items => @p)", "MAP($.items[*]=>@p) {\"items\"} imm=true src=false Map Sequence"},
      {"FILTER($.items => true)", "FILTER($.items[*]=>true) {\"items\"} imm=true src=false Filter Sequence"},
      {"MAP(* => @.x)", "MAP(*=>@.x) {\"$\", \"x\"} imm=true src=true Map Sequence"},
      {"MAP(ITEMS($.a) = > $.b)", "MAP(ITEMS($.a)=>$.b) {\"a\", \"b\"} imm=true src=false Map Sequence"},
      {"SORT($.items => @.n, -1)", "SORT($.items[*]=>@.n,-1) {\"items\"} imm=true src=false Sort Sequence"},
      {"SORT($.items => @.n, @o)", "SORT($.items[*]=>@.n,@o) {\"items\"} imm=false src=false Sort Sequence"},
      {"MAP($.items => @.name, 1)", "error: Bad invocation of MAP"},
      {"FILTER($.items => true, 1)", "error: Bad invocation of FILTER"},
      {"SORT($.items => @.n, 1, 2)", "error: Bad invocation of SORT"},
      {"SORT($.items => @.n, *)", "error: Bad invocation of SORT"},
      {"MAP($.a + 1 => @)", "error: unexpected token: expected one of [Equals]: +"},
      {"MAP($.a >= @)", "error: unexpected token: expected one of [Equals]: >="},
      {"MAP($.a = = @)", "error: unexpected token: expected one of [Greater]: ="},
      {"MAP($.items => @.name", "error: unexpected token: expected one of [Comma]: "},
      {"SORT($.items => @.n, 1", "error: unexpected token: expected one of [CloseParenthesis]: "},
      {"SORT($.items => @.n,", "error: unexpected token: unexpected eof: ,"},
      {"MAP()", "error: unexpected token: not a expression: )"},
  });
}

// An operator demands scalar operands, except for the left side of ANY and ALL, which is turned
// into a sequence: $.tags becomes $.tags[*] and [1, 2] becomes ITEMS([1,2]). The error names the
// side and the operator, and for BETWEEN both bounds count as the right hand.
TEST(Parser, OperatorsAndCanonicalSources) {
  // Word operators are written in capitals with spaces, symbols without: "$.a in [1, 2]" becomes
  // $.a IN [1,2]. The AND between two bounds belongs to BETWEEN and is required. LIKE is
  // recognised but refused by name; in "* + 1 LIKE 2" the error of + is reported first because +
  // binds tighter. Names differing only in letter case share one field entry, which keeps the
  // first spelling.
  run({
      {"$.a+1", "$.a+1 {\"a\"} imm=true src=false Add Scalar"},
      {"$.a + 1", "$.a+1 {\"a\"} imm=true src=false Add Scalar"},
      {"$.a in [1, 2]", "$.a IN [1,2] {\"a\"} imm=true src=false In Scalar"},
      {"$.x and $.y", "$.x AND $.y {\"x\", \"y\"} imm=true src=false And Scalar"},
      {"$.x Or @p", "$.x OR @p {\"x\"} imm=false src=false Or Scalar"},
      {"$.a between 1 and 2", "$.a BETWEEN 1 AND 2 {\"a\"} imm=true src=false Between Scalar"},
      {"$.a Between 1 And 2", "$.a BETWEEN 1 AND 2 {\"a\"} imm=true src=false Between Scalar"},
      {"$.x BETWEEN 1 AND 2 + 3", "$.x BETWEEN 1 AND 2+3 {\"x\"} imm=true src=false Between Scalar"},
      {"$.tags ANY = 'x'", "$.tags[*] ANY=\"x\" {\"tags\"} imm=true src=false Equal Scalar"},
      {"$.tags[*].n all >= 1", "MAP($.tags[*]=>@.n) ALL>=1 {\"tags\"} imm=true src=false GreaterThanOrEqual Scalar"},
      {"[1, 2] any in [2]", "ITEMS([1,2]) ANY IN [2] {} imm=true src=false In Scalar"},
      {"$.a ALL between 1 and 2", "$.a[*] ALL BETWEEN 1 AND 2 {\"a\"} imm=true src=false Between Scalar"},
      {"$.x > 1 = true", "$.x>1=true {\"x\"} imm=true src=false Equal Scalar"},
      {"$.Name = 1 AND $.NAME = 2", "$.Name=1 AND $.NAME=2 {\"Name\"} imm=true src=false And Scalar"},
      {"$.a $.b", "$.a {\"a\"} imm=true src=false Path Scalar"},
      {"$.a) + 1", "$.a {\"a\"} imm=true src=false Path Scalar"},
      {"$.a LIKE 'x%'", "error: Unsupported expression: operator LIKE is unsupported"},
      {"$.a ANY LIKE 'x%'", "error: Unsupported expression: operator ANY LIKE is unsupported"},
      {"$.a all like 'x%'", "error: Unsupported expression: operator ALL LIKE is unsupported"},
      {"$.a BETWEEN 1 OR 2", "error: unexpected token: expected AND: OR"},
      {"$.a ANY", "error: unexpected token: Expected valid operand: "},
      {"$.a ANY 1", "error: unexpected token: Expected valid operand: 1"},
      {"$.a ANY + 1", "error: unexpected token: Expected valid operand: +"},
      {"$.a ALL AND true", "error: unexpected token: Expected valid operand: AND"},
      {"* + 1", "error: Scalar expression is expected, but sequence is provided at left hand of + (`*`)"},
      {"1 + *", "error: Scalar expression is expected, but sequence is provided at right hand of + (`*`)"},
      {"* + 1 LIKE 2", "error: Scalar expression is expected, but sequence is provided at left hand of + (`*`)"},
      {"$.a ANY = *", "error: Scalar expression is expected, but sequence is provided at right hand of ANY= (`*`)"},
      {"1 BETWEEN * AND 2", "error: Scalar expression is expected, but sequence is provided at right hand of BETWEEN (`*`)"},
      {"1 BETWEEN 0 AND *", "error: Scalar expression is expected, but sequence is provided at right hand of BETWEEN (`*`)"},
  });
}

TEST(Parser, PrecedenceAndEvaluation) {
  // x is 4 and a is 1, while b and c are 0, so that a wrong grouping changes the result: with OR
  // evaluated before AND, the OR case below would be false.
  Evaluation ev(literal("{x: 4, a: 1, b: 0, c: 0, tags: ['x', 'y'], name: 'n'}"));
  // Grouping traced with numbers: 1 - (2 + 3) is -4, 2 * (7 / 2) is 2 * 3 = 6, and (10 - 2) - 3 is
  // 5. $.x > 1 = true reads as (4 > 1) = true. The sign counts when the width of an integer is
  // chosen: -2147483648 is still an Int32, while 2147483648 and -2147483649 need an Int64.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1 - 2 + 3", "Int32(-4)"},    // - binds looser than +
      {"2 * 7 / 2", "Int32(6)"},     // / binds tighter than *
      {"10 - 2 - 3", "Int32(5)"},    // one operator associates leftmost first
      {"$.a = 1 OR $.b = 2 AND $.c = 3", "Boolean(true)"},
      {"$.x > 1 = true", "Boolean(true)"},
      // the bounds pair plus 3 is Null, so the range test fails
      {"$.x BETWEEN 1 AND 2 + 3", "Boolean(false)"},
      {"$.x between 4 and 5", "Boolean(true)"},
      {"$.tags ANY = 'y'", "Boolean(true)"},
      {"$.tags ALL = 'y'", "Boolean(false)"},
      {"$.x IN [1, 4]", "Boolean(true)"},
      {"(1 + 2) * 3", "Int32(9)"},
      {"-2147483648", "Int32(-2147483648)"},
      {"2147483648", "Int64(2147483648)"},
      {"-2147483649", "Int64(-2147483649)"},
      {"'a' + $.name + 1", "String(\"an1\")"},
      {"{n: $.x * 2, t: $.tags[1]}", "Document({\"n\": Int32(8), \"t\": String(\"y\")})"},
      {"ARRAY(*.x)", "Array([Int32(4)])"},
      {"$.a = 1 AND $.b", "error: executing: right of AND is not bool"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ev.scalar(text), expected) << text;
}

TEST(Parser, FixedIndexExpressions) {
  for (const std::string text : {"$._id", "$.Path"}) {
    auto e = parse_expression(text);
    ASSERT_TRUE(e) << text;
    // These two texts are already canonical, so parsing must return them unchanged.
    EXPECT_EQ(e->source, text);
    EXPECT_EQ(e->type, T::Path);
    EXPECT_TRUE(e->is_immutable);
    EXPECT_EQ(e->fields.size(), 1u);
  }
}

TEST(Parser, DeepNestingFailsInsteadOfOverflowing) {
  const auto repeat = [](std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::size_t deep = 100000;
  // Each text drives a different nesting: parentheses, arrays, documents, calls, index predicates,
  // steps after * and lambdas. All but the first are never closed, so the depth error must come
  // before the end of the text is reached, or an end-of-text error would appear instead.
  for (const auto& text : {repeat("(", deep) + "1" + repeat(")", deep), repeat("[", deep), repeat("{a:", deep),
                           repeat("ITEMS(", deep), repeat("$.a[", deep), repeat("*.", deep), repeat("MAP(", deep)}) {
    auto e = parse_expression(text);
    ASSERT_FALSE(e) << text.substr(0, 10);
    EXPECT_TRUE(e.error().message.starts_with("unexpected token: expression is nested too deeply: "))
        << e.error().message;
  }
  // long operator chains are bounded too, so evaluating and dropping them
  // cannot recurse without bound either
  auto chain = parse_expression("1" + repeat("+1", deep));
  ASSERT_FALSE(chain);
  EXPECT_EQ(chain.error().message, "unexpected token: expression is too long: 1");

  // what stays below the limits parses and evaluates
  Evaluation ev;
  // One level below the limit has to work, so the bound cannot quietly become stricter.
  const std::size_t ok = kMaxNesting - 1;
  EXPECT_EQ(ev.scalar(repeat("(", ok) + "1" + repeat(")", ok)), "Int32(1)");
  // The text holds exactly kMaxOperands ones, so the sum also pins that limit at 1024.
  EXPECT_EQ(ev.scalar("1" + repeat("+1", kMaxOperands - 1)), "Int32(1024)");
}

}  // namespace
}  // namespace velmoth_litedb::expression

namespace velmoth_litedb::expression {
namespace parser_test {

// Every prefix of some rich expressions, and seeded random byte changes of
// them, parse to an expression or an error and evaluate without harm.
TEST(Parser, TruncatedAndMutatedTextsNeverCrash) {
  // Between them these cover predicates, nested calls, document keys of several forms, string
  // escapes and a trailing comment, so that cuts and edits land in many parser states.
  const std::vector<std::string> texts = {
      "$.items[@.n > 1 AND @.tags ANY IN ['a', \"b\"]].name",
      "SORT(FILTER($.list => @ BETWEEN -1.5e3 AND 7) => @ * -1, IIF(@p, 'asc', 'desc'))",
      "{a: MAP(*.x => @ + 1), 'b c': $.['d e'][-1], 7: ARRAY(ITEMS($.bin))} -- note",
      "'s\\u00e9\\n' + $.n % 3 * 2 / 1 - 4 ALL != null OR $.x[@i] ALL = 1",
  };
  // The fixed seed repeats the same changes on each run. Taking rng() with % instead of a library
  // distribution keeps them equal across standard libraries too. Editing the texts or the alphabet
  // shifts all later changes.
  std::mt19937 rng(12345);
  // Mostly characters that mean something to the grammar, plus letters of the word operators, so
  // that changes hit more than plain names.
  const std::string alphabet = "$@.[]{}()*,:=<>!-+/%'\" \\\n0123456789abcAND ORanyall";
  Evaluation ev(literal("{items: [{n: 2, tags: ['a']}], list: [1, 5, 9], x: [1], n: 5, bin: 1}"));
  (void)ev.parameters.insert_full("p", BsonValue(true));
  (void)ev.parameters.insert_full("i", BsonValue(std::int32_t{0}));
  // Either outcome of a parse is accepted, but an error must carry a message. Failing evaluation
  // is accepted as well; what counts is that the calls return.
  const auto check = [&](const std::string& text) {
    auto e = parse_expression(text);
    if (!e) {
      EXPECT_FALSE(e.error().message.empty()) << text;
      return;
    }
    auto seq = e->execute(ev.context());
    if (seq) {
      // Stops after 100 items, which bounds the work for a text that yields a long sequence. An
      // item that is an error does not end the loop, since only an exhausted sequence makes next()
      // false.
      for (int i = 0; i < 100 && seq->next(); ++i) {
      }
    }
  };
  for (const auto& text : texts) {
    auto whole = parse_expression(text);
    // Guards the test itself: an unchanged text that no longer parsed would leave little to
    // explore. The message is read only on failure, when there is an error to read.
    EXPECT_TRUE(whole) << text << ": " << (whole ? "" : whole.error().message);
    // Runs from the empty text up to and including the whole one.
    for (std::size_t n = 0; n <= text.size(); ++n) check(text.substr(0, n));
    // Each of the 300 rounds starts from the original text again, so three edits are the most that
    // separate a mutant from it.
    for (int round = 0; round < 300; ++round) {
      std::string mutated = text;
      for (int k = 0; k < 3; ++k) {
        // Drawn anew for each edit because the length may have changed. The text must not be empty
        // here; three edits remove at most three characters, far fewer than any of these texts
        // has.
        const auto at = rng() % mutated.size();
        switch (rng() % 3) {
          case 0: mutated[at] = alphabet[rng() % alphabet.size()]; break;
          case 1: mutated.erase(at, 1); break;
          // Inserts before an existing character, so nothing is ever added at the very end.
          default: mutated.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        }
      }
      check(mutated);
    }
  }
}

}  // namespace
}  // namespace velmoth_litedb::expression
