// The compact JSON text of values.

#include <limits>

#include "bson_test_support.hpp"

#include <velmoth_litedb/bson/json_text.hpp>

namespace json_text_test {

using namespace bson_test;

// Starting from a filled string shows that write_json appends: the text must follow the 7
// characters of "prefix:", which are then cut off.
std::string json(const BsonValue& v) {
  std::string out = "prefix:";
  write_json(v, out);
  return out.substr(7);
}

TEST(JsonText, EveryKind) {
  ObjectId oid;
  // The bytes A0 to AB show that hex digits come out in lower case.
  for (std::size_t i = 0; i < 12; ++i) oid.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  Guid guid;
  // Bytes below 16 show that each one keeps its leading zero.
  for (std::size_t i = 0; i < 16; ++i) guid.bytes[i] = static_cast<std::uint8_t>(i);
  // 2024-01-02T03:04:05
  const DateTime when{638397614450000000ULL};
  struct Case {
    BsonValue value;
    const char* text;
  };
  // Doubles are written without an exponent, so 1e21 appears with all its digits, and NaN and the
  // infinities become null, inside arrays too. Decimals keep their scale: 150 at scale 2 is 1.50.
  // The binary cases cover each Base64 padding length, and FB FF needs both "+" and "/".
  for (const auto& c : std::vector<Case>{
           {MinValue{}, R"({"$minValue":"1"})"},
           {MaxValue{}, R"({"$maxValue":"1"})"},
           {Null{}, "null"},
           {-12, "-12"},
           {i64(7), R"({"$numberLong":"7"})"},
           {i64(-7), R"({"$numberLong":"-7"})"},
           {1.0, "1"},
           {0.1, "0.1"},
           {-0.0, "-0"},
           {1e21, "1000000000000000000000"},
           {1.5e-7, "0.00000015"},
           {std::numeric_limits<double>::quiet_NaN(), "null"},
           {-std::numeric_limits<double>::infinity(), "null"},
           {dec(150, 2), R"({"$numberLong":"1.50"})"},
           {"a\"b\\c\n", "\"a\"b\\c\n\""},
           {BsonDocument{}, "{}"},
           {doc({{"a", 1}, {"b", "x"}}), R"({"a":1,"b":"x"})"},
           {doc({{"q\"", arr({Null{}, true})}}), "{\"q\"\":[null,true]}"},
           {arr({}), "[]"},
           {arr({std::numeric_limits<double>::quiet_NaN()}), "[null]"},
           {bin({}), R"({"$binary":""})"},
           {bin({'f'}), R"({"$binary":"Zg=="})"},
           {bin({'f', 'o'}), R"({"$binary":"Zm8="})"},
           {bin({'f', 'o', 'o'}), R"({"$binary":"Zm9v"})"},
           {bin({0xFB, 0xFF}), R"({"$binary":"+/8="})"},
           {oid, R"({"$oid":"a0a1a2a3a4a5a6a7a8a9aaab"})"},
           {guid, R"({"$guid":"000102030405060708090a0b0c0d0e0f"})"},
           {false, "false"},
           {when, R"({"$date":"2024-01-02T03:04:05.0000000Z"})"},
       }) {
    EXPECT_EQ(json(c.value), c.text) << c.value.fmt();
  }
  // Plain formatting has the same seven fraction digits, one per tick of 100 ns, but no closing Z.
  EXPECT_EQ(when.fmt(), "2024-01-02T03:04:05.0000000");
}

}  // namespace
