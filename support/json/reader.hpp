#pragma once
// The streaming JSON reader over bytes held in memory, and the typed reading
// helpers that record readers are written with.
//
// The reader reads forward in one pass. It knows the place of every byte
// (line and column, see `Position`) and the key path of the value being read,
// derived from the arrays and objects it is inside: a member adds its name
// once its key has been read (so a missing colon is reported on the member),
// an element adds its index, and the place between members (a key that fails,
// a missing comma) adds an unknown step "?". At most 127 arrays and objects
// may be open at once (the nesting allowance of 128): entering the 128th fails
// with "recursion limit exceeded", whether the value is read or passed over.
// Reading, passing over and the typed walk share one set of separator rules
// and one path, and none of them recurses, so any allowance is safe.
//
// Places of failures:
// - syntax failures: the byte at which the problem is found (at the end of
//   the input, the last byte);
// - a wrong type or value: the last byte consumed when the failure is made;
//   a wrong type describes (and passes over) a string, number or literal, so
//   it points at the value's last byte, while an array or object is not
//   passed over and the failure points at the byte before it;
// - failures of a record as a whole (missing or repeated field, too short
//   array form, and failures made with `Placement::EndOfRecord`): when they
//   leave the record, the reader first passes over whitespace and, when the
//   record's closing bracket follows, over that too (after a comma in the
//   array form, over the comma and the whitespace after it); the failure
//   points at the last byte passed over. For a repeated key directly followed
//   by its colon that is the key's closing quote.
//
// See <support/json/json.hpp> for an example of a record reader.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <support/json/error.hpp>
#include <support/json/value.hpp>

namespace support::json {

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

/// The kind of the next value, as told by its first byte.
enum class Peek : std::uint8_t { Null, Bool, Number, String, Array, Object };

struct ReaderOptions {
  /// Arrays and objects open at once must stay below this number.
  std::size_t nesting_limit = 128;
  /// Whether containers inside a value that is passed over (skipped) count
  /// against the limit too. Files whose rules pass unknown values over
  /// whatever their depth turn this off; skipping never recurses either way.
  bool skipped_values_count = true;
};

/// Where a record-level failure made by a typed reader gets its place.
enum class Placement : std::uint8_t {
  /// At the last byte consumed now (after a string, number or literal that
  /// was just read and refused).
  Here,
  /// When the failure leaves the enclosing record, map or list (see the
  /// header comment): for failures about a record as a whole, or found after
  /// a nested array or object has been read.
  EndOfRecord,
};

/// The bytes without a leading UTF-8 byte order mark (EF BB BF).
std::string_view strip_bom(std::string_view bytes);

class Reader {
 public:
  /// Reads `bytes`, which must outlive the reader.
  explicit Reader(std::string_view bytes, ReaderOptions options = {});
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader();

  // ---------------------------------------------------------------- place --
  /// Index of the next byte.
  [[nodiscard]] std::size_t offset() const { return pos_; }
  [[nodiscard]] std::string_view input() const { return input_; }
  /// The place of the last byte consumed.
  [[nodiscard]] Position position() const;
  /// The place of the next byte (of the last byte at the end).
  [[nodiscard]] Position peek_position() const;
  /// The key path of the value being read now.
  [[nodiscard]] Path path() const;
  /// Arrays and objects open now.
  [[nodiscard]] std::size_t depth() const { return frames_.size(); }

  // ------------------------------------------------------------ lookahead --
  /// Passes over JSON whitespace (space, tab, line feed, carriage return).
  void skip_whitespace();
  /// The next byte after whitespace, not consumed; nothing at the end.
  std::optional<unsigned char> peek_byte() {
    if (pos_ < input_.size()) {
      const auto c = static_cast<unsigned char>(input_[pos_]);
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    }
    return peek_byte_after_whitespace();
  }
  /// The kind of the next value, not consumed. At the end: "EOF while parsing
  /// a value"; a byte that begins no value: "expected value".
  Result<Peek> peek();
  /// Only whitespace may follow: else "trailing characters" at the first
  /// other byte.
  Status end();

  // -------------------------------------------------------------- scalars --
  // Each passes over whitespace first. At the end of the input each fails
  // with "EOF while parsing a value"; a value of another kind fails with the
  // invalid-type failure naming what was found and `expected`.

