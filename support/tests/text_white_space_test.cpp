/*
 * Checks the white-space test on every code point against ICU, then the trimming of UTF-8 text
 * built on the same set.
 */
#include <support/text/white_space.hpp>

#include <gtest/gtest.h>

#include <unicode/uchar.h>

namespace text_white_space_test {

using namespace support::text;

TEST(WhiteSpace, IsExactlyTheUnicodeSet) {
  int count = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_EQ(is_white_space(c), static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c))))
        << std::hex << static_cast<unsigned>(c);
    count += is_white_space(c);
  }
  // Pins the size of the set, so a change in ICU's table shows even if both sides agree.
  EXPECT_EQ(count, 25);
  // look-alikes that are not white space
  for (char32_t c : {U'\u180e', U'\u200b', U'\u2060', U'\ufeff'}) EXPECT_FALSE(is_white_space(c));
}

// Trimming works on whole code points. E3 80 begins U+3000 (E3 80 80) but is incomplete before a
// space, so it stays, and so does the stray 80 at the end. Text of white space alone becomes
// empty.
TEST(WhiteSpace, TrimsUtf8Text) {
  struct Case {
    std::string_view text, both, start, end;
  };
  const Case cases[] = {
      {"  1.2 ", "1.2", "1.2 ", "  1.2"},
      {"\u3000\t2019\u00a0\u2029", "2019", "2019\u00a0\u2029", "\u3000\t2019"},
      {"\u200bx\u200b", "\u200bx\u200b", "\u200bx\u200b", "\u200bx\u200b"},
      {"", "", "", ""},
      {" \u0085\u1680 ", "", "", ""},
      {"a b", "a b", "a b", "a b"},
      // invalid bytes are kept, also a truncated sequence that looks like U+3000
      {" \xff ", "\xff", "\xff ", " \xff"},
      {"\xe3\x80 x \x80", "\xe3\x80 x \x80", "\xe3\x80 x \x80", "\xe3\x80 x \x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.text), c.both);
    EXPECT_EQ(trim_start_white_space(c.text), c.start);
    EXPECT_EQ(trim_end_white_space(c.text), c.end);
  }
}

}  // namespace
