/*
 * Builds JSON failures and renders them as text. An `Error` owns a heap block holding a code, a
 * place, a key path and the parts of its message; the static constructors fill in the parts for
 * their code, and place and path can be added later as the failure travels outward. No message is
 * stored ready-made, except a custom one: `message` composes it on request in the chosen style,
 * and `message_with_position` and `to_string` wrap place and path around it. The helpers at the
 * top decode and escape text and format numbers for the descriptions of found values.
 */
#include <support/json/error.hpp>

#include <charconv>
#include <cmath>

#include <unicode/uchar.h>

#include <support/json/writer.hpp>

namespace support::json {

namespace {

// Indexed by the numeric value of `ErrorCode`, so the entries must stay in the order of the
// enumeration's syntax codes. A code inserted there without its message here would shift the
// messages after it.
constexpr std::string_view kSyntaxMessages[] = {
    "EOF while parsing a value",
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected ident",
    "expected value",
    "invalid escape",
    "invalid number",
    "number out of range",
    "invalid unicode code point",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "key must be a string",
    "trailing comma",
    "trailing characters",
    "unexpected end of hex escape",
    "lone leading surrogate in hex escape",
    "recursion limit exceeded",
};

// Decodes one UTF-8 sequence at s[i]; answers U+FFFD (advancing one byte)
// for a byte that starts no well-formed sequence.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // Goes through unsigned char because a plain char may be signed, which would break the
  // comparisons and shifts below.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // `n` is the number of continuation bytes, `cp` starts with the payload bits of the lead byte,
  // and `min` is the smallest code point that needs this length. For E2 82 AC, `n` is 2 and `cp`
  // goes from 0x2 to 0x82 to 0x20AC.
  std::size_t n = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 1, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 2, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 3, cp = c & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  // The last continuation byte sits at `i + n`, which must lie inside the text. A text ending in
  // E2 82 gives U+FFFD twice, since each failure advances a single byte and 82 starts no sequence.
  if (i + n >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k <= n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Refuses overlong forms (C0 80 decodes to 0, below its minimum of 0x80), values past the
  // Unicode range, and surrogates, which UTF-8 may not encode.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += n + 1;
  return cp;
}

// The inverse of `next_code_point`: 0x20AC becomes E2 82 AC again. It checks nothing itself and
// relies on being given a valid code point.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool prints(char32_t cp) {
  if (cp == ' ') return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR: return false;
    default: return true;
  }
}

// A double in plain decimal notation with its shortest round-trip digits,
// ".0" added when it has no fractional part ("1e30" gives
// "1000000000000000000000000000000.0").
std::string plain_decimal(double v) {
  // NaN and the infinities have no digits and exponent to take apart, so they leave before the
  // parsing below.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  // The longest shortest-form double in scientific notation takes 24 characters, as with a sign,
  // 17 digits, the point and `e-308`, so `to_chars` can't run out of room and its error code isn't
  // examined.
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const char* p = buf;
  std::string out;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  // Collects the significant digits without the point: "1.23e-03" gives "123". The point is absent
  // when there is a single digit, as in "1e+30".
  std::string digits(1, *p++);
  if (*p == '.') {
    ++p;
    while (*p != 'e') digits.push_back(*p++);
  }
  ++p;
  int exp10 = 0;
  // `from_chars` accepts a minus sign but not a plus, so the plus is stepped over.
  std::from_chars(*p == '+' ? p + 1 : p, r.ptr, exp10);
  const int point = exp10 + 1;  // digits before the decimal point
  const int n = static_cast<int>(digits.size());
  // Three placements of the point. 1.23e-03 has `point` -2, giving "0." then two zeros then "123".
  // 1e+30 has `point` 31 and one digit, so 30 zeros and ".0" follow. 1.25e+01 has `point` 2 with
  // three digits, which splits into "12.5".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

// Expects at least one name: an empty list would give a bare "one of ", so the callers substitute
// their own wording for it.
std::string one_of(std::span<const std::string_view> names) {
  std::string out;
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

}  // namespace

// `InvalidType`, the first data code, has the value 20, one past the last of the 20 entries, so it
// and the codes after it give an empty view.
std::string_view syntax_message(ErrorCode code) {
  auto i = static_cast<std::size_t>(code);
  if (i < std::size(kSyntaxMessages)) return kSyntaxMessages[i];
  return {};
}

// Depends on the enumeration keeping its syntax codes first and `RecursionLimitExceeded` last
// among them.
bool is_syntax(ErrorCode code) { return code <= ErrorCode::RecursionLimitExceeded; }

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    // Printable ASCII is copied without decoding. Everything else, including the quote and the
    // backslash, goes through `next_code_point`, which also moves `i` on.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    char32_t cp = next_code_point(text, i);
    // `continue` inside the switch goes on with the enclosing loop, so an escaped character never
    // reaches the printing test below.
    switch (cp) {
      case 0: out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND) || !prints(cp)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
    } else {
      append_utf8(out, cp);
    }
  }
  out.push_back('"');
  return out;
}

