#pragma once
// A streaming tar reader: one pass front to back through a byte source (a
// gzip reader, a buffered file, memory), header by header, with each entry's
// data read or passed over before the next header.
//
//   TarReader tar(gzip.as_source());
//   while (auto entry = tar.next()) {
//     if (!*entry) break;            // the end-of-archive marker
//     ... tar.read(buffer) ...       // or leave the data: next() passes it over
//   }
//
// The path of an entry is the one its own header holds: for a POSIX ustar
// header (magic "ustar" and NUL, version "00") the prefix field, a slash and
// the name field (the prefix and slash only when the prefix is not empty);
// for any other header the name field up to its first NUL. Nothing of one
// entry is applied to another: a GNU long-name record or a PAX extended
// header is an entry of its own, with its own path and data, and the entry
// after it keeps the name its header holds. No type flag changes how the data
// is read: every entry has the data its size field states.
//
// Every header's checksum is checked (the unsigned sum, or the signed one that
// old writers used); sizes are read as octal text or as GNU base-256 numbers.
// The archive ends at the first block of 512 zero bytes, which is where the
// reader stops reading.
//
// Failures are I/O errors: the source's own, unchanged; kind InvalidData for
// a checksum mismatch or a size field that is neither form; kind
// UnexpectedEof for a source that ends inside a header, inside an entry's
// data or padding, or before the end-of-archive marker. After a failure every
// call returns it again.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <support/error/error.hpp>
#include <support/tar/stream.hpp>

namespace support::tar {

inline constexpr std::size_t tar_block_size = 512;

/// One entry's header as the reader understands it.
struct TarEntry {
  /// The path its own header holds (see above), as bytes.
  std::string path;
  /// The type flag byte ('0' or NUL for a file, '5' for a folder, 'L', 'x', ...).
  char type_flag = '0';
  /// The length of its data.
  std::uint64_t size = 0;
  /// Where its header starts in the archive.
  std::uint64_t header_offset = 0;
};

class TarReader {
 public:
  explicit TarReader(ByteSource source);

  /// The next entry, after passing over whatever is left of the current
  /// entry's data; empty at the end-of-archive marker (and after it).
  [[nodiscard]] std::expected<std::optional<TarEntry>, IoError> next();

  /// Up to `out.size()` bytes of the current entry's data; 0 at its end.
  [[nodiscard]] std::expected<std::size_t, IoError> read(std::span<std::byte> out);

  /// The bytes of the current entry's data not read yet.
  [[nodiscard]] std::uint64_t remaining() const { return remaining_; }

 private:
  /// Fills `out` from the source; gives how many bytes were missing when the
  /// source ended first (0 when `out` was filled).
  std::expected<std::size_t, IoError> read_full(std::span<std::byte> out);
  std::expected<void, IoError> skip(std::uint64_t count, const std::string& what);
  IoError fail(IoError e);

  ByteSource source_;
  std::uint64_t offset_ = 0;
  std::uint64_t remaining_ = 0;
  std::uint64_t padding_ = 0;
  std::string current_path_;
  bool ended_ = false;
  std::optional<IoError> failed_;
  std::vector<std::byte> scratch_;
};

/// Parses a numeric header field: octal digits after optional spaces, ended by
/// the field's end, a NUL or a space, whatever follows that (an empty field is
/// 0), or a GNU base-256 number (the first byte's top bit set; negative
/// numbers are refused). Empty on anything else.
[[nodiscard]] std::optional<std::uint64_t> parse_tar_number(std::span<const std::byte> field);

}  // namespace support::tar
