#include <support/text/utf8.hpp>
#include <support/text/utf8_escape.hpp>

#include <gtest/gtest.h>

#include <string>

namespace text = support::text;

// The one UTF-8 check: well-formed sequences with their lengths, ill-formed
// ones with the length of their maximal subpart.
TEST(Utf8Scan, LengthsAndMaximalSubparts) {
  struct Case {
    std::string bytes;
    std::size_t length;
    bool valid;
  };
  const Case cases[] = {
      {"a", 1, true},
      {"\xC3\xA9", 2, true},
      {"\xE2\x82\xAC", 3, true},
      {"\xF0\x9F\x98\x80", 4, true},
      {"\xF4\x8F\xBF\xBF", 4, true},  // U+10FFFF
      {"\x80", 1, false},              // a stray continuation byte
      {"\xC0\xAF", 1, false},          // overlong lead
      {"\xE0\x80\x80", 1, false},      // overlong: second byte below A0
      {"\xED\xA0\x80", 1, false},      // a surrogate
      {"\xF4\x90\x80\x80", 1, false},  // above U+10FFFF
      {"\xF5\x80", 1, false},
      {"\xE2\x82", 2, false},          // truncated at the end
      {"\xE2\x82x", 2, false},         // broken by an ASCII byte
      {"\xF0\x9F\x98", 3, false},
  };
  for (const auto& c : cases) {
    const auto scan = text::scan_utf8(c.bytes, 0);
    EXPECT_EQ(scan.length, c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(scan.valid, c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(text::decode_utf8(c.bytes, 0).valid, c.valid);
    EXPECT_EQ(text::is_valid_utf8(c.bytes), c.valid && c.length == c.bytes.size());
  }
  EXPECT_EQ(text::decode_utf8("\xF0\x9F\x98\x80", 0).code, U'\U0001F600');
  EXPECT_TRUE(text::is_valid_utf8(""));
  EXPECT_FALSE(text::is_valid_utf8("ok\xC3"));
}

// Text that leaves the program: ill-formed bytes shown escaped, one by one,
// the rest kept; in JSON text the escape stays inside the string.
TEST(EscapeInvalidUtf8, BytesOfIllFormedSequencesAreShownAsHex) {
  struct Case {
    std::string bytes;
    std::string plain;
  };
  const Case cases[] = {
      {"", ""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF-b", "a\\xFF-b"},
      {"\xE2\x82x", "\\xE2\\x82x"},         // a truncated sequence: each byte of its subpart
      {"\xC0\xAF", "\\xC0\\xAF"},           // overlong
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate
      {"end\xF0\x9F\x98", "end\\xF0\\x9F\\x98"},
      {"\\x41", "\\x41"},  // the escape's look-alike stays as written
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const std::string plain = text::escape_invalid_utf8(c.bytes);
    EXPECT_EQ(plain, c.plain);
    EXPECT_TRUE(text::is_valid_utf8(plain));
  }
  EXPECT_EQ(text::escape_invalid_utf8("{\"m\":\"a\xFF\"}", text::json_byte_prefix), "{\"m\":\"a\\\\xFF\"}");
}