// ---------------------------------------------------------------- Unexpected

Unexpected Unexpected::of_bool(bool b) {
  Unexpected u;
  u.kind = Kind::Bool;
  u.boolean = b;
  return u;
}
Unexpected Unexpected::of_unsigned(std::uint64_t v) {
  Unexpected u;
  u.kind = Kind::Unsigned;
  u.unsigned_value = v;
  return u;
}
Unexpected Unexpected::of_signed(std::int64_t v) {
  Unexpected u;
  u.kind = Kind::Signed;
  u.signed_value = v;
  return u;
}
Unexpected Unexpected::of_float(double v) {
  Unexpected u;
  u.kind = Kind::Float;
  u.float_value = v;
  return u;
}
// Takes its own copy, so the description stays valid after the caller's buffer is gone.
Unexpected Unexpected::of_string(std::string_view s) {
  Unexpected u;
  u.kind = Kind::String;
  u.text = std::string(s);
  return u;
}
Unexpected Unexpected::sequence() {
  Unexpected u;
  u.kind = Kind::Sequence;
  return u;
}
Unexpected Unexpected::map() {
  Unexpected u;
  u.kind = Kind::Map;
  return u;
}
// The text goes into messages as it stands, without the quoting that `of_string` values get.
Unexpected Unexpected::other(std::string_view description) {
  Unexpected u;
  u.kind = Kind::Other;
  u.text = std::string(description);
  return u;
}

std::string Unexpected::describe(MessageStyle style) const {
  switch (kind) {
    case Kind::Null: return style == MessageStyle::Reader ? "null" : "unit value";
    case Kind::Bool: return boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return fmt::format("integer `{}`", unsigned_value);
    case Kind::Signed: return fmt::format("integer `{}`", signed_value);
    case Kind::Float: {
      if (style == MessageStyle::Capitalised) return fmt::format("floating point `{}`", plain_decimal(float_value));
      std::string n;
      // `write_f64` is used for finite values alone; the others are spelled out here with the same
      // words as in `plain_decimal`.
      if (std::isfinite(float_value)) {
        write_f64(n, float_value);
      } else {
        n = std::isnan(float_value) ? "NaN" : (float_value < 0 ? "-inf" : "inf");
      }
      return fmt::format("floating point `{}`", n);
    }
    case Kind::String: return "string " + quote(text);
    case Kind::Sequence: return "sequence";
    case Kind::Map: return "map";
    case Kind::Other: return text;
  }
  return text;
}

// ---------------------------------------------------------------------- Path

bool Path::has_named_or_indexed_step() const {
  for (const auto& s : segments) {
    if (s.kind != PathSegment::Kind::Unknown) return true;
  }
  return false;
}

std::string Path::to_string() const {
  std::string out;
  bool first = true;
  for (const auto& s : segments) {
    if (s.kind == PathSegment::Kind::Index) {
      out += fmt::format("[{}]", s.index);
    } else {
      // The dot goes before a key or unknown step that has something in front of it, an index
      // included: `[1].url`, but `[1]` alone and `headers[0]` without a dot.
      if (!first) out.push_back('.');
      if (s.kind == PathSegment::Kind::Key) {
        out += s.key;
      } else {
        out.push_back('?');
      }
    }
    first = false;
  }
  return out;
}

