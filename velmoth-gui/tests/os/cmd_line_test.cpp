// The interpreter command line of the detached start: cmd quoting of one
// text and the whole line.

#include <orvandel/os/cmd_line.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cmd_line_test {

namespace os = orvandel::os;

/// UTF-16 text of ASCII test data, for readable expectations.
std::u16string u(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

/// The quoted form in UTF-8 (for messages of failed expectations).
std::string ascii(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

TEST(CmdQuoting, EachRule) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"Unity", R"("Unity")"},
      {"two words", R"("two words")"},
      {"50%", R"("50%%cd:~,%")"},
      {"%PATH%", R"("%%cd:~,%PATH%%cd:~,%")"},
      {R"(say "hi")", R"("say ""hi""")"},
      // Backslashes stay as they are unless a quote follows them...
      {R"(C:\Program Files\Unity\Editor\Unity.exe)", R"("C:\Program Files\Unity\Editor\Unity.exe")"},
      {R"(a\\b)", R"("a\\b")"},
      // ...where the run doubles, a quote inside the text or the closing one.
      {R"(a\"b)", R"("a\\""b")"},
      {R"(a\\\"b)", R"("a\\\\\\""b")"},
      {R"(D:\Projects\X\)", R"("D:\Projects\X\\")"},
      {R"(D:\Projects\X\\)", R"("D:\Projects\X\\\\")"},
      {R"(\%)", R"("\%%cd:~,%")"},
      // Line feeds go; the backslashes before one still meet what follows it.
      {"line\nfeed\n", R"("linefeed")"},
      {"x\\\n\"", R"("x\\""")"},
      {"x\\\n", R"("x\\")"},
      {"-buildTarget", R"("-buildTarget")"},
  };
  for (const Case& c : cases) {
    const std::u16string quoted = os::cmd_quoted(c.text);
    EXPECT_EQ(quoted, u(c.quoted)) << c.text << " gave " << ascii(quoted);
  }
}

TEST(CmdQuoting, TextBeyondAscii) {
  // U+00E9, U+4E16 and U+1F3AE (a surrogate pair); a stray byte as U+FFFD.
  EXPECT_EQ(os::cmd_quoted("\xc3\xa9\xe4\xb8\x96\xf0\x9f\x8e\xae"), std::u16string(u"\"\u00e9\u4e16\xD83C\xDFAE\""));
  EXPECT_EQ(os::cmd_quoted("a\xff"
                           "b"),
            std::u16string(u"\"a\uFFFDb\""));
}

TEST(CmdQuoting, TheStartLine) {
  EXPECT_EQ(os::start_command_prefix.size(), 28u);
  EXPECT_EQ(os::start_command_prefix.back(), u' ');
  const std::vector<std::string> items = {
      "-projectPath", R"(D:\Projects\My "Game"\)", "-logFile", "50%.log", "-buildTarget", "win64"};
  EXPECT_EQ(os::start_command_line("Unity", R"(C:\Unity\Editor\Unity.exe)", items),
            u(R"(/E:ON /V:OFF /d /c start /b "Unity" "C:\Unity\Editor\Unity.exe" "-projectPath" )"
              R"("D:\Projects\My ""Game""\\" "-logFile" "50%%cd:~,%.log" "-buildTarget" "win64")"));
  EXPECT_EQ(os::start_command_line("Unity", "u", {}), u(R"(/E:ON /V:OFF /d /c start /b "Unity" "u")"));
}

}  // namespace cmd_line_test