  /// A string, decoded. The view stays valid until the next call on the reader.
  Result<std::string_view> read_string(std::string_view expected = "a string");
  Result<bool> read_bool(std::string_view expected = "a boolean");
  /// An integer within [0, max]: a negative integer or one above `max` is an
  /// invalid value, a number with a fraction or exponent (or -0, or beyond the
  /// 64-bit ranges) an invalid type ("floating point `..`").
  Result<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expected);
  /// An integer within [min, max], as `read_unsigned`.
  Result<std::int64_t> read_signed(std::int64_t min, std::int64_t max, std::string_view expected);
  Result<std::uint64_t> read_u64(std::string_view expected = "u64") {
    return read_unsigned(std::numeric_limits<std::uint64_t>::max(), expected);
  }
  Result<std::int64_t> read_i64(std::string_view expected = "i64") {
    return read_signed(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                       expected);
  }
  /// Any number as double.
  Result<double> read_f64(std::string_view expected = "f64");
  /// Any number in the value model's kinds (unsigned, negative signed, double).
  Result<Value> read_number(std::string_view expected = "a number");
  /// Consumes a `null` when one comes next and answers true; otherwise
  /// consumes nothing (whitespace aside) and answers false. A broken literal
  /// ("nul", "nil") fails ("expected ident"; "EOF while parsing a value" when
  /// the input ends inside it).
  Result<bool> read_null();
  /// The literal null; anything else is an invalid type expecting `expected`.
  Status read_unit(std::string_view expected = "unit");

  // ------------------------------------------------------- whole values ---
  /// Reads one value of any kind into the value model: objects keep their
  /// members in first-appearance order, a repeated name keeps its first place
  /// and takes its last value. Every array and object counts against the
  /// nesting allowance. The path of a failure inside names the steps down to
  /// the failing value.
  Result<Value> read_value();
  /// Passes over one well-formed value of any kind. Its arrays and objects
  /// count against the nesting allowance like read ones, and a failure inside
  /// has the same message, place and path as when the value is read.
  Status skip_value();

  // ----------------------------------------------------------- containers --
  /// Enters an object: '{' takes one unit of the allowance; another value is
  /// an invalid type expecting `expected`.
  Status begin_object(std::string_view expected = "a map");
  /// The next member name of the innermost object (before its colon), or
  /// nothing at its '}' (not consumed). Handles the commas: "expected `,` or
  /// `}`", "trailing comma", "key must be a string", "EOF while parsing an
  /// object"/"a value". The view stays valid while the member is read.
  Result<std::optional<std::string_view>> next_key();
  /// The colon after a member name ("expected `:`"; at the end "EOF while
  /// parsing an object"). The member's name is on the path from `next_key` on.
  Status read_colon();
  /// Leaves the object at its '}' (after `next_key` gave nothing).
  Status end_object();

  /// Enters an array: '[' takes one unit of the allowance; another value is
  /// an invalid type expecting `expected`.
  Status begin_array(std::string_view expected = "a sequence");
  /// Whether another element follows (consumes the comma before it); false at
  /// the ']' (not consumed). "expected `,` or `]`", "trailing comma", "EOF
  /// while parsing a list"/"a value". The element's index is on the path
  /// while it is read.
  Result<bool> next_element();
  /// Leaves the array: only ']' may follow, else "trailing characters" (a
  /// further element: at its first byte) or "trailing comma"; at the end "EOF
  /// while parsing a list".
  Status end_array();

  /// Passes over the rest of the innermost open array or object, its closing
  /// bracket included, and leaves it (for tolerant readers that refuse a
  /// value part way through). Syntax failures are reported as usual, with
  /// the path that reading the rest would give.
  Status skip_rest();

  // -------------------------------------------------------------- errors ---
  // Failures made here carry the current key path; see `Placement`.

  /// The invalid-type failure for the value that stands next, naming what was
  /// found ("null", "string \"x\"", "sequence", ...) and `expected`. A string,
  /// number or literal is passed over first; a malformed one gives its
  /// syntax failure instead, and a byte that begins no value "expected value".
  Error invalid_type(std::string_view expected);
  Error invalid_type(Unexpected found, std::string_view expected, Placement placement = Placement::Here);
  Error invalid_value(Unexpected found, std::string_view expected, Placement placement = Placement::Here);
  Error custom(std::string message, Placement placement = Placement::Here);
  /// Record-level failures: the path of the innermost open container (not
  /// the member being read), the place when the failure leaves it.
  Error invalid_length(std::size_t length, std::string_view expected);
  Error missing_field(std::string_view key);
  Error duplicate_field(std::string_view key);
  Error unknown_field(std::string_view key, std::span<const std::string_view> names);
  /// A syntax failure at the next byte (the last at the end).
  Error peek_error(ErrorCode code);
  /// A syntax failure at the last byte consumed.
  Error error_here(ErrorCode code);

