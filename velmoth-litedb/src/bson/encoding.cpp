/*
 * Converts documents and arrays to and from length-prefixed BSON bytes. Reading opens a frame,
 * which turns the stored length into a byte bound, then reads elements until the zero type code; a
 * nested document or array opens its own frame one level deeper. The bound and the source are
 * tracked apart, so running past a frame and running out of input give different errors. Writing
 * computes the encoded size first, because the length precedes the content, and then appends the
 * elements. The size functions, the type codes and the payload writers must therefore agree byte
 * for byte.
 */
#include <velmoth_litedb/bson/encoding.hpp>

#include <cstring>
#include <limits>

#include <fmt/format.h>

#include <support/meta/overloaded.hpp>

namespace velmoth_litedb::bson {

namespace {

using Kind = BsonReadError::Kind;

// Equals the milliseconds that date_time_to_millis gives for tick 0, so the lowest accepted value
// maps to the start of the tick count.
constexpr std::int64_t MIN_MILLIS = -62135596800000;
constexpr std::int64_t MAX_MILLIS = 253402300799999;
// The largest value of the signed 32-bit integer in which lengths are stored.
constexpr std::uint64_t MAX_LENGTH = 2147483647;

std::unexpected<BsonReadError> fail(Kind kind) { return std::unexpected(BsonReadError{kind}); }

// A read of the bound followed by the source.
class Reader {
 public:
  Reader(BoundedReader& bounded) : b_(bounded) {}

  // Charges n bytes to the bound before they are read. Without a bound there is no limit, and just
  // the source can end the read.
  std::expected<void, BsonReadError> take(std::size_t n) {
    if (b_.remaining) {
      if (*b_.remaining < n) return fail(Kind::UnexpectedEnd);
      *b_.remaining -= n;
    }
    return {};
  }

  // UnexpectedEnd means the enclosing frame is too short for the read, EndOfStream that the source
  // itself ran out.
  std::expected<void, BsonReadError> read(std::span<std::uint8_t> out) {
    if (auto t = take(out.size()); !t) return t;
    if (!b_.source->read_exact(out)) return fail(Kind::EndOfStream);
    return {};
  }

  // Builds the value from its lowest byte up, independent of the machine's byte order. The bytes
  // 10 00 00 00 give 16, and four bytes FF read as a 32-bit signed integer give -1.
  template <class T>
  std::expected<T, BsonReadError> read_le() {
    std::uint8_t buf[sizeof(T)];
    if (auto r = read(buf); !r) return std::unexpected(r.error());
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(buf[i]) << (8 * i);
    return static_cast<T>(v);
  }

  // `n` bytes into a new buffer; the source is checked before allocating.
  std::expected<std::vector<std::uint8_t>, BsonReadError> read_bytes(std::size_t n) {
    if (auto t = take(n); !t) return std::unexpected(t.error());
    // A large stored length with little input behind it fails here rather than allocating a buffer
    // of that size.
    if (b_.source->remaining() < n) return fail(Kind::EndOfStream);
    std::vector<std::uint8_t> out(n);
    if (!b_.source->read_exact(out)) return fail(Kind::EndOfStream);
    return out;
  }

  BoundedReader& bounded() { return b_; }

