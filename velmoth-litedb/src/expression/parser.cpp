/*
 * Turns expression text into a BsonExpression by recursive descent over one shared Tokenizer.
 * parse_full_expression collects operands and the operators between them in two flat lists, then
 * folds the lists through combine in the order of operator_table; array elements, call arguments
 * and document values lead back into it. A parsed part carries rebuilt source text, flags, field
 * names and an evaluator, which its parent merges into its own. The Tokenizer also holds the
 * nesting depth and operand count that bound the recursion. A rule that does not apply returns an
 * empty match so that the next can try, and the first error ends the parse.
 */
#include <velmoth_litedb/expression/parser.hpp>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <vector>

#include <velmoth_litedb/bson/json_text.hpp>
#include <velmoth_litedb/expression/methods.hpp>
#include <velmoth_litedb/expression/operator.hpp>

#include "parser_internal.hpp"

namespace velmoth_litedb::expression {

namespace parser_detail {

// Returns the bare std::unexpected rather than a full result, so functions returning ParseResult
// and those returning ParseMatch can both pass it straight on.
std::unexpected<ParseError> fail(std::string_view message, const Token& token) {
  return std::unexpected(unexpected_token(message, token));
}

std::unexpected<ParseError> fail_expected(std::initializer_list<TokenKind> kinds, const Token& token) {
  return fail("expected one of " + kind_list_text(kinds), token);
}

// Consumes one token whether or not it fits, so it suits only places where a mismatch ends the
// parse. A rule that may still decline has to look ahead instead.
[[nodiscard]] std::expected<void, ParseError> expect(Tokenizer& t, TokenKind kind) {
  const auto& token = t.read_token();
  if (token.kind != kind) return fail_expected({kind}, token);
  return {};
}

// Succeeds only when the whole text is one number in range: "12a" stops at the third character and
// gives nullopt, and "2147483648" is out of range and gives nullopt too.
std::optional<std::int32_t> to_int32(std::string_view text) {
  std::int32_t v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// Folds a child into its parent: immutable only if all parts are, using the source if one part
// does, fields gathered from both. The parent has to start with is_immutable true and use_source
// false, or the fold cannot reflect its children. An empty array or document therefore stays
// immutable.
void combine_flags(ExpressionParts& into, const ExpressionParts& part) {
  into.is_immutable = into.is_immutable && part.is_immutable;
  into.use_source = into.use_source || part.use_source;
  into.fields.extend(part.fields);
}

}  // namespace parser_detail

namespace {

using parser_detail::combine_flags;
using parser_detail::expect;
using parser_detail::fail;
using parser_detail::fail_expected;
using parser_detail::to_int32;

using K = TokenKind;

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = ascii_upper(c);
  return out;
}

// The second argument has to be in upper case already, since only the first is converted: "True"
// matches "TRUE", but no text would match "True" given as the second.
bool eq_ascii_ci(std::string_view text, std::string_view upper) { return upper_ascii(text) == upper; }

std::unexpected<ParseError> bad_invocation(std::string_view name) {
  return std::unexpected(ParseError{"Bad invocation of " + upper_ascii(name)});
}

// Counts one level of operand nesting for as long as it lives.
class NestingGuard {
 public:
  // Counts up on entry and down in the destructor, so the early error returns of the operand rules
  // restore the depth as well. Copying is deleted because a copy would count down a second time.
  // The Tokenizer must outlive the guard.
  explicit NestingGuard(Tokenizer& t) : t_(t) { ++t_.nesting; }
  ~NestingGuard() { --t_.nesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  Tokenizer& t_;
};

BsonExpression constant(ExpressionType type, std::string source, ScalarFunction fn) {
  BsonExpression e;
  e.type = type;
  e.is_immutable = true;
  e.use_source = false;
  e.source = std::move(source);
  e.expression = std::move(fn);
  return e;
}

// Picks the width by value while the expression type stays Int: 2147483647 becomes an Int32 value,
// 2147483648 an Int64 one.
BsonExpression int_constant(std::int64_t v) {
  if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) {
    return constant(ExpressionType::Int, std::to_string(v), constant_int32(static_cast<std::int32_t>(v)));
  }
  return constant(ExpressionType::Int, std::to_string(v), constant_int64(v));
}

BsonExpression double_constant(double v) {
  return constant(ExpressionType::Double, bson::double_plain_text(v), constant_double(v));
}

// The standard decimal conversion: digits, an optional fraction, an optional
// exponent with at least one digit.
std::optional<double> to_double(std::string_view text) {
  // Checks the shape by hand before strtod runs, because strtod alone would also take leading
  // blanks, signs, hexadecimal, "inf" and "nan". The digits lambda advances i and returns how many
  // digits it passed.
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  const std::size_t int_digits = digits();
  std::size_t frac_digits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    frac_digits = digits();
  }
  // One side of the point may be empty but not both: "1." and ".5" pass, "." does not.
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  // Text left over after the number refuses the whole, so "1.5x" is no double.
  if (i != text.size()) return std::nullopt;
  // strtod needs a terminating null, which a string_view does not promise; hence the copy.
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);  // out of range gives the infinity or zero
}

