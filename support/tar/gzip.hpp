#pragma once
// gzip streams over zlib: a pull reader that inflates from a buffered reader
// without copying its bytes, and a writer whose output depends on the data
// and the level alone (the header carries no name, time 0 and no extra
// fields), so the same input always gives the same bytes.
//
// Reader failures are I/O errors: the source's own, unchanged; kind
// InvalidData "gzip: " and zlib's text for damaged data (a bad header, a bad
// block, "incorrect data check" for a CRC-32 that does not match); kind
// UnexpectedEof "gzip: unexpected end of stream" when the source ends before
// the stream does. After a failure every read returns it again.

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include <support/error/error.hpp>
#include <support/tar/stream.hpp>

namespace support::tar {

/// Whether a reader stops after the first gzip member or reads the members
/// that follow it as one stream, as gzip itself does (zero bytes after the
/// last member are passed over, as gzip and tar readers do).
enum class GzipMembers { First, All };

class GzipReader {
 public:
  /// Borrows `input`, which must outlive the reader; reads one gzip member
  /// from where `input` stands and leaves what follows it unread, or with
  /// `GzipMembers::All` every member up to the end of `input`.
  explicit GzipReader(BufferedReader& input, GzipMembers members = GzipMembers::First);
  GzipReader(GzipReader&&) noexcept;
  GzipReader& operator=(GzipReader&&) noexcept;
  ~GzipReader();

  /// Up to `out.size()` inflated bytes; 0 at the end of the member (of the
  /// last one), once its CRC-32 and length have been checked.
  [[nodiscard]] std::expected<std::size_t, IoError> read(std::span<std::byte> out);
  /// Reads and drops the rest of the member, so that its trailer is checked.
  [[nodiscard]] std::expected<void, IoError> finish();
  /// A source that reads through this reader, which must outlive it.
  ByteSource as_source();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// The whole inflated content of a gzip member held in memory.
[[nodiscard]] std::expected<std::vector<std::byte>, IoError> gunzip_bytes(std::span<const std::byte> compressed);

class GzipWriter {
 public:
  /// Writes one gzip member to `out` at `level` (clamped to 0 to 9).
  explicit GzipWriter(Sink out, int level = 6);
  GzipWriter(GzipWriter&&) noexcept;
  GzipWriter& operator=(GzipWriter&&) noexcept;
  ~GzipWriter();

  [[nodiscard]] std::expected<void, IoError> write(std::span<const std::byte> data);
  /// Ends the member (the trailer with CRC-32 and length); nothing may be
  /// written after it.
  [[nodiscard]] std::expected<void, IoError> finish();
  /// A sink that writes into this writer, which must outlive it.
  Sink as_sink();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// `data` as one gzip member at `level`.
[[nodiscard]] std::vector<std::byte> gzip_bytes(std::span<const std::byte> data, int level = 6);

}  // namespace support::tar
