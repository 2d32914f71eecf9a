#pragma once
// A random-access byte source: a length and a positioned read. The ZIP reader
// reads archives through it, so an archive is never loaded whole; an open file
// descriptor (read with pread) and a buffer in memory are the two usual kinds.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <support/error/error.hpp>

namespace support::zip {

using support::error::IoError;

/// Invariant: `read_at(offset, out)` with `offset + out.size() <= size` fills
/// `out` completely or fails; past `size` it returns the bytes that exist.
/// Copies share the underlying file or buffer; reads do not change the source,
/// so copies may be read from different threads.
struct RandomAccessSource {
  using ReadAt =
      std::function<std::expected<std::size_t, IoError>(std::uint64_t offset, std::span<std::byte> out)>;

  std::uint64_t size = 0;
  ReadAt read_at;

  /// Opens a regular file for reading; the source keeps it open for as long as
  /// any copy lives. Anything else (a folder, a FIFO, a device) is refused with
  /// an invalid-input error "opening {path}: not a regular file", without
  /// waiting for a FIFO's writer or a device.
  [[nodiscard]] static std::expected<RandomAccessSource, IoError> open_file(const std::filesystem::path& path);
  /// Reads from a descriptor the caller keeps open for the source's lifetime.
  [[nodiscard]] static std::expected<RandomAccessSource, IoError> from_fd(int fd);
  /// Reads from memory the caller keeps alive for the source's lifetime.
  static RandomAccessSource from_memory(std::span<const std::byte> bytes);
  /// Reads from bytes the source owns.
  static RandomAccessSource from_bytes(std::vector<std::byte> bytes);

  /// Reads exactly `out.size()` bytes at `offset`. A range past the end is the
  /// invalid-data error "unexpected end of file"; a failure of `read_at` comes back
  /// as "an upstream reader returned an error" with that failure as its cause and kind.
  [[nodiscard]] std::expected<void, IoError> read_exact_at(std::uint64_t offset,
                                                           std::span<std::byte> out) const;
};

}  // namespace support::zip