// Same whole-text rule as to_int32, over the 64-bit range; a literal beyond it gives nullopt,
// which the operand rules report as "invalid int".
std::optional<std::int64_t> to_int64(std::string_view text) {
  std::int64_t v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// Appends a name as paths and document literals write it: bare when simple,
// else quoted.
void append_name_form(std::string_view name, std::string& out) {
  if (name.empty() || is_simple_name(name)) {
    out += name;
  } else {
    write_quoted(name, out);
  }
}

// ---- operands ----

[[nodiscard]] ParseResult parse_array(Tokenizer& t, ExpressionScope scope) {
  // Entered with the opening bracket already read. The flags begin at the neutral values
  // combine_flags needs.
  BsonExpression e;
  e.type = ExpressionType::Array;
  e.is_immutable = true;
  e.use_source = false;
  e.source = "[";
  std::vector<ScalarFunction> elements;
  if (t.look_ahead(true).kind == K::CloseBracket) {
    e.source += t.read_token().text;
  } else {
    for (;;) {
      if (t.at_end()) return fail("unexpected eof", t.current());
      auto element = parse_full_expression(t, scope);
      if (!element) return element;
      // An element has to yield one value, so a sequence is converted first. The source text is
      // taken after the conversion and so describes what is really evaluated.
      auto scalar = to_scalar(std::move(*element));
      e.source += scalar.source;
      combine_flags(e, scalar);
      elements.push_back(std::move(scalar.expression));
      const auto& next = t.read_token();
      // The reference from read_token is used up before the next read; keep it that way, as the
      // current token changes with each read.
      if (next.kind != K::Comma && next.kind != K::CloseBracket) {
        return fail_expected({K::Comma, K::CloseBracket}, next);
      }
      e.source += next.text;
      if (next.kind == K::CloseBracket) break;
    }
  }
  e.expression = make_array(std::move(elements));
  return e;
}

[[nodiscard]] ParseResult parse_source_operand(Tokenizer& t) {
  // A lone asterisk is the source itself. If a period follows, the operand after it is parsed in
  // Source scope and run once per source element, which is written out as a MAP over the asterisk.
  BsonExpression source;
  source.type = ExpressionType::Source;
  source.is_immutable = true;
  source.use_source = true;
  source.fields = FieldSet::from_name("$");
  source.source = "*";
  source.expression = source_function();
  if (t.look_ahead(false).kind != K::Period) return source;
  t.read_token();
  auto path = parse_single_expression(t, ExpressionScope::Source);
  if (!path) return path;
  BsonExpression map;
  map.type = ExpressionType::Map;
  map.is_immutable = path->is_immutable;
  map.use_source = true;
  // The mapped form takes its fields from the path alone; the "$" entry belongs only to the bare
  // asterisk.
  map.fields = path->fields;
  map.source = "MAP(*=>" + path->source + ")";
  map.expression = make_per_element_step(source_function(), std::move(path->expression));
  return map;
}

[[nodiscard]] ParseResult parse_operand_rules(Tokenizer& t, ExpressionScope scope) {
  // Copied, not referenced, because later rules read on and still need the first token for their
  // decisions and for the final error.
  const Token first = t.read_token();
  switch (first.kind) {
    case K::Double: {
      const auto v = to_double(first.text);
      if (!v) return fail("invalid float", first);
      return double_constant(*v);
    }
    case K::Minus: {
      // A minus is a sign only at the start of an operand and before a number; between two
      // operands the loop in parse_full_expression has already taken it as subtraction. Before
      // anything else it falls through to the later rules.
      const auto kind = t.look_ahead(false).kind;
      if (kind == K::Double) {
        const auto& number = t.read_token();
        const auto v = to_double(number.text);
        if (!v) return fail("invalid float", number);
        return double_constant(-*v);
      }
      if (kind == K::Int) {
        const auto& number = t.read_token();
        const auto v = to_int64(number.text);
        if (!v) return fail("invalid int", number);
        // Negating before the width is chosen keeps the lowest Int32 value narrow: for -2147483648
        // the digits read as 2147483648, which needs 64 bits, but the negated value fits an Int32.
        return int_constant(-*v);
      }
      break;
    }
    case K::Int: {
      const auto v = to_int64(first.text);
      if (!v) return fail("invalid int", first);
      return int_constant(*v);
    }
    case K::Word:
      // The constant words are tested before calls and paths, in any letter case, so a bare true,
      // False or NULL is never read as a field name.
      if (eq_ascii_ci(first.text, "TRUE")) return constant(ExpressionType::Boolean, "true", constant_bool(true));
      if (eq_ascii_ci(first.text, "FALSE")) return constant(ExpressionType::Boolean, "false", constant_bool(false));
      if (eq_ascii_ci(first.text, "NULL")) return constant(ExpressionType::Null, "null", constant_null());
      break;
    case K::String: {
      // Takes the text out of the tokenizer's current token, so this has to happen before another
      // token is read. The quoted source is written from value before value moves into the
      // constant.
      std::string value = t.take_current_text();
      std::string source;
      write_quoted(value, source);
      return constant(ExpressionType::String, std::move(source), constant_string(std::move(value)));
    }
    case K::Asterisk:
      return parse_source_operand(t);
    default:
      break;
  }

  // A match has three outcomes: an error ends the parse, a value is the operand, and an empty
  // optional hands over to the next rule. The document and call rules decline without reading a
  // token, so the following rules still start at the same place.
  if (auto doc = parse_document(t, scope); !doc || *doc) {
    if (!doc) return std::unexpected(std::move(doc.error()));
    return std::move(**doc);
  }
  if (first.kind == K::OpenBracket) return parse_array(t, scope);
  if (first.kind == K::At) {
    const auto kind = t.look_ahead(false).kind;
    if (kind == K::Word || kind == K::Int) {
      std::string name = t.read_token().text;
      BsonExpression p;
      p.type = ExpressionType::Parameter;
      // A parameter gets its value only at evaluation, so it is not immutable, and neither is
      // anything combined from it.
      p.is_immutable = false;
      p.use_source = false;
      p.source = "@" + name;
      p.expression = parameter_value(std::move(name));
      return p;
    }
  }
  if (first.kind == K::OpenParenthesis) {
    auto inner = parse_full_expression(t, scope);
    if (!inner) return inner;
    const auto& close = t.read_token();
    if (close.kind != K::CloseParenthesis) return fail_expected({K::CloseParenthesis}, close);
    // Only the source text gains the parentheses. Type, flags and child expressions remain those
    // of the inner expression, so a parenthesized comparison is still seen as a comparison.
    inner->source = "(" + inner->source + ")";
    return inner;
  }
  // MAP, FILTER and SORT take an arrow and a lambda, which the ordinary argument list cannot read,
  // so they have to be tried before parse_method_call. For another name, form stays an empty match
  // and the call rule follows.
  if (first.kind == K::Word && t.look_ahead(true).kind == K::OpenParenthesis) {
    const auto name = upper_ascii(first.text);
    ParseMatch form = std::optional<BsonExpression>();
    if (name == "MAP") {
      form = parse_map_form(t, scope);
    } else if (name == "FILTER") {
      form = parse_filter_form(t, scope);
    } else if (name == "SORT") {
      form = parse_sort_form(t, scope);
    }
    if (!form) return std::unexpected(std::move(form.error()));
    if (*form) return std::move(**form);
  }
  if (auto call = parse_method_call(t, scope); !call || *call) {
    if (!call) return std::unexpected(std::move(call.error()));
    return std::move(**call);
  }
  if (auto path = parse_path(t, scope); !path || *path) {
    if (!path) return std::unexpected(std::move(path.error()));
    return std::move(**path);
  }
  return fail("not a expression", first);
}

// ---- operators ----

const OperatorEntry* find_row(std::string_view text) {
  for (const auto& row : operator_table()) {
    if (row.text == text) return &row;
  }
  return nullptr;
}

std::unexpected<ParseError> sequence_given(std::string_view where) {
  return std::unexpected(ParseError{"Scalar expression is expected, but sequence is provided at " + std::string(where)});
}

std::string hand_text(std::string_view hand, std::string_view op, std::string_view source) {
  return fmt::format("{} hand of {} (`{}`)", hand, op, source);
}

// Makes the two BETWEEN bounds into one array operand, so that BETWEEN folds like any other binary
// operator. Both bounds have to be scalar, which the caller checks first, since std::get throws on
// a sequence. The source "1 AND 5" completes "x BETWEEN 1 AND 5" without array brackets.
BsonExpression bounds_pair(BsonExpression low, BsonExpression high) {
  BsonExpression pair;
  pair.type = ExpressionType::Array;
  pair.is_immutable = low.is_immutable && high.is_immutable;
  pair.use_source = low.use_source || high.use_source;
  pair.fields = FieldSet::union_of(low.fields, high.fields);
  pair.source = low.source + " AND " + high.source;
  pair.expression = make_array({std::get<ScalarFunction>(std::move(low.expression)),
                                std::get<ScalarFunction>(std::move(high.expression))});
  return pair;
}

[[nodiscard]] ParseResult combine(const OperatorEntry& row, BsonExpression left, BsonExpression right) {
  // An unsupported operator is read like the rest and refused only here, after the whole operand
  // list has been parsed, so a syntax error further on is reported before it.
  if (row.form == OperatorForm::Unsupported) {
    return std::unexpected(
        ParseError{fmt::format("Unsupported expression: {}", fmt::format("operator {} is unsupported", row.text))});
  }
  BsonExpression out;
  out.type = row.type;
  out.is_immutable = left.is_immutable && right.is_immutable;
  out.use_source = left.use_source || right.use_source;
  out.fields = FieldSet::union_of(left.fields, right.fields);
  const bool word_row = is_ascii_letter(row.text.front());
  // Spaces go only where letters would run into a neighbour: "a=b" for a symbol, "a IN b" for a
  // word, and "a ANY=b" for a quantified symbol, which starts with a letter but ends without one.
  const auto joined = [&](std::string_view l, std::string_view r) {
    std::string s(l);
    if (word_row) s += ' ';
    s += row.text;
    if (is_ascii_letter(row.text.back())) s += ' ';
    s += r;
    return s;
  };
  if (row.form == OperatorForm::Scalar) {
    if (!left.is_scalar()) return sequence_given(hand_text("left", row.text, left.source));
    if (!right.is_scalar()) return sequence_given(hand_text("right", row.text, right.source));
    // References into left and right, so the evaluators have to be built from them before the two
    // operands move into the child boxes below.
    const auto& l = std::get<ScalarFunction>(left.expression);
    const auto& r = std::get<ScalarFunction>(right.expression);
    if (row.type == ExpressionType::And || row.type == ExpressionType::Or) {
      out.expression = row.type == ExpressionType::And ? eval_and(l, r) : eval_or(l, r);
      out.source = fmt::format("{} {} {}", left.source, row.text, right.source);
    } else {
      out.expression = row.scalar(l, r);
      out.source = joined(left.source, right.source);
    }
    out.left = ExpressionBox(std::move(left));
    out.right = ExpressionBox(std::move(right));
    return out;
  }
  // ANY and ALL walk over elements, so a scalar left operand is turned into a sequence instead of
  // being refused. The right operand must be scalar. The source and the left child both use the
  // converted expression.
  auto sequence = to_expression(to_sequence(std::move(left)));
  if (!right.is_scalar()) return sequence_given(hand_text("right", row.text, right.source));
  out.expression =
      row.quantified(std::get<SequenceFunction>(sequence.expression), std::get<ScalarFunction>(right.expression));
  out.source = joined(sequence.source, right.source);
  out.left = ExpressionBox(std::move(sequence));
  out.right = ExpressionBox(std::move(right));
  return out;
}

// ---- method calls and forms ----

enum class Form { Map, Filter, Sort };

[[nodiscard]] ParseMatch parse_form(Tokenizer& t, ExpressionScope scope, Form form) {
  // Returns an empty match without reading when no parenthesis follows; past this point each
  // failure is an error.
  if (t.look_ahead(true).kind != K::OpenParenthesis) return std::optional<BsonExpression>();
  t.read_token();
  const std::string_view name = form == Form::Map ? "MAP" : form == Form::Filter ? "FILTER" : "SORT";

  // Reads a single operand, not a full expression: the operator loop would take the equals sign of
  // the arrow for a comparison and then fail on the greater sign.
  auto operand = parse_single_expression(t, scope);
  if (!operand) return std::unexpected(std::move(operand.error()));
  auto source = to_sequence(std::move(*operand));

  BsonExpression e;
  e.type = form == Form::Map ? ExpressionType::Map : form == Form::Filter ? ExpressionType::Filter : ExpressionType::Sort;
  e.source = std::string(name) + "(" + source.source;
  e.fields = source.fields;
  e.is_immutable = source.is_immutable;
  e.use_source = source.use_source;

  // The arrow reaches the parser as two tokens, equals and then greater.
  if (auto arrow = expect(t, K::Equals); !arrow) return std::unexpected(std::move(arrow.error()));
  if (auto arrow = expect(t, K::Greater); !arrow) return std::unexpected(std::move(arrow.error()));

  // The scope of the lambda depends on what is iterated: Source for the bare asterisk, Current for
  // other sequences. The extra arguments further down belong to the call and keep the outer scope.
  auto lambda = parse_full_expression(
      t, source.type == ExpressionType::Source ? ExpressionScope::Source : ExpressionScope::Current);
  if (!lambda) return std::unexpected(std::move(lambda.error()));
  e.source += "=>" + lambda->source;
  e.fields.extend(lambda->fields);

  std::vector<ExpressionFunction> extra;
  // After the lambda comes either the closing parenthesis or a comma with at least one argument; a
  // comma directly before the closing parenthesis still asks for another expression.
  if (t.look_ahead(true).kind == K::CloseParenthesis) {
    t.read_token();
  } else {
    if (auto comma = expect(t, K::Comma); !comma) return std::unexpected(std::move(comma.error()));
    e.source += ",";
    for (;;) {
      if (t.at_end()) return fail("unexpected eof", t.current());
      auto argument = parse_full_expression(t, scope);
      if (!argument) return std::unexpected(std::move(argument.error()));
      e.is_immutable = e.is_immutable && argument->is_immutable;
      e.use_source = e.use_source || argument->use_source;
      e.fields.extend(argument->fields);
      e.source += argument->source;
      extra.push_back(std::move(argument->expression));
      if (t.look_ahead(true).kind == K::Comma) {
        e.source += t.read_token().text;
        continue;
      }
      if (auto close = expect(t, K::CloseParenthesis); !close) return std::unexpected(std::move(close.error()));
      break;
    }
  }
  e.source += ")";

  std::optional<SequenceFunction> fn;
  switch (form) {
    case Form::Map: fn = make_map(std::move(source.expression), std::move(*lambda), std::move(extra)); break;
    case Form::Filter: fn = make_filter(std::move(source.expression), std::move(*lambda), std::move(extra)); break;
    case Form::Sort: fn = make_sort(std::move(source.expression), std::move(*lambda), std::move(extra)); break;
  }
  // The make functions return an empty optional for arguments they do not accept, which becomes a
  // bad invocation error naming the form.
  if (!fn) return bad_invocation(name);
  e.expression = std::move(*fn);
  return std::optional<BsonExpression>(std::move(e));
}

}  // namespace

