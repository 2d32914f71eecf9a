#pragma once
// One continuous byte stream over an ordered list of byte ranges that stay
// where they are (the pieces of a document spread over several pages of the
// loaded file image). The reader owns only the list; the bytes must outlive it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmoth_litedb {

/// Reading past the last segment.
struct EndOfStream {
  static constexpr std::string_view MESSAGE = "End of Stream";
  [[nodiscard]] std::string_view message() const { return MESSAGE; }
  friend bool operator==(const EndOfStream&, const EndOfStream&) = default;
};

class BufferReader {
 public:
  using Segment = std::span<const std::uint8_t>;

  explicit BufferReader(std::vector<Segment> segments);
  /// A reader over one range.
  explicit BufferReader(Segment segment) : BufferReader(std::vector<Segment>{segment}) {}

  /// Fills `out` with the next `out.size()` bytes. Fails when fewer remain;
  /// the bytes of the failing call are lost and the reader is not to be used
  /// again. Reading 0 bytes always succeeds.
  [[nodiscard]] std::expected<void, EndOfStream> read_exact(std::span<std::uint8_t> out);
  [[nodiscard]] std::expected<std::uint8_t, EndOfStream> read_u8();
  /// Four bytes, little-endian.
  [[nodiscard]] std::expected<std::uint32_t, EndOfStream> read_u32();
  /// Consumes `n` bytes without copying them; fails like `read_exact`.
  [[nodiscard]] std::expected<void, EndOfStream> skip(std::size_t n);
  /// Bytes up to a zero byte (consumed, not returned) as text, or none when
  /// they are not valid UTF-8.
  [[nodiscard]] std::expected<std::optional<std::string>, EndOfStream> read_cstring();

  /// Bytes consumed since the start of the stream.
  [[nodiscard]] std::size_t position() const { return position_; }
  /// Bytes left before the end of the last segment.
  [[nodiscard]] std::size_t remaining() const { return total_ - position_; }
  /// The index of the segment the next byte comes from (the segment count
  /// once everything has been read).
  [[nodiscard]] std::size_t current_segment() const { return segment_; }

 private:
  std::expected<void, EndOfStream> advance(std::size_t n, std::uint8_t* out);

  std::vector<Segment> segments_;
  std::size_t segment_ = 0;
  std::size_t offset_ = 0;
  std::size_t position_ = 0;
  std::size_t total_ = 0;
};

/// Whether bytes are valid UTF-8 (no overlong forms, surrogates or values
/// above U+10FFFF).
bool is_valid_utf8(std::span<const std::uint8_t> bytes);

}  // namespace velmoth_litedb
