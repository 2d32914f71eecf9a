/*
 * Pins the text form of a project log line: how activities and notes are written as JSON, and what
 * the reader accepts or refuses. The writer has one exact form, while the reader tolerates
 * reordered and foreign keys, so the two directions get separate tables. Each row runs under
 * SCOPED_TRACE, so a failure names its row. The last test covers the ids made for new lines.
 */
#include <orvandel/commands/project_logs/log_line.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <support/text/utf8.hpp>

namespace project_log_line_test {

using orvandel::commands::project_logs::LogLine;
using Activity = LogLine::Activity;
using Note = LogLine::Note;

TEST(ProjectLogLine, WriterFormIsCanonicalAndReadsBack) {
  struct Case {
    std::string_view name;
    LogLine line;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {"activity without path",
       {Activity{"a1", 1700000000000, "auto", "launch", "Launched Unity", std::nullopt}},
       R"({"lineType":"activity","id":"a1","at":1700000000000,"source":"auto","kind":"launch","message":"Launched Unity","path":null})"},
      {"activity with path, negative at",
       {Activity{"b2", -5, "manual", "backup", "Created a backup", "C:\\Backups/p \"1\".zip"}},
       R"({"lineType":"activity","id":"b2","at":-5,"source":"manual","kind":"backup","message":"Created a backup","path":"C:\\Backups/p \"1\".zip"})"},
      {"note with controls and non-ASCII",
       {Note{"n3", 0, "one\ntwo\r\t\b\f\x01\x1f\x7f \xc3\xa9\xe2\x86\x92"}},
       "{\"lineType\":\"note\",\"id\":\"n3\",\"at\":0,\"text\":\"one\\ntwo\\r\\t\\b\\f\\u0001\\u001f\x7f "
       "\xc3\xa9\xe2\x86\x92\"}"},
      {"extreme at",
       {Note{"", std::numeric_limits<std::int64_t>::min(), ""}},
       R"({"lineType":"note","id":"","at":-9223372036854775808,"text":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string written = c.line.serialize();
    EXPECT_EQ(written, c.text);
    // The log file is split at line feeds, so a raw one inside a note would cut the entry in two.
    EXPECT_EQ(written.find('\n'), std::string::npos);
    auto read = LogLine::deserialize(c.text);
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_EQ(*read, c.line);
    EXPECT_EQ(read->serialize(), c.text);
  }
}

TEST(ProjectLogLine, TextThatIsNotUtf8IsWrittenAsReplacementCharacters) {
  // The bytes 0xff and 0xfe never occur in UTF-8. Writing still succeeds and turns each into
  // U+FFFD (ef bf bd), so the path reads back with two replacement characters.
  const LogLine line{Activity{"x", 1, "auto", "backup", "Created a backup", "/backups/\xff\xfe.zip"}};
  const std::string written = line.serialize();
  EXPECT_TRUE(support::text::is_valid_utf8(written));
  auto read = LogLine::deserialize(written);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->if_activity()->path, "/backups/\xef\xbf\xbd\xef\xbf\xbd.zip");
}

