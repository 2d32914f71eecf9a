#pragma once
// What the expression parsers' sources (parser.cpp, path_parser.cpp) share,
// for them alone.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string_view>

#include <velmoth_litedb/expression/expression.hpp>
#include <velmoth_litedb/expression/tokenizer.hpp>

namespace velmoth_litedb::expression::parser_detail {

/// The error "`message`" at `token`.
std::unexpected<ParseError> fail(std::string_view message, const Token& token);
/// "expected one of ..." the kinds, at `token`.
std::unexpected<ParseError> fail_expected(std::initializer_list<TokenKind> kinds, const Token& token);
/// Reads a token that must be of `kind`.
[[nodiscard]] std::expected<void, ParseError> expect(Tokenizer& t, TokenKind kind);
/// The whole text as a 32-bit integer; none when it is not one.
std::optional<std::int32_t> to_int32(std::string_view text);
/// Adds a part's immutability, use of the source and fields to `into`.
void combine_flags(ExpressionParts& into, const ExpressionParts& part);

}  // namespace velmoth_litedb::expression::parser_detail
