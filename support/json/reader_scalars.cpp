// The reader's place in the input, its lookahead, and the tokens and scalars
// it reads: strings, numbers, literals and the typed scalar reads with their
// errors.

#include <support/json/reader.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>

#include <support/json/arena.hpp>
#include <support/text/utf8.hpp>

#include "reader_internal.hpp"

namespace support::json {

using reader_detail::is_digit;
using reader_detail::is_ws;

// Only a UTF-8 byte order mark at the very start is dropped, and only one; input shorter than
// three bytes comes back as it is. The answer is a view into the same bytes, so a Reader built on
// it counts its positions from after the mark.
std::string_view strip_bom(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return bytes.substr(3);
  return bytes;
}

// The reader works on a view of the bytes, so the buffer must outlive the reader and the strings
// it answers without copying.
Reader::Reader(std::string_view bytes, ReaderOptions options)
    : input_(bytes), nesting_limit_(options.nesting_limit), skipped_values_count_(options.skipped_values_count) {}

Reader::~Reader() {
  // An arena that read_value has handed to a finished value is not released a second time here,
  // because read_value sets arena_ to null when the value takes it over.
  if (arena_) arena_->release();
}

// ---------------------------------------------------------------------- place

Position Reader::position_of(std::size_t index) const {
  index = std::min(index, input_.size());
  std::string_view before = input_.substr(0, index);
  std::size_t nl = before.rfind('\n');
  std::size_t start_of_line = nl == std::string_view::npos ? 0 : nl + 1;
  // This goes over the input from its start. The reader therefore keeps just pos_ while reading
  // and works out the line only when a position is asked for.
  std::size_t lines = static_cast<std::size_t>(std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(start_of_line), '\n'));
  return Position{1 + lines, index - start_of_line};
}

Position Reader::position() const { return position_of(pos_); }
// position() names the last byte consumed, this one the byte about to be read. With "[x" and pos_
// at 1, position() gives column 1, the bracket, and this gives column 2, the 'x'. At the end of
// the input there is no next byte, and both give the same place.
Position Reader::peek_position() const { return position_of(std::min(pos_ + 1, input_.size())); }

void Reader::append_frames_path(Path& path, std::size_t count, bool innermost_step) const {
  for (std::size_t i = 0; i < count; ++i) {
    // Without the innermost step the path names the container itself and not the item being read
    // in it: inside {"a":{"b":1}}, at the value of "b", the full path has the steps a and b, and
    // the shortened one just a.
    if (i + 1 == count && !innermost_step) break;
    const Frame& f = frames_[i];
    switch (f.state) {
      case FrameState::None: break;
      case FrameState::Unknown: path.segments.push_back(PathSegment::unknown()); break;
      case FrameState::Key: path.segments.push_back(PathSegment::of_key(f.key())); break;
      case FrameState::Index: path.segments.push_back(PathSegment::of_index(f.index)); break;
    }
  }
}

Path Reader::path() const {
  Path path;
  append_frames_path(path, frames_.size(), true);
  return path;
}

Path Reader::container_path() const {
  Path path;
  append_frames_path(path, frames_.size(), false);
  return path;
}

Error Reader::with_path(Error e) const {
  e.set_path(path());
  return e;
}

Error Reader::placed_here(Error e) const {
  e.set_position(position());
  return with_path(std::move(e));
}

// Use this one while the offending byte is still unread, and error_here once it has been consumed.
// Mixing them up moves the reported column by one.
Error Reader::peek_error(ErrorCode code) { return with_path(Error::syntax(code, peek_position())); }
Error Reader::error_here(ErrorCode code) { return with_path(Error::syntax(code, position())); }

// ------------------------------------------------------------------ lookahead

