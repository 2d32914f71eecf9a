#pragma once
// Reading ZIP archives: the end record (with the ZIP64 records), the whole
// central directory, and each entry's data streamed through Store, Deflate or
// Deflate64 with its CRC-32 and size checked as it is read.
//
// Failures are I/O errors: kind Unsupported for what the reader cannot read
// ("compression not supported: {}", "feature not supported: '{}'"), the kind of
// the source's own error for a failed read ("an upstream reader returned an
// error: ..."), and kind InvalidData for every format fault. A hostile archive
// gets one of these, never a crash or an allocation beyond what its own bytes
// justify: counts, sizes and offsets are checked against the archive's size.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <support/error/error.hpp>
#include <support/zip/source.hpp>

namespace support::zip {

using support::error::IoError;

enum class CompressionMethod : std::uint16_t { Stored = 0, Deflated = 8, Deflate64 = 9 };

/// The MS-DOS date and time stored in an entry's header (local time, 2-second steps).
struct DosDateTime {
  std::uint16_t year = 1980;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;

  static DosDateTime from_fields(std::uint16_t date, std::uint16_t time);
  friend bool operator==(const DosDateTime&, const DosDateTime&) = default;
};

/// Host systems of the "version made by" field whose attributes the reader interprets.
inline constexpr std::uint8_t kHostMsDos = 0;
inline constexpr std::uint8_t kHostUnix = 3;

/// One entry of the central directory, as stored (sizes and offset already
/// taken from the ZIP64 extra field where the header defers to it).
struct ZipEntry {
  std::size_t index = 0;
  /// The name's bytes exactly as stored.
  std::string raw_name;
  /// The name as text: the stored bytes when flag bit 11 is set and they are
  /// valid UTF-8; else the Info-ZIP Unicode Path field when its CRC-32 matches
  /// the stored bytes and it holds valid UTF-8; else the stored bytes when they
  /// are plain ASCII; else none.
  std::optional<std::string> name;
  std::string comment;
  std::uint16_t version_made_by = 0;
  std::uint16_t version_needed = 0;
  std::uint16_t flags = 0;
  CompressionMethod method = CompressionMethod::Stored;
  DosDateTime modified;
  /// Modification time from the extended-timestamp extra field (seconds since the Unix epoch).
  std::optional<std::int64_t> modified_unix;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  std::uint16_t internal_attributes = 0;
  std::uint32_t external_attributes = 0;

  /// A folder entry: the stored name ends with "/".
  [[nodiscard]] bool is_dir() const;
  /// Stored by a Unix host with the symbolic-link file type; its data is the link's target.
  [[nodiscard]] bool is_symlink() const;
  [[nodiscard]] bool is_encrypted() const { return (flags & 1) != 0; }
  [[nodiscard]] std::uint8_t host_system() const { return static_cast<std::uint8_t>(version_made_by >> 8); }
  /// The Unix mode bits (file type and permissions) when a Unix host stored them.
  [[nodiscard]] std::optional<std::uint32_t> unix_mode() const;
  /// The name for messages: the text name, or the stored bytes with every byte
  /// outside printable ASCII written as "\xNN".
  [[nodiscard]] std::string display_name() const;
};

/// Pull-based reader of one entry's decompressed data. It holds its own copy of
/// the source, so it may outlive the archive it came from.
class EntryReader {
 public:
  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;
  ~EntryReader();

  /// Fills up to `out.size()` bytes; 0 means the data has ended and its size
  /// and CRC-32 matched the entry. An empty `out` is refused with an
  /// invalid-input error "reading into an empty buffer" that changes nothing. A mismatch, damaged
  /// compressed data or a failed read is an error, and every later call
  /// returns the same error. Read until it returns 0: only then have the size
  /// and the CRC-32 been checked.
  [[nodiscard]] std::expected<std::size_t, IoError> read(std::span<std::byte> out);

  /// Bytes handed out so far.
  [[nodiscard]] std::uint64_t position() const;

 private:
  struct State;
  explicit EntryReader(std::unique_ptr<State> state);
  friend class ZipArchive;
  std::unique_ptr<State> state_;
};

/// Receives an entry's data block by block.
using Sink = std::function<std::expected<void, IoError>(std::span<const std::byte>)>;

/// A sink writing to a descriptor the caller keeps open; a write that accepts
/// nothing fails with kind WriteZero and "write zero".
Sink fd_sink(int fd);

/// An opened archive: the central directory read whole into `entries()`.
class ZipArchive {
 public:
  /// Reads the end record, the ZIP64 records when present and the whole central
  /// directory. Fails on a split archive, an entry with a method other than 0,
  /// 8 or 9, and any inconsistency of the directory with the archive's size.
  [[nodiscard]] static std::expected<ZipArchive, IoError> open(RandomAccessSource source);
  /// Opens a regular file (see `RandomAccessSource::open_file`).
  [[nodiscard]] static std::expected<ZipArchive, IoError> open_file(const std::filesystem::path& path);

  [[nodiscard]] const std::vector<ZipEntry>& entries() const { return entries_; }
  [[nodiscard]] const std::string& comment() const { return comment_; }
  /// The archive had ZIP64 end records.
  [[nodiscard]] bool is_zip64() const { return zip64_; }
  [[nodiscard]] const RandomAccessSource& source() const { return source_; }

  /// The first entry whose text name is `name`, if any.
  [[nodiscard]] const ZipEntry* find(std::string_view name) const;

  /// Checks the entry's local header and sets up its decompressor.
  [[nodiscard]] std::expected<EntryReader, IoError> open_entry(std::size_t index) const;
  /// The entry's whole data, refused when its stated size exceeds `max_size`.
  [[nodiscard]] std::expected<std::vector<std::byte>, IoError> read_entry(std::size_t index,
                                                                         std::uint64_t max_size) const;
  /// Streams the entry's data into `sink`; returns the number of bytes.
  [[nodiscard]] std::expected<std::uint64_t, IoError> copy_entry(std::size_t index, const Sink& sink) const;

 private:
  RandomAccessSource source_;
  std::vector<ZipEntry> entries_;
  std::string comment_;
  bool zip64_ = false;
  /// Sorted local-header offsets and the central directory's offset: an
  /// entry's data must end before the next of these after its header.
  std::vector<std::uint64_t> boundaries_;
};

}  // namespace support::zip