// --------------------------------------------------------------------- Error

struct Error::Data {
  // Which parts mean something depends on `code`. `found` also serves the unknown-name codes,
  // where its text holds the accepted names; `path_set` tells an empty path that was given from
  // one never given.
  ErrorCode code = ErrorCode::Custom;
  Position position;
  Path path;
  bool path_set = false;
  Unexpected found;
  std::string detail;
  std::size_t length = 0;
};

Error::Error(std::unique_ptr<Data> data) : data_(std::move(data)) {}
// Copying reads through `other.data_`, which is null after a move, so a moved-from error may only
// be assigned to or destroyed.
Error::Error(const Error& other) : data_(std::make_unique<Data>(*other.data_)) {}
Error& Error::operator=(const Error& other) {
  // The new copy is complete before the old data is released, so a failed allocation leaves this
  // error unchanged.
  if (this != &other) data_ = std::make_unique<Data>(*other.data_);
  return *this;
}
// Defaulted here rather than in the header because destroying a `unique_ptr<Data>` needs the
// complete `Data`.
Error::Error(Error&& other) noexcept = default;
Error& Error::operator=(Error&& other) noexcept = default;
Error::~Error() = default;

Error Error::syntax(ErrorCode code, Position position) {
  auto d = std::make_unique<Data>();
  d->code = code;
  d->position = position;
  return Error(std::move(d));
}

Error Error::invalid_type(Unexpected found, std::string_view expected) {
  auto d = std::make_unique<Data>();
  d->code = ErrorCode::InvalidType;
  d->found = std::move(found);
  d->detail = std::string(expected);
  return Error(std::move(d));
}

Error Error::invalid_value(Unexpected found, std::string_view expected) {
  auto d = std::make_unique<Data>();
  d->code = ErrorCode::InvalidValue;
  d->found = std::move(found);
  d->detail = std::string(expected);
  return Error(std::move(d));
}

Error Error::invalid_length(std::size_t length, std::string_view expected) {
  auto d = std::make_unique<Data>();
  d->code = ErrorCode::InvalidLength;
  d->length = length;
  d->detail = std::string(expected);
  return Error(std::move(d));
}

Error Error::missing_field(std::string_view key) {
  auto d = std::make_unique<Data>();
  d->code = ErrorCode::MissingField;
  d->detail = std::string(key);
  return Error(std::move(d));
}

Error Error::duplicate_field(std::string_view key) {
  auto d = std::make_unique<Data>();
  d->code = ErrorCode::DuplicateField;
  d->detail = std::string(key);
  return Error(std::move(d));
}

Error Error::unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  auto d = std::make_unique<Data>();
  d->code = ErrorCode::UnknownVariant;
  d->detail = std::string(name);
  // The list of names is turned into text now, so the error doesn't hold on to the caller's span.
  d->found = Unexpected::other(names.empty() ? std::string("there are no variants") : one_of(names));
  return Error(std::move(d));
}

Error Error::unknown_field(std::string_view name, std::span<const std::string_view> names) {
  auto d = std::make_unique<Data>();
  d->code = ErrorCode::UnknownField;
  d->detail = std::string(name);
  d->found = Unexpected::other(names.empty() ? std::string("there are no fields") : one_of(names));
  return Error(std::move(d));
}

Error Error::custom(std::string message) {
  auto d = std::make_unique<Data>();
  d->code = ErrorCode::Custom;
  d->detail = std::move(message);
  return Error(std::move(d));
}

ErrorCode Error::code() const { return data_->code; }

bool Error::is_eof() const {
  switch (data_->code) {
    case ErrorCode::EofWhileParsingValue:
    case ErrorCode::EofWhileParsingList:
    case ErrorCode::EofWhileParsingObject:
    case ErrorCode::EofWhileParsingString: return true;
    default: return false;
  }
}

Position Error::position() const { return data_->position; }
const Path& Error::path() const { return data_->path; }
bool Error::has_path() const { return data_->path_set; }