void Reader::skip_whitespace() {
  const std::size_t n = input_.size();
  while (pos_ < n && is_ws(static_cast<unsigned char>(input_[pos_]))) {
    // One byte is taken before the test for eight spaces, so a token with no space before it costs
    // a single comparison. After a newline and twelve spaces, the newline goes first, then eight
    // spaces at once, then the last four singly.
    ++pos_;
    // Indentation comes in runs of spaces: eight at a time.
    while (n - pos_ >= 8) {
      std::uint64_t w;
      std::memcpy(&w, input_.data() + pos_, 8);
      // The eight bytes compared are equal to each other, so the test holds for either byte order.
      if (w != 0x2020202020202020ULL) break;
      pos_ += 8;
    }
  }
}

std::optional<unsigned char> Reader::peek_byte_after_whitespace() {
  // Nothing but whitespace is consumed, so asking again gives the same byte. An empty optional
  // means the end of the input.
  skip_whitespace();
  if (pos_ >= input_.size()) return std::nullopt;
  return static_cast<unsigned char>(input_[pos_]);
}

Result<Peek> Reader::peek() {
  // The kind is judged from one byte and nothing of the value is consumed. A 't' therefore answers
  // Bool even before "txt"; that token fails later, when it is read.
  auto c = peek_byte();
  if (!c) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
  switch (*c) {
    case 'n': return Peek::Null;
    case 't':
    case 'f': return Peek::Bool;
    case '"': return Peek::String;
    case '[': return Peek::Array;
    case '{': return Peek::Object;
    default:
      if (*c == '-' || is_digit(*c)) return Peek::Number;
      return std::unexpected(peek_error(ErrorCode::ExpectedSomeValue));
  }
}

Status Reader::end() {
  // To be called after the last value: whatever peek_byte still finds then is an error, as the 2
  // in "1 2".
  if (peek_byte()) return std::unexpected(peek_error(ErrorCode::TrailingCharacters));
  return {};
}

// -------------------------------------------------------------------- tokens

Status Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    // The caller has consumed the first letter and passes the others. A wrong byte is consumed
    // before the error is made, so the position names it, while input that stops early, such as
    // "nu", gets the end-of-input code. What follows the word isn't looked at: in "nullx" the 'x'
    // is left for the next read to refuse.
    if (pos_ >= input_.size()) return std::unexpected(error_here(ErrorCode::EofWhileParsingValue));
    char c = input_[pos_++];
    if (c != expected) return std::unexpected(error_here(ErrorCode::ExpectedSomeIdent));
  }
  return {};
}

Result<std::uint16_t> Reader::decode_hex4() {
  // With fewer than four bytes left the escape can't be complete. The place moves to the end
  // first, so that the error is reported there.
  if (input_.size() - pos_ < 4) {
    pos_ = input_.size();
    return std::unexpected(error_here(ErrorCode::EofWhileParsingString));
  }
  std::uint16_t n = 0;
  for (int i = 0; i < 4; ++i) {
    int h = support::text::hex_digit_value(input_[pos_++]);
    if (h < 0) return std::unexpected(error_here(ErrorCode::InvalidEscape));
    // Each digit shifts the earlier ones up by four bits: "00e9" goes through 0, 0, 0xE and ends
    // as 0xE9. Four digits fill the sixteen bits exactly, so nothing is shifted out.
    n = static_cast<std::uint16_t>((n << 4) | h);
  }
  return n;
}

