#pragma once
// The binary form of documents, arrays and values inside the database file:
// little-endian lengths and numbers, type codes per element, dates as
// milliseconds since 1970, Guids as binary of subtype 4.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <support/text/debug.hpp>

#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/buffer_reader.hpp>

namespace velmoth_litedb::bson {

/// Why a document could not be read. The file layer reports every one of
/// them as "Invalid BSON"; the detail is for tests and diagnostics.
struct BsonReadError {
  enum class Kind {
    InvalidLength,             // a negative length, or a string length of 0
    UnexpectedEnd,             // the bound holds fewer bytes than a read needs
    LengthMismatch,            // a document's end is not its last counted byte
    UnknownType,               // `code`
    InvalidUtf8,               // `bytes`
    InvalidDecimal,            // stray flag bits or a scale above 28
    UnterminatedString,        // the last counted byte of a string is not 0
    DateTimeOutOfRange,        // milliseconds outside years 1 to 9999
    InvalidGuidLength,         // subtype 4 with a length other than 16
    UnsupportedBinarySubtype,  // `code`
    DuplicateName,             // `name`: the name as first stored
    ArrayIndexMismatch,        // `name` found, `index` expected
    EndOfStream,               // the byte source ran out
    NestingTooDeep,            // documents and arrays nested beyond `MAX_NESTING`
  };

  explicit BsonReadError(Kind kind) : kind(kind) {}

  Kind kind;
  std::uint8_t code = 0;
  std::string name;
  std::size_t index = 0;
  std::vector<std::uint8_t> bytes;

  friend bool operator==(const BsonReadError&, const BsonReadError&) = default;
};

std::string_view kind_name(BsonReadError::Kind kind);
void debug_fmt(support::text::DebugWriter& w, const BsonReadError& e);

/// A write whose length does not fit a signed 32-bit integer.
struct BsonWriteError {
  std::uint64_t length = 0;
  /// "The content size too long (<length> bytes)"
  [[nodiscard]] std::string message() const;
  friend bool operator==(const BsonWriteError&, const BsonWriteError&) = default;
};

/// The byte source paired with the number of bytes that may still be read,
/// or none for no bound.
struct BoundedReader {
  BufferReader* source;
  std::optional<std::size_t> remaining;
};

/// The deepest nesting of documents and arrays a read accepts.
inline constexpr int MAX_NESTING = 200;

class BsonReader {
 public:
  /// End of the document (none), or a field name and its value.
  using Element = std::optional<std::pair<std::string, BsonValue>>;

  [[nodiscard]] static std::expected<BsonDocument, BsonReadError> read_document(BoundedReader& reader);
  [[nodiscard]] static std::expected<BsonArray, BsonReadError> read_array(BoundedReader& reader);
  [[nodiscard]] static std::expected<Element, BsonReadError> read_element(BoundedReader& reader);

};

/// One document from a whole byte range, without a bound (bytes after the
/// document are left unread).
[[nodiscard]] std::expected<BsonDocument, BsonReadError> decode_document(std::span<const std::uint8_t> bytes);

using ByteSink = std::vector<std::uint8_t>;

class BsonWriter {
 public:
  [[nodiscard]] static std::expected<void, BsonWriteError> write_document(const BsonDocument& document, ByteSink& out);
  [[nodiscard]] static std::expected<void, BsonWriteError> write_array(const BsonArray& array, ByteSink& out);
  /// The payload only: the type code and name belong to the enclosing
  /// document or array.
  [[nodiscard]] static std::expected<void, BsonWriteError> write_value(const BsonValue& value, ByteSink& out);
};

/// The payload size in bytes of a value in the binary form (a document's
/// or array's total length).
std::uint64_t encoded_size(const BsonValue& value);
std::uint64_t encoded_size(const BsonDocument& document);
std::uint64_t encoded_size(const BsonArray& array);

/// The type code written for a value's kind.
std::uint8_t type_code(BsonType type);

/// Milliseconds since 1970 of a stored date and back; none outside the
/// valid tick range.
std::optional<DateTime> date_time_from_millis(std::int64_t millis);
std::int64_t date_time_to_millis(DateTime value);

}  // namespace velmoth_litedb::bson
