/*
 * Reads JSON in one forward pass: `pos_` moves over `input_`, and `frames_` holds one entry for
 * each open container, from which the key path of a failure is built. Typed reads look at the
 * first byte of a value, then consume it or return an error with its place and path. Objects go
 * `begin_object`, then `next_key`, `read_colon` and a value per member, then `end_object`; arrays
 * go `begin_array`, `next_element` and a value, `end_array`. Skipping and untyped reading run
 * through `walk`, which uses the same frames. When it builds, finished items wait on `stack_`
 * until their container closes into the arena, which `read_value` hands to the root value.
 */
#include <support/json/reader.hpp>
#include <support/text/utf8.hpp>
#include <support/collections/insertion_ordered_map.hpp>
#include <support/json/arena.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace support::json {

namespace {

constexpr bool is_ws(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }


// Index of the first byte in [p, end) that is '"', '\\', below 0x20 or
// above 0x7F; `end` when there is none. Eight bytes at a time.
const unsigned char* find_special(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  // Sixteen at a time: bytes above 0x7F are negative as signed bytes, so
  // one signed compare against 0x20 finds them with the control bytes.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  // Runs while a whole block is left, so the unaligned load stays inside the input; shorter
  // remainders go on to the loops below.
  while (end - p >= 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, slash)),
                                      _mm_cmplt_epi8(w, space));
    // Bit i of the mask stands for byte i, so the count of trailing zeros is the offset of the
    // first hit: for a block starting with abc" the lowest set bit is bit 3 and the answer is p +
    // 3.
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    std::uint64_t quote = w ^ (ones * '"');
    std::uint64_t slash = w ^ (ones * '\\');
    // Works on eight bytes at once and leaves the top bit set in each byte that matches. The xor
    // turns a quote or backslash into a zero byte, and (x - 1) & ~x has its top bit set for zero;
    // the third term does the same for bytes below 0x20, and `| w` adds those above 0x7F. A borrow
    // starts at a byte that matched and can mark bytes above it wrongly, so on a little-endian
    // machine the lowest mark is the exact one.
    std::uint64_t m = ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((w - ones * 0x20) & ~w) | w;
    m &= highs;
    if (m != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        // The mark is the top bit of its byte, so dividing the bit number by 8 gives the byte: a
        // hit in byte 3 sets bit 31, and 31 >> 3 is 3.
        return p + (std::countr_zero(m) >> 3);
      } else {
        return p + (std::countl_zero(m) >> 3);
      }
    }
    p += 8;
  }
  // The last bytes, fewer than eight, one at a time: a wider load here would read past `end`.
  while (p < end) {
    unsigned char c = *p;
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
    ++p;
  }
  return end;
}

}  // namespace

// Removes one UTF-8 byte order mark at the very start and answers a view into the same bytes.
// Places reported later count from after the mark. `Reader` and `parse` don't do this themselves,
// and the mark's first byte starts no JSON value, so it has to go first.
std::string_view strip_bom(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return bytes.substr(3);
  return bytes;
}

Reader::Reader(std::string_view bytes, ReaderOptions options)
    : input_(bytes), nesting_limit_(options.nesting_limit), skipped_values_count_(options.skipped_values_count) {}

Reader::~Reader() {
  // Covers an arena still held when the reader goes. One that `read_value` gave to a value is no
  // longer in `arena_`, so it isn't released twice.
  if (arena_) arena_->release();
}

// ---------------------------------------------------------------------- place

Position Reader::position_of(std::size_t index) const {
  index = std::min(index, input_.size());
  std::string_view before = input_.substr(0, index);
  std::size_t nl = before.rfind('\n');
  std::size_t start_of_line = nl == std::string_view::npos ? 0 : nl + 1;
  std::size_t lines = static_cast<std::size_t>(std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(start_of_line), '\n'));
  return Position{1 + lines, index - start_of_line};
}

Position Reader::position() const { return position_of(pos_); }
// Counts the next, unread byte as well, so the column points at that byte; `position()` points at
// the last byte consumed. At the end of the input the two agree.
Position Reader::peek_position() const { return position_of(std::min(pos_ + 1, input_.size())); }

void Reader::append_frames_path(Path& path, std::size_t count, bool innermost_step) const {
  // Goes from the outermost container inwards, so the steps come out in reading order. Without
  // `innermost_step` the last frame adds nothing, and the path names the container itself: a
  // failure about the whole record at locked.com.b doesn't end in whichever member was read last.
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 1 == count && !innermost_step) break;
    const Frame& f = frames_[i];
    switch (f.state) {
      // The container is between elements or at its end, so there is no member to name.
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
  // Must run while the frames are still open, since popping them loses the steps. The place is
  // left as it is; an error without one gets it in `leave_with`.
  e.set_path(path());
  return e;
}

Error Reader::placed_here(Error e) const {
  e.set_position(position());
  return with_path(std::move(e));
}