// After the backslash. Appends the decoded character to `out` when given.
Status Reader::parse_escape(std::string* out) {
  if (pos_ >= input_.size()) return std::unexpected(error_here(ErrorCode::EofWhileParsingString));
  char c = input_[pos_++];
  char decoded;
  switch (c) {
    case '"': decoded = '"'; break;
    case '\\': decoded = '\\'; break;
    case '/': decoded = '/'; break;
    case 'b': decoded = '\b'; break;
    case 'f': decoded = '\f'; break;
    case 'n': decoded = '\n'; break;
    case 'r': decoded = '\r'; break;
    case 't': decoded = '\t'; break;
    case 'u': {
      auto n = decode_hex4();
      if (!n) return std::unexpected(std::move(n).error());
      std::uint32_t cp = *n;
      // Values from 0xDC00 to 0xDFFF are the second half of a surrogate pair and mean nothing
      // without a first half before them.
      if (cp >= 0xDC00 && cp <= 0xDFFF) {
        return std::unexpected(error_here(ErrorCode::LoneLeadingSurrogateInHexEscape));
      }
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (pos_ >= input_.size()) return std::unexpected(error_here(ErrorCode::EofWhileParsingString));
        if (input_[pos_] != '\\') {
          // The unexpected byte is consumed first so that error_here names it. The same is done
          // below when the 'u' is missing.
          ++pos_;
          return std::unexpected(error_here(ErrorCode::UnexpectedEndOfHexEscape));
        }
        ++pos_;
        if (pos_ >= input_.size()) return std::unexpected(error_here(ErrorCode::EofWhileParsingString));
        if (input_[pos_] != 'u') {
          ++pos_;
          return std::unexpected(error_here(ErrorCode::UnexpectedEndOfHexEscape));
        }
        ++pos_;
        auto n2 = decode_hex4();
        if (!n2) return std::unexpected(std::move(n2).error());
        if (*n2 < 0xDC00 || *n2 > 0xDFFF) {
          return std::unexpected(error_here(ErrorCode::LoneLeadingSurrogateInHexEscape));
        }
        cp = (((cp - 0xD800) << 10) | (*n2 - 0xDC00u)) + 0x10000;
      }
      // With no `out` the escape is checked in full but not stored, so skipping a string refuses
      // the same escapes as reading it.
      if (out) support::text::append_utf8(*out, static_cast<char32_t>(cp));
      return {};
    }
    default: return std::unexpected(error_here(ErrorCode::InvalidEscape));
  }
  if (out) out->push_back(decoded);
  return {};
}

Result<std::string_view> Reader::parse_string() {
  // The opening quote must already be consumed. A string with an escape is answered as a view of
  // scratch_, which the next string read clears, so a caller that keeps the text across another
  // read must copy it.
  std::string_view out;
  if (Status s = scan_string<true>(out); !s) return std::unexpected(std::move(s).error());
  return out;
}

Value Reader::Number::value() const {
  switch (kind) {
    case Kind::Unsigned: return Value(u);
    case Kind::Signed: return Value(i);
    default: return Value(d);
  }
}

Unexpected Reader::Number::unexpected() const {
  switch (kind) {
    case Kind::Unsigned: return Unexpected::of_unsigned(u);
    case Kind::Signed: return Unexpected::of_signed(i);
    default: return Unexpected::of_float(d);
  }
}

