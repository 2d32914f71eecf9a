/*
 * Cuts expression text into tokens on demand and supplies the name, number and quoting helpers
 * that go with it. All scanning goes through next_token, which moves position_ forward; the two
 * read methods and look_ahead sit on top of it and share one slot, ahead_, for a token scanned but
 * not yet read. Since a look-ahead has already moved position_, a read must empty that slot before
 * it scans again. The references handed out point into current_ and ahead_, so a later call can
 * replace what they show. Scanning itself reports no errors: a character without a meaning becomes
 * an Unknown token, and the parsers reject it.
 */
#include <velmoth_litedb/expression/tokenizer.hpp>

#include <array>

#include <unicode/uchar.h>

#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>

namespace velmoth_litedb::expression {

namespace {

// Indexed by the numeric value of TokenKind, so the order must match the enum; a kind inserted in
// the middle of one list alone would shift the names after it.
constexpr std::array<std::string_view, 35> kKindNames = {
    "OpenBrace",   "CloseBrace",   "OpenBracket", "CloseBracket",    "OpenParenthesis",
    "CloseParenthesis", "Comma",   "Colon",       "SemiColon",       "At",
    "Hashtag",     "Til",          "Period",      "Ampersand",       "Dollar",
    "Exclamation", "NotEquals",    "Equals",      "Greater",         "GreaterOrEquals",
    "Less",        "LessOrEquals", "Minus",       "Plus",            "Asterisk",
    "Slash",       "Backslash",    "Percent",     "String",          "Int",
    "Double",      "Whitespace",   "Word",        "Eof",             "Unknown",
};

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

char to_upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Folds only `text`, and only its ASCII letters, so `upper` must already be upper case: "like"
// matches "LIKE".
bool eq_ascii_upper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (to_upper_ascii(text[i]) != upper[i]) return false;
  }
  return true;
}

// The character at `pos` (an invalid byte stands alone, as U+FFFD, which no
// class here contains).
support::text::Utf8Char char_at(std::string_view text, std::size_t pos) {
  auto c = support::text::decode_utf8(text, pos);
  if (!c.valid) c.code = 0xFFFD;
  return c;
}

// Digits count here but not as a first character, and "$" may also stand inside a word, so "a$1"
// is one word. is_simple_name applies the same rule.
bool is_word_continue(char32_t c) { return c == '$' || c == '_' || is_word_letter(c) || is_word_digit(c); }

}  // namespace

std::string_view kind_name(TokenKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  // The bounds check keeps a value outside the enum from indexing past the table.
  return i < kKindNames.size() ? kKindNames[i] : "Unknown";
}

void debug_fmt(support::text::DebugWriter& w, TokenKind kind) { w.write(kind_name(kind)); }

// Gives "[Int, String]" for those two kinds and "[]" for an empty list.
std::string kind_list_text(std::initializer_list<TokenKind> kinds) {
  std::string out = "[";
  bool first = true;
  for (auto k : kinds) {
    if (!first) out += ", ";
    out += kind_name(k);
    first = false;
  }
  out += "]";
  return out;
}

// True for tokens that can stand between two operands. Word operators arrive as ordinary Word
// tokens and match in any ASCII case, so "and" qualifies; a quoted "AND" has kind String and does
// not.
bool Token::is_operand() const {
  switch (kind) {
    case TokenKind::NotEquals:
    case TokenKind::Equals:
    case TokenKind::Greater:
    case TokenKind::GreaterOrEquals:
    case TokenKind::Less:
    case TokenKind::LessOrEquals:
    case TokenKind::Minus:
    case TokenKind::Plus:
    case TokenKind::Asterisk:
    case TokenKind::Slash:
    case TokenKind::Percent:
      return true;
    case TokenKind::Word:
      return eq_ascii_upper(text, "IN") || eq_ascii_upper(text, "OR") || eq_ascii_upper(text, "AND") ||
             eq_ascii_upper(text, "LIKE") || eq_ascii_upper(text, "BETWEEN");
    default:
      return false;
  }
}

void debug_fmt(support::text::DebugWriter& w, const Token& t) {
  support::text::DebugStruct(w, "Token")
      .field("text", std::string_view(t.text))
      .field("kind", t.kind)
      .field("position", t.position)
      .finish();
}

ParseError unexpected_token(std::string_view message, const Token& token) {
  std::string text = "unexpected token: ";
  text += message;
  text += ": ";
  // A String token holds its value without the quotes, so they are put back here for the message.
  // An Eof token has empty text, and its message ends after the last colon and space.
  if (token.kind == TokenKind::String) {
    text += '"';
    text += token.text;
    text += '"';
  } else {
    text += token.text;
  }
  return ParseError{std::move(text)};
}

// ASCII is settled without the Unicode tables. Beyond it the five letter categories count, so "é"
// is a letter, while combining marks and letter-like numbers are not.
bool is_word_letter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