// Blames the byte that was looked at and not consumed, while `error_here` blames the one just
// consumed. Code that steps over a bad byte first therefore has to use `error_here`, or the column
// is one too far.
Error Reader::peek_error(ErrorCode code) { return with_path(Error::syntax(code, peek_position())); }
Error Reader::error_here(ErrorCode code) { return with_path(Error::syntax(code, position())); }

// ------------------------------------------------------------------ lookahead

void Reader::skip_whitespace() {
  const std::size_t n = input_.size();
  while (pos_ < n && is_ws(static_cast<unsigned char>(input_[pos_]))) {
    ++pos_;
    // Indentation comes in runs of spaces: eight at a time.
    while (n - pos_ >= 8) {
      // Reached after at least one whitespace byte, so compact text doesn't pay for the wide load.
      // `pos_` never exceeds `n`, so the unsigned difference can't wrap.
      std::uint64_t w;
      std::memcpy(&w, input_.data() + pos_, 8);
      if (w != 0x2020202020202020ULL) break;
      pos_ += 8;
    }
  }
}

std::optional<unsigned char> Reader::peek_byte_after_whitespace() {
  skip_whitespace();
  if (pos_ >= input_.size()) return std::nullopt;
  return static_cast<unsigned char>(input_[pos_]);
}

Result<Peek> Reader::peek() {
  // Decides by the first byte alone and consumes nothing of the value: nul still answers Null, and
  // the fault shows when the value is read.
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
  if (peek_byte()) return std::unexpected(peek_error(ErrorCode::TrailingCharacters));
  return {};
}

// -------------------------------------------------------------------- tokens

Status Reader::parse_ident(std::string_view rest) {
  // The caller has consumed the first letter. A wrong letter is consumed before it is compared, so
  // the place falls on it: nul1 fails at column 4. What follows the word isn't looked at here; in
  // nullx the x is left for the next separator or end check.
  for (char expected : rest) {
    if (pos_ >= input_.size()) return std::unexpected(error_here(ErrorCode::EofWhileParsingValue));
    char c = input_[pos_++];
    if (c != expected) return std::unexpected(error_here(ErrorCode::ExpectedSomeIdent));
  }
  return {};
}

Result<std::uint16_t> Reader::decode_hex4() {
  // With fewer than four bytes left the escape can't be complete, so the failure is placed at the
  // end of the input. This also lets the loop below read without bounds checks.
  if (input_.size() - pos_ < 4) {
    pos_ = input_.size();
    return std::unexpected(error_here(ErrorCode::EofWhileParsingString));
  }
  std::uint16_t n = 0;
  for (int i = 0; i < 4; ++i) {
    // Consumed before the check, so that the place falls on the bad digit.
    int h = support::text::hex_digit_value(input_[pos_++]);
    if (h < 0) return std::unexpected(error_here(ErrorCode::InvalidEscape));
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
      // `decode_hex4` has taken the four digits, so `pos_` is behind them. Codes outside the
      // surrogate range are complete at this point; the checks below deal with the halves of a
      // pair.
      auto n = decode_hex4();
      if (!n) return std::unexpected(std::move(n).error());
      std::uint32_t cp = *n;
      // The second half of a pair can't come first.
      if (cp >= 0xDC00 && cp <= 0xDFFF) {
        return std::unexpected(error_here(ErrorCode::LoneLeadingSurrogateInHexEscape));
      }
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (pos_ >= input_.size()) return std::unexpected(error_here(ErrorCode::EofWhileParsingString));
        if (input_[pos_] != '\\') {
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
      // With no `out` the escape has still been checked in full, so a skipped string is held to
      // the same rules as one that is read.
      if (out) support::text::append_utf8(*out, static_cast<char32_t>(cp));
      return {};
    }
    default: return std::unexpected(error_here(ErrorCode::InvalidEscape));
  }
  if (out) out->push_back(decoded);
  return {};
}

// After the opening quote; consumes the closing quote. With Build, `out` is
// the decoded text: a view into the input when the string held no escape,
// else into `scratch_`.
// Inlined into its callers: the text it answers then stays in registers.
template <bool Build>
[[gnu::always_inline]] inline Status Reader::scan_string(std::string_view& out) {
  const auto* base = reinterpret_cast<const unsigned char*>(input_.data());
  const auto* end = base + input_.size();
  // `start` is the first byte not yet copied to `scratch_`. For a\nb the run "a" is copied at the
  // backslash, the newline is appended by `parse_escape`, `start` moves to b, and "b" is copied at
  // the closing quote. Without an escape nothing is copied.
  std::size_t start = pos_;
  bool copied = false;
  // Ends the life of the text of an earlier string that had escapes, since its view points into
  // `scratch_`. Callers that need it longer must copy it before the next string is scanned.
  if constexpr (Build) scratch_.clear();
  for (;;) {
    const unsigned char* p = find_special(base + pos_, end);
    pos_ = static_cast<std::size_t>(p - base);
    // No closing quote was found, so the failure is placed at the end of the input.
    if (p == end) return std::unexpected(error_here(ErrorCode::EofWhileParsingString));
    unsigned char c = *p;
    if (c == '"') {
      if constexpr (Build) {
        if (!copied) {
          out = input_.substr(start, pos_ - start);
        } else {
          scratch_.append(input_.data() + start, pos_ - start);
          out = scratch_;
        }
      }
      ++pos_;
      return {};
    }
    if (c == '\\') {
      if constexpr (Build) {
        scratch_.append(input_.data() + start, pos_ - start);
        copied = true;
      }
      ++pos_;
      if (Status s = parse_escape(Build ? &scratch_ : nullptr); !s) return s;
      start = pos_;
      continue;
    }
    if (c < 0x20) {
      ++pos_;
      return std::unexpected(error_here(ErrorCode::ControlCharacterWhileParsingString));
    }
    // Every byte above 0x7F stops the search, so sequences are checked here whether or not the
    // text is built. A valid one is passed over whole; for an invalid one `pos_` moves by one
    // byte, which puts the place on its first byte.
    const support::text::Utf8Scan seq = support::text::scan_utf8(p, end);
    if (!seq.valid) {
      ++pos_;
      return std::unexpected(error_here(ErrorCode::InvalidUnicodeCodePoint));
    }
    pos_ += seq.length;
  }
}