// At '-' or a digit. Integers without fraction or exponent are held as
// unsigned, negative ones as signed; -0, the others and integers beyond the
// 64-bit ranges as double.
Result<Reader::Number> Reader::parse_number() {
  const std::size_t start = pos_;
  const std::size_t n = input_.size();
  // The 0 given at the end of the input is no digit, point, exponent letter or sign, so the loops
  // below stop there without a bounds check of their own. Where the end needs its own error code,
  // pos_ is compared with n.
  auto peek_or_null = [&]() -> unsigned char { return pos_ < n ? static_cast<unsigned char>(input_[pos_]) : 0; };
  bool positive = true;
  if (input_[pos_] == '-') {
    positive = false;
    ++pos_;
  }
  if (pos_ >= n) return std::unexpected(error_here(ErrorCode::EofWhileParsingValue));
  unsigned char first = static_cast<unsigned char>(input_[pos_++]);
  std::uint64_t significand = 0;
  bool overflow = false;
  if (first == '0') {
    // A zero may not be followed by another digit: "01" is refused, while "0", "0.5" and "0e1" go
    // on.
    if (is_digit(peek_or_null())) return std::unexpected(peek_error(ErrorCode::InvalidNumber));
  } else if (first >= '1' && first <= '9') {
    significand = first - '0';
    while (is_digit(peek_or_null())) {
      unsigned digit = static_cast<unsigned char>(input_[pos_]) - '0';
      // Tests whether the next digit still fits before multiplying. With 1844674407370955161 held,
      // a 5 gives exactly UINT64_MAX and passes, while a 6 sets the flag. From then on digits are
      // only passed over, and the value is taken from the text as a double.
      if (!overflow && significand > (UINT64_MAX - digit) / 10) overflow = true;
      if (!overflow) significand = significand * 10 + digit;
      ++pos_;
    }
  } else {
    return std::unexpected(error_here(ErrorCode::InvalidNumber));
  }
  bool is_float = overflow;
  if (peek_or_null() == '.') {
    is_float = true;
    ++pos_;
    if (!is_digit(peek_or_null())) {
      // "1.x" has a wrong byte after the point, "1." has nothing there; the two get different
      // codes, so a caller can tell bad input from cut-off input.
      if (pos_ < n) return std::unexpected(peek_error(ErrorCode::InvalidNumber));
      return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
    }
    while (is_digit(peek_or_null())) ++pos_;
  }
  if (unsigned char e = peek_or_null(); e == 'e' || e == 'E') {
    is_float = true;
    ++pos_;
    if (unsigned char sign = peek_or_null(); sign == '+' || sign == '-') ++pos_;
    if (pos_ >= n) return std::unexpected(error_here(ErrorCode::EofWhileParsingValue));
    if (!is_digit(static_cast<unsigned char>(input_[pos_++]))) {
      return std::unexpected(error_here(ErrorCode::InvalidNumber));
    }
    while (is_digit(peek_or_null())) ++pos_;
  }
  Number num;
  if (!is_float) {
    if (positive) {
      num.u = significand;
      return num;
    }
    // An integer zero has no sign, so "-0" is held as the double -0.0. The integer reads below
    // therefore meet it as a float.
    if (significand == 0) {
      num.kind = Kind::Float;
      num.d = -0.0;
      return num;
    }
    // The magnitude may be one more than INT64_MAX, since the smallest signed value is
    // -9223372036854775808. Subtracting from 0 is done unsigned, where wrapping is defined;
    // negating a signed value would overflow for that number. Larger magnitudes fall through to
    // the double.
    if (significand <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
      num.kind = Kind::Signed;
      num.i = static_cast<std::int64_t>(0 - significand);
      return num;
    }
  }
  // A double, correctly rounded from the text.
  const char* text = input_.data() + start;
  const char* text_end = input_.data() + pos_;
  double d = 0;
  // The loops above have already checked the grammar, so from_chars sees just a complete number,
  // with its minus sign if there was one. It doesn't depend on the locale.
  auto r = std::from_chars(text, text_end, d);
  // The same error code covers numbers too large and too small. The magnitude is the count of
  // digits before the point from the first nonzero one, or minus the zeros between the point and
  // that digit. Adding the exponent gives 1 + 400 for "1e400", which is refused, and -2 - 400 for
  // "0.001e-400", which becomes zero.
  if (r.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the decimal magnitude of the text.
    const char* p = text + (positive ? 0 : 1);
    long magnitude = 0;
    bool seen_nonzero = false;
    bool after_point = false;
    for (; p < text_end && *p != 'e' && *p != 'E'; ++p) {
      if (*p == '.') {
        after_point = true;
        continue;
      }
      if (!seen_nonzero) {
        if (*p == '0') {
          if (after_point) --magnitude;
          continue;
        }
        seen_nonzero = true;
      }
      if (!after_point) ++magnitude;
    }
    long exponent = 0;
    if (p < text_end) {
      ++p;
      bool neg = *p == '-';
      if (*p == '+' || *p == '-') ++p;
      // The exponent is capped at each step, so a long run of exponent digits can't overflow the
      // sum.
      for (; p < text_end; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1L << 40);
      if (neg) exponent = -exponent;
    }
    if (seen_nonzero && magnitude + exponent > 0) return std::unexpected(error_here(ErrorCode::NumberOutOfRange));
    // Too small for a double becomes zero and keeps the sign of the text.
    d = positive ? 0.0 : -0.0;
  }
  num.kind = Kind::Float;
  num.d = d;
  return num;
}

