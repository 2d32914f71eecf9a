#pragma once
// The failure of every JSON reading in the program: syntax failures of the
// text, and data failures (a value of the wrong kind, a missing field, ...)
// raised by the typed readers built on the streaming reader or on a parsed
// value. One `Error` carries its message parts, the place in the text (when
// it was read from text) and the key path of the failing value; it renders
// itself in the program's two message styles.
//
// Text forms (`Error::to_string`):
//   "{path}: {message} at line {line} column {column}"
// where "{path}: " is left out when the path holds no named or indexed step,
// and " at line .. column .." is left out when the error has no place (errors
// of reading from an already parsed value).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace support::json {

/// A place in the text. `line` counts from 1 (1 + the line feeds before the
/// place); `column` is the number of bytes from the start of that line up to
/// and including the byte at the place (0 at the very start of a line).
/// `line == 0` means "no place".
struct Position {
  std::size_t line = 0;
  std::size_t column = 0;

  friend bool operator==(const Position&, const Position&) = default;
};

enum class ErrorCode : std::uint8_t {
  // Syntax failures of the text; each has a fixed message (`syntax_message`).
  EofWhileParsingValue,                ///< "EOF while parsing a value"
  EofWhileParsingList,                 ///< "EOF while parsing a list"
  EofWhileParsingObject,               ///< "EOF while parsing an object"
  EofWhileParsingString,               ///< "EOF while parsing a string"
  ExpectedColon,                       ///< "expected `:`"
  ExpectedListCommaOrEnd,              ///< "expected `,` or `]`"
  ExpectedObjectCommaOrEnd,            ///< "expected `,` or `}`"
  ExpectedSomeIdent,                   ///< "expected ident"
  ExpectedSomeValue,                   ///< "expected value"
  InvalidEscape,                       ///< "invalid escape"
  InvalidNumber,                       ///< "invalid number"
  NumberOutOfRange,                    ///< "number out of range"
  InvalidUnicodeCodePoint,             ///< "invalid unicode code point"
  ControlCharacterWhileParsingString,  ///< "control character (\u0000-\u001F) found while parsing a string"
  KeyMustBeAString,                    ///< "key must be a string"
  TrailingComma,                       ///< "trailing comma"
  TrailingCharacters,                  ///< "trailing characters"
  UnexpectedEndOfHexEscape,            ///< "unexpected end of hex escape"
  LoneLeadingSurrogateInHexEscape,     ///< "lone leading surrogate in hex escape"
  RecursionLimitExceeded,              ///< "recursion limit exceeded"
  // Data failures, raised by typed readers.
  InvalidType,     ///< a value of the wrong kind
  InvalidValue,    ///< a value of the right kind that is not acceptable
  InvalidLength,   ///< a record array that is too short (or too long)
  MissingField,    ///< a required key absent
  DuplicateField,  ///< a key given twice
  UnknownVariant,  ///< an enumeration name that is none of the accepted names
  UnknownField,    ///< a key that a record refuses
  Custom,          ///< a message of the typed reader's own, used unchanged
};

/// The fixed message of a syntax code; empty for the data codes.
std::string_view syntax_message(ErrorCode code);

/// Whether `code` is one of the syntax codes.
bool is_syntax(ErrorCode code);

/// The two message styles of the program.
enum class MessageStyle : std::uint8_t {
  /// The reader's own style, used by every streaming reader and by the
  /// decoding of command arguments: "invalid type: null, expected a map",
  /// "missing field `name`", "duplicate field `etag`".
  Reader,
  /// The strict manifest reader's style: "Invalid type unit value. Expected
  /// a map", "Missing field name", "Duplicate field yanked".
  Capitalised,
};

/// What a typed reader found where it expected something else.
struct Unexpected {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Sequence, Map, Other };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
  /// The text of a string (decoded), or the whole description for `Other`.
  std::string text;

  static Unexpected null() { return {}; }
  static Unexpected of_bool(bool b);
  static Unexpected of_unsigned(std::uint64_t v);
  static Unexpected of_signed(std::int64_t v);
  static Unexpected of_float(double v);
  static Unexpected of_string(std::string_view s);
  static Unexpected sequence();
  static Unexpected map();
  static Unexpected other(std::string_view description);

  /// The description in a message. Reader style: "null", "boolean `true`",
  /// "integer `5`", "floating point `1.5`" (shortest form, ".0" when
  /// integral, exponent as "1e30"), "string \"a\\\"b\"", "sequence", "map".
  /// Capitalised style: the same, except "unit value" for null and floating
  /// point numbers in plain decimal notation ("floating point `1e30`" becomes
  /// "floating point `1000000000000000000000000000000.0`" ).
  [[nodiscard]] std::string describe(MessageStyle style = MessageStyle::Reader) const;
};