Result<std::string_view> Reader::parse_string() {
  // The result may lie in `scratch_`, so it holds only until the next string or key is scanned,
  // even one that is skipped through building code.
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
  // Answers 0 at the end of the input. That is neither a digit, a point nor an exponent letter, so
  // the tests below need no separate end check.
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
    // No digit may follow a leading zero: 01 fails with the place on the 1.
    if (is_digit(peek_or_null())) return std::unexpected(peek_error(ErrorCode::InvalidNumber));
  } else if (first >= '1' && first <= '9') {
    significand = first - '0';
    while (is_digit(peek_or_null())) {
      unsigned digit = static_cast<unsigned char>(input_[pos_]) - '0';
      // Tests before multiplying whether significand * 10 + digit would pass UINT64_MAX. With
      // 1844674407370955161 so far, a 5 still fits, as (UINT64_MAX - 5) / 10 is that same number;
      // for a 6 the quotient is one less, so it overflows. Later digits are then stepped over, and
      // the value is taken from the text as a double.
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
    // A point needs a digit after it: 1. at the end of the input is an unexpected end, while 1.x
    // is an invalid number placed on the x.
    if (!is_digit(peek_or_null())) {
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
      // `kind` isn't set here, so this relies on a new `Number` starting as Unsigned.
      num.u = significand;
      return num;
    }
    // An integer can't hold a negative zero, so -0 becomes a double and keeps its sign. The
    // integer readers therefore refuse it as a float.
    if (significand == 0) {
      num.kind = Kind::Float;
      num.d = -0.0;
      return num;
    }
    // Negative values reach one further than positive ones: the magnitude 9223372036854775808 is
    // INT64_MIN. The subtraction is done unsigned, where it wraps without overflow, and the cast
    // gives the negative number. Larger magnitudes fall through to the double.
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
  // The grammar was checked above, so the text from `start` to `pos_`, with its minus sign, is one
  // complete number.
  auto r = std::from_chars(text, text_end, d);
  // `from_chars` reports too large and too small alike and leaves `d` as it was, so the two have
  // to be told apart here.
  if (r.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the decimal magnitude of the text.
    const char* p = text + (positive ? 0 : 1);
    // Becomes the power of ten just above the first nonzero digit, before the exponent is added:
    // 12 gives 2 and 0.001 gives -2. So 12e400 comes to 402 and is out of range, while 0.001e-400
    // comes to -402 and is read as zero.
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
      for (; p < text_end; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1L << 40);
      if (neg) exponent = -exponent;
    }
    // A text without any nonzero digit is zero whatever its exponent. Numbers too small for a
    // double aren't an error but become a zero with the sign of the text.
    if (seen_nonzero && magnitude + exponent > 0) return std::unexpected(error_here(ErrorCode::NumberOutOfRange));
    d = positive ? 0.0 : -0.0;
  }
  num.kind = Kind::Float;
  num.d = d;
  return num;
}

// -------------------------------------------------------------------- scalars

Error Reader::invalid_type(std::string_view expected) {
  // Reads the offending value just far enough to name it in the message. A scalar is consumed, so
  // the place is behind it: column 3 for "x". If the scalar is itself malformed, its syntax error
  // is returned instead of the type error.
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
    // Containers are named without being read, so the place is just before their bracket.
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
      // Also reached when no byte is left. The `read_*` and `begin_*` functions test for the end
      // first, so that they can report an unexpected end instead.
      return peek_error(ErrorCode::ExpectedSomeValue);
    }
  }
  return placed_here(Error::invalid_type(std::move(found), expected));
}

