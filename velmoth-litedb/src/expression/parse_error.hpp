#pragma once
// The one error of the expression tokenizer and parsers.

#include <string>

#include <support/text/debug.hpp>

namespace velmoth_litedb::expression {

/// Why an expression text was refused: one message text. The first error
/// ends a parse; nothing partial is returned beside it.
struct ParseError {
  std::string message;

  friend bool operator==(const ParseError&, const ParseError&) = default;
};

/// 'ParseError("...")'.
void debug_fmt(support::text::DebugWriter& w, const ParseError& e);

}  // namespace velmoth_litedb::expression