 private:
  BoundedReader& b_;
};

bool valid_utf8(const std::vector<std::uint8_t>& bytes, std::size_t n) {
  // The count may be smaller than the buffer, which lets the string reader leave out the closing
  // zero byte.
  return is_valid_utf8(std::span<const std::uint8_t>(bytes.data(), n));
}

// Must list the same codes as the switch in read_payload. A code added just there would be refused
// before its payload is reached.
bool known_code(std::uint8_t code) {
  switch (code) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x07: case 0x08: case 0x09:
    case 0x0A: case 0x10: case 0x12: case 0x13: case 0x7F: case 0xFF:
      return true;
    default:
      return false;
  }
}

std::expected<BsonDocument, BsonReadError> read_document_at(BoundedReader& reader, int depth);
std::expected<BsonArray, BsonReadError> read_array_at(BoundedReader& reader, int depth);
std::expected<BsonReader::Element, BsonReadError> read_element_at(BoundedReader& reader, int depth);

// The frame of a document or array: its length, then the bound of its body.
std::expected<BoundedReader, BsonReadError> open_frame(BoundedReader& reader, int depth) {
  // The outermost frame has depth 0, so MAX_NESTING is itself still accepted. The limit also
  // bounds the recursion and with it the use of the call stack.
  if (depth > MAX_NESTING) return fail(Kind::NestingTooDeep);
  Reader r(reader);
  auto length = r.read_le<std::int32_t>();
  if (!length) return std::unexpected(length.error());
  if (*length < 0) return fail(Kind::InvalidLength);
  // The length counts its own four bytes, so a smaller value would make the subtraction below
  // wrap. An empty document stores 5, which leaves a body of 1 byte for the closing zero.
  if (*length < 4) return fail(Kind::UnexpectedEnd);
  const auto body = static_cast<std::size_t>(*length) - 4;
  // The whole body is charged to the enclosing frame at once. The inner frame then counts down its
  // own bound, and the outer one resumes with the right remainder.
  if (reader.remaining) {
    if (*reader.remaining < body) return fail(Kind::LengthMismatch);
    *reader.remaining -= body;
  }
  // The new bound is set in each returned frame, so the callers may dereference it without a
  // check.
  return BoundedReader{reader.source, body};
}

std::expected<BsonDocument, BsonReadError> read_document_at(BoundedReader& reader, int depth) {
  auto frame = open_frame(reader, depth);
  if (!frame) return std::unexpected(frame.error());
  BsonDocument document;
  for (;;) {
    auto element = read_element_at(*frame, depth);
    if (!element) return std::unexpected(element.error());
    if (!*element) {
      // The closing zero must be the last byte of the body; bytes left after it mean that the
      // length and the content disagree.
      if (*frame->remaining != 0) return fail(Kind::LengthMismatch);
      return document;
    }
    auto& [name, value] = **element;
    // Lookup ignores letter case, so "Name" after "name" is a duplicate. Inserting without this
    // test would silently replace the earlier value. The error carries the spelling of the field
    // read first.
    if (const auto at = document.get_index_of(name)) {
      BsonReadError e{Kind::DuplicateName};
      e.name = document.at(*at).name;
      return std::unexpected(std::move(e));
    }
    // The name was checked for zero bytes by the element reader.
    (void)document.insert_full(std::move(name), std::move(value));
  }
}

std::expected<BsonArray, BsonReadError> read_array_at(BoundedReader& reader, int depth) {
  auto frame = open_frame(reader, depth);
  if (!frame) return std::unexpected(frame.error());
  BsonArray array;
  for (;;) {
    auto element = read_element_at(*frame, depth);
    if (!element) return std::unexpected(element.error());
    if (!*element) {
      if (*frame->remaining != 0) return fail(Kind::LengthMismatch);
      return array;
    }
    auto& [name, value] = **element;
    // Element names must be the decimal positions in order, without leading zeros: the second
    // element is "1", and "01" or "2" there is refused.
    if (name != std::to_string(array.size())) {
      BsonReadError e{Kind::ArrayIndexMismatch};
      e.name = std::move(name);
      e.index = array.size();
      return std::unexpected(std::move(e));
    }
    array.push_back(std::move(value));
  }
}

// Reads what follows the name for one type code. The depth is that of the frame holding the
// element, so nested frames get one more.
std::expected<BsonValue, BsonReadError> read_payload(Reader& r, std::uint8_t code, int depth) {
  switch (code) {
    case 0x01: {
      auto bits = r.read_le<std::uint64_t>();
      if (!bits) return std::unexpected(bits.error());
      double d = 0;
      // Copies the bit pattern instead of converting the number, so a negative zero and the bits
      // of a NaN are kept.
      std::memcpy(&d, &*bits, sizeof d);
      return BsonValue(d);
    }
    case 0x02: {
      auto length = r.read_le<std::int32_t>();
      if (!length) return std::unexpected(length.error());
      // The length includes the closing zero byte, so "hi" stores 3 and an empty string 1.
      // Refusing 0 also guarantees that the buffer has a last byte to look at below.
      if (*length <= 0) return fail(Kind::InvalidLength);
      auto bytes = r.read_bytes(static_cast<std::size_t>(*length));
      if (!bytes) return std::unexpected(bytes.error());
      if (bytes->back() != 0) return fail(Kind::UnterminatedString);
      const std::size_t n = bytes->size() - 1;
      if (!valid_utf8(*bytes, n)) {
        BsonReadError e{Kind::InvalidUtf8};
        e.bytes.assign(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(n));
        return std::unexpected(std::move(e));
      }
      return BsonValue(std::string(reinterpret_cast<const char*>(bytes->data()), n));
    }
    case 0x03: {
      // Passes on the current bound, so the nested frame is charged to the document or array that
      // contains it.
      auto d = read_document_at(r.bounded(), depth + 1);
      if (!d) return std::unexpected(d.error());
      return BsonValue(std::move(*d));
    }
    case 0x04: {
      auto a = read_array_at(r.bounded(), depth + 1);
      if (!a) return std::unexpected(a.error());
      return BsonValue(std::move(*a));
    }
    case 0x05: {
      auto length = r.read_le<std::int32_t>();
      if (!length) return std::unexpected(length.error());
      if (*length < 0) return fail(Kind::InvalidLength);
      // The subtype byte is not counted in the length, which covers just the data after it.
      auto subtype = r.read_le<std::uint8_t>();
      if (!subtype) return std::unexpected(subtype.error());
      if (*subtype == 0x04) {
        // The 16 bytes go straight into a fixed array, so another length would put the reads that
        // follow out of step.
        if (*length != 16) return fail(Kind::InvalidGuidLength);
        Guid g;
        if (auto rd = r.read(g.bytes); !rd) return std::unexpected(rd.error());
        return BsonValue(g);
      }
      if (*subtype != 0x00) {
        BsonReadError e{Kind::UnsupportedBinarySubtype};
        e.code = *subtype;
        return std::unexpected(std::move(e));
      }
      auto bytes = r.read_bytes(static_cast<std::size_t>(*length));
      if (!bytes) return std::unexpected(bytes.error());
      return BsonValue(Binary{std::move(*bytes)});
    }
    case 0x07: {
      ObjectId id;
      if (auto rd = r.read(id.bytes); !rd) return std::unexpected(rd.error());
      return BsonValue(id);
    }
    case 0x08: {
      auto b = r.read_le<std::uint8_t>();
      if (!b) return std::unexpected(b.error());
      // Accepts a nonzero byte other than 1 as true; the writer stores 1.
      return BsonValue(*b != 0);
    }
    case 0x09: {
      auto millis = r.read_le<std::int64_t>();
      if (!millis) return std::unexpected(millis.error());
      const auto t = date_time_from_millis(*millis);
      if (!t) return fail(Kind::DateTimeOutOfRange);
      return BsonValue(*t);
    }
    // Null and the two extreme values consist of their type code and name, with no payload to
    // read.
    case 0x0A: return BsonValue(Null{});
    case 0x10: {
      auto v = r.read_le<std::int32_t>();
      if (!v) return std::unexpected(v.error());
      return BsonValue(*v);
    }
    case 0x12: {
      auto v = r.read_le<std::int64_t>();
      if (!v) return std::unexpected(v.error());
      return BsonValue(*v);
    }
    case 0x13: {
      std::uint8_t bytes[16];
      if (auto rd = r.read(bytes); !rd) return std::unexpected(rd.error());
      const Decimal128 d = Decimal128::from_bytes(bytes);
      // The words are taken over first and judged here, so stray flag bits or a scale above 28 do
      // not reach a stored value.
      if (!Decimal128::flags_valid(d.flags)) return fail(Kind::InvalidDecimal);
      return BsonValue(d);
    }
    case 0x7F: return BsonValue(MaxValue{});
    case 0xFF: return BsonValue(MinValue{});
    default: {
      BsonReadError e{Kind::UnknownType};
      e.code = code;
      return std::unexpected(std::move(e));
    }
  }
}

// Reads the type code, the zero-terminated name and the payload in stored order. An empty result
// stands for the closing zero of a frame, which has no name.
std::expected<BsonReader::Element, BsonReadError> read_element_at(BoundedReader& reader, int depth) {
  Reader r(reader);
  auto code = r.read_le<std::uint8_t>();
  if (!code) return std::unexpected(code.error());
  if (*code == 0x00) return BsonReader::Element{};
  if (!known_code(*code)) {
    BsonReadError e{Kind::UnknownType};
    e.code = *code;
    return std::unexpected(std::move(e));
  }
  std::vector<std::uint8_t> name;
  // The name has no length prefix. Each byte is charged to the bound, so inside a frame a name
  // without its zero fails at the end of the body. Stopping at the first zero also ensures that
  // the name holds none, on which the insertion in read_document_at relies.
  for (;;) {
    auto b = r.read_le<std::uint8_t>();
    if (!b) return std::unexpected(b.error());
    if (*b == 0) break;
    name.push_back(*b);
  }
  if (!valid_utf8(name, name.size())) {
    BsonReadError e{Kind::InvalidUtf8};
    e.bytes = std::move(name);
    return std::unexpected(std::move(e));
  }
  auto value = read_payload(r, *code, depth);
  if (!value) return std::unexpected(value.error());
  return BsonReader::Element{std::pair<std::string, BsonValue>{
      std::string(reinterpret_cast<const char*>(name.data()), name.size()), std::move(*value)}};
}

// Writes the lowest bytes first and drops what lies above the given count: 300 in four bytes
// becomes 2C 01 00 00.
void append_le(ByteSink& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Gives the length of std::to_string for the same number without building the text: 0 to 9 give 1,
// and 10 gives 2.
std::uint64_t decimal_digits(std::uint64_t i) {
  std::uint64_t n = 1;
  while (i >= 10) {
    i /= 10;
    ++n;
  }
  return n;
}

}  // namespace

std::string_view kind_name(BsonReadError::Kind kind) {
  switch (kind) {
    case Kind::InvalidLength: return "InvalidLength";
    case Kind::UnexpectedEnd: return "UnexpectedEnd";
    case Kind::LengthMismatch: return "LengthMismatch";
    case Kind::UnknownType: return "UnknownType";
    case Kind::InvalidUtf8: return "InvalidUtf8";
    case Kind::InvalidDecimal: return "InvalidDecimal";
    case Kind::UnterminatedString: return "UnterminatedString";
    case Kind::DateTimeOutOfRange: return "DateTimeOutOfRange";
    case Kind::InvalidGuidLength: return "InvalidGuidLength";
    case Kind::UnsupportedBinarySubtype: return "UnsupportedBinarySubtype";
    case Kind::DuplicateName: return "DuplicateName";
    case Kind::ArrayIndexMismatch: return "ArrayIndexMismatch";
    case Kind::EndOfStream: return "EndOfStream";
    case Kind::NestingTooDeep: return "NestingTooDeep";
  }
  // Reached just for a value outside the enumerators. Leaving out a default case lets the compiler
  // warn when a new kind has no name here.
  return "Unknown";
}

// Kinds that carry detail print it after their name: the code, the raw bytes, the field name, or
// the name found with the position expected. Other kinds print the name alone.
void debug_fmt(support::text::DebugWriter& w, const BsonReadError& e) {
  const auto name = kind_name(e.kind);
  switch (e.kind) {
    case Kind::UnknownType:
    case Kind::UnsupportedBinarySubtype: support::text::DebugTuple(w, name).field(e.code).finish(); break;
    case Kind::InvalidUtf8: support::text::DebugTuple(w, name).field(e.bytes).finish(); break;
    case Kind::DuplicateName: support::text::DebugTuple(w, name).field(std::string_view(e.name)).finish(); break;
    case Kind::ArrayIndexMismatch:
      support::text::DebugStruct(w, name).field("found", std::string_view(e.name)).field("expected", e.index).finish();
      break;
    default: w.write(name);
  }
}

std::string BsonWriteError::message() const { return fmt::format("The content size too long ({} bytes)", length); }

std::expected<BsonDocument, BsonReadError> BsonReader::read_document(BoundedReader& reader) {
  return read_document_at(reader, 0);
}
std::expected<BsonArray, BsonReadError> BsonReader::read_array(BoundedReader& reader) {
  return read_array_at(reader, 0);
}
std::expected<BsonReader::Element, BsonReadError> BsonReader::read_element(BoundedReader& reader) {
  return read_element_at(reader, 0);
}

std::expected<BsonDocument, BsonReadError> decode_document(std::span<const std::uint8_t> bytes) {
  BufferReader source(bytes);
  // Starts without a bound; the document's own length prefix supplies the first one.
  BoundedReader reader{&source, std::nullopt};
  return BsonReader::read_document(reader);
}

std::optional<DateTime> date_time_from_millis(std::int64_t millis) {
  // The check also keeps the multiplication below within 64 bits, as the largest product is about
  // 2.5e18 and the limit about 9.2e18.
  if (millis < MIN_MILLIS || millis > MAX_MILLIS) return std::nullopt;
  return DateTime{static_cast<std::uint64_t>(millis * 10000 + static_cast<std::int64_t>(DateTime::UNIX_EPOCH_TICKS))};
}

// Ticks short of a whole millisecond are dropped, so a value with such a rest comes back slightly
// earlier after writing and reading. The subtraction is signed, which makes moments before the
// Unix epoch negative.
std::int64_t date_time_to_millis(DateTime value) {
  return static_cast<std::int64_t>(value.ticks / DateTime::TICKS_PER_MILLISECOND) - 62135596800000;
}

std::uint8_t type_code(BsonType type) {
  switch (type) {
    case BsonType::MinValue: return 0xFF;
    case BsonType::Null: return 0x0A;
    case BsonType::Int32: return 0x10;
    case BsonType::Int64: return 0x12;
    case BsonType::Double: return 0x01;
    case BsonType::Decimal: return 0x13;
    case BsonType::String: return 0x02;
    case BsonType::Document: return 0x03;
    case BsonType::Array: return 0x04;
    case BsonType::Binary: return 0x05;
    case BsonType::ObjectId: return 0x07;
    // Shares its code with Binary; the subtype byte written in the payload tells them apart.
    case BsonType::Guid: return 0x05;
    case BsonType::Boolean: return 0x08;
    case BsonType::DateTime: return 0x09;
    case BsonType::MaxValue: return 0x7F;
  }
  return 0x0A;
}

// The 5 covers the length prefix and the closing zero, the 2 a type code and the zero after a
// name. One field "a" holding a 32-bit integer takes 5 + 2 + 1 + 4 = 12 bytes.
std::uint64_t encoded_size(const BsonDocument& document) {
  std::uint64_t size = 5;
  for (const auto& field : document) size += 2 + field.name.size() + encoded_size(field.value);
  return size;
}

// Counts the position names that the writer generates, so an array holding just true takes 5 + 2 +
// 1 + 1 = 9 bytes.
std::uint64_t encoded_size(const BsonArray& array) {
  std::uint64_t size = 5;
  for (std::size_t i = 0; i < array.size(); ++i) size += 2 + decimal_digits(i) + encoded_size(array[i]);
  return size;
}

// Counts the payload without type code and name. A Guid takes 4 length bytes, 1 subtype byte and
// 16 data bytes; the 5 added to a string is its length and closing zero, and to a Binary its
// length and subtype.
std::uint64_t encoded_size(const BsonValue& value) {
  return std::visit(support::meta::Overloaded{
                        [](const MinValue&) -> std::uint64_t { return 0; },
                        [](const Null&) -> std::uint64_t { return 0; },
                        [](const MaxValue&) -> std::uint64_t { return 0; },
                        [](bool) -> std::uint64_t { return 1; },
                        [](std::int32_t) -> std::uint64_t { return 4; },
                        [](std::int64_t) -> std::uint64_t { return 8; },
                        [](double) -> std::uint64_t { return 8; },
                        [](const DateTime&) -> std::uint64_t { return 8; },
                        [](const ObjectId&) -> std::uint64_t { return 12; },
                        [](const Decimal128&) -> std::uint64_t { return 16; },
                        [](const Guid&) -> std::uint64_t { return 21; },
                        [](const std::string& s) -> std::uint64_t { return s.size() + 5; },
                        [](const Binary& b) -> std::uint64_t { return b.bytes.size() + 5; },
                        [](const BsonDocument& d) -> std::uint64_t { return encoded_size(d); },
                        [](const BsonArray& a) -> std::uint64_t { return encoded_size(a); },
                    },
                    value.storage());
}

namespace {

// Does not look for zeros inside the text. Document names hold none, because insertion refuses
// them, and string payloads may hold them, because their length is stored.
void append_name(ByteSink& out, std::string_view name) {
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
}

}  // namespace

std::expected<void, BsonWriteError> BsonWriter::write_document(const BsonDocument& document, ByteSink& out) {
  const std::uint64_t length = encoded_size(document);
  // Checked before the first byte is appended. The size includes the nested content, so once the
  // outermost frame fits, the inner checks pass too and a refusal leaves the output as it was.
  if (length > MAX_LENGTH) return std::unexpected(BsonWriteError{length});
  append_le(out, length, 4);
  for (const auto& field : document) {
    out.push_back(type_code(field.value.type()));
    append_name(out, field.name);
    if (auto r = write_value(field.value, out); !r) return r;
  }
  out.push_back(0);
  return {};
}

std::expected<void, BsonWriteError> BsonWriter::write_array(const BsonArray& array, ByteSink& out) {
  const std::uint64_t length = encoded_size(array);
  if (length > MAX_LENGTH) return std::unexpected(BsonWriteError{length});
  append_le(out, length, 4);
  for (std::size_t i = 0; i < array.size(); ++i) {
    out.push_back(type_code(array[i].type()));
    // The names are regenerated from the positions, in the form that read_array_at demands.
    append_name(out, std::to_string(i));
    if (auto r = write_value(array[i], out); !r) return r;
  }
  out.push_back(0);
  return {};
}

// Appends the payload alone; the type code and name must already be in the output. Called by
// itself, it gives bytes that cannot be read back without knowing the type.
std::expected<void, BsonWriteError> BsonWriter::write_value(const BsonValue& value, ByteSink& out) {
  return std::visit(
      support::meta::Overloaded{
          [](const MinValue&) -> std::expected<void, BsonWriteError> { return {}; },
          [](const Null&) -> std::expected<void, BsonWriteError> { return {}; },
          [](const MaxValue&) -> std::expected<void, BsonWriteError> { return {}; },
          [&](bool v) -> std::expected<void, BsonWriteError> {
            out.push_back(v ? 1 : 0);
            return {};
          },
          [&](std::int32_t v) -> std::expected<void, BsonWriteError> {
            append_le(out, static_cast<std::uint32_t>(v), 4);
            return {};
          },
          [&](std::int64_t v) -> std::expected<void, BsonWriteError> {
            append_le(out, static_cast<std::uint64_t>(v), 8);
            return {};
          },
          [&](double v) -> std::expected<void, BsonWriteError> {
            std::uint64_t bits = 0;
            // Mirrors the reader by storing the bit pattern, not a converted number.
            std::memcpy(&bits, &v, sizeof v);
            append_le(out, bits, 8);
            return {};
          },
          [&](const DateTime& v) -> std::expected<void, BsonWriteError> {
            append_le(out, static_cast<std::uint64_t>(date_time_to_millis(v)), 8);
            return {};
          },
          [&](const ObjectId& v) -> std::expected<void, BsonWriteError> {
            out.insert(out.end(), v.bytes.begin(), v.bytes.end());
            return {};
          },
          [&](const Decimal128& v) -> std::expected<void, BsonWriteError> {
            const auto bytes = v.to_bytes();
            out.insert(out.end(), bytes.begin(), bytes.end());
            return {};
          },
          [&](const Guid& v) -> std::expected<void, BsonWriteError> {
            // The length, subtype and data follow the order and the fixed size of 16 that the
            // reader checks.
            append_le(out, 16, 4);
            out.push_back(0x04);
            out.insert(out.end(), v.bytes.begin(), v.bytes.end());
            return {};
          },
          [&](const std::string& s) -> std::expected<void, BsonWriteError> {
            // The stored length is one more than the text because of the closing zero, so the text
            // may have at most MAX_LENGTH - 1 bytes. The comparison is made before the addition,
            // and the error reports the length with the zero.
            if (s.size() > MAX_LENGTH - 1) return std::unexpected(BsonWriteError{s.size() + 1});
            append_le(out, s.size() + 1, 4);
            append_name(out, s);
            return {};
          },
          [&](const Binary& b) -> std::expected<void, BsonWriteError> {
            if (b.bytes.size() > MAX_LENGTH) return std::unexpected(BsonWriteError{b.bytes.size()});
            // Counts the data without the subtype byte that follows, so empty data stores 0.
            append_le(out, b.bytes.size(), 4);
            out.push_back(0x00);
            out.insert(out.end(), b.bytes.begin(), b.bytes.end());
            return {};
          },
          [&](const BsonDocument& d) { return write_document(d, out); },
          [&](const BsonArray& a) { return write_array(a, out); },
      },
      value.storage());
}

}  // namespace velmoth_litedb::bson