Error Reader::invalid_type(Unexpected found, std::string_view expected, Placement placement) {
  Error e = Error::invalid_type(std::move(found), expected);
  // For a value already consumed. With any placement but Here the error has a path and no place,
  // and `leave_with` fills the place in when the container is left.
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
  // The failure concerns the whole container and not one of its members, hence the path without
  // the last step. No place is set either: the caller is expected to pass the error through
  // `leave_with`, as with the three functions below.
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

// The text follows the rule of `parse_string`: copy it if it must outlast the next string.
Result<std::string_view> Reader::read_string(std::string_view expected) {
  auto c = peek_byte();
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
  // The value keeps the kind found by `parse_number`, so 1 and 1.0 stay distinct.
  return n->value();
}

Result<std::uint64_t> Reader::read_unsigned(std::uint64_t max, std::string_view expected) {
  auto c = peek_byte();
  if (!c) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
  if (*c != '-' && !is_digit(*c)) return std::unexpected(invalid_type(expected));
  auto n = parse_number();
  if (!n) return std::unexpected(std::move(n).error());
  // An integer outside the range is an invalid value, while anything held as a double is an
  // invalid type. With a `max` of 255, 256 and -1 are the former, and 1.0 and integers beyond 64
  // bits the latter.
  switch (n->kind) {
    case Kind::Unsigned:
      if (n->u > max) return std::unexpected(invalid_value(Unexpected::of_unsigned(n->u), expected));
      return n->u;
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
      // A negative `max` has to be tested first: cast to unsigned it would be huge and let every
      // number through.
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
    // Integers beyond 2^53 may be rounded here, as a double can't hold all of them.
    case Kind::Unsigned: return static_cast<double>(n->u);
    case Kind::Signed: return static_cast<double>(n->i);
    default: return n->d;
  }
}

Result<bool> Reader::read_null() {
  auto c = peek_byte();
  // Anything but null answers false with the value unread, so the caller goes on to read it. The
  // end of the input also answers false; the read that follows reports it.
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

// ----------------------------------------------------------------- containers

void Reader::push_frame(bool is_object) {
  // Nothing but the kind is set: `next_key` and `next_element` rely on a new frame having `first`
  // set, and the element count has to start at zero.
  Frame& f = frames_.emplace_back();
  f.is_object = is_object;
}

Status Reader::enter(bool is_object) {
  // Checked before the bracket is consumed, so the place falls on the bracket. With a limit of 128
  // a container is refused when `depth()` is already 127.
  if (depth() + 1 >= nesting_limit_) return std::unexpected(peek_error(ErrorCode::RecursionLimitExceeded));
  ++pos_;
  push_frame(is_object);
  return {};
}

Status Reader::begin_object(std::string_view expected) {
  auto c = peek_byte();
  if (!c) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
  if (*c != '{') return std::unexpected(invalid_type(expected));
  return enter(true);
}

Status Reader::begin_array(std::string_view expected) {
  auto c = peek_byte();
  if (!c) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
  if (*c != '[') return std::unexpected(invalid_type(expected));
  return enter(false);
}

Result<std::optional<std::string_view>> Reader::next_key() {
  Frame& f = frames_.back();
  // Until a new key is known the path shows an unknown step, so a failure in between isn't blamed
  // on the previous member.
  f.state = FrameState::Unknown;
  auto c = peek_byte();
  if (!c) return std::unexpected(peek_error(ErrorCode::EofWhileParsingObject));
  // The brace is found but not consumed; that is left to `end_object` or `walk`. The state is
  // cleared because no member is current any more.
  if (*c == '}') {
    f.state = FrameState::None;
    return std::optional<std::string_view>{};
  }
  std::optional<unsigned char> k;
  // A comma counts as a separator once there has been a member. In {,} it is taken for the start
  // of the first key and refused as not being a string; {"a":1,} gets past the comma and fails as
  // a trailing comma.
  if (*c == ',' && !f.first) {
    ++pos_;
    k = peek_byte();
  } else if (f.first) {
    f.first = false;
    k = c;
  } else {
    return std::unexpected(peek_error(ErrorCode::ExpectedObjectCommaOrEnd));
  }
  if (!k) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
  if (*k == '}') return std::unexpected(peek_error(ErrorCode::TrailingComma));
  if (*k != '"') return std::unexpected(peek_error(ErrorCode::KeyMustBeAString));
  ++pos_;
  std::string_view key;
  if (Status s = scan_string<true>(key); !s) return std::unexpected(std::move(s).error());
  // A key without escapes lies in the input and can be kept as a view. Any other lies in
  // `scratch_`, which the next string overwrites, while the path may need the key until the member
  // ends, so the frame takes a copy.
  if (key.data() >= input_.data() && key.data() < input_.data() + input_.size()) {
    f.key_view = key;
    f.key_owned = false;
  } else {
    f.key_storage.assign(key);
    f.key_owned = true;
  }
  f.state = FrameState::Key;
  // `skip_rest` uses this mark to tell that the colon is still unread.
  f.value_at = std::string_view::npos;  // until the colon
  return std::optional<std::string_view>{f.key()};
}

Status Reader::read_colon() {
  auto c = peek_byte();
  if (!c) return std::unexpected(peek_error(ErrorCode::EofWhileParsingObject));
  if (*c != ':') return std::unexpected(peek_error(ErrorCode::ExpectedColon));
  ++pos_;
  // Where the member's value may begin, before any whitespace; `skip_rest` compares `pos_` with
  // it.
  frames_.back().value_at = pos_;
  return {};
}

Status Reader::end_object() {
  auto c = peek_byte();
  Status result;
  if (c == '}') {
    ++pos_;
  } else {
    // Something other than the closing brace is next. The frame is popped in this case too, so
    // callers must not leave the container a second time.
    ErrorCode code = c == ',' ? ErrorCode::TrailingComma
                     : c      ? ErrorCode::TrailingCharacters
                              : ErrorCode::EofWhileParsingObject;
    result = std::unexpected(Error::syntax(code, peek_position()).set_path(container_path()));
  }
  frames_.pop_back();
  return result;
}

Result<bool> Reader::next_element() {
  Frame& f = frames_.back();
  // Between elements there is no current index, so a misplaced separator is reported with the path
  // of the array itself.
  f.state = FrameState::None;
  auto c = peek_byte();
  if (!c) return std::unexpected(peek_error(ErrorCode::EofWhileParsingList));
  if (*c == ']') return false;
  // The first element has no separator to check, so for [,1] this answers true and reading the
  // element fails at the comma.
  if (f.first) {
    f.first = false;
  } else if (*c == ',') {
    ++pos_;
    auto k = peek_byte();
    if (k == ']') return std::unexpected(peek_error(ErrorCode::TrailingComma));
    if (!k) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
  } else {
    return std::unexpected(peek_error(ErrorCode::ExpectedListCommaOrEnd));
  }
  f.state = FrameState::Index;
  f.index = f.count++;
  // `peek_byte` has left `pos_` on the element's first byte. Setting the index before the element
  // is read puts it in the path of a failure inside.
  f.value_at = pos_;
  return true;
}

Status Reader::end_array() {
  auto c = peek_byte();
  Status result;
  if (c == ']') {
    ++pos_;
  } else if (c == ',') {
    // The comma is stepped over so that the place falls on what follows it: in ["1.0.0", null, 3]
    // that is the 3 at column 17. A bracket there makes it a trailing comma instead.
    ++pos_;
    auto k = peek_byte();
    ErrorCode code = k == ']' ? ErrorCode::TrailingComma : ErrorCode::TrailingCharacters;
    result = std::unexpected(Error::syntax(code, peek_position()).set_path(container_path()));
  } else if (c) {
    result = std::unexpected(Error::syntax(ErrorCode::TrailingCharacters, peek_position()).set_path(container_path()));
  } else {
    result = std::unexpected(Error::syntax(ErrorCode::EofWhileParsingList, peek_position()).set_path(container_path()));
  }
  frames_.pop_back();
  return result;
}

Error Reader::leave_with(Error error) {
  // With no container open there is nothing to leave, and subtracting 1 from a size of zero would
  // wrap.
  if (frames_.empty()) return error;
  return leave_with(std::move(error), frames_.size() - 1);
}

Error Reader::leave_with(Error error, std::size_t keep) {
  if (frames_.size() <= keep) return error;
  // Has to come before the frames are popped, as the path is made from them. A path set deeper
  // down is kept.
  if (!error.has_path()) error.set_path(path());
  while (frames_.size() > keep + 1) frames_.pop_back();
  // An error about the container itself is placed behind its closing bracket when that is next: a
  // missing field in {} gets column 2. If something else is next, as the colon after a duplicate
  // key, the place stays where reading stopped; in an array a comma and the whitespace after it
  // are also passed.
  if (!error.has_position()) {
    const bool is_object = frames_.back().is_object;
    auto c = peek_byte();
    if (is_object) {
      if (c == '}') ++pos_;
    } else if (c == ']') {
      ++pos_;
    } else if (c == ',') {
      ++pos_;
      skip_whitespace();
    }
    error.set_position(position());
  }
  frames_.pop_back();
  return error;
}

// ------------------------------------------------------- reading and skipping

// One string, number or literal starting with `first` (not consumed yet),
// pushed on the value stack when building.
template <bool Build>
Status Reader::scalar(unsigned char first, [[maybe_unused]] std::size_t base) {
  detail::Repr r;
  switch (first) {
    case '"': {
      ++pos_;
      std::string_view text;
      if (Status s = scan_string<Build>(text); !s) return s;
      if constexpr (Build) {
        // Inside a container the text goes to the document's arena; a
        // string alone is held by its value.
        if (frames_.size() == base) {
          stack_.push_back(detail::string_of(text));
        } else {
          detail::Arena* a = arena();
          detail::set_inner_string(stack_.emplace_back(), a, text);
        }
      }
      return {};
    }
    case 'n':
      ++pos_;
      if (Status s = parse_ident("ull"); !s) return s;
      r.clear_as(Kind::Null);
      break;
    case 't':
      ++pos_;
      if (Status s = parse_ident("rue"); !s) return s;
      r.clear_as(Kind::Bool);
      // True differs from false in this byte alone.
      r.bytes[0] = 1;
      break;
    case 'f':
      ++pos_;
      if (Status s = parse_ident("alse"); !s) return s;
      r.clear_as(Kind::Bool);
      break;
    default: {
      // Also the check for bytes that can't start a value, such as the brace in {"a":}.
      if (first != '-' && !is_digit(first)) return std::unexpected(peek_error(ErrorCode::ExpectedSomeValue));
      auto n = parse_number();
      if (!n) return std::unexpected(std::move(n).error());
      r.clear_as(n->kind);
      switch (n->kind) {
        case Kind::Unsigned: r.set_word(n->u); break;
        case Kind::Signed: r.set_word(n->i); break;
        default: r.set_word(n->d); break;
      }
      break;
    }
  }
  if constexpr (Build) stack_.push_back(r);
  return {};
}

detail::Arena* Reader::arena() {
  if (!arena_) {
    // Half the unread text is the size asked for, kept between 1 KiB and 64 KiB: 10000 bytes left
    // ask for 5000, and 500 ask for 1024. The arena is made on first need, so a lone number or an
    // empty container has none.
    const std::size_t left = input_.size() - std::min(pos_, input_.size());
    arena_ = detail::Arena::create(std::clamp<std::size_t>(left / 2, 1024, std::size_t{64} << 10));
  }
  return arena_;
}

// The items on the stack above the frame's base become the array.
void Reader::close_array(const Frame& f) {
  // With a base of 2 and five entries on the stack, the last three are the items. They are moved
  // as raw bytes, and the array then takes their place as a single entry, ready to be an item of
  // the container around it.
  const std::size_t n = stack_.size() - f.stack_base;
  detail::Repr r;
  r.clear_as(Kind::Array);
  // An empty array gets no rep and so no arena, a case `read_value` tests for.
  if (n > 0) {
    detail::ArrayRep* rep = detail::new_array_rep(arena(), n);
    rep->size = static_cast<std::uint32_t>(n);
    std::memcpy(static_cast<void*>(rep->items()), stack_.data() + f.stack_base, n * sizeof(Value));
    r.set_word(rep);
  }
  stack_.resize(f.stack_base);
  stack_.push_back(r);
}

// The name, value pairs on the stack above the frame's base become the
// object: in first-appearance order, a repeated name with its last value.
void Reader::close_object(const Frame& f) {
  namespace pi = collections::position_index;
  // Each member left two entries, the name and then its value. `n` counts repeated names as well,
  // so the storage is large enough, and the final size may be smaller.
  const std::size_t n = (stack_.size() - f.stack_base) / 2;
  detail::Repr r;
  r.clear_as(Kind::Object);
  if (n > 0) {
    detail::ObjectRep* rep = detail::new_object_rep(arena(), n);
    Member* items = rep->items();
    // Objects with more than `kLinearLimit` pairs get hash slots; for smaller ones comparing names
    // in turn is enough.
    const bool indexed = n > pi::kLinearLimit;
    if (indexed) detail::allocate_slots(rep, pi::slots_for(n));
    auto key_at = [items](std::size_t i) { return reinterpret_cast<const detail::Repr&>(items[i].key).text(); };
    const detail::Repr* pairs = stack_.data() + f.stack_base;
    std::size_t size = 0;
    std::uint64_t fingerprints = 0;  // small objects: a name is looked for only when its print was met
    for (std::size_t k = 0; k < n; ++k) {
      const std::string_view key = pairs[2 * k].text();
      std::optional<std::size_t> seen;
      if (indexed) {
        seen = pi::find(rep->slots, rep->slot_count(), key, key_at);
      } else if (const std::uint64_t print = std::uint64_t{1} << ((key.size() * 7 + (key.empty() ? 0 : static_cast<unsigned char>(key.back()))) & 63);
                 (fingerprints & print) == 0) {
        // The print is one of 64 bits, taken from the length and last byte of the name. Equal
        // names have equal prints, so a bit not yet set proves the name new without comparing.
        // Different names can share one: "i" gives 7 + 105 and "ab" gives 14 + 98, both 112 and so
        // bit 48, and then the loop below decides.
        fingerprints |= print;
      } else {
        for (std::size_t j = 0; j < size; ++j) {
          if (key_at(j) == key) {
            seen = j;
            break;
          }
        }
      }
      if (seen) {
        // The repeated name keeps its first place and takes the later value: {"a":1,"b":2,"a":3}
        // becomes a: 3, b: 2.
        std::memcpy(static_cast<void*>(&items[*seen].value), &pairs[2 * k + 1], sizeof(Value));
        continue;
      }
      // Copies name and value in one go, so `Member` must be laid out as exactly these two entries
      // in this order. It has to happen before `put`, because `key_at` finds the name of the new
      // member in `items`.
      std::memcpy(static_cast<void*>(items + size), pairs + 2 * k, sizeof(Member));
      if (indexed) pi::put(rep->slots, rep->slot_count(), size, key_at);
      ++size;
    }
    rep->size = static_cast<std::uint32_t>(size);
    r.set_word(rep);
  }
  stack_.resize(f.stack_base);
  stack_.push_back(r);
}

// Reads (Build) or passes over values until the open containers are back to
// `base`, without recursion: the containers entered are frames like those of
// the typed walk, so the separators, the nesting allowance and the path of a
// failure are the typed walk's own. With `value_first` a value is read
// first; otherwise the innermost frame is at the place after a value (or
// after its opening bracket). Built values go on the value stack. On failure
// the frames above `base` are gone.
template <bool Build>
Status Reader::walk(std::size_t base, bool value_first) {
  // Traced for [1,{"a":2}]: 1 is pushed, the inner object opens with its base at 1, "a" and 2 are
  // pushed, the brace turns those two into one entry, and the bracket turns the two entries left
  // into the array. On success a build therefore adds exactly one entry to the stack.
  const std::size_t stack_base = stack_.size();
  // The error is made before this is called, so its path still has the frames that are dropped
  // here.
  auto fail = [&](Error e) -> Status {
    while (frames_.size() > base) frames_.pop_back();
    if constexpr (Build) stack_.resize(stack_base);
    return std::unexpected(std::move(e));
  };
  bool read_value_now = value_first;
  for (;;) {
    if (read_value_now) {
      auto c = peek_byte();
      if (!c) return fail(peek_error(ErrorCode::EofWhileParsingValue));
      if (*c == '[' || *c == '{') {
        // When skipped values don't count against the nesting allowance, the container is entered
        // without the check. Since `walk` doesn't recurse, depth then costs frames and not call
        // stack. Building always goes through `enter`.
        if (!Build && !skipped_values_count_) {
          ++pos_;
          push_frame(*c == '{');
        } else if (Status s = enter(*c == '{'); !s) {
          return fail(std::move(s).error());
        }
        // The name of a member is already on the stack when its value opens, so it stays below
        // this base and belongs to the outer object.
        if constexpr (Build) frames_.back().stack_base = stack_.size();
      } else if (Status s = scalar<Build>(*c, base); !s) {
        return fail(std::move(s).error());
      }
    }
    read_value_now = true;
    // Where the next value goes; closing the containers that end here.
    for (;;) {
      // Back at the starting depth the value, or the rest of the container, is complete. A scalar
      // read at `base` ends here at once.
      if (frames_.size() == base) return {};
      Frame& f = frames_.back();
      if (f.is_object) {
        auto key = next_key();
        if (!key) return fail(std::move(key).error());
        if (!*key) {
          ++pos_;  // the '}' that next_key found
          // Must come before the frame is popped, as `f` is that frame.
          if constexpr (Build) close_object(f);
          frames_.pop_back();
          continue;
        }
        if (Status s = read_colon(); !s) return fail(std::move(s).error());
        if constexpr (Build) {
          detail::Arena* a = arena();
          // The name goes on the stack ahead of its value, the order `close_object` expects.
          detail::set_inner_string(stack_.emplace_back(), a, **key);
        }
        break;
      }
      auto more = next_element();
      if (!more) return fail(std::move(more).error());
      if (!*more) {
        ++pos_;  // the ']' that next_element found
        if constexpr (Build) close_array(f);
        frames_.pop_back();
        continue;
      }
      break;
    }
  }
}

// Taking the current number of frames as the base makes the walk stop after exactly one value,
// with the caller's containers still open.
Status Reader::skip_value() { return walk<false>(frames_.size(), true); }

Status Reader::skip_rest() {
  // Passes over what is left of the innermost container and closes it, wherever the caller
  // stopped: before a colon, before a value or after one. A value inside must be either untouched
  // or read to its end.
  if (frames_.empty()) return {};
  Frame& f = frames_.back();
  // Is the value of the current member or element still to come?
  bool pending = false;
  if (f.is_object && f.state == FrameState::Key && f.value_at == std::string_view::npos) {
    // The key was read but not its colon.
    if (Status s = read_colon(); !s) {
      // Keeps to the rule of `walk`, which also drops this frame when it fails.
      frames_.pop_back();
      return s;
    }
    pending = true;
  } else if (f.state == FrameState::Key || f.state == FrameState::Index) {
    std::size_t v = f.value_at;
    while (v < input_.size() && is_ws(static_cast<unsigned char>(input_[v]))) ++v;
    // A look ahead may have moved `pos_` over whitespace up to the value, but not past its first
    // byte. In {"a": 1} the colon leaves `value_at` at 5 and the 1 is at 6: a `pos_` of 5 or 6
    // means unread, 7 means read.
    pending = pos_ <= v;
  }
  // One frame less as the base, so the walk goes on until this container's own bracket has been
  // consumed.
  return walk<false>(frames_.size() - 1, pending);
}

Result<Value> Reader::read_value() {
  // Runs on every way out, so a failed read leaves no arena behind and the next read starts with a
  // fresh one.
  struct Done {
    Reader& r;
    ~Done() {
      if (r.arena_) r.arena_->release();  // nothing took it: a failure
      r.arena_ = nullptr;
    }
  } done{*this};
  // The entry built is taken off again below, which leaves the stack as it was found.
  const std::size_t stack_base = stack_.size();
  if (Status s = walk<true>(frames_.size(), true); !s) return std::unexpected(std::move(s).error());
  Value root;
  root.r_ = stack_.back();
  stack_.resize(stack_base);
  // A scalar, a lone string and an empty container have no rep and so no arena to take over. For
  // the others the mark makes the value the owner, and clearing `arena_` keeps `Done` from
  // releasing memory the value still uses.
  if ((root.is_array() || root.is_object()) && root.r_.word<void*>() != nullptr) {
    // The document's arena now belongs to the value.
    root.r_.tag |= detail::Repr::kOwned;
    arena_ = nullptr;
  }
  return root;
}

// ----------------------------------------------------------------- helpers

std::string record_expecting(std::string_view name) { return "struct " + std::string(name); }

std::string record_length_expecting(std::string_view name, std::size_t fields) {
  return fmt::format("struct {} with {} {}", name, fields, fields == 1 ? "element" : "elements");
}

std::optional<std::size_t> find_field(const RecordShape& shape, std::string_view key) {
  // Field names are tried before aliases, so a name wins over an equal alias. An alias answers the
  // index of its field, and callers can't tell which spelling was used.
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (shape.fields[i].key == key) return i;
  }
  for (const AliasSpec& a : shape.aliases) {
    if (a.key == key) return a.field;
  }
  return std::nullopt;
}

namespace detail {

Status record_missing_check(Reader& r, const RecordShape& shape, const std::vector<bool>& seen) {
  // Reports the first missing field in the order of the shape, not of the text. `seen` needs an
  // entry for each field.
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (shape.fields[i].required && !seen[i]) return std::unexpected(r.missing_field(shape.fields[i].key));
  }
  return {};
}

std::size_t first_required_from(const RecordShape& shape, std::size_t from) {
  for (std::size_t i = from; i < shape.fields.size(); ++i) {
    if (shape.fields[i].required) return i;
  }
  // The number of fields stands for "none left that is required".
  return shape.fields.size();
}

}  // namespace detail