// -------------------------------------------------------------------- scalars

Error Reader::invalid_type(std::string_view expected) {
  // The offending scalar is read completely before the error is made, so the error can quote its
  // value and its position lies after it. If the scalar is itself malformed, that syntax error is
  // answered instead of the type error.
  auto c = peek_byte();
  Unexpected found;
  switch (c.value_or(0)) {
    case 'n': {
      ++pos_;
      if (Status s = parse_ident("ull"); !s) return std::move(s).error();
      found = Unexpected::null();
      break;
    }
    case 't': {
      ++pos_;
      if (Status s = parse_ident("rue"); !s) return std::move(s).error();
      found = Unexpected::of_bool(true);
      break;
    }
    case 'f': {
      ++pos_;
      if (Status s = parse_ident("alse"); !s) return std::move(s).error();
      found = Unexpected::of_bool(false);
      break;
    }
    case '"': {
      ++pos_;
      auto s = parse_string();
      if (!s) return std::move(s).error();
      found = Unexpected::of_string(*s);
      break;
    }
    // A container isn't entered: the place stays before its bracket, and the error says only that
    // a sequence or a map was found.
    case '[': found = Unexpected::sequence(); break;
    case '{': found = Unexpected::map(); break;
    default: {
      unsigned char b = c.value_or(0);
      if (b == '-' || is_digit(b)) {
        auto v = parse_number();
        if (!v) return std::move(v).error();
        found = v->unexpected();
        break;
      }
      return peek_error(ErrorCode::ExpectedSomeValue);
    }
  }
  return placed_here(Error::invalid_type(std::move(found), expected));
}

// With Placement::Here the error gets the current position at once. Otherwise it has just a path,
// and leave_with can add the position when the container is closed.
Error Reader::invalid_type(Unexpected found, std::string_view expected, Placement placement) {
  Error e = Error::invalid_type(std::move(found), expected);
  return placement == Placement::Here ? placed_here(std::move(e)) : with_path(std::move(e));
}

Error Reader::invalid_value(Unexpected found, std::string_view expected, Placement placement) {
  Error e = Error::invalid_value(std::move(found), expected);
  return placement == Placement::Here ? placed_here(std::move(e)) : with_path(std::move(e));
}

Error Reader::custom(std::string message, Placement placement) {
  Error e = Error::custom(std::move(message));
  return placement == Placement::Here ? placed_here(std::move(e)) : with_path(std::move(e));
}

Error Reader::invalid_length(std::size_t length, std::string_view expected) {
  Error e = Error::invalid_length(length, expected);
  // The error concerns the container as a whole, so the path leaves out the step to the current
  // item. No position is set here; leave_with fills it in after trying to consume the closing
  // bracket. The three field errors below work the same way.
  e.set_path(container_path());
  return e;
}

Error Reader::missing_field(std::string_view key) {
  Error e = Error::missing_field(key);
  e.set_path(container_path());
  return e;
}

Error Reader::duplicate_field(std::string_view key) {
  Error e = Error::duplicate_field(key);
  e.set_path(container_path());
  return e;
}

Error Reader::unknown_field(std::string_view key, std::span<const std::string_view> names) {
  Error e = Error::unknown_field(key, names);
  e.set_path(container_path());
  return e;
}

Result<std::string_view> Reader::read_string(std::string_view expected) {
  auto c = peek_byte();
  // The end of the input is tested before the type, since invalid_type has no value to describe
  // there. The other typed reads keep the same order.
  if (!c) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
  if (*c != '"') return std::unexpected(invalid_type(expected));
  ++pos_;
  return parse_string();
}

