#pragma once
// The writer task of a backup archive: it receives finished entries from the
// compressor's collector and workers in any order, puts them back into
// sequence order and writes them to the ZIP archive, then ends the archive
// with its central directory, but only when every entry of the run was
// written. Entries that wait for an earlier one are parked, keeping their
// memory permits, so the compressor's budget also bounds what piles up here.

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include <support/error/error.hpp>
#include <support/tasks/channel.hpp>
#include <support/tasks/semaphore.hpp>
#include <support/zip/writer.hpp>

namespace orvandel::compressor {

/// The compression method of every file entry of an archive.
enum class Method { Stored, Deflate };

/// The Deflate choice of a backup: one of the four option values of the ZIP
/// format, or an explicit level. Held as a 32-bit tag and a 32-bit value
/// that only `Level` uses.
struct ZipDeflateOption {
  enum class Tag : std::uint32_t { Normal = 0, Maximum = 1, Fast = 2, SuperFast = 3, Level = 4 };
  Tag tag = Tag::Normal;
  std::int32_t level = 0;

  static ZipDeflateOption with_level(std::int32_t n) { return {Tag::Level, n}; }
  friend bool operator==(const ZipDeflateOption&, const ZipDeflateOption&) = default;
};

/// The Deflate level an option compresses at: `Level` n clamped to 0-9,
/// 6 for the four option values alike.
[[nodiscard]] int deflate_level(ZipDeflateOption option);

/// Encoded data kept in a spool file: `size()` bytes from the start of an
/// open descriptor whose file has no name any more. Closed with the value.
class SpoolFile {
 public:
  SpoolFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  SpoolFile(SpoolFile&& other) noexcept;
  SpoolFile& operator=(SpoolFile&& other) noexcept;
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;
  ~SpoolFile();

  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] std::uint64_t size() const { return size_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

/// A file entry's encoded content and what the headers state about it.
struct EntryPayload {
  /// The raw Deflate stream of the content (Deflate) or the content itself
  /// (Stored), in memory or spooled to disk.
  std::variant<std::vector<std::byte>, SpoolFile> data;
  /// The length of the content as read.
  std::uint64_t uncompressed_size = 0;
  /// The CRC-32 of the content as read.
  std::uint32_t crc32 = 0;
  /// The memory permits the data holds; given back with the payload.
  support::tasks::Permit permit;

  [[nodiscard]] std::uint64_t data_size() const;
};

/// One finished entry on its way to the archive.
struct ArchiveEntry {
  /// The node's number in the tree's pre-order walk.
  std::uint64_t sequence = 0;
  /// The entry's name in the archive ("a/" for a folder, "a/x" for a file).
  std::string name;
  /// None for a folder entry.
  std::optional<EntryPayload> payload;
  /// The Unix mode written in the upper half of the external attributes;
  /// 0 writes none.
  std::uint32_t unix_mode = 0;
};

/// Word that the entry with this sequence number will never come (its
/// worker failed or was stopped): the archive cannot be completed.
struct LostEntry {
  std::uint64_t sequence = 0;
};

using ArchiveMessage = std::variant<ArchiveEntry, LostEntry>;

/// How the writer left the archive.
enum class ArchiveOutcome {
  /// Every entry written, then the central directory and the end records.
  Complete,
  /// An entry was lost or the run was stopped: what arrived after it was
  /// discarded and no central directory was written.
  Abandoned,
};

struct WriteArchiveOptions {
  /// The number of entries of the run: sequence numbers 0 to this minus 1.
  std::uint64_t entries = 0;
  /// Raised when the run failed or was cancelled: the writer stops writing
  /// and discards what it holds and what still arrives.
  std::stop_token abort;
};

/// The writer task. Receives until every sender is gone; writes entries in
/// sequence order (folders as empty entries, file payloads precompressed,
/// with `method` and the level of `option`), parking those that come early.
/// A write failure ends it at once with that error: the receiving end is
/// dropped (later sends fail and their entries go with their permits) and
/// nothing more is written. Every entry's permits go back exactly once,
/// whether it was written or discarded.
[[nodiscard]] std::expected<ArchiveOutcome, support::error::IoError> write_archive(
    support::zip::ZipWriter& writer, Method method, ZipDeflateOption option,
    support::tasks::Receiver<ArchiveMessage> receiver, const WriteArchiveOptions& options);

}  // namespace orvandel::compressor
