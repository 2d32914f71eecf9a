#pragma once
// Byte streams that the tar and gzip layers read from and write to: a pull
// source (read up to n bytes, 0 at the end), a push sink (take all bytes or
// fail), and a reader that pulls from a source through a buffer of a size the
// caller chooses.
//
//   auto file = support::tar::open_file_source(path);
//   support::tar::BufferedReader reader(std::move(*file), 8192);
//   support::tar::GzipReader gzip(reader);

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include <support/error/error.hpp>

namespace support::tar {

using support::error::IoError;

/// Reads up to `out.size()` bytes into `out`. Returns 0 only at the end of
/// the stream (or for an empty `out`).
using ByteSource = std::function<std::expected<std::size_t, IoError>(std::span<std::byte> out)>;

/// Takes all of `bytes` or fails.
using Sink = std::function<std::expected<void, IoError>(std::span<const std::byte> bytes)>;

/// Reads a descriptor the caller keeps open for the source's lifetime.
ByteSource fd_source(int fd);
/// Opens a file for reading; the descriptor stays open while any copy of the
/// source lives. Anything but a regular file (a folder, a FIFO, a device) is
/// refused before a byte is read.
[[nodiscard]] std::expected<ByteSource, IoError> open_file_source(const std::filesystem::path& path);
/// Reads memory the caller keeps alive for the source's lifetime.
ByteSource memory_source(std::span<const std::byte> bytes);

/// Writes to a descriptor the caller keeps open; a write that accepts nothing
/// fails with kind WriteZero.
Sink fd_sink(int fd);
/// Appends to a vector the caller keeps alive.
Sink vector_sink(std::vector<std::byte>& out);

/// A source read through a buffer of fixed capacity: each refill asks the
/// source for up to that many bytes, so a file is read in pieces of the
/// caller's size.
class BufferedReader {
 public:
  BufferedReader(ByteSource source, std::size_t capacity);
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  /// The bytes buffered and not yet consumed, refilled from the source when
  /// none are left; empty at the end of the source.
  [[nodiscard]] std::expected<std::span<const std::byte>, IoError> fill();
  /// Marks the first `n` bytes of what `fill` returned as used.
  void consume(std::size_t n);
  /// Copies up to `out.size()` bytes out of the buffer (refilling it once when
  /// it is empty); 0 at the end.
  [[nodiscard]] std::expected<std::size_t, IoError> read(std::span<std::byte> out);
  /// A source that reads through this reader, which must outlive it.
  ByteSource as_source();

 private:
  ByteSource source_;
  std::vector<std::byte> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace support::tar
