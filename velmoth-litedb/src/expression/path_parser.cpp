// The path grammar of the expression language: "$" and "@" with their
// member names, brackets (indexes, "*", filters) and the continuations that
// map every item of a sequence.

#include <velmoth_litedb/expression/parser.hpp>

#include <cstdint>
#include <string>
#include <utility>

#include <velmoth_litedb/expression/methods.hpp>

#include "parser_internal.hpp"

namespace velmoth_litedb::expression {

namespace {

using K = TokenKind;

// Turns a path that has become a sequence into a MAP over its items; the current token on entry is
// the closing "]". The rest is parsed in scope Current, so names in it refer to the item:
// "$.items[*].price" becomes "MAP($.items[*]=>@.price)". A further [*] in the rest makes its own
// nested MAP through the same route. Only flags, fields and text are taken from `path`; its
// function arrives in `steps`.
[[nodiscard]] ParseResult path_continuation(Tokenizer& t, BsonExpression path, SequenceFunction steps) {
  t.read_token();  // stands where a period belongs
  auto operand = parse_single_expression(t, ExpressionScope::Current);
  if (!operand) return operand;
  BsonExpression map;
  map.type = ExpressionType::Map;
  map.is_immutable = path.is_immutable && operand->is_immutable;
  map.use_source = path.use_source || operand->use_source;
  map.fields = FieldSet::union_of(path.fields, operand->fields);
  map.source = "MAP(" + path.source + "=>" + operand->source + ")";
  map.expression = make_per_element_step(std::move(steps), std::move(operand->expression));
  return map;
}

// Reads "n]" after "[" or "[-"; the current token is then the "]".
[[nodiscard]] std::expected<std::int32_t, ParseError> bracket_index(Tokenizer& t, std::string& source) {
  // `number` refers to the tokenizer's current token, which the read of "]" below replaces, so its
  // text must be used before that.
  const auto& number = t.read_token();
  if (number.kind != K::Int) return parser_detail::fail_expected({K::Int}, number);
  // Only the digits are added here. For "[-2]" the caller has already written "-", and the value
  // returned is 2, not -2.
  source += number.text;
  const auto n = parser_detail::to_int32(number.text);
  if (!n) return parser_detail::fail("invalid int", number);
  if (auto close = parser_detail::expect(t, K::CloseBracket); !close) return std::unexpected(std::move(close.error()));
  source += "]";
  return *n;
}

}  // namespace

// On success the current token is the last one of the name: the Word itself or the "]". Any other
// token gives an empty name, leaves `source` alone and is no error, which is how a bare "$" or "@"
// passes through.
[[nodiscard]] std::expected<std::string, ParseError> parse_path_name(Tokenizer& t, std::string& source) {
  std::string name;
  if (t.current().kind == K::Word) {
    name = t.current().text;
  } else if (t.current().kind == K::OpenBracket) {
    const auto& text = t.read_token();
    if (text.kind != K::String) return parser_detail::fail_expected({K::String}, text);
    name = text.text;
    if (auto close = parser_detail::expect(t, K::CloseBracket); !close) return std::unexpected(std::move(close.error()));
  }
  if (!name.empty()) {
    // Quotes are kept only where the name needs them, so $.["abc"] and $.abc both normalise to
    // "$.abc", while "a b" stays in the bracket form.
    if (is_simple_name(name)) {
      source += "." + name;
    } else {
      source += ".[";
      write_quoted(name, source);
      source += "]";
    }
  }
  return name;
}

// Builds the path as a chain: `fn` starts as the root or current value, and each name or index
// wraps it in one more step while `path.source` grows in parallel. Names and indexes go round the
// loop; "[*]" and filters produce a sequence, so they hand the remaining text to path_continuation
// and return its MAP.
[[nodiscard]] ParseMatch parse_path(Tokenizer& t, ExpressionScope scope) {
  bool from_root = false;
  const auto kind = t.current().kind;
  if (kind == K::Dollar || kind == K::At) {
    from_root = kind == K::Dollar;
    // Whitespace is not skipped here, so the period must touch the "$" or "@". The two reads then
    // take the period and the token after it, which parse_path_name expects as the current one.
    if (t.look_ahead(false).kind == K::Period) {
      t.read_token();
      t.read_token();
    }
  } else if (kind == K::Word) {
    from_root = scope == ExpressionScope::Root;
  } else {
    return std::optional<BsonExpression>();
  }

  BsonExpression path;
  path.type = ExpressionType::Path;
  path.is_immutable = true;
  path.use_source = false;
  path.source = from_root ? "$" : "@";
  auto first_name = parse_path_name(t, path.source);
  if (!first_name) return std::unexpected(std::move(first_name.error()));
  ScalarFunction fn = from_root ? root_value() : current_value();
  if (!first_name->empty()) fn = member_step(std::move(fn), *first_name);
  // Only the first name counts as a field: "$.a.b" records "a", and a bare "$" records "$" for the
  // whole document. A path from "@" in scope Current reads an item, not a document, and records
  // nothing.
  if (from_root || scope == ExpressionScope::Source) path.fields.insert(first_name->empty() ? "$" : *first_name);

  for (;;) {
    if (t.is_eof()) break;
    // A space ends the path, because it comes back as a Whitespace token: in "$.a [0]" the bracket
    // is not part of it. The token that ends the path stays as the look-ahead for the caller.
    const auto next = t.look_ahead(false).kind;
    if (next == K::Period) {
      t.read_token();
      // Whitespace after this period is a token too and gives an empty name, so "$.a. b" stops at
      // "$.a" with b as the look-ahead.
      t.read_token_keeping_whitespace();
      auto name = parse_path_name(t, path.source);
      if (!name) return std::unexpected(std::move(name.error()));
      if (!name->empty()) fn = member_step(std::move(fn), *name);
      continue;
    }
    if (next != K::OpenBracket) break;

    path.source += "[";
    t.read_token();
    // One token decides the kind of bracket. After "-" or an integer only a plain index can
    // follow, so "[1+1]" fails at the "+" instead of being parsed as an expression.
    const auto inside = t.look_ahead(true).kind;
    if (inside == K::Minus) {
      t.read_token();
      path.source += "-";
      auto m = bracket_index(t, path.source);
      if (!m) return std::unexpected(std::move(m.error()));
      fn = index_from_end_step(std::move(fn), *m);
      continue;
    }
    if (inside == K::Int) {
      auto n = bracket_index(t, path.source);
      if (!n) return std::unexpected(std::move(n.error()));
      fn = index_step(std::move(fn), *n);
      continue;
    }
    if (inside == K::Asterisk) {
      t.read_token();
      path.source += "*";
      if (auto close = parser_detail::expect(t, K::CloseBracket); !close) return std::unexpected(std::move(close.error()));
      path.source += "]";
      auto steps = all_items_step(std::move(fn));
      auto map = path_continuation(t, std::move(path), std::move(steps));
      if (!map) return std::unexpected(std::move(map.error()));
      return std::optional<BsonExpression>(std::move(*map));
    }
    // Scope Current makes bare names inside the bracket refer to the item being tested, so they
    // add no field of the document. The flags and text of `inner` are copied into `path` before
    // its expression is moved out below.
    auto inner = parse_full_expression(t, ExpressionScope::Current);
    if (!inner) return std::unexpected(std::move(inner.error()));
    parser_detail::combine_flags(path, *inner);
    path.source += inner->source;
    if (auto close = parser_detail::expect(t, K::CloseBracket); !close) return std::unexpected(std::move(close.error()));
    path.source += "]";
    // A bracket holding nothing but a parameter is an index and the path goes on. A parameter
    // inside a larger expression does not have this type at the top, so that bracket is a filter.
    if (inner->type == ExpressionType::Parameter) {
      fn = index_parameter_step(std::move(fn), to_scalar(std::move(*inner)).expression);
      continue;
    }
    auto steps = filter_step(std::move(fn), std::move(inner->expression));
    auto map = path_continuation(t, std::move(path), std::move(steps));
    if (!map) return std::unexpected(std::move(map.error()));
    return std::optional<BsonExpression>(std::move(*map));
  }
  path.expression = std::move(fn);
  return std::optional<BsonExpression>(std::move(path));
}

}  // namespace velmoth_litedb::expression
