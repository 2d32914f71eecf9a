// Temporary: minimal bodies so that the API compiles; replaced by the real modules.
#include <support/json/json.hpp>

namespace support::json {

// Everything an Error knows sits in this one heap block, so an Error itself is a single pointer
// and cheap to move. The code starts as Custom, and the factories that build on custom() without
// setting a code rely on that default.
struct Error::Data {
  ErrorCode code = ErrorCode::Custom;
  Position position;
  Path path;
  Unexpected found;
  std::string detail;
  std::size_t length = 0;
};
// Takes over the block. The accessors and setters that use data_ dereference it without a test, so
// d must not be null.
Error::Error(std::unique_ptr<Data> d) : data_(std::move(d)) {}
// Copies the block itself, so the two errors can be changed independently. The source must still
// have its block, which it lacks after being moved from.
Error::Error(const Error& o) : data_(std::make_unique<Data>(*o.data_)) {}
// The new block is complete before the old one is dropped. That makes self-assignment work and
// leaves the target unchanged if the allocation throws.
Error& Error::operator=(const Error& o) { data_ = std::make_unique<Data>(*o.data_); return *this; }
// Has to be defined after Data, because unique_ptr can only delete a complete type.
Error::~Error() = default;
// Moving leaves the source with a null data_. After that it may be destroyed or assigned a whole
// error by move or copy, but its accessors must not be called.
Error::Error(Error&&) noexcept = default;
Error& Error::operator=(Error&&) noexcept = default;
// The common base of the factories: syntax() and the field, type and length errors start from the
// block made here, so a new default belongs in Data or in this function.
Error Error::custom(std::string m) { auto d = std::make_unique<Data>(); d->detail = std::move(m); return Error(std::move(d)); }
// Builds a custom error first and then overwrites code and position. This reaches into data_
// directly, which works because the function is a member of Error.
Error Error::syntax(ErrorCode c, Position p) { auto e = custom(""); e.data_->code = c; e.data_->position = p; return e; }
Error Error::invalid_type(Unexpected, std::string_view x) { return custom(std::string(x)); }
Error Error::invalid_value(Unexpected, std::string_view x) { return custom(std::string(x)); }
Error Error::invalid_length(std::size_t, std::string_view x) { return custom(std::string(x)); }
Error Error::missing_field(std::string_view x) { return custom(std::string(x)); }
Error Error::duplicate_field(std::string_view x) { return custom(std::string(x)); }
Error Error::unknown_variant(std::string_view x, std::span<const std::string_view>) { return custom(std::string(x)); }
Error Error::unknown_field(std::string_view x, std::span<const std::string_view>) { return custom(std::string(x)); }
ErrorCode Error::code() const { return data_->code; }
bool Error::is_eof() const { return false; }
Position Error::position() const { return data_->position; }
// The reference points into the heap block. It survives a move of the error as long as the new
// owner lives, but copy-assigning to the error replaces the block and leaves the reference
// dangling.
const Path& Error::path() const { return data_->path; }
const Unexpected* Error::found() const { return nullptr; }
// A view into the stored string, with the same lifetime as the reference from path().
std::string_view Error::detail() const { return data_->detail; }
std::size_t Error::length() const { return 0; }
Error& Error::place_if_unset(Position p) { if (data_->position.line == 0) data_->position = p; return *this; }
// Overwrites whatever position is there, unlike place_if_unset.
Error& Error::set_position(Position p) { data_->position = p; return *this; }
Error& Error::set_path(Path p) { data_->path = std::move(p); return *this; }
// Steps are added from the inside out while an error travels up: prepending "name" and then "user"
// leaves the segments as user, name. Each call shifts the segments already there.
Error& Error::prepend(PathSegment s) { data_->path.segments.insert(data_->path.segments.begin(), std::move(s)); return *this; }
std::string Error::message(MessageStyle) const { return data_->detail; }
std::string Error::message_with_position(MessageStyle s) const { return message(s); }
std::string Error::to_string(MessageStyle s) const { return message(s); }
// Compares rendered text instead of fields, so to_string decides what counts as equal.
bool operator==(const Error& a, const Error& b) { return a.to_string() == b.to_string(); }
std::string_view syntax_message(ErrorCode) { return {}; }
// Depends on the order of the enum: codes declared before InvalidType count as syntax errors,
// InvalidType and those after it do not. A new code must be declared on the proper side.
bool is_syntax(ErrorCode c) { return c < ErrorCode::InvalidType; }
std::string quote(std::string_view t) { return std::string(t); }
// The factories set kind together with the one field that belongs to it and leave the others at
// their defaults, so a reader must check kind before using a field.
Unexpected Unexpected::of_bool(bool b) { Unexpected u; u.kind = Kind::Bool; u.boolean = b; return u; }
// Unsigned and signed numbers have separate fields, so values above the int64 maximum and negative
// values both keep their exact value.
Unexpected Unexpected::of_unsigned(std::uint64_t v) { Unexpected u; u.kind = Kind::Unsigned; u.unsigned_value = v; return u; }
Unexpected Unexpected::of_signed(std::int64_t v) { Unexpected u; u.kind = Kind::Signed; u.signed_value = v; return u; }
Unexpected Unexpected::of_float(double v) { Unexpected u; u.kind = Kind::Float; u.float_value = v; return u; }
// The characters are copied into text, so the result does not depend on the buffer behind s.
Unexpected Unexpected::of_string(std::string_view s) { Unexpected u; u.kind = Kind::String; u.text = s; return u; }
Unexpected Unexpected::sequence() { Unexpected u; u.kind = Kind::Sequence; return u; }
Unexpected Unexpected::map() { Unexpected u; u.kind = Kind::Map; return u; }
Unexpected Unexpected::other(std::string_view s) { Unexpected u; u.kind = Kind::Other; u.text = s; return u; }
std::string Unexpected::describe(MessageStyle) const { return text; }
bool Path::has_named_or_indexed_step() const { return false; }
std::string Path::to_string() const { return {}; }

struct Object::Index {};
Object::Object() = default;
// Carries over the members alone. Lookup by find() scans members_ directly and needs nothing else
// from the source.
Object::Object(const Object& o) : members_(o.members_) {}
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(const Object& o) { members_ = o.members_; return *this; }
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;
std::size_t Object::size() const { return members_.size(); }
bool Object::empty() const { return members_.empty(); }
void Object::reserve(std::size_t n) { members_.reserve(n); }
void Object::clear() { members_.clear(); }
Object::iterator Object::begin() { return members_.begin(); }
Object::iterator Object::end() { return members_.end(); }
Object::const_iterator Object::begin() const { return members_.begin(); }
Object::const_iterator Object::end() const { return members_.end(); }
// Unchecked: i must be below size(), as with vector's operator[].
Member& Object::at_index(std::size_t i) { return members_[i]; }
const Member& Object::at_index(std::size_t i) const { return members_[i]; }
// A linear scan that returns the first match, or null when there is none. The pointer goes stale
// when members_ reallocates, for instance on a later insert or reserve.
Value* Object::find(std::string_view k) { for (auto& m : members_) if (m.key == k) return &m.value; return nullptr; }
const Value* Object::find(std::string_view k) const { for (auto& m : members_) if (m.key == k) return &m.value; return nullptr; }
std::optional<std::size_t> Object::index_of(std::string_view) const { return {}; }
// The address is taken after push_back because that call may move the whole vector. A pointer from
// an earlier insert may be stale for the same reason.
std::pair<Value*, bool> Object::insert(std::string k, Value v) { members_.push_back({std::move(k), std::move(v)}); return {&members_.back().value, true}; }
Value& Object::get_or_insert(std::string_view k) { return *insert(std::string(k), {}).first; }
std::optional<Value> Object::shift_remove(std::string_view) { return {}; }
std::optional<Value> Object::swap_remove(std::string_view) { return {}; }
std::vector<const Member*> Object::sorted() const { return {}; }
// Compares member by member in stored order, so {a, b} and {b, a} are different objects.
bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }
void Object::rebuild_index() {}