/// One step of a key path.
struct PathSegment {
  enum class Kind : std::uint8_t {
    Key,      ///< a member name
    Index,    ///< an array position, counted from 0
    Unknown,  ///< the place between members of an object (a failure reading a key, a comma)
  };
  Kind kind = Kind::Key;
  std::string key;
  std::size_t index = 0;

  static PathSegment of_key(std::string_view key) { return {Kind::Key, std::string(key), 0}; }
  static PathSegment of_index(std::size_t index) { return {Kind::Index, {}, index}; }
  static PathSegment unknown() { return {Kind::Unknown, {}, 0}; }

  friend bool operator==(const PathSegment&, const PathSegment&) = default;
};

/// The key path of a value, from the top-level value down.
/// Rendered as the steps in order: member names separated from what precedes
/// them by ".", an index as "[i]" directly after what precedes it, an unknown
/// step as "?": `userRepos[1].url`, `headers.?`, `[1]`.
struct Path {
  std::vector<PathSegment> segments;

  [[nodiscard]] bool empty() const { return segments.empty(); }
  /// True when at least one step is a member name or an index (a path made
  /// only of unknown steps is not shown in front of a message).
  [[nodiscard]] bool has_named_or_indexed_step() const;
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const Path&, const Path&) = default;
};

/// A JSON reading failure. Cheap to move (one pointer); copies deep.
class Error {
 public:
  // --- construction (normally through `Reader` or the value readers) ---
  static Error syntax(ErrorCode code, Position position);
  static Error invalid_type(Unexpected found, std::string_view expected);
  static Error invalid_value(Unexpected found, std::string_view expected);
  static Error invalid_length(std::size_t length, std::string_view expected);
  static Error missing_field(std::string_view key);
  static Error duplicate_field(std::string_view key);
  /// "unknown variant `{name}`, expected {names}" (names each in backquotes;
  /// one alone, two joined by " or ", more after "one of " joined by ", ").
  static Error unknown_variant(std::string_view name, std::span<const std::string_view> names);
  /// "unknown field `{name}`, expected {names}", names as for `unknown_variant`.
  static Error unknown_field(std::string_view name, std::span<const std::string_view> names);
  static Error custom(std::string message);

  Error(const Error& other);
  Error& operator=(const Error& other);
  Error(Error&& other) noexcept;
  Error& operator=(Error&& other) noexcept;
  ~Error();

  // --- parts ---
  [[nodiscard]] ErrorCode code() const;
  [[nodiscard]] bool is_syntax() const { return json::is_syntax(code()); }
  /// True for the failures of text that stops early ("EOF while parsing ...").
  [[nodiscard]] bool is_eof() const;
  [[nodiscard]] bool has_position() const { return position().line != 0; }
  [[nodiscard]] Position position() const;
  [[nodiscard]] const Path& path() const;
  /// Whether the path was given (every failure made by a `Reader` has one; a
  /// failure made with the static constructors gets the path of the member
  /// it leaves when it leaves a container of the streaming reader).
  [[nodiscard]] bool has_path() const;
  /// What was found (InvalidType, InvalidValue); null for other codes.
  [[nodiscard]] const Unexpected* found() const;
  /// The expecting text (InvalidType, InvalidValue, InvalidLength), the key
  /// (MissingField, DuplicateField), the name (UnknownVariant, UnknownField)
  /// or the message (Custom).
  [[nodiscard]] std::string_view detail() const;
  /// The element count of InvalidLength.
  [[nodiscard]] std::size_t length() const;

  // --- changes ---
  /// Sets the place when the error has none yet.
  Error& place_if_unset(Position position);
  Error& set_position(Position position);
  Error& set_path(Path path);
  /// Puts `segment` in front of the path (used as an error leaves a member or
  /// an element of a parsed value).
  Error& prepend(PathSegment segment);

  // --- text ---
  /// The message alone, without path and place.
  [[nodiscard]] std::string message(MessageStyle style = MessageStyle::Reader) const;
  /// The message, then " at line {L} column {C}" when the error has a place.
  [[nodiscard]] std::string message_with_position(MessageStyle style = MessageStyle::Reader) const;
  /// The full text: "{path}: " when the path has a named or indexed step,
  /// then `message_with_position`.
  [[nodiscard]] std::string to_string(MessageStyle style = MessageStyle::Reader) const;

  friend bool operator==(const Error& a, const Error& b);

 private:
  struct Data;
  explicit Error(std::unique_ptr<Data> data);
  std::unique_ptr<Data> data_;
};

/// A text between double quotes with the escapes of the messages' string
/// descriptions: a backslash before `"` and `\`, "\t", "\r", "\n", "\0", and
/// "\u{hex}" for other control characters and characters that do not print
/// (format, separator, private-use, unassigned); other characters as they
/// are. Bytes that are not UTF-8 are shown as U+FFFD.
std::string quote(std::string_view text);

}  // namespace support::json

template <>
struct fmt::formatter<support::json::Error> : fmt::formatter<std::string_view> {
  auto format(const support::json::Error& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