Result<bool> Reader::read_bool(std::string_view expected) {
  auto c = peek_byte();
  if (!c) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
  if (*c == 't') {
    ++pos_;
    if (Status s = parse_ident("rue"); !s) return std::unexpected(std::move(s).error());
    return true;
  }
  if (*c == 'f') {
    ++pos_;
    if (Status s = parse_ident("alse"); !s) return std::unexpected(std::move(s).error());
    return false;
  }
  return std::unexpected(invalid_type(expected));
}

Result<Value> Reader::read_number(std::string_view expected) {
  auto c = peek_byte();
  if (!c) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
  if (*c != '-' && !is_digit(*c)) return std::unexpected(invalid_type(expected));
  auto n = parse_number();
  if (!n) return std::unexpected(std::move(n).error());
  return n->value();
}

Result<std::uint64_t> Reader::read_unsigned(std::uint64_t max, std::string_view expected) {
  auto c = peek_byte();
  if (!c) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
  if (*c != '-' && !is_digit(*c)) return std::unexpected(invalid_type(expected));
  auto n = parse_number();
  if (!n) return std::unexpected(std::move(n).error());
  switch (n->kind) {
    case Kind::Unsigned:
      if (n->u > max) return std::unexpected(invalid_value(Unexpected::of_unsigned(n->u), expected));
      return n->u;
    // parse_number uses Signed only for numbers below zero, so no unsigned range can hold one.
    case Kind::Signed: return std::unexpected(invalid_value(Unexpected::of_signed(n->i), expected));
    default: return std::unexpected(invalid_type(Unexpected::of_float(n->d), expected));
  }
}

Result<std::int64_t> Reader::read_signed(std::int64_t min, std::int64_t max, std::string_view expected) {
  auto c = peek_byte();
  if (!c) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
  if (*c != '-' && !is_digit(*c)) return std::unexpected(invalid_type(expected));
  auto n = parse_number();
  if (!n) return std::unexpected(std::move(n).error());
  switch (n->kind) {
    case Kind::Unsigned:
      // A negative `max` is tested first: converted to unsigned it would become a huge bound and
      // let positive numbers through.
      if (max < 0 || n->u > static_cast<std::uint64_t>(max)) {
        return std::unexpected(invalid_value(Unexpected::of_unsigned(n->u), expected));
      }
      return static_cast<std::int64_t>(n->u);
    case Kind::Signed:
      if (n->i < min || n->i > max) return std::unexpected(invalid_value(Unexpected::of_signed(n->i), expected));
      return n->i;
    default: return std::unexpected(invalid_type(Unexpected::of_float(n->d), expected));
  }
}

Result<double> Reader::read_f64(std::string_view expected) {
  auto c = peek_byte();
  if (!c) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
  if (*c != '-' && !is_digit(*c)) return std::unexpected(invalid_type(expected));
  auto n = parse_number();
  if (!n) return std::unexpected(std::move(n).error());
  switch (n->kind) {
    // Integers above 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
    case Kind::Unsigned: return static_cast<double>(n->u);
    case Kind::Signed: return static_cast<double>(n->i);
    default: return n->d;
  }
}

Result<bool> Reader::read_null() {
  auto c = peek_byte();
  // Another value, or the end of the input, answers false with nothing of the value consumed, so
  // the caller can go on to read it. Once an 'n' is seen the word must be complete, or the read
  // fails.
  if (c != 'n') return false;
  ++pos_;
  if (Status s = parse_ident("ull"); !s) return std::unexpected(std::move(s).error());
  return true;
}

Status Reader::read_unit(std::string_view expected) {
  auto c = peek_byte();
  if (!c) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
  if (*c != 'n') return std::unexpected(invalid_type(expected));
  ++pos_;
  return parse_ident("ull");
}

}  // namespace support::json