  /// Leaves the innermost container after `error` arose inside it: places an
  /// unplaced failure as the header comment says and drops the container.
  /// The typed helpers below call it; readers that walk containers by hand
  /// call it before returning a failure out of a container they entered.
  Error leave_with(Error error);
  /// Arrays and objects entered with `begin_object`/`begin_array` and not
  /// left yet.
  [[nodiscard]] std::size_t open_containers() const { return frames_.size(); }
  /// Like `leave_with(Error)`, for a reader that entered its container when
  /// `open_containers()` was `keep`: leaves every container above `keep`
  /// (placing the failure by the outermost of them).
  Error leave_with(Error error, std::size_t keep);

 private:
  enum class FrameState : std::uint8_t { None, Unknown, Key, Index };
  // One open array or object and the path step it contributes now.
  struct Frame {
    bool is_object = false;
    bool first = true;
    bool key_owned = false;
    FrameState state = FrameState::None;
    std::string_view key_view;  // the member being read, when it lies in the input
    std::string key_storage;    // the member being read, when its name held escapes
    std::size_t index = 0;      // the element being read
    std::size_t count = 0;      // elements started so far
    std::size_t value_at = 0;   // where the pending member or element value starts
    std::size_t stack_base = 0;  // read_value: where this container's items start on the stack
    [[nodiscard]] std::string_view key() const { return key_owned ? std::string_view(key_storage) : key_view; }
  };

  std::optional<unsigned char> peek_byte_after_whitespace();
  void push_frame(bool is_object);
  Status enter(bool is_object);
  template <bool Build>
  Status scan_string(std::string_view& out);  // after the opening quote
  Result<std::string_view> parse_string();    // after the opening quote
  Status parse_escape(std::string* out);
  Result<std::uint16_t> decode_hex4();
  Status parse_ident(std::string_view rest);
  struct Number {
    Kind kind = Kind::Unsigned;  // Unsigned, Signed or Float
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double d = 0;
    [[nodiscard]] Value value() const;
    [[nodiscard]] Unexpected unexpected() const;
  };
  Result<Number> parse_number();  // at '-' or a digit
  template <bool Build>
  Status scalar(unsigned char first, std::size_t base);
  template <bool Build>
  Status walk(std::size_t base, bool value_first);
  detail::Arena* arena();
  void close_array(const Frame& f);
  void close_object(const Frame& f);
  void append_frames_path(Path& path, std::size_t count, bool innermost_step) const;
  Path container_path() const;
  Error with_path(Error e) const;
  Error placed_here(Error e) const;
  Position position_of(std::size_t index) const;

  std::string_view input_;
  std::size_t pos_ = 0;
  std::size_t nesting_limit_;
  bool skipped_values_count_;
  std::string scratch_;
  // Open arrays and objects, innermost last. Each frame has storage of its
  // own that never moves while open (so the member names handed out by
  // next_key stay put at any depth) and is kept for reuse when it closes.
  class Frames {
   public:
    Frame& emplace_back() {
      if (size_ == pool_.size()) pool_.push_back(std::make_unique<Frame>());
      Frame& f = *pool_[size_++];
      f.first = true;
      f.key_owned = false;
      f.state = FrameState::None;
      f.index = 0;
      f.count = 0;
      f.value_at = 0;
      f.stack_base = 0;
      return f;
    }
    void pop_back() { --size_; }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    Frame& back() { return *pool_[size_ - 1]; }
    const Frame& operator[](std::size_t i) const { return *pool_[i]; }

   private:
    std::vector<std::unique_ptr<Frame>> pool_;
    std::size_t size_ = 0;
  };
  Frames frames_;
  // read_value: the values read and not yet placed in their container (an
  // object's as name, value pairs), and the arena of the document.
  std::vector<detail::Repr> stack_;
  detail::Arena* arena_ = nullptr;
};

