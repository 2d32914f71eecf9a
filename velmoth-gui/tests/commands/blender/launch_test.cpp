// Opening a Blender version: the splitting of its launch-argument text.

#include <orvandel/commands/blender/launch.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvandel::blender_launch_test {

namespace {

using orvandel::commands::blender::split_launch_args;

TEST(BlenderLaunchArgs, SplitTable) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"only white space", " \t \n\r\v\f\xc2\xa0\xe3\x80\x80 ", {}},
      {"several blanks and tabs", "  --a \t\t  -b\t", {"--a", "-b"}},
      {"Unicode white space separates",
       "a\xe2\x80\x83"
       "b\xc2\x85"
       "c",
       {"a", "b", "c"}},
      {"double quotes keep blanks", "--title \"two  words\" x", {"--title", "two  words", "x"}},
      {"a double quote inside single quotes", "'say \"hi\"'", {"say \"hi\""}},
      {"a single quote inside double quotes", "\"it's\" ok", {"it's", "ok"}},
      {"an empty pair of quotes", "a \"\" b ''", {"a", "", "b", ""}},
      {"an unclosed quote runs to the end", "a 'b c  d", {"a", "b c  d"}},
      {"an unclosed quote right at the end", "a \"", {"a", ""}},
      {"a backslash is kept", "C:\\Blender\\x \\\"q\\\"", {"C:\\Blender\\x", "\\q\\"}},
      {"a quoted part in the middle of a word", "--py=\"my file\".py next", {"--py=my file.py", "next"}},
      {"quotes joining two quoted parts", "'a b'\"c d\"", {"a bc d"}},
      {"non-ASCII kept", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xae", {"\xc3\xa9t\xc3\xa9", "\xf0\x9f\x8e\xae"}},
      {"bytes that are not UTF-8 kept", "\xff\xa0 x", {"\xff\xa0", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(split_launch_args(c.text), c.expected);
  }
}

}  // namespace

}  // namespace orvandel::blender_launch_test
