/*
 * Runs the expression tokenizer over short texts and compares the kind, text and byte offset of
 * what it yields. The table tests build a fresh tokenizer for each text; most go through one
 * helper that pulls tokens until Eof, so their expectations are whole token streams. The
 * look-ahead test instead keeps one tokenizer over several calls, because a held look-ahead and
 * the current token are state that later calls depend on. The remaining tests call the number
 * reader, the error text, the quoting and the name check directly, without scanning a stream.
 */
#include <velmoth_litedb/expression/tokenizer.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmoth_litedb::expression {
namespace tokenizer_test {

using K = TokenKind;

// Plain copy of the compared token fields. The defaulted equality lets a whole vector of them be
// checked with one EXPECT_EQ.
struct Tok {
  K kind;
  std::string text;
  std::size_t position;
  friend bool operator==(const Tok&, const Tok&) = default;
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Tok; elsewhere a failed comparison would print raw bytes.
void PrintTo(const Tok& t, std::ostream* os) {
  *os << kind_name(t.kind) << "(\"" << t.text << "\" @" << t.position << ")";
}

// Every token up to and including Eof.
std::vector<Tok> scan(std::string_view text, bool eat_whitespace) {
  Tokenizer t(text);
  std::vector<Tok> out;
  // The bound ends the loop even if Eof never comes. A text with 100 or more tokens before Eof
  // would come back without its Eof, so new cases must stay shorter.
  for (int guard = 0; guard < 100; ++guard) {
    auto token = t.next_token(eat_whitespace);
    out.push_back({token.kind, token.text, token.position});
    if (token.kind == K::Eof) break;
  }
  return out;
}

struct ScanCase {
  std::string text;
  bool eat_whitespace;
  std::vector<Tok> tokens;
};

TEST(Tokenizer, ScansTextsIntoKindsTextsAndPositions) {
  // Positions count UTF-8 bytes, not characters: U+00A0 takes two, so the x after it stands at 2.
  // Eof stands at the byte length of the text. Two adjacent minus signs start a comment that runs
  // to the end of the line: in "a -- c\nb" the next token is b at 7, and "1--2" yields only the 1.
  // A dollar sign opens a word only if a word character that is not a digit, or another dollar
  // sign, follows.
  const std::vector<ScanCase> cases = {
      {"", true, {{K::Eof, "", 0}}},
      {" \t\n", true, {{K::Eof, "", 3}}},
      {" \t\n", false, {{K::Whitespace, " \t\n", 0}, {K::Eof, "", 3}}},
      // vertical tab and U+00A0 do not start white space but continue it
      {"\v", false, {{K::Unknown, "\v", 0}, {K::Eof, "", 1}}},
      {" \v\u00a0x", false, {{K::Whitespace, " \v\u00a0", 0}, {K::Word, "x", 4}, {K::Eof, "", 5}}},
      {"\u00a0x", true, {{K::Word, "x", 2}, {K::Eof, "", 3}}},
      {"a--b", true, {{K::Word, "a", 0}, {K::Eof, "", 4}}},
      {"1 - - 2", true, {{K::Int, "1", 0}, {K::Minus, "-", 2}, {K::Minus, "-", 4}, {K::Int, "2", 6}, {K::Eof, "", 7}}},
      {"1--2", true, {{K::Int, "1", 0}, {K::Eof, "", 4}}},
      {"a -- c\nb", true, {{K::Word, "a", 0}, {K::Word, "b", 7}, {K::Eof, "", 8}}},
      {"==", true, {{K::Equals, "=", 0}, {K::Equals, "=", 1}, {K::Eof, "", 2}}},
      {"=>", true, {{K::Equals, "=", 0}, {K::Greater, ">", 1}, {K::Eof, "", 2}}},
      {"!", true, {{K::Exclamation, "!", 0}, {K::Eof, "", 1}}},
      {"!=<=>=<>", true,
       {{K::NotEquals, "!=", 0}, {K::LessOrEquals, "<=", 2}, {K::GreaterOrEquals, ">=", 4}, {K::Less, "<", 6},
        {K::Greater, ">", 7}, {K::Eof, "", 8}}},
      {"{}[]():;#~&%*+,/\\", true,
       {{K::OpenBrace, "{", 0}, {K::CloseBrace, "}", 1}, {K::OpenBracket, "[", 2}, {K::CloseBracket, "]", 3},
        {K::OpenParenthesis, "(", 4}, {K::CloseParenthesis, ")", 5}, {K::Colon, ":", 6}, {K::SemiColon, ";", 7},
        {K::Hashtag, "#", 8}, {K::Til, "~", 9}, {K::Ampersand, "&", 10}, {K::Percent, "%", 11},
        {K::Asterisk, "*", 12}, {K::Plus, "+", 13}, {K::Comma, ",", 14}, {K::Slash, "/", 15},
        {K::Backslash, "\\", 16}, {K::Eof, "", 17}}},
      {"$.", true, {{K::Dollar, "$", 0}, {K::Period, ".", 1}, {K::Eof, "", 2}}},
      {"$[", true, {{K::Dollar, "$", 0}, {K::OpenBracket, "[", 1}, {K::Eof, "", 2}}},
      {"$", true, {{K::Dollar, "$", 0}, {K::Eof, "", 1}}},
      {"$name", true, {{K::Word, "$name", 0}, {K::Eof, "", 5}}},
      {"$$x", true, {{K::Word, "$$x", 0}, {K::Eof, "", 3}}},
      {"$1", true, {{K::Dollar, "$", 0}, {K::Int, "1", 1}, {K::Eof, "", 2}}},
      {"1.5.2", true, {{K::Double, "1.5", 0}, {K::Period, ".", 3}, {K::Int, "2", 4}, {K::Eof, "", 5}}},
      {".5", true, {{K::Period, ".", 0}, {K::Int, "5", 1}, {K::Eof, "", 2}}},
      {"1e5 1E+5 1.5e-3", true,
       {{K::Double, "1e5", 0}, {K::Double, "1E+5", 4}, {K::Double, "1.5e-3", 9}, {K::Eof, "", 15}}},
      {"1e5e2", true, {{K::Double, "1e5", 0}, {K::Word, "e2", 3}, {K::Eof, "", 5}}},
      {"caf\u00e9_1$ _x", true, {{K::Word, "caf\u00e9_1$", 0}, {K::Word, "_x", 9}, {K::Eof, "", 11}}},
      // CJK ideographs are letters; an Arabic-Indic digit continues a word but starts nothing
      {"\u4e2d\u6587a\u0661", true, {{K::Word, "\u4e2d\u6587a\u0661", 0}, {K::Eof, "", 9}}},
      {"\u0661", true, {{K::Unknown, "\u0661", 0}, {K::Eof, "", 2}}},
      {"|^", true, {{K::Unknown, "|", 0}, {K::Unknown, "^", 1}, {K::Eof, "", 2}}},
      {"'ab' x", true, {{K::String, "ab", 0}, {K::Word, "x", 5}, {K::Eof, "", 6}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scan(c.text, c.eat_whitespace), c.tokens) << "text: " << c.text;
  }
}

// A point or an exponent mark makes the number a Double even when no digit follows it, as in "1."
// and "1e". A second sign, a second point or a point after the exponent ends the number: "1e+-5"
// stops after "1e+".
TEST(Tokenizer, NumbersStopWhereTheirRulesEnd) {
  const std::vector<std::tuple<std::string, std::string, K>> cases = {
      {"12", "12", K::Int},    {"1.5", "1.5", K::Double}, {"1.", "1.", K::Double},
      {"1e+-5", "1e+", K::Double}, {"1.2.3", "1.2", K::Double}, {"1e5.5", "1e5", K::Double},
      {"1e", "1e", K::Double}, {"007x", "007", K::Int},
  };
  for (const auto& [text, number, kind] : cases) {
    // In and out: the reader starts here and leaves the offset just behind the number, which
    // equals its length because the start is 0.
    std::size_t pos = 0;
    const auto n = read_number(text, pos);
    EXPECT_EQ(n.text, number) << text;
    EXPECT_EQ(n.kind, kind) << text;
    EXPECT_EQ(pos, number.size()) << text;
  }
}

TEST(Tokenizer, StringEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"('a\'b')", "a'b"},
      {R"('a\"b')", "ab"},  // the other quote is dropped with its backslash
      {R"("a\"b")", "a\"b"},
      {R"('\q')", ""},
      {R"('\\\/\b\f\n\r\t')", "\\/\b\f\n\r\t"},
      {R"('\u0041')", "A"},
      {R"('\u00g1')", std::string("\x01", 1)},
      {R"('\uD800')", std::string("\0", 1)},
      {R"('\u00e9')", "\u00e9"},
      {"'it''s'", "it"},
      {"'open", "open"},
      {"'a\\", "a"},
      {"'line\nbreak'", "line\nbreak"},
  };
  for (const auto& [text, value] : cases) {
    Tokenizer t(text);
    // Only the first token is compared. A doubled quote does not continue a string, so 'it''s'
    // gives "it" here and leaves the rest for a second token.
    const auto token = t.next_token(true);
    EXPECT_EQ(token.kind, K::String) << text;
    EXPECT_EQ(token.text, value) << text;
  }
  // \u followed by two digits and the closing quote eats the quote as a digit
  // and runs on to the next quote.
  EXPECT_EQ(scan("'\\u41' x 'y", true),
            (std::vector<Tok>{{K::String, "\u4100x ", 0}, {K::Word, "y", 10}, {K::Eof, "", 11}}));
  // The text ends one digit short, yet the value is 0x4100 again: the absent place counts as zero
  // just like the quote.
  EXPECT_EQ(scan("'\\u41'", true), (std::vector<Tok>{{K::String, "\u4100", 0}, {K::Eof, "", 6}}));
}

