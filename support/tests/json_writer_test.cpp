/*
 * Compares the writer's output byte for byte with expected text. Layout tests send the same sample
 * through compact, pretty and CRLF formatting, both as whole stored values and through the
 * streaming Writer, which appends to a string owned by the caller. Further tests cover very deep
 * nesting, large texts, string escapes and the spelling of floats, and the last two kinds are read
 * back to show that nothing was lost. The sample value is built anew on each call, so a test may
 * take it apart freely.
 */
#include <support/json/writer.hpp>

#include <support/json/reader.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace json = support::json;

namespace json_writer_test {

// Brings together the shapes that layouts treat differently: filled and empty containers, an
// object inside an array, and scalars as last elements, where no comma may follow.
json::Value sample() {
  json::Object inner;
  inner.insert("x", json::Value(1));
  json::Object o;
  o.insert("a", json::Value(json::Array{json::Value(1), json::Value(-2), json::Value(0.5)}));
  o.insert("b", json::Value(json::Object{}));
  o.insert("c", json::Value(json::Array{}));
  o.insert("d", json::Value(json::Array{json::Value(std::move(inner)), json::Value(nullptr), json::Value(true)}));
  o.insert("e", json::Value("t"));
  return json::Value(std::move(o));
}

TEST(JsonWriterLayout, CompactPrettyAndCrLf) {
  EXPECT_EQ(json::to_compact(sample()), R"({"a":[1,-2,0.5],"b":{},"c":[],"d":[{"x":1},null,true],"e":"t"})");
  EXPECT_EQ(json::to_pretty(sample()),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    -2,\n"
            "    0.5\n"
            "  ],\n"
            "  \"b\": {},\n"
            "  \"c\": [],\n"
            "  \"d\": [\n"
            "    {\n"
            "      \"x\": 1\n"
            "    },\n"
            "    null,\n"
            "    true\n"
            "  ],\n"
            "  \"e\": \"t\"\n"
            "}");
  // Only the line ends change with this formatter. The indentation is still two spaces per level.
  EXPECT_EQ(json::to_text(sample(), json::CrlfJsonFormatter{}),
            "{\r\n"
            "  \"a\": [\r\n"
            "    1,\r\n"
            "    -2,\r\n"
            "    0.5\r\n"
            "  ],\r\n"
            "  \"b\": {},\r\n"
            "  \"c\": [],\r\n"
            "  \"d\": [\r\n"
            "    {\r\n"
            "      \"x\": 1\r\n"
            "    },\r\n"
            "    null,\r\n"
            "    true\r\n"
            "  ],\r\n"
            "  \"e\": \"t\"\r\n"
            "}");
  // An empty container stays on one line at the top level too, and no line end follows the text.
  EXPECT_EQ(json::to_pretty(json::Value(json::Object{})), "{}");
  EXPECT_EQ(json::to_pretty(json::Value(json::Array{})), "[]");
  EXPECT_EQ(json::to_pretty(json::Value(7)), "7");
}

TEST(JsonWriterLayout, StreamingWriterNestsMembersWrittenByHand) {
  // A record writer mixing its own members with stored values, the way the
  // cache and settings writers do; the member at depth 1 holds a map whose
  // pairs sit one level deeper.
  std::string out;
  json::Writer w(out, json::CrlfJsonFormatter{});
  w.begin_object();
  // The reference leads into a temporary sample, which lives until the end of this statement. The
  // member therefore has to be written out here and cannot be kept for later.
  w.member("repo", sample().if_object()->at_index(1).value);
  // The stored object was opened and closed within the call, so the depth is back at the one
  // object begun by hand.
  EXPECT_EQ(w.depth(), 1u);
  w.key("headers").begin_object().key("A").string("1").key("B").string("2").end_object();
  w.key("velmoth").begin_object().end_object();
  w.end_object();
  EXPECT_EQ(out,
            "{\r\n"
            "  \"repo\": {},\r\n"
            "  \"headers\": {\r\n"
            "    \"A\": \"1\",\r\n"
            "    \"B\": \"2\"\r\n"
            "  },\r\n"
            "  \"velmoth\": {}\r\n"
            "}");
  std::string compact;
  json::Writer c(compact);
  c.begin_array().u64(std::numeric_limits<std::uint64_t>::max()).i64(std::numeric_limits<std::int64_t>::min());
  // JSON has no spelling for NaN, so it is written as null and the array stays valid.
  c.f64(std::nan("")).boolean(false).null().end_array();
  EXPECT_EQ(compact, "[18446744073709551615,-9223372036854775808,null,false,null]");
}

TEST(JsonWriterLayout, StoredValuesInsideAStreamingWriteKeepTheIndentation) {
  std::string out;
  json::Writer w(out, json::pretty_formatter);
  // The sample starts two levels down. To match the text of the same tree written in one go, the
  // stored value must take its indentation from the writer's current depth and not start again at
  // zero.
  w.begin_object().key("outer").begin_array().value(sample()).value(json::Value(3)).end_array().end_object();
  json::Object whole;
  whole.insert("outer", json::Value(json::Array{sample(), json::Value(3)}));
  EXPECT_EQ(out, json::to_pretty(json::Value(std::move(whole))));
}

// Arrays and objects alternating 200,000 levels deep: written in both
// layouts without running out of stack (the pretty one with an empty
// indentation unit, so that its text stays linear in the depth).
TEST(JsonWriterLayout, VeryDeepValuesAreWrittenWithoutRecursion) {
  const std::size_t depth = 200000;
  std::string compact;
  std::string opening;
  std::string closing;
  // The expected texts are built alongside each other. With an empty indentation unit, the pretty
  // text differs from the compact one only in its line ends and the space after the colon. Two
  // spaces per level would need about 40 GB for the opening lines alone: 2 × (1 + … + 200,000)
  // bytes.
  for (std::size_t i = 0; i < depth; ++i) {
    compact += i % 2 ? "{\"k\":" : "[";
    opening += i % 2 ? "{\n\"k\": " : "[\n";
  }
  compact += "0";
  for (std::size_t i = depth; i-- > 0;) {
    compact += i % 2 ? "}" : "]";
    // The line end stands before the closing bracket here, but after the opening one above.
    closing += i % 2 ? "\n}" : "\n]";
  }
  auto v = json::parse(compact, {.nesting_limit = depth + 1});
  ASSERT_TRUE(v) << v.error().to_string();
  EXPECT_EQ(json::to_compact(*v), compact);
  EXPECT_EQ(json::to_text(*v, json::Formatter{json::Layout::Pretty, "", "\n"}), opening + "0" + closing);
}

// Texts of a few megabytes: into a fresh string, again into the same string
// (whose room now fits the text exactly), and after text already in it.
TEST(JsonWriterLayout, LargeTextsIntoFreshAndReusedStrings) {
  json::Array items;
  std::string expected = "[";
  for (int i = 0; i < 60000; ++i) {
    // One text in seven (i = 0, 7, 14, …) contains quotes and a line feed, so runs that need no
    // escaping alternate with text that grows when written.
    const std::string text = "item " + std::to_string(i) + (i % 7 ? " plain text of some length" : " \"quoted\"\n");
    items.emplace_back(text);
    if (i > 0) expected += ',';
    expected += '"';
    // The expected text is escaped character by character, independently of the writer under test.
    // Quote and line feed are the only two characters in these texts that need it.
    for (char c : text) expected += c == '"' ? "\\\"" : c == '\n' ? "\\n" : std::string(1, c);
    expected += '"';
  }
  expected += ']';
  const json::Value v(std::move(items));
  std::string out = json::to_compact(v);
  EXPECT_EQ(out, expected);
  out.clear();
  json::Writer(out).value(v);
  EXPECT_EQ(out, expected);
  out = "prefix";
  // The writer appends and does not clear the string first, so the prefix must survive even if the
  // string has to grow.
  json::Writer(out).value(v);
  EXPECT_EQ(out, "prefix" + expected);
}

TEST(JsonWriterStrings, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", "\"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\""},
      {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
  };
  for (const auto& c : cases) {
    std::string out;
    json::write_string(out, c.text);
    EXPECT_EQ(out, c.written);
    // and it reads back unchanged
    EXPECT_EQ(*json::parse(out)->if_string(), c.text);
  }
}

