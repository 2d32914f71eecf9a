#pragma once
// The scanner of database expressions: token kinds, tokens, the tokenizer
// with one token of look-ahead, the word and number readers, the quoted form
// of names and strings, and the parsers' "unexpected token" error.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <support/text/debug.hpp>
#include <velmoth_litedb/error.hpp>

namespace velmoth_litedb::expression {

enum class TokenKind : std::uint8_t {
  OpenBrace,
  CloseBrace,
  OpenBracket,
  CloseBracket,
  OpenParenthesis,
  CloseParenthesis,
  Comma,
  Colon,
  SemiColon,
  At,
  Hashtag,
  Til,
  Period,
  Ampersand,
  Dollar,
  Exclamation,
  NotEquals,
  Equals,
  Greater,
  GreaterOrEquals,
  Less,
  LessOrEquals,
  Minus,
  Plus,
  Asterisk,
  Slash,
  Backslash,
  Percent,
  String,
  Int,
  Double,
  Whitespace,
  Word,
  Eof,
  Unknown,
};

/// The kind's name ("CloseParenthesis"), also its debug form.
std::string_view kind_name(TokenKind kind);
void debug_fmt(support::text::DebugWriter& w, TokenKind kind);

/// "[Comma, CloseParenthesis]".
std::string kind_list_text(std::initializer_list<TokenKind> kinds);

/// One token. `text` is the slice of the input for every kind but `String`,
/// whose text is the content with its escapes resolved; `Eof` has an empty
/// text. `position` is the byte offset where the token starts (the opening
/// quote of a string, the text length for `Eof`).
struct Token {
  std::string text;
  TokenKind kind = TokenKind::Eof;
  std::size_t position = 0;

  /// True for the binary operator symbols (=, !=, <, <=, >, >=, +, -, *, /,
  /// %) and for the words IN, OR, AND, LIKE and BETWEEN in any ASCII case.
  [[nodiscard]] bool is_operand() const;

  friend bool operator==(const Token&, const Token&) = default;
};

void debug_fmt(support::text::DebugWriter& w, const Token& t);

/// "unexpected token: " + message + ": " + the token's text, the text of a
/// `String` token between double quotes.
ParseError unexpected_token(std::string_view message, const Token& token);

/// Reads a word: the character at `pos` whatever it is, then every letter
/// (Lu, Ll, Lt, Lm, Lo), decimal digit (Nd), "$" and "_". Moves `pos` past
/// the word and returns the text from `start` (`pos`, or a "$" before it).
std::string_view read_word(std::string_view text, std::size_t& pos, std::size_t start);

/// Reads a number starting at the ASCII digit at `pos`: digits, at most one
/// "." before any exponent, at most one "e"/"E" directly followed by at most
/// one sign. Moves `pos` past it; the kind is `Double` when a point or an
/// exponent was taken, else `Int`. Never fails: "1e" and "1e+" are Doubles.
struct NumberText {
  std::string_view text;
  TokenKind kind;
};
NumberText read_number(std::string_view text, std::size_t& pos);

/// Appends `text` between double quotes with a backslash before every double
/// quote in it; nothing else is escaped.
void write_quoted(std::string_view text, std::string& out);

/// Whether a character is a letter of the word rule (Lu, Ll, Lt, Lm, Lo) and
/// a decimal digit (Nd).
bool is_word_letter(char32_t c);
bool is_word_digit(char32_t c);

/// Whether `name` is written bare in expression texts: it starts with a
/// letter, "$" or "_" and goes on with letters, Nd digits, "$" and "_".
bool is_simple_name(std::string_view name);

/// Cuts an expression text into tokens on demand. Scanning never fails;
/// unknown characters become `Unknown` tokens and the parsers decide.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  [[nodiscard]] std::string_view text() const { return text_; }
  [[nodiscard]] std::size_t position() const { return position_; }

  /// Scans one token at the position and moves past it; white space is
  /// skipped first when `eat_whitespace`. Leaves current and look-ahead alone.
  Token next_token(bool eat_whitespace);

  /// Makes the look-ahead (unless it is white space, which is dropped) or a
  /// newly scanned token (white space skipped) the current token.
  const Token& read_token();

  /// Makes the look-ahead (white space included) or a newly scanned token
  /// (white space not skipped) the current token.
  const Token& read_token_keeping_whitespace();

  /// The look-ahead token, scanned now when none is held. With
  /// `eat_whitespace` a held white-space look-ahead is dropped first.
  const Token& look_ahead(bool eat_whitespace);

  /// The current token; the parsers always read one first.
  [[nodiscard]] const Token& current() const { return *current_; }
  [[nodiscard]] bool has_current() const { return current_.has_value(); }
  /// Moves the current token's text out.
  std::string take_current_text() { return std::move(current_->text); }

  /// No look-ahead held and the position at the end of the text.
  [[nodiscard]] bool is_eof() const { return !ahead_ && at_end(); }
  /// The position at the end of the text (a look-ahead counts as read).
  [[nodiscard]] bool at_end() const { return position_ >= text_.size(); }
  [[nodiscard]] bool has_look_ahead() const { return ahead_.has_value(); }

  /// Bookkeeping of the parsers that keeps deeply nested or overly long
  /// texts from exhausting the stack: the current nesting of operands and
  /// the operands read so far.
  std::size_t nesting = 0;
  std::size_t operands = 0;

 private:
  Token scan_string(char quote, std::size_t start);

  std::string_view text_;
  std::size_t position_ = 0;
  std::optional<Token> current_;
  std::optional<Token> ahead_;
};

}  // namespace velmoth_litedb::expression