// ------------------------------------------------------------------------
// Typed reading helpers
// ------------------------------------------------------------------------

/// One field of a record in declaration order (also the positional order).
struct FieldSpec {
  std::string_view key;
  /// A required field: a keyed record without it fails with "missing field
  /// `{key}`"; an array form that ends before it fails with the invalid
  /// length failure.
  bool required = false;
};

/// A further name accepted for a field (an older key); a repeat is checked
/// against the field, and the duplicate failure names the field's key.
struct AliasSpec {
  std::string_view key;
  std::size_t field;
};

/// What a record does with a known key met a second time.
enum class RepeatedKey : std::uint8_t {
  /// "duplicate field `{key}`", before the second value is looked at.
  Fail,
  /// The first occurrence counts; a later one's value is passed over.
  KeepFirst,
};

/// What reading a record from a parsed value does with array elements
/// beyond the last field (streaming readers always fail with "trailing
/// characters").
enum class ExtraElements : std::uint8_t {
  /// "invalid length {n}, expected fewer elements in array".
  Fail,
  /// Not read, no failure.
  Ignore,
};

/// Order in which reading a record from a parsed value takes its members.
enum class MemberOrder : std::uint8_t { Document, Ascending };

/// The shape of a record for `read_record`.
struct RecordShape {
  /// The type name: the expecting texts are "struct {name}" and
  /// "struct {name} with {n} element(s)".
  std::string_view name;
  std::span<const FieldSpec> fields;
  std::span<const AliasSpec> aliases = {};
  RepeatedKey repeated = RepeatedKey::Fail;
  bool accept_object = true;
  /// The positional form: an array of the field values in declared order.
  bool accept_array = true;
  // Used only when reading from a parsed value:
  MemberOrder order = MemberOrder::Document;
  ExtraElements extra_elements = ExtraElements::Fail;
};

/// "struct {name}".
std::string record_expecting(std::string_view name);
/// "struct {name} with {n} element" or "... elements".
std::string record_length_expecting(std::string_view name, std::size_t fields);

/// The field index that `key` names in `shape` (fields, then aliases).
std::optional<std::size_t> find_field(const RecordShape& shape, std::string_view key);

/// The default for members that a record does not know: pass over the value.
struct SkipUnknown {
  Status operator()(Reader& r, std::string_view) const { return r.skip_value(); }
};

namespace detail {
Status record_missing_check(Reader& r, const RecordShape& shape, const std::vector<bool>& seen);
std::size_t first_required_from(const RecordShape& shape, std::size_t from);
}  // namespace detail

/// Reads a record in its keyed form (an object) or positional form (an
/// array), strictly:
/// - keyed: members in document order; `on_field(reader, field_index)` reads
///   a known member's value (the colon already consumed, the name on the
///   path); `on_unknown(reader, key)` a member of any other name (default:
///   pass over it); a known key met again fails or is passed over as
///   `shape.repeated` says; at the '}' the first required field (in declared
///   order) that was not met fails with "missing field `{key}`";
/// - positional: element i is read by `on_field(reader, i)` with [i] on the
///   path; an array that ends before a required field fails with "invalid
///   length {n}, expected struct {name} with {N} elements"; an element after
///   the last field fails with "trailing characters";
/// - any other value fails with the invalid-type failure expecting
///   "struct {name}".
/// The first failure ends the reading.
template <class OnField, class OnUnknown = SkipUnknown>
Status read_record(Reader& r, const RecordShape& shape, OnField&& on_field, OnUnknown&& on_unknown = {}) {
  auto peeked = r.peek_byte();
  if (!peeked) return std::unexpected(r.peek_error(ErrorCode::EofWhileParsingValue));
  const std::size_t keep = r.open_containers();
  if (*peeked == '[' && shape.accept_array) {
    if (auto s = r.begin_array(); !s) return s;
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      auto more = r.next_element();
      if (!more) return std::unexpected(r.leave_with(std::move(more).error(), keep));
      if (!*more) {
        std::size_t req = detail::first_required_from(shape, i);
        if (req < shape.fields.size()) {
          return std::unexpected(
              r.leave_with(r.invalid_length(req, record_length_expecting(shape.name, shape.fields.size())), keep));
        }
        break;
      }
      Status s = on_field(r, i);
      if (!s) return std::unexpected(r.leave_with(std::move(s).error(), keep));
    }
    return r.end_array();
  }
  if (*peeked == '{' && shape.accept_object) {
    if (auto s = r.begin_object(); !s) return s;
    std::vector<bool> seen(shape.fields.size(), false);
    for (;;) {
      auto key = r.next_key();
      if (!key) return std::unexpected(r.leave_with(std::move(key).error(), keep));
      if (!*key) break;
      auto field = find_field(shape, **key);
      Status s;
      if (field) {
        if (seen[*field]) {
          if (shape.repeated == RepeatedKey::Fail) {
            return std::unexpected(r.leave_with(r.duplicate_field(shape.fields[*field].key), keep));
          }
          s = r.read_colon();
          if (s) s = r.skip_value();
        } else {
          seen[*field] = true;
          s = r.read_colon();
          if (s) s = on_field(r, *field);
        }
      } else {
        s = r.read_colon();
        if (s) s = on_unknown(r, **key);
      }
      if (!s) return std::unexpected(r.leave_with(std::move(s).error(), keep));
    }
    if (Status s = detail::record_missing_check(r, shape, seen); !s) {
      return std::unexpected(r.leave_with(std::move(s).error(), keep));
    }
    return r.end_object();
  }
  return std::unexpected(r.invalid_type(record_expecting(shape.name)));
}

