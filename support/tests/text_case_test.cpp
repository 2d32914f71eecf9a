// Full Unicode lower-casing, compared as bytes.

#include <support/text/case.hpp>

#include <gtest/gtest.h>

#include <string>

namespace text_case_test {

// The sigma cases need context: CE A3 becomes CF 82 at the end of a word but CF 83 elsewhere.
// Output can outgrow input: the two bytes of U+0130 become three, and each stray byte here becomes
// the three bytes of U+FFFD.
TEST(TextCase, LowerCasingFollowsTheDefaultConversion) {
  const struct {
    const char* name;
    std::string text;
    std::string lower;
  } cases[] = {
      {"ASCII", "Hello, World 42", "hello, world 42"},
      {"a letter with a diaeresis", "\xC3\x84pfel", "\xC3\xA4pfel"},
      {"a sigma ending a word", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
      {"a sigma inside a word", "\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},
      {"a dotted capital I", "\xC4\xB0", "i\xCC\x87"},
      {"bytes that are not UTF-8",
       "a\xFF"
       "b\xC3",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"the empty text", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(support::text::to_lower(c.text), c.lower) << c.name;
}

}  // namespace text_case_test
