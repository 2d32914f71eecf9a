#pragma once
// Writing ZIP archives front to back: each entry whole (local header, name,
// extra field, data) with its sizes and CRC-32 known beforehand, so no data
// descriptor is written and nothing is ever sought back; then the central
// directory and the end records. The writer switches to ZIP64 by itself when
// a size, an offset or the entry count needs it.
//
// The layout every entry gets: general-purpose flags 0x0800 (UTF-8 names),
// time and date 0, no comments, internal attributes 0, external attributes as
// the caller gives them (0 unless asked; a Unix mode goes in the upper 16
// bits), version made by 0x033F, version
// needed 10 for a stored file and 20 for a deflated entry or a name ending in
// "/"; the only extra field is the ZIP64 one (id 0x0001), in both headers when
// a size reaches 2^32 (with the local header's offset too when that does),
// in the central record alone when only the offset does.
//
//   ZipWriter writer(fd_sink(fd));
//   writer.write_entry("a/", CompressionMethod::Deflated, 6, {});
//   writer.write_entry("a/x", CompressionMethod::Deflated, 6, bytes);
//   writer.finish();
//
// Failures are I/O errors: the sink's own, or kind InvalidInput for what the
// format cannot hold (a name longer than 65,535 bytes, a method other than
// Stored and Deflate). After the first failure every call returns it again
// and nothing more is written.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <support/error/error.hpp>
#include <support/zip/archive.hpp>

namespace support::zip {

/// What the caller states about an entry whose data is already encoded
/// with the entry's method.
struct Precompressed {
  std::uint32_t crc32 = 0;
  std::uint64_t uncompressed_size = 0;
};

/// The CRC-32 of the ZIP format over `data`, continuing from `crc` (0 to start).
[[nodiscard]] std::uint32_t crc32_of(std::span<const std::byte> data, std::uint32_t crc = 0);

/// `data` as a raw Deflate stream (no zlib or gzip framing) at `level`,
/// clamped to 0 to 9 (0: stored blocks). Empty input gives the two bytes
/// 03 00 at levels 1 to 9.
[[nodiscard]] std::vector<std::byte> deflate_buffer(std::span<const std::byte> data, int level);

class ZipWriter {
 public:
  /// A writer whose first byte is byte `start_offset` of the archive (0 for
  /// an archive of its own; more when the archive follows other data).
  explicit ZipWriter(Sink sink, std::uint64_t start_offset = 0);
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  /// Writes one whole entry from `data`. Without `precompressed`, the CRC-32
  /// is that of `data`, which is compressed with `method` at `level` (0 to 9;
  /// Stored keeps it) and whose length is the uncompressed size. With it,
  /// `data` is stored unchanged as the encoded data, with the stated CRC-32
  /// and uncompressed size.
  [[nodiscard]] std::expected<void, IoError> write_entry(std::string_view name, CompressionMethod method, int level,
                                                         std::span<const std::byte> data,
                                                         std::optional<Precompressed> precompressed = std::nullopt,
                                                         std::uint32_t external_attributes = 0);

  /// Hands the encoded data to the sink it is given, in one or more pieces.
  using CopyData = std::function<std::expected<void, IoError>(const Sink& out)>;

  /// Writes one whole entry whose encoded data, `compressed_size` bytes, is
  /// handed over by `copy` (a payload too large to hold in memory). A copy
  /// that hands over any other number of bytes fails the entry.
  [[nodiscard]] std::expected<void, IoError> write_entry_from(std::string_view name, CompressionMethod method,
                                                              Precompressed stated, std::uint64_t compressed_size,
                                                              const CopyData& copy,
                                                              std::uint32_t external_attributes = 0);

  /// Writes the central directory (one record per entry, in write order) and
  /// the end records. Nothing can be written after it.
  [[nodiscard]] std::expected<void, IoError> finish();

  /// The offset in the archive of the next byte to be written.
  [[nodiscard]] std::uint64_t offset() const;
  [[nodiscard]] std::size_t entry_count() const;
  /// Whether the archive needs, or got, the ZIP64 end records.
  [[nodiscard]] bool is_zip64() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace support::zip