// Takes decimal digits of any script, but only for the inside of a word. Number tokens start with
// an ASCII digit, so a non-ASCII digit at the start of a token comes out as Unknown.
bool is_word_digit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// Tells whether a name can be written in a path without quotes: "a1" and "$a" can, while "1a", the
// empty name and invalid UTF-8 cannot.
bool is_simple_name(std::string_view name) {
  if (name.empty()) return false;
  std::size_t pos = 0;
  bool first = true;
  while (pos < name.size()) {
    const auto c = support::text::decode_utf8(name, pos);
    if (!c.valid) return false;
    const bool ok = c.code == '$' || c.code == '_' || is_word_letter(c.code) || (!first && is_word_digit(c.code));
    if (!ok) return false;
    pos += c.length;
    first = false;
  }
  return true;
}

// Takes the character at `pos` unchecked, so the caller must have tested it. `start` may lie
// before `pos`: for "$ab" the scan begins at 1 but the word is cut from 0 and keeps its "$".
std::string_view read_word(std::string_view text, std::size_t& pos, std::size_t start) {
  pos += char_at(text, pos).length;
  while (pos < text.size()) {
    const auto c = char_at(text, pos);
    if (!is_word_continue(c.code)) break;
    pos += c.length;
  }
  return text.substr(start, pos - start);
}

// Expects `pos` at a digit and takes the longest run that fits the flags. "1.5e-3" is one Double;
// "1.2.3" stops after "1.2" and leaves ".3"; "1-2" stops after "1" as an Int, since a sign is
// allowed only directly after the exponent letter.
NumberText read_number(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  bool point_allowed = true;
  bool exponent_allowed = true;
  bool sign_allowed = false;
  bool is_double = false;
  ++pos;
  while (pos < text.size()) {
    const char c = text[pos];
    if (is_ascii_digit(c)) {
      sign_allowed = false;
    } else if (c == '+' || c == '-') {
      if (!sign_allowed) break;
      sign_allowed = false;
    } else if (c == '.') {
      if (!point_allowed) break;
      point_allowed = false;
      is_double = true;
    } else if (c == 'e' || c == 'E') {
      if (!exponent_allowed) break;
      exponent_allowed = false;
      // The exponent takes no fraction, so "1e5.2" ends before the point.
      point_allowed = false;
      sign_allowed = true;
      is_double = true;
    } else {
      break;
    }
    ++pos;
  }
  return {text.substr(start, pos - start), is_double ? TokenKind::Double : TokenKind::Int};
}

