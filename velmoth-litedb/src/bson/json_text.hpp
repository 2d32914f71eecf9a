#pragma once
// The compact JSON text of a value, as string concatenation in expressions
// shows non-text values: no blanks or line breaks, special kinds as
// one-member objects ({"$numberLong":"7"}, {"$date":"...Z"}), and strings and
// names written exactly as stored, without escapes.

#include <string>

#include <velmoth_litedb/bson/value.hpp>

namespace velmoth_litedb::bson {

/// Appends the JSON text of `value` to `out`.
void write_json(const BsonValue& value, std::string& out);

/// The shortest text that reads back as the same Double, never with an
/// exponent: 1, 0.1, -0, 1000000000000000000000.
std::string double_plain_text(double x);

}  // namespace velmoth_litedb::bson