[[nodiscard]] ParseResult parse_single_expression(Tokenizer& t, ExpressionScope scope) {
  // Bounds the recursion, and with it the call stack, for deeply bracketed text. One token is read
  // first so that the error points at the operand that went too deep.
  if (t.nesting >= kMaxNesting) {
    t.read_token();
    return fail("expression is nested too deeply", t.current());
  }
  // Unlike the nesting depth, this count is never lowered, so it limits the operands of the whole
  // text however flat it is.
  if (++t.operands > kMaxOperands) {
    t.read_token();
    return fail("expression is too long", t.current());
  }
  NestingGuard guard(t);
  return parse_operand_rules(t, scope);
}

[[nodiscard]] ParseResult parse_full_expression(Tokenizer& t, ExpressionScope scope) {
  // Once an operator and its operand are read, values holds one entry more than ops, and ops[n]
  // stands between values[n] and values[n + 1]. The folding below relies on this.
  std::vector<BsonExpression> values;
  std::vector<std::string> ops;
  auto first = parse_single_expression(t, scope);
  if (!first) return first;
  values.push_back(std::move(*first));

  // Stops before the first token that is no operator and leaves it unread, so that callers can
  // check for their own comma or closing bracket.
  while (!t.is_eof()) {
    const auto& ahead = t.look_ahead(true);
    std::string op;
    if (ahead.is_operand()) {
      op = upper_ascii(t.read_token().text);
    } else if (ahead.kind == K::Word && (eq_ascii_ci(ahead.text, "ANY") || eq_ascii_ci(ahead.text, "ALL"))) {
      // Copied before the next read, since the quantifier's token does not stay current.
      const std::string quantifier = upper_ascii(t.read_token().text);
      const auto& token = t.read_token();
      if (!token.is_operand()) return fail("Expected valid operand", token);
      const auto text = upper_ascii(token.text);
      op = is_ascii_letter(token.text.front()) ? quantifier + " " + text : quantifier + text;
      // ANY and ALL go only with the comparisons, IN and BETWEEN.
      if (find_row(op) == nullptr) return fail("Expected valid operand", token);
    } else {
      break;
    }

    auto operand = parse_single_expression(t, scope);
    if (!operand) return operand;

    if (op.size() > 6 && op.ends_with("BETWEEN")) {
      // The AND of a BETWEEN is taken here, before the loop could see it as the logical operator:
      // in "x BETWEEN 1 AND 5 AND y" the first joins the bounds and the second is an operator.
      // Each bound is a single operand, so a lower bound such as 1+1 needs parentheses; without
      // them the plus stands where AND is expected.
      const auto& and_word = t.read_token();
      if (and_word.kind != K::Word || !eq_ascii_ci(and_word.text, "AND")) return fail("expected AND", and_word);
      auto upper = parse_single_expression(t, scope);
      if (!upper) return upper;
      if (!operand->is_scalar()) {
        return sequence_given(fmt::format("right hand of BETWEEN (`{}`)", operand->source));
      }
      if (!upper->is_scalar()) return sequence_given(fmt::format("right hand of BETWEEN (`{}`)", upper->source));
      operand = bounds_pair(std::move(*operand), std::move(*upper));
    }
    values.push_back(std::move(*operand));
    ops.push_back(std::move(op));
  }

  // Folds one table row at a time, so each operator is its own binding level. For 1+2*3 the * row
  // first leaves the values 1 and 2*3, then the + row joins them. As + comes before -, 8-2+1 folds
  // 2+1 first and gives 5.
  for (const auto& row : operator_table()) {
    for (std::size_t n = 0; n < ops.size();) {
      if (ops[n] != row.text) {
        ++n;
        continue;
      }
      // After a fold n stays put, because the next operator has moved into its place. This makes
      // equal operators group from the left: 9-3-2 becomes (9-3)-2, which is 4.
      auto combined = combine(row, std::move(values[n]), std::move(values[n + 1]));
      if (!combined) return combined;
      values[n] = std::move(*combined);
      values.erase(values.begin() + static_cast<std::ptrdiff_t>(n) + 1);
      ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }
  // When all operators have found their row, a single value is left here. An operator text missing
  // from the table would stay in ops and its right operand would be dropped, which is why the
  // quantified forms are looked up while reading.
  return std::move(values.front());
}

[[nodiscard]] ParseResult parse_expression(std::string_view text) {
  // A fresh Tokenizer per text, so the depth and operand limits apply to each text separately.
  Tokenizer t(text);
  return parse_full_expression(t, ExpressionScope::Root);
}

[[nodiscard]] ParseMatch parse_document(Tokenizer& t, ExpressionScope scope) {
  // Tests the current token, not the next: the caller has already read the brace, and declining
  // consumes nothing.
  if (t.current().kind != K::OpenBrace) return std::optional<BsonExpression>();
  BsonExpression e;
  e.type = ExpressionType::Document;
  e.is_immutable = true;
  e.use_source = false;
  e.source = "{";
  std::vector<std::string> names;
  std::vector<ScalarFunction> values;
  if (t.look_ahead(true).kind == K::CloseBrace) {
    t.read_token();
    e.source += "}";
  } else {
    for (;;) {
      if (t.at_end()) return fail("unexpected eof", t.current());
      const auto& name_token = t.read_token();
      if (name_token.kind != K::String && name_token.kind != K::Word && name_token.kind != K::Int) {
        return fail_expected({K::Word, K::Int}, name_token);
      }
      // Copied because the next read replaces the token that name_token refers to.
      std::string name = name_token.text;
      append_name_form(name, e.source);
      e.source += ":";
      ScalarExpression value;
      // This token decides between the two entry forms. With a colon a value follows and after
      // moves on to the token behind it; without one it is already the separator, so a single
      // check below serves both forms.
      const Token* after = &t.read_token();
      if (after->kind == K::Colon) {
        auto parsed = parse_full_expression(t, scope);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        value = to_scalar(std::move(*parsed));
        after = &t.read_token();
      } else {
        // A name alone is short for the root field of that name: {a, b:1} gets the source
        // {a:$.a,b:1}. Its flags are copied from the document so far, so combining them changes
        // nothing but the fields.
        value.type = ExpressionType::Path;
        value.is_immutable = e.is_immutable;
        value.use_source = e.use_source;
        value.fields = FieldSet::from_name(name);
        value.source = "$.";
        if (name.empty() || is_simple_name(name)) {
          value.source += name;
        } else {
          value.source += "[";
          write_quoted(name, value.source);
          value.source += "]";
        }
        value.expression = name.empty() ? root_value() : member_step(root_value(), name);
      }
      combine_flags(e, value);
      e.source += value.source;
      // Names and values grow in step and are paired by position in make_document. A repeated name
      // is passed on as it is.
      names.push_back(std::move(name));
      values.push_back(std::move(value.expression));
      if (after->kind != K::Comma && after->kind != K::CloseBrace) return fail_expected({K::Comma, K::CloseBrace}, *after);
      e.source += after->text;
      if (after->kind == K::CloseBrace) break;
    }
  }
  e.expression = make_document(std::move(names), std::move(values));
  return std::optional<BsonExpression>(std::move(e));
}

[[nodiscard]] ParseMatch parse_method_call(Tokenizer& t, ExpressionScope scope) {
  if (t.current().kind != K::Word || t.look_ahead(true).kind != K::OpenParenthesis) {
    return std::optional<BsonExpression>();
  }
  // Kept as a copy, since reading the parenthesis makes that the current token.
  const std::string name = t.current().text;
  t.read_token();
  BsonExpression e;
  e.type = ExpressionType::Call;
  e.is_immutable = true;
  e.use_source = false;
  e.source = upper_ascii(name) + "(";
  std::vector<BsonExpression> arguments;
  if (t.look_ahead(true).kind == K::CloseParenthesis) {
    e.source += t.read_token().text;
  } else {
    for (;;) {
      if (t.at_end()) return fail("unexpected eof", t.current());
      auto argument = parse_full_expression(t, scope);
      if (!argument) return std::unexpected(std::move(argument.error()));
      combine_flags(e, *argument);
      e.source += argument->source;
      arguments.push_back(std::move(*argument));
      const auto& next = t.read_token();
      if (next.kind != K::Comma && next.kind != K::CloseParenthesis) {
        return fail_expected({K::Comma, K::CloseParenthesis}, next);
      }
      e.source += next.text;
      if (next.kind == K::CloseParenthesis) break;
    }
  }

  // IIF needs three scalar operands and is built apart from the method table. The expression from
  // make_iif replaces e entirely, including the source and flags gathered above.
  if (name == "IIF" && arguments.size() == 3) {
    auto test = to_scalar(std::move(arguments[0]));
    auto yes = to_scalar(std::move(arguments[1]));
    auto no = to_scalar(std::move(arguments[2]));
    return std::optional<BsonExpression>(to_expression(make_iif(std::move(test), std::move(yes), std::move(no))));
  }
  for (const auto& method : method_table()) {
    // The argument count is part of the lookup, so a known name with the wrong number of arguments
    // also ends as a bad invocation.
    if (method.name != name || method.arguments != arguments.size()) continue;
    // The arguments are moved away here, so the loop has to return after the first fitting row. A
    // volatile method makes the call not immutable even if all its arguments are.
    e.expression = method.implementation(std::move(arguments));
    if (method.is_volatile) e.is_immutable = false;
    return std::optional<BsonExpression>(std::move(e));
  }
  return bad_invocation(name);
}

[[nodiscard]] ParseMatch parse_map_form(Tokenizer& t, ExpressionScope scope) { return parse_form(t, scope, Form::Map); }
[[nodiscard]] ParseMatch parse_filter_form(Tokenizer& t, ExpressionScope scope) { return parse_form(t, scope, Form::Filter); }
[[nodiscard]] ParseMatch parse_sort_form(Tokenizer& t, ExpressionScope scope) { return parse_form(t, scope, Form::Sort); }

}  // namespace velmoth_litedb::expression