Value::Value() noexcept = default;
Value::Value(std::nullptr_t) noexcept {}
Value::Value(bool b) noexcept : data_(b) {}
Value::Value(double d) noexcept : data_(d) {}
// This overload keeps string literals out of the bool constructor: a pointer converts to bool by a
// built-in conversion, which would be preferred to the user-defined one to string_view. The
// pointer must not be null, as std::string reads through it.
Value::Value(const char* s) : data_(std::string(s)) {}
// Makes its own string, so the viewed buffer may go away afterwards.
Value::Value(std::string_view s) : data_(std::string(s)) {}
// Takes the string by value and moves it on: a caller with a temporary pays no copy, and any
// copying happens before the noexcept body starts.
Value::Value(std::string s) noexcept : data_(std::move(s)) {}
Value::Value(Array a) noexcept : data_(std::move(a)) {}
Value::Value(Object o) noexcept : data_(std::move(o)) {}
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;
bool Value::is_number() const { return false; }
std::optional<bool> Value::as_bool() const { return {}; }
std::optional<std::uint64_t> Value::as_u64() const { return {}; }
std::optional<std::int64_t> Value::as_i64() const { return {}; }
std::optional<double> Value::as_f64() const { return {}; }
bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

std::string_view strip_bom(std::string_view b) { return b; }
Reader::Reader(std::string_view b, ReaderOptions o) : input_(b), nesting_limit_(o.nesting_limit) {}
Position Reader::position() const { return {}; }
Position Reader::peek_position() const { return {}; }
Path Reader::path() const { return {}; }
void Reader::skip_whitespace() {}
std::optional<unsigned char> Reader::peek_byte() { return {}; }
Result<Peek> Reader::peek() { return std::unexpected(Error::custom("todo")); }
Status Reader::end() { return {}; }
Result<std::string_view> Reader::read_string(std::string_view) { return std::unexpected(Error::custom("todo")); }
Result<bool> Reader::read_bool(std::string_view) { return std::unexpected(Error::custom("todo")); }
Result<std::uint64_t> Reader::read_unsigned(std::uint64_t, std::string_view) { return std::unexpected(Error::custom("todo")); }
Result<std::int64_t> Reader::read_signed(std::int64_t, std::int64_t, std::string_view) { return std::unexpected(Error::custom("todo")); }
Result<double> Reader::read_f64(std::string_view) { return std::unexpected(Error::custom("todo")); }
Result<Value> Reader::read_number(std::string_view) { return std::unexpected(Error::custom("todo")); }
Result<bool> Reader::read_null() { return false; }
Status Reader::read_unit(std::string_view) { return {}; }
Result<Value> Reader::read_value() { return std::unexpected(Error::custom("todo")); }
Status Reader::skip_value() { return {}; }
Status Reader::begin_object(std::string_view) { return {}; }
// There are three outcomes to keep apart: an error, a key, and success without a key. This is the
// last one, an empty optional inside a successful Result.
Result<std::optional<std::string_view>> Reader::next_key() { return std::optional<std::string_view>{}; }
Status Reader::read_colon() { return {}; }
Status Reader::end_object() { return {}; }
Status Reader::begin_array(std::string_view) { return {}; }
// The false is a successful answer, not a failure; errors travel in the other half of Result.
Result<bool> Reader::next_element() { return false; }
Status Reader::end_array() { return {}; }
Status Reader::skip_rest() { return {}; }
Error Reader::invalid_type(std::string_view x) { return Error::custom(std::string(x)); }
Error Reader::invalid_type(Unexpected f, std::string_view x, Placement) { return Error::invalid_type(f, x); }
Error Reader::invalid_value(Unexpected f, std::string_view x, Placement) { return Error::invalid_value(f, x); }
Error Reader::custom(std::string m, Placement) { return Error::custom(std::move(m)); }
Error Reader::invalid_length(std::size_t n, std::string_view x) { return Error::invalid_length(n, x); }
Error Reader::missing_field(std::string_view k) { return Error::missing_field(k); }
Error Reader::duplicate_field(std::string_view k) { return Error::duplicate_field(k); }
Error Reader::unknown_field(std::string_view k, std::span<const std::string_view> n) { return Error::unknown_field(k, n); }
Error Reader::peek_error(ErrorCode c) { return Error::syntax(c, {}); }
Error Reader::error_here(ErrorCode c) { return Error::syntax(c, {}); }
Error Reader::leave_with(Error e) { return e; }
// For the name Point this gives "struct Point".
std::string record_expecting(std::string_view n) { return "struct " + std::string(n); }
// Only a count of exactly 1 takes the singular: Point with 1 gives "struct Point with 1 element",
// with 2 "struct Point with 2 elements", and with 0 "struct Point with 0 elements".
std::string record_length_expecting(std::string_view n, std::size_t f) { return "struct " + std::string(n) + " with " + std::to_string(f) + (f == 1 ? " element" : " elements"); }
// Returns the index into s.fields of the first exact match, or an empty optional for an unknown
// key. The scan is linear in the number of fields.
std::optional<std::size_t> find_field(const RecordShape& s, std::string_view k) { for (std::size_t i = 0; i < s.fields.size(); ++i) if (s.fields[i].key == k) return i; return {}; }
namespace detail {
Status record_missing_check(Reader&, const RecordShape&, const std::vector<bool>&) { return {}; }
std::size_t first_required_from(const RecordShape& s, std::size_t) { return s.fields.size(); }
}
Result<std::vector<std::string>> read_string_list(Reader&, std::string_view, std::string_view) { return {}; }
Result<std::size_t> read_unit_variant(Reader&, std::span<const std::string_view>) { return 0; }
Result<Value> parse(std::string_view, ReaderOptions) { return std::unexpected(Error::custom("todo")); }