TEST(Tokenizer, LookAheadAndCurrent) {
  Tokenizer t("a  (b");
  EXPECT_FALSE(t.is_eof());
  EXPECT_EQ(t.read_token().text, "a");
  EXPECT_EQ(t.look_ahead(false).kind, K::Whitespace);
  // a skipping look-ahead drops the held white space
  EXPECT_EQ(t.look_ahead(true).kind, K::OpenParenthesis);
  // Looking ahead does not move the current token; it stays the one last read.
  EXPECT_EQ(t.current().text, "a");
  EXPECT_EQ(t.read_token().kind, K::OpenParenthesis);
  EXPECT_EQ(t.look_ahead(true).text, "b");
  EXPECT_FALSE(t.is_eof());  // a look-ahead is held
  // The scan has already passed b to hold it, so the end of the text is reached while a token is
  // still waiting. This is where at_end and is_eof differ.
  EXPECT_TRUE(t.at_end());
  EXPECT_EQ(t.read_token().text, "b");
  EXPECT_TRUE(t.is_eof());

  // read_token drops a held white-space look-ahead
  Tokenizer u("x y");
  u.read_token();
  u.look_ahead(false);
  EXPECT_EQ(u.read_token().text, "y");

  // trailing white space is not the end until a token has been scanned
  Tokenizer v("x ");
  v.read_token();
  EXPECT_FALSE(v.is_eof());
  EXPECT_EQ(v.read_token().kind, K::Eof);
  EXPECT_TRUE(v.is_eof());
}

