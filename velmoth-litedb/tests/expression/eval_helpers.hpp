#pragma once
// Shared helpers of the expression tests: documents written as literals,
// evaluation over one root document, and a readable text of results.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <velmoth_litedb/expression/expression.hpp>
#include <velmoth_litedb/expression/parser.hpp>

namespace velmoth_litedb::expression::testing {

/// The debug form of a value, decimals as their plain text.
inline std::string show(const BsonValue& v) {
  if (const auto* d = v.get_if<bson::Decimal128>()) return "Decimal(" + d->fmt_text() + ")";
  return v.fmt();
}

/// A result as a text: the value's debug form or "error: <message>".
inline std::string show(const ValueResult& r) { return r ? show(**r) : "error: " + r.error().message; }

/// Evaluation over one root document (also the current value and the one
/// source document), with parameters.
struct Evaluation {
  ValueStore store;
  BsonDocument parameters;
  BsonValue root;

  explicit Evaluation(BsonValue root_value = BsonValue(BsonDocument())) : root(std::move(root_value)) {}

  EvalContext context() {
    EvalContext ctx;
    ctx.source = ValueSequence::once(&root);
    ctx.parameters = &parameters;
    ctx.store = &store;
    ctx.root = &root;
    ctx.current = &root;
    return ctx;
  }

  /// Parses `text` (scope Root) and evaluates it as a scalar.
  std::string scalar(std::string_view text) {
    auto e = parse_expression(text);
    if (!e) return "parse error: " + e.error().message;
    return show(e->execute_scalar(context()));
  }

  /// Parses `text` and evaluates it as a sequence: the items' texts.
  std::vector<std::string> items(std::string_view text) {
    auto e = parse_expression(text);
    if (!e) return {"parse error: " + e.error().message};
    auto seq = e->execute(context());
    if (!seq) return {"error: " + seq.error().message};
    std::vector<std::string> out;
    while (auto item = seq->next()) out.push_back(show(*item));
    return out;
  }
};

/// A value built from an expression literal ("{a: 1, b: [1, 2]}").
inline BsonValue literal(std::string_view text) {
  auto e = parse_expression(text);
  EXPECT_TRUE(e.has_value()) << text;
  if (!e) return BsonValue();
  Evaluation ev;
  auto v = e->execute_scalar(ev.context());
  EXPECT_TRUE(v.has_value()) << text;
  return v ? (*v)->clone() : BsonValue();
}

}  // namespace velmoth_litedb::expression::testing
