#pragma once
// The parsers of the expression language: whole expressions with their
// binary operators, operands (constants, parameters, arrays, parentheses,
// the source), document literals, method calls, the MAP, FILTER and SORT
// forms and paths. Every parser rebuilds the expression's normalised text
// (`source`) and collects the fields it reads.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <velmoth_litedb/expression/expression.hpp>
#include <velmoth_litedb/expression/tokenizer.hpp>

namespace velmoth_litedb::expression {

/// What a field name in a path refers to: each document of the source `*`
/// (0), the root document (1; a bare name is a path from "$"), or the current
/// item of a sequence (2). With 0 and 2 a bare name is a path from "@".
enum class ExpressionScope : std::uint8_t {
  Source = 0,
  Root = 1,
  Current = 2,
};

using ParseResult = std::expected<BsonExpression, ParseError>;
/// A parse that may also answer "not of my kind" (nothing, no token consumed).
using ParseMatch = std::expected<std::optional<BsonExpression>, ParseError>;

/// Operands may nest this deep (parentheses, arrays, documents, calls,
/// brackets); deeper texts fail with "expression is nested too deeply".
inline constexpr std::size_t kMaxNesting = 64;
/// One parse reads at most this many operands; a longer text fails with
/// "expression is too long". This also bounds the depth of operator chains.
inline constexpr std::size_t kMaxOperands = 1024;

/// Parses one expression with its operators. Stops at the first token that
/// cannot follow an operand and leaves it as the look-ahead; the rest of the
/// text is not examined.
[[nodiscard]] ParseResult parse_full_expression(Tokenizer& t, ExpressionScope scope);

/// Parses one operand; it reads its own first token.
[[nodiscard]] ParseResult parse_single_expression(Tokenizer& t, ExpressionScope scope);

/// A new tokenizer over `text` and `parse_full_expression` in scope Root, as
/// the database parses index expressions.
[[nodiscard]] ParseResult parse_expression(std::string_view text);

/// The alternatives of the operand parser, each called with the current
/// token at the operand's first token.
[[nodiscard]] ParseMatch parse_document(Tokenizer& t, ExpressionScope scope);
[[nodiscard]] ParseMatch parse_method_call(Tokenizer& t, ExpressionScope scope);
[[nodiscard]] ParseMatch parse_map_form(Tokenizer& t, ExpressionScope scope);
[[nodiscard]] ParseMatch parse_filter_form(Tokenizer& t, ExpressionScope scope);
[[nodiscard]] ParseMatch parse_sort_form(Tokenizer& t, ExpressionScope scope);
[[nodiscard]] ParseMatch parse_path(Tokenizer& t, ExpressionScope scope);

/// A field name part of a path at the current token (a Word, or "[" String
/// "]"), possibly empty; appends "." + name or ".[" + quoted name + "]".
[[nodiscard]] std::expected<std::string, ParseError> parse_path_name(Tokenizer& t, std::string& source);

}  // namespace velmoth_litedb::expression