// Word operators match in any letter case, but only as words: the string 'AND' is none. The
// modifiers any, all and not are no operands by themselves.
TEST(Tokenizer, OperandTokens) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"and", true},  {"Between", true}, {"in", true},  {"LIKE", true},  {"or", true},
      {"any", false}, {"all", false},    {"not", false}, {"\\", false},  {"=", true},
      {"!=", true},   {"%", true},       {"-", true},    {"!", false},  {"'AND'", false},
  };
  for (const auto& [text, operand] : cases) {
    Tokenizer t(text);
    EXPECT_EQ(t.read_token().is_operand(), operand) << text;
  }
}

// The text of a String token is framed in double quotes and that of other kinds stands bare, so an
// Eof token, whose text is empty, leaves the message ending in a colon and a space.
TEST(ParseErrorText, UnexpectedTokenFrames) {
  EXPECT_EQ(unexpected_token("expected one of " + kind_list_text({K::Comma, K::CloseParenthesis}),
                             Token{"ab", K::String, 0})
                .message,
            "unexpected token: expected one of [Comma, CloseParenthesis]: \"ab\"");
  EXPECT_EQ(unexpected_token("not a expression", Token{"x", K::Word, 0}).message,
            "unexpected token: not a expression: x");
  EXPECT_EQ(unexpected_token("expected one of " + kind_list_text({K::CloseParenthesis}), Token{"", K::Eof, 3}).message,
            "unexpected token: expected one of [CloseParenthesis]: ");
  // quotes inside a String token's text are not escaped
  EXPECT_EQ(unexpected_token("m", Token{"a\"b", K::String, 0}).message, "unexpected token: m: \"a\"b\"");
  EXPECT_EQ(kind_list_text({K::Equals}), "[Equals]");
  EXPECT_EQ(kind_list_text({K::Word, K::Int}), "[Word, Int]");
  EXPECT_EQ(support::text::debug_string(ParseError{"Expected \"x\""}), R"(ParseError("Expected \"x\""))");
}

TEST(QuotedForm, OnlyDoubleQuotesAreEscaped) {
  std::string out;
  write_quoted("a\"b", out);
  EXPECT_EQ(out, "\"a\\\"b\"");
  // Two framing quotes, three characters and one added backslash make six; below, the backslash of
  // the input is not doubled, which leaves five.
  EXPECT_EQ(out.size(), 6u);
  out.clear();
  write_quoted("a\\b", out);
  EXPECT_EQ(out, "\"a\\b\"");
  EXPECT_EQ(out.size(), 5u);
}

TEST(SimpleNames, FollowTheWordRule) {
  EXPECT_TRUE(is_simple_name("Path"));
  EXPECT_TRUE(is_simple_name("_id"));
  EXPECT_TRUE(is_simple_name("$x1"));
  EXPECT_TRUE(is_simple_name("a\u0661"));
  EXPECT_FALSE(is_simple_name(""));
  EXPECT_FALSE(is_simple_name("7"));
  EXPECT_FALSE(is_simple_name("first name"));
  EXPECT_FALSE(is_simple_name("\u0661a"));
}

}  // namespace
}  // namespace velmoth_litedb::expression