TEST(ProjectLogLine, ReaderAcceptsAnyOrderForeignKeysAndTrailingBlanks) {
  struct Case {
    std::string_view text;
    LogLine line;
  };
  // An absent path reads the same as null. Keys of the other kind are ignored whatever they hold,
  // even twice: the third row has text as an object and as a number. The trailing carriage return
  // matters for files with CR LF endings.
  const std::vector<Case> cases = {
      {R"({"path":null,"message":"m","kind":"k","source":"auto","at":7,"id":"i","lineType":"activity"})",
       {Activity{"i", 7, "auto", "k", "m", std::nullopt}}},
      {R"({"lineType":"activity","id":"i","at":7,"source":"auto","kind":"k","message":"m"})",
       {Activity{"i", 7, "auto", "k", "m", std::nullopt}}},
      {R"({"lineType":"activity","id":"i","at":7,"source":"s","kind":"k","message":"m","path":"/p","text":{"x":[1]},"text":5})",
       {Activity{"i", 7, "s", "k", "m", "/p"}}},
      {R"({"kind":"k","text":"t","lineType":"note","at":-1,"id":"n","message":null})", {Note{"n", -1, "t"}}},
      {" \t{\"lineType\":\"note\",\"id\":\"n\",\"at\":9223372036854775807,\"text\":\"\"} \t\r",
       {Note{"n", std::numeric_limits<std::int64_t>::max(), ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = LogLine::deserialize(c.text);
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_EQ(*read, c.line);
  }
  // The foreign keys are gone once written again.
  EXPECT_EQ(LogLine::deserialize(cases[3].text)->serialize(), R"({"lineType":"note","id":"n","at":-1,"text":"t"})");
}

TEST(ProjectLogLine, ReaderRefusals) {
  // These members are a valid activity once a lineType stands in front, so rows built from them
  // are refused because of the tag.
  const std::string_view activity_rest = R"("id":"i","at":1,"source":"s","kind":"k","message":"m")";
  // The tag text must bring its own trailing comma.
  auto activity = [&](std::string_view tag_member) { return "{" + std::string(tag_member) + std::string(activity_rest) + "}"; };
  // Unlike foreign keys, the tag and id may not repeat, even with an equal value. The at field
  // must be written as a 64-bit integer: 1.0 and 1e3 fail although they are whole, and
  // 9223372036854775808 is one above the maximum. Anything but blanks after the object refuses the
  // text.
  const std::vector<std::string> refused = {
      "",
      "   ",
      "null",
      R"("activity")",
      R"([{"lineType":"note","id":"i","at":1,"text":"t"}])",
      "{" + std::string(activity_rest) + "}",                                  // no tag
      activity(R"("lineType":"activity","lineType":"activity",)"),             // tag twice
      activity(R"("lineType":"Activity",)"),                                   // letter case
      activity(R"("lineType":"log",)"),
      activity(R"("lineType":null,)"),
      activity(R"("lineType":1,)"),
      R"({"lineType":"activity","id":"i","at":1.5,"source":"s","kind":"k","message":"m"})",
      R"({"lineType":"activity","id":"i","at":"5","source":"s","kind":"k","message":"m"})",
      R"({"lineType":"activity","id":"i","at":1.0,"source":"s","kind":"k","message":"m"})",
      R"({"lineType":"activity","id":"i","at":1e3,"source":"s","kind":"k","message":"m"})",
      R"({"lineType":"activity","id":"i","at":9223372036854775808,"source":"s","kind":"k","message":"m"})",
      R"({"lineType":"activity","id":"i","at":-9223372036854775809,"source":"s","kind":"k","message":"m"})",
      R"({"lineType":"activity","id":"i","at":1,"source":"s","kind":"k","message":null})",
      R"({"lineType":"activity","id":"i","at":1,"source":"s","kind":"k"})",   // no message
      R"({"lineType":"activity","id":"i","id":"j","at":1,"source":"s","kind":"k","message":"m"})",
      R"({"lineType":"activity","id":"i","at":1,"source":"s","kind":"k","message":"m","path":5})",
      R"({"lineType":"note","id":"i","at":1})",                                // no text
      R"({"lineType":"note","id":"i","at":1,"text":["t"]})",
      R"({"lineType":"note","id":"i","at":1,"text":"t"}{"lineType":"note","id":"j","at":1,"text":"t"})",
      R"({"lineType":"note","id":"i","at":1,"text":"t"} x)",
      R"({"lineType":"note","id":"i","at":1,"text":"t"},)",
      R"({"lineType":"note","id":"i","at":1,"text":"t")",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(LogLine::deserialize(text).has_value());
  }
}

TEST(ProjectLogLine, NewIdsAreVersion4UuidsWithoutHyphens) {
  const std::string a = orvandel::commands::project_logs::new_line_id();
  const std::string b = orvandel::commands::project_logs::new_line_id();
  // A shorter id must end the test here, because the checks below index up to 16.
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  // Without hyphens the version digit follows groups of 8 and 4 digits, at index 12, and the
  // variant digit comes 4 later, at index 16.
  EXPECT_EQ(a[12], '4');
  EXPECT_NE(std::string_view("89ab").find(a[16]), std::string_view::npos) << a;
  EXPECT_NE(a, b);
}

}  // namespace project_log_line_test