/// Reads an object as a map: `on_entry(reader, key)` reads each member's
/// value in document order (colon consumed, name on the path). Any other
/// value fails with the invalid-type failure expecting `expected`.
template <class OnEntry>
Status read_map(Reader& r, OnEntry&& on_entry, std::string_view expected = "a map") {
  const std::size_t keep = r.open_containers();
  if (auto s = r.begin_object(expected); !s) return s;
  for (;;) {
    auto key = r.next_key();
    if (!key) return std::unexpected(r.leave_with(std::move(key).error(), keep));
    if (!*key) break;
    Status s = r.read_colon();
    if (s) s = on_entry(r, **key);
    if (!s) return std::unexpected(r.leave_with(std::move(s).error(), keep));
  }
  return r.end_object();
}

/// Reads an array: `on_element(reader, index)` reads each element ([index]
/// on the path). Any other value fails with the invalid-type failure
/// expecting `expected`.
template <class OnElement>
Status read_seq(Reader& r, OnElement&& on_element, std::string_view expected = "a sequence") {
  const std::size_t keep = r.open_containers();
  if (auto s = r.begin_array(expected); !s) return s;
  for (std::size_t i = 0;; ++i) {
    auto more = r.next_element();
    if (!more) return std::unexpected(r.leave_with(std::move(more).error(), keep));
    if (!*more) break;
    Status s = on_element(r, i);
    if (!s) return std::unexpected(r.leave_with(std::move(s).error(), keep));
  }
  return r.end_array();
}

/// An optional value: null gives nothing, anything else is read by `read`
/// (which returns a `Result<T>`).
template <class Read>
auto read_optional(Reader& r, Read&& read)
    -> Result<std::optional<typename std::invoke_result_t<Read, Reader&>::value_type>> {
  using T = typename std::invoke_result_t<Read, Reader&>::value_type;
  auto is_null = r.read_null();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  if (*is_null) return std::optional<T>{};
  auto v = read(r);
  if (!v) return std::unexpected(std::move(v).error());
  return std::optional<T>{std::move(*v)};
}

/// A list of strings ("a sequence"; each element "a string").
Result<std::vector<std::string>> read_string_list(Reader& r, std::string_view expected = "a sequence",
                                                  std::string_view element_expected = "a string");

/// An enumeration of unit variants, given as a string holding a name, or as
/// an object whose single member is named after a variant and holds null.
/// Answers the index of the name in `names`. An unknown name fails with
/// "unknown variant `{name}`, expected ..."; any other value, null included,
/// with "expected value"; a value other than null in the object form with
/// the invalid-type failure expecting "unit".
Result<std::size_t> read_unit_variant(Reader& r, std::span<const std::string_view> names);

/// Parses a whole document: one value, then only whitespace ("trailing
/// characters" otherwise). The bytes are read as they are (no byte order mark
/// is skipped).
Result<Value> parse(std::string_view bytes, ReaderOptions options = {});

}  // namespace support::json