Result<std::vector<std::string>> read_string_list(Reader& r, std::string_view expected,
                                                  std::string_view element_expected) {
  std::vector<std::string> out;
  Status s = read_seq(
      r,
      [&](Reader& r, std::size_t) -> Status {
        auto text = r.read_string(element_expected);
        if (!text) return std::unexpected(std::move(text).error());
        // A copy is needed, because the view may not survive the reading of the next element.
        out.emplace_back(*text);
        return {};
      },
      expected);
  if (!s) return std::unexpected(std::move(s).error());
  return out;
}

Result<std::size_t> read_unit_variant(Reader& r, std::span<const std::string_view> names) {
  // Looks the name up by exact comparison and answers its index. A failure is placed right behind
  // the name, so this has to run before anything more is read.
  auto match = [&](std::string_view name) -> Result<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    Error e = Error::unknown_variant(name, names);
    e.set_position(r.position());
    e.set_path(r.path());
    return std::unexpected(std::move(e));
  };
  auto c = r.peek_byte();
  if (!c) return std::unexpected(r.peek_error(ErrorCode::EofWhileParsingValue));
  if (*c == '"') {
    auto name = r.read_string();
    if (!name) return std::unexpected(std::move(name).error());
    return match(*name);
  }
  if (*c != '{') return std::unexpected(r.peek_error(ErrorCode::ExpectedSomeValue));
  // {"Name": null}: counts against the nesting allowance like any object.
  auto entered = r.begin_object();
  if (!entered) return std::unexpected(std::move(entered).error());
  // The variant name is read as a value, not as a key: no path step.
  const std::size_t keep = r.open_containers() - 1;
  auto name = r.read_string("variant identifier");
  if (!name) return std::unexpected(r.leave_with(std::move(name).error(), keep));
  auto index = match(*name);
  if (!index) return std::unexpected(r.leave_with(std::move(index).error(), keep));
  if (Status s = r.read_colon(); !s) return std::unexpected(r.leave_with(std::move(s).error(), keep));
  if (Status s = r.read_unit("unit"); !s) return std::unexpected(r.leave_with(std::move(s).error(), keep));
  auto close = r.peek_byte();
  // Exactly one member is allowed, so a comma here fails as well.
  if (close != '}') {
    Error e = r.error_here(close ? ErrorCode::ExpectedSomeValue : ErrorCode::EofWhileParsingObject);
    return std::unexpected(r.leave_with(std::move(e), keep));
  }
  // The first call of `next_key` for this object. It finds the brace and leaves it for
  // `end_object`, which pops the frame itself; that is why its failure isn't passed through
  // `leave_with`.
  auto key = r.next_key();  // sees the '}'
  if (!key) return std::unexpected(r.leave_with(std::move(key).error(), keep));
  if (Status s = r.end_object(); !s) return std::unexpected(std::move(s).error());
  return *index;
}

Result<Value> parse(std::string_view bytes, ReaderOptions options) {
  Reader r(bytes, options);
  auto v = r.read_value();
  if (!v) return v;
  // Only whitespace may follow the value. The value owns its storage by now, so it can outlive the
  // reader; if the check fails it is dropped and the error returned.
  if (Status s = r.end(); !s) return std::unexpected(std::move(s).error());
  return v;
}

}  // namespace support::json