TEST(JsonWriterNumbers, ShortestFormWithPointZeroAndExponents) {
  struct Case {
    double value;
    std::string written;
  };
  // Plain decimals are used up to 1e15 and down to 0.00001 in these cases, and exponents from 1e16
  // and 1e-6 on. The digits are the fewest that read back as the same double:
  // 12345678901234567890.0 needs only 17 of them. The largest finite double and the smallest one
  // above zero mark the ends of the range.
  const Case cases[] = {
      {1.0, "1.0"},
      {-1.0, "-1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {123.456, "123.456"},
      {100.0, "100.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {12345678901234567890.0, "1.2345678901234567e19"},
      {0.001, "0.001"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    json::write_f64(out, c.value);
    EXPECT_EQ(out, c.written) << c.value;
    // Infinities and NaN were written as null, so there is no number to compare after reading them
    // back.
    if (std::isfinite(c.value)) {
      auto back = json::parse(out);
      ASSERT_TRUE(back) << out;
      // The trailing .0 or the exponent is what makes the reader see a float. Written as a bare 1,
      // the value would come back as an integer.
      EXPECT_EQ(back->kind(), json::Kind::Float);
      // -0.0 and 0.0 compare equal, so the sign needs a check of its own.
      EXPECT_EQ(std::signbit(*back->as_f64()), std::signbit(c.value));
      EXPECT_EQ(*back->as_f64(), c.value) << out;
    }
  }
}

}  // namespace json_writer_test