const Unexpected* Error::found() const {
  // The unknown-name codes fill `found` as well, but with a list of accepted names, so it is
  // withheld for them.
  if (data_->code == ErrorCode::InvalidType || data_->code == ErrorCode::InvalidValue) return &data_->found;
  return nullptr;
}

std::string_view Error::detail() const { return data_->detail; }
std::size_t Error::length() const { return data_->length; }

Error& Error::place_if_unset(Position position) {
  // The first place given wins, so a caller further out can offer its own position without
  // overwriting a more exact one.
  if (data_->position.line == 0) data_->position = position;
  return *this;
}

Error& Error::set_position(Position position) {
  data_->position = position;
  return *this;
}

Error& Error::set_path(Path path) {
  data_->path = std::move(path);
  data_->path_set = true;
  return *this;
}

Error& Error::prepend(PathSegment segment) {
  auto& segs = data_->path.segments;
  // Steps arrive from the inside out, hence the insertion at the front: prepending `url`, then
  // index 1, then `userRepos` gives `userRepos[1].url`.
  segs.insert(segs.begin(), std::move(segment));
  data_->path_set = true;
  return *this;
}

std::string Error::message(MessageStyle style) const {
  const Data& d = *data_;
  const bool cap = style == MessageStyle::Capitalised;
  switch (d.code) {
    case ErrorCode::InvalidType:
      return cap ? fmt::format("Invalid type {}. Expected {}", d.found.describe(style), d.detail)
                 : fmt::format("invalid type: {}, expected {}", d.found.describe(style), d.detail);
    case ErrorCode::InvalidValue:
      return cap ? fmt::format("Invalid value {}. Expected {}", d.found.describe(style), d.detail)
                 : fmt::format("invalid value: {}, expected {}", d.found.describe(style), d.detail);
    case ErrorCode::InvalidLength:
      return cap ? fmt::format("Invalid length {}. Expected {}", d.length, d.detail)
                 : fmt::format("invalid length {}, expected {}", d.length, d.detail);
    case ErrorCode::MissingField:
      return cap ? fmt::format("Missing field {}", d.detail) : fmt::format("missing field `{}`", d.detail);
    case ErrorCode::DuplicateField:
      return cap ? fmt::format("Duplicate field {}", d.detail) : fmt::format("duplicate field `{}`", d.detail);
    case ErrorCode::UnknownVariant:
      // With no accepted names the stored text is a whole clause, "there are no variants", and
      // must not follow "expected". Lists from `one_of` start with a backquote or "one of", so the
      // prefix can't match them. These two codes read the same in both styles.
      if (d.found.text.rfind("there are", 0) == 0) return fmt::format("unknown variant `{}`, {}", d.detail, d.found.text);
      return fmt::format("unknown variant `{}`, expected {}", d.detail, d.found.text);
    case ErrorCode::UnknownField:
      if (d.found.text.rfind("there are", 0) == 0) return fmt::format("unknown field `{}`, {}", d.detail, d.found.text);
      return fmt::format("unknown field `{}`, expected {}", d.detail, d.found.text);
    case ErrorCode::Custom: return d.detail;
    default: return std::string(syntax_message(d.code));
  }
}

std::string Error::message_with_position(MessageStyle style) const {
  std::string text = message(style);
  if (data_->position.line != 0) {
    text += fmt::format(" at line {} column {}", data_->position.line, data_->position.column);
  }
  return text;
}

std::string Error::to_string(MessageStyle style) const {
  // A path of just `?` is dropped, while `headers.?` is shown because one of its steps has a name.
  if (data_->path.has_named_or_indexed_step()) {
    return data_->path.to_string() + ": " + message_with_position(style);
  }
  return message_with_position(style);
}

bool operator==(const Error& a, const Error& b) {
  const auto& x = *a.data_;
  const auto& y = *b.data_;
  // Found values are compared by their reader-style description, so a signed and an unsigned 5
  // count as equal, and so do two NaNs. `path_set` takes no part: an empty path that was set
  // equals one that was not.
  return x.code == y.code && x.position == y.position && x.path == y.path && x.detail == y.detail &&
         x.length == y.length && x.found.describe() == y.found.describe();
}

}  // namespace support::json
