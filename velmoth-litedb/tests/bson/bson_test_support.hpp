/*
 * Builds BSON values from literals in single expressions and lets GoogleTest print them readably,
 * so that the value tests can be written as tables.
 */
#pragma once
// Small builders and printers shared by the value tests.

#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <velmoth_litedb/bson/value.hpp>

namespace velmoth_litedb::bson {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `BsonValue`.
inline void PrintTo(const BsonValue& v, std::ostream* os) { *os << v.fmt(); }

}  // namespace velmoth_litedb::bson

namespace bson_test {

using namespace velmoth_litedb::bson;

/// A document of the given fields, in order.
inline BsonDocument doc(std::initializer_list<std::pair<std::string, BsonValue>> fields) {
  BsonDocument d;
  for (const auto& [name, value] : fields) {
    auto r = d.insert_full(name, value);
    // EXPECT, because ASSERT needs a function returning void. A refused name is reported and the
    // remaining fields are still inserted.
    EXPECT_TRUE(r.has_value()) << name;
  }
  return d;
}

inline BsonValue arr(std::initializer_list<BsonValue> items) { return BsonValue(BsonArray(items)); }

inline BsonValue bin(std::initializer_list<std::uint8_t> bytes) { return BsonValue(Binary{std::vector<std::uint8_t>(bytes)}); }

inline Decimal128 dec(unsigned long long magnitude, std::uint32_t scale, bool negative = false) {
  return Decimal128::from_magnitude(magnitude, scale, negative);
}

inline BsonValue i64(long long v) { return BsonValue(static_cast<std::int64_t>(v)); }

}  // namespace bson_test