void write_quoted(std::string_view text, std::string& out) {
  out += '"';
  for (char c : text) {
    if (c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// The token's text is the decoded value without quotes, while its position is that of the opening
// quote. A string with no closing quote runs to the end of the text and is returned like any
// other. Copying byte by byte keeps multi-byte characters whole, because no byte of theirs equals
// an ASCII quote or backslash.
Token Tokenizer::scan_string(char quote, std::size_t start) {
  std::string value;
  ++position_;  // the opening quote
  while (position_ < text_.size()) {
    const char c = text_[position_];
    if (c == quote) {
      ++position_;
      break;
    }
    if (c != '\\') {
      value += c;
      ++position_;
      continue;
    }
    ++position_;  // the backslash
    if (position_ >= text_.size()) break;
    // Decoded as a whole character, so that dropping an unknown escape also removes all bytes of a
    // multi-byte one.
    const auto e = char_at(text_, position_);
    position_ += e.length;
    switch (e.code) {
      case '\\': value += '\\'; break;
      case '/': value += '/'; break;
      case 'b': value += '\b'; break;
      case 'f': value += '\f'; break;
      case 'n': value += '\n'; break;
      case 'r': value += '\r'; break;
      case 't': value += '\t'; break;
      case 'u': {
        char32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
          int digit = 0;
          if (position_ < text_.size()) {
            const auto h = char_at(text_, position_);
            position_ += h.length;
            if (h.code < 0x80) digit = std::max(0, support::text::hex_digit_value(static_cast<char>(h.code)));
          }
          unit = unit * 16 + static_cast<char32_t>(digit);
        }
        // Surrogates have no UTF-8 form of their own and the halves of a pair are not joined, so
        // each half becomes U+0000.
        if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0;
        support::text::append_utf8(value, unit);
        break;
      }
      default:
        // Only the quote that opened the string can be escaped; \" between single quotes falls
        // under the drop below.
        if (e.code == static_cast<unsigned char>(quote)) value += quote;
        // any other escaped character is dropped with its backslash
        break;
    }
  }
  return Token{std::move(value), TokenKind::String, start};
}

// Scans one token from position_ and leaves position_ just after it. The loop repeats only after a
// comment, and then whitespace is treated again as `eat_whitespace` says.
Token Tokenizer::next_token(bool eat_whitespace) {
  for (;;) {
    if (eat_whitespace) {
      while (position_ < text_.size()) {
        const auto c = char_at(text_, position_);
        if (!support::text::is_white_space(c.code)) break;
        position_ += c.length;
      }
    }
    const std::size_t start = position_;
    // position_ stays at the end, so further calls keep returning Eof.
    if (start >= text_.size()) return Token{"", TokenKind::Eof, text_.size()};

    const auto single = [&](TokenKind kind, std::size_t len = 1) {
      position_ += len;
      return Token{std::string(text_.substr(start, len)), kind, start};
    };
    const char next = start + 1 < text_.size() ? text_[start + 1] : '\0';
    const char c = text_[start];
    switch (c) {
      // Reached only when whitespace is kept. A Whitespace token must start with one of these four
      // characters, but the run then takes in whatever is_white_space accepts.
      case '\t':
      case '\n':
      case '\r':
      case ' ': {
        ++position_;
        while (position_ < text_.size()) {
          const auto w = char_at(text_, position_);
          if (!support::text::is_white_space(w.code)) break;
          position_ += w.length;
        }
        return Token{std::string(text_.substr(start, position_ - start)), TokenKind::Whitespace, start};
      }
      case '!': return next == '=' ? single(TokenKind::NotEquals, 2) : single(TokenKind::Exclamation);
      case '"':
      case '\'': return scan_string(c, start);
      case '#': return single(TokenKind::Hashtag);
      case '%': return single(TokenKind::Percent);
      case '&': return single(TokenKind::Ampersand);
      case '(': return single(TokenKind::OpenParenthesis);
      case ')': return single(TokenKind::CloseParenthesis);
      case '*': return single(TokenKind::Asterisk);
      case '+': return single(TokenKind::Plus);
      case ',': return single(TokenKind::Comma);
      case '.': return single(TokenKind::Period);
      case '/': return single(TokenKind::Slash);
      case ':': return single(TokenKind::Colon);
      case ';': return single(TokenKind::SemiColon);
      case '=': return single(TokenKind::Equals);
      case '@': return single(TokenKind::At);
      case '[': return single(TokenKind::OpenBracket);
      case '\\': return single(TokenKind::Backslash);
      case ']': return single(TokenKind::CloseBracket);
      case '{': return single(TokenKind::OpenBrace);
      case '}': return single(TokenKind::CloseBrace);
      case '~': return single(TokenKind::Til);
      case '<': return next == '=' ? single(TokenKind::LessOrEquals, 2) : single(TokenKind::Less);
      case '>': return next == '=' ? single(TokenKind::GreaterOrEquals, 2) : single(TokenKind::Greater);
      // Two minus signs start a comment up to and including the line feed, or to the end of the
      // text, so "5--3" yields only the 5. A double negation needs a space between the signs.
      case '-': {
        if (next != '-') return single(TokenKind::Minus);
        const auto lf = text_.find('\n', start + 2);
        position_ = lf == std::string_view::npos ? text_.size() : lf + 1;
        continue;  // a comment: scan again
      }
      // "$a" and "$$" are single Words, while "$.a" gives Dollar, Period and Word, and "$1" gives
      // Dollar and Int. position_ moves past the "$" first because read_word takes its first
      // character unchecked.
      case '$': {
        if (start + 1 < text_.size()) {
          const auto n = char_at(text_, start + 1);
          if (n.code == '$' || n.code == '_' || is_word_letter(n.code)) {
            position_ = start + 1;
            return Token{std::string(read_word(text_, position_, start)), TokenKind::Word, start};
          }
        }
        return single(TokenKind::Dollar);
      }
      default:
        break;
    }
    if (is_ascii_digit(c)) {
      const auto number = read_number(text_, position_);
      return Token{std::string(number.text), number.kind, start};
    }
    const auto ch = char_at(text_, start);
    if (ch.code == '_' || is_word_letter(ch.code)) {
      return Token{std::string(read_word(text_, position_, start)), TokenKind::Word, start};
    }
    // The full length of the character is consumed, so a multi-byte one gives a single Unknown
    // token and the scan moves on.
    return single(TokenKind::Unknown, ch.length);
  }
}

const Token& Tokenizer::read_token() {
  // A waiting Whitespace token is simply dropped: position_ is already behind it, so the new scan
  // starts at the next real token.
  if (ahead_ && ahead_->kind != TokenKind::Whitespace) {
    current_ = std::move(ahead_);
  } else {
    current_ = next_token(true);
  }
  // Moving from an optional leaves it engaged, so without the reset the next read would return the
  // emptied token.
  ahead_.reset();
  return *current_;
}

// Returns a waiting look-ahead as it is. If that came from look_ahead(true), the whitespace before
// it is already gone and cannot be seen here.
const Token& Tokenizer::read_token_keeping_whitespace() {
  if (ahead_) {
    current_ = std::move(ahead_);
  } else {
    current_ = next_token(false);
  }
  ahead_.reset();
  return *current_;
}

// Repeated calls return the same token until a read takes it, and current_ is untouched. Asking
// with true replaces a waiting Whitespace token by the one after it; asking with false afterwards
// does not bring it back.
const Token& Tokenizer::look_ahead(bool eat_whitespace) {
  if (eat_whitespace && ahead_ && ahead_->kind == TokenKind::Whitespace) ahead_.reset();
  if (!ahead_) ahead_ = next_token(eat_whitespace);
  return *ahead_;
}

}  // namespace velmoth_litedb::expression