Unexpected unexpected_of(const Value&) { return {}; }
Error invalid_type_of(const Value&, std::string_view x) { return Error::custom(std::string(x)); }
Result<std::string_view> expect_string(const Value&, std::string_view) { return std::string_view{}; }
Result<bool> expect_bool(const Value&, std::string_view) { return false; }
Result<std::uint64_t> expect_unsigned(const Value&, std::uint64_t, std::string_view) { return 0; }
Result<std::int64_t> expect_signed(const Value&, std::int64_t, std::int64_t, std::string_view) { return 0; }
Result<double> expect_f64(const Value&, std::string_view) { return 0.0; }
Result<const Object*> expect_object(const Value& v, std::string_view) { return v.if_object(); }
Result<const Array*> expect_array(const Value& v, std::string_view) { return v.if_array(); }
Status expect_unit(const Value&, std::string_view) { return {}; }
Result<std::vector<std::string>> expect_string_list(const Value&, std::string_view, std::string_view) { return {}; }
Result<std::size_t> expect_unit_variant(const Value&, std::span<const std::string_view>, std::string_view) { return 0; }

Writer::Writer(std::string& out, Formatter f) : out_(out), formatter_(f) {}
Writer& Writer::begin_object() { return *this; }
Writer& Writer::end_object() { return *this; }
Writer& Writer::begin_array() { return *this; }
Writer& Writer::end_array() { return *this; }
Writer& Writer::key(std::string_view) { return *this; }
Writer& Writer::null() { return *this; }
Writer& Writer::boolean(bool) { return *this; }
Writer& Writer::u64(std::uint64_t) { return *this; }
Writer& Writer::i64(std::int64_t) { return *this; }
Writer& Writer::f64(double) { return *this; }
Writer& Writer::string(std::string_view) { return *this; }
Writer& Writer::value(const Value&) { return *this; }
void write_string(std::string&, std::string_view) {}
void write_f64(std::string&, double) {}
std::string to_compact(const Value&) { return {}; }
std::string to_pretty(const Value&) { return {}; }
std::string to_text(const Value&, Formatter) { return {}; }

}  // namespace support::json
