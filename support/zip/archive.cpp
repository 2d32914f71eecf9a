/*
 * Reads ZIP archives from a random-access source: it finds the end record at the tail of the file,
 * turns the central directory into a list of entries, and opens single entries for decompression.
 * Control runs from open through read_end_record and read_central_header, which leave behind the
 * entry list and a sorted list of boundaries. open_entry then uses those boundaries to check that
 * an entry's data stops before the next local header or the central directory. read_entry and
 * copy_entry are loops over the reader that open_entry returns. Sizes and offsets come from the
 * file, so they are compared by subtraction after an ordering check, which keeps 64-bit sums from
 * wrapping.
 */
#include <support/zip/archive.hpp>
#include <support/text/utf8.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

#include <unistd.h>
#include <zlib.h>

#include <support/zip/deflate64.hpp>

#include "entry_reader_state.hpp"
#include "format.hpp"

namespace support::zip {

using support::error::ErrorKind;

using namespace format;  // NOLINT(google-build-using-namespace)

namespace {

constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
// The comment length is a 16-bit field, so the end record starts at most 22 + 65535 = 65557 bytes
// before the end of the file.
constexpr std::size_t kMaxCommentSize = 0xffff;

constexpr std::uint16_t kExtraTimestamp = 0x5455;
constexpr std::uint16_t kExtraUnicodePath = 0x7075;

// Upper bound for one buffered read. RangeCursor::take relies on half of it, 131072 bytes,
// covering the longest directory field, whose 16-bit length stops at 65535.
constexpr std::size_t kChunk = 256 * 1024;

// Returns a bare std::unexpected, which converts to std::expected<T, IoError> for whatever T the
// calling function returns.
std::unexpected<IoError> invalid(std::string message) {
  return std::unexpected(IoError(ErrorKind::InvalidData, std::move(message)));
}

std::unexpected<IoError> unsupported(std::string message) {
  return std::unexpected(IoError(ErrorKind::Unsupported, std::move(message)));
}

std::unexpected<IoError> unexpected_header(std::uint32_t actual, std::uint32_t expected) {
  return invalid(fmt::format("Encountered an unexpected header (actual: {:#x}, expected: {:#x}).", actual, expected));
}

std::unexpected<IoError> split_archive() { return unsupported("feature not supported: 'Spanned/split files'"); }

/// Little-endian field reader over a span; the caller checks the span's length.
struct Fields {
  const std::byte* p;
  // Built byte by byte, so neither the alignment of `p` nor the byte order of the host matters:
  // the bytes 50 4b give 0x4b50.
  std::uint16_t u16(std::size_t at) const {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(p[at]) | std::to_integer<unsigned>(p[at + 1]) << 8);
  }
  // The upper half is widened before the shift; a 16-bit value would promote to int, and shifting
  // it by 16 could reach the sign bit.
  std::uint32_t u32(std::size_t at) const { return u16(at) | static_cast<std::uint32_t>(u16(at + 2)) << 16; }
  std::uint64_t u64(std::size_t at) const { return u32(at) | static_cast<std::uint64_t>(u32(at + 4)) << 32; }
};

std::string to_string(std::span<const std::byte> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool is_ascii(std::string_view s) {
  // The cast matters where char is signed: there a byte such as 0xe9 is negative and would pass
  // the comparison. An empty string counts as ASCII.
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

/// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view s) { return support::text::is_valid_utf8(s); }

/// Room for an entry's data and one byte more (which shows data that runs
/// longer than stated), without wrapping for a stated size of 2^64 - 1.
std::uint64_t size_and_one(std::uint64_t size) {
  // The limit is returned unchanged because adding one would wrap to 0 and leave callers with an
  // empty buffer.
  return size == std::numeric_limits<std::uint64_t>::max() ? size : size + 1;
}

// The narrowing to uInt loses nothing for entry names, whose length comes from a 16-bit field.
std::uint32_t crc_of(std::string_view s) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

/// Sequential reads of a byte range of the source through one buffer, so a
/// central directory of any size is parsed without being held whole.
class RangeCursor {
 public:
  // Requires offset <= end, since the subtraction is unsigned; read_end_record establishes this
  // for the central directory. The source is held by reference and must outlive the cursor.
  RangeCursor(const RandomAccessSource& source, std::uint64_t offset, std::uint64_t end)
      : source_(source), next_(offset), end_(end) {
    buf_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, kChunk)));
  }

  /// The next `n` bytes (n at most kChunk / 2, as every directory field is).
  std::expected<std::span<const std::byte>, IoError> take(std::size_t n, const char* what) {
    // A refill is needed only when fewer than `n` bytes are left in the buffer. The returned span
    // points into that buffer, so it holds only until the next call: callers decode or copy a
    // field before taking the following one.
    if (end_pos_ - pos_ < n) {
      const std::size_t have = end_pos_ - pos_;
      // Checked before reading, so a field that crosses the end of the directory is reported as
      // such and the bytes after the directory are not touched.
      if (static_cast<std::uint64_t>(n - have) > end_ - next_) {
        return invalid(fmt::format("the central directory ends inside {}", what));
      }
      // The unread remainder moves to the front and the rest of the buffer is filled behind it.
      // With 30 bytes left in a full-sized buffer and 46 wanted, the 30 move down and up to 262114
      // new ones follow. The ranges may overlap, hence memmove.
      std::memmove(buf_.data(), buf_.data() + pos_, have);
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size() - have, end_ - next_));
      if (auto r = source_.read_exact_at(next_, std::span(buf_).subspan(have, want)); !r) {
        return std::unexpected(r.error());
      }
      next_ += want;
      pos_ = 0;
      end_pos_ = have + want;
    }
    auto out = std::span<const std::byte>(buf_).subspan(pos_, n);
    pos_ += n;
    return out;
  }

 private:
  const RandomAccessSource& source_;
  // Source offset just after the last buffered byte. The bytes in [pos_, end_pos_) of the buffer
  // have been read but not yet handed out.
  std::uint64_t next_;
  std::uint64_t end_;
  std::vector<std::byte> buf_;
  std::size_t pos_ = 0;
  std::size_t end_pos_ = 0;
};

// The end record's values, widened to 64 bits so that a ZIP64 record can replace them in place.
// After read_end_record succeeds, cd_offset + cd_size <= cd_limit holds, and the sum cannot wrap.
struct EndRecord {
  std::uint64_t position = 0;  // of the end-of-central-directory record
  std::uint32_t disk = 0;
  std::uint32_t cd_disk = 0;
  std::uint64_t entries_here = 0;
  std::uint64_t entries_total = 0;
  std::uint64_t cd_size = 0;
  std::uint64_t cd_offset = 0;
  std::uint64_t cd_limit = 0;  // where the central directory must end
  std::string comment;
  bool zip64 = false;
};

// Finds the end record by scanning the last 65557 bytes backwards, takes the ZIP64 values when a
// locator precedes it, and then checks that the directory they describe is consistent. Callers can
// use the offsets and the entry count without repeating these checks.
std::expected<EndRecord, IoError> read_end_record(const RandomAccessSource& source) {
  const std::uint64_t size = source.size;
  const auto not_found = [] { return invalid("unable to locate the end of central directory record"); };
  if (size < kEndSize) return not_found();
  const auto tail_len = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + kMaxCommentSize));
  std::vector<std::byte> tail(tail_len);
  const std::uint64_t tail_start = size - tail_len;
  if (auto r = source.read_exact_at(tail_start, tail); !r) return std::unexpected(r.error());

  // The last signature whose comment ends exactly at the end of the file wins;
  // failing that, the last one whose comment fits in the file.
  std::optional<std::size_t> found;
  std::optional<std::size_t> fitting;
  const Fields f{tail.data()};
  // Starts at the last position where a whole record fits, so every field read below stays inside
  // `tail`. For a 22-byte file only position 0 is tried.
  for (std::size_t i = tail_len - kEndSize + 1; i-- > 0;) {
    if (f.u32(i) != kEndSig) continue;
    const std::size_t comment_end = i + kEndSize + f.u16(i + 20);
    // An exact fit outranks a later signature that merely fits, so signature bytes inside an
    // archive comment do not hide the real record unless the length after them also ends exactly
    // at the end of the file.
    if (comment_end == tail_len) {
      found = i;
      break;
    }
    // The scan runs backwards, so the first one remembered is the last in the file. This accepts
    // an archive with extra bytes appended after its end record.
    if (comment_end < tail_len && !fitting) fitting = i;
  }
  if (!found) found = fitting;
  if (!found) return not_found();

  const std::size_t at = *found;
  EndRecord end;
  end.position = tail_start + at;
  end.disk = f.u16(at + 4);
  end.cd_disk = f.u16(at + 6);
  end.entries_here = f.u16(at + 8);
  end.entries_total = f.u16(at + 10);
  end.cd_size = f.u32(at + 12);
  end.cd_offset = f.u32(at + 16);
  end.comment = to_string(std::span(tail).subspan(at + kEndSize, f.u16(at + 20)));
  end.cd_limit = end.position;

  // The ZIP64 locator sits right before the end record.
  if (end.position >= kZip64LocatorSize) {
    std::array<std::byte, kZip64LocatorSize> loc{};
    if (auto r = source.read_exact_at(end.position - kZip64LocatorSize, loc); !r) return std::unexpected(r.error());
    const Fields lf{loc.data()};
    if (lf.u32(0) == kZip64LocatorSig) {
      const std::uint32_t record_disk = lf.u32(4);
      const std::uint64_t record_offset = lf.u64(8);
      const std::uint32_t total_disks = lf.u32(16);
      if (record_disk != 0 || total_disks > 1) return split_archive();
      const std::uint64_t locator_pos = end.position - kZip64LocatorSize;
      // The whole record must lie before the locator. Testing the order first keeps the
      // subtraction from wrapping when the stated offset is past the locator.
      if (record_offset > locator_pos || locator_pos - record_offset < kZip64EndSize) {
        return invalid("the ZIP64 end of central directory record lies outside the archive");
      }
      std::array<std::byte, kZip64EndSize> rec{};
      if (auto r = source.read_exact_at(record_offset, rec); !r) return std::unexpected(r.error());
      const Fields rf{rec.data()};
      if (rf.u32(0) != kZip64EndSig) return unexpected_header(rf.u32(0), kZip64EndSig);
      // Once a locator is present, all six values are taken from the ZIP64 record, whether or not
      // the 16-bit and 32-bit ones were at their maximum.
      end.disk = rf.u32(16);
      end.cd_disk = rf.u32(20);
      end.entries_here = rf.u64(24);
      end.entries_total = rf.u64(32);
      end.cd_size = rf.u64(40);
      end.cd_offset = rf.u64(48);
      // The directory now has to end before the ZIP64 record, which lies ahead of the locator and
      // the ordinary end record.
      end.cd_limit = record_offset;
      end.zip64 = true;
    }
  }

  // A single-file archive is disk 0 and holds every entry on it.
  if (end.disk != end.cd_disk || end.entries_here != end.entries_total || end.disk != 0) return split_archive();
  // Written without cd_offset + cd_size, which could wrap for ZIP64 values. With offset 100, size
  // 50 and limit 140, 50 > 40 is refused; a gap between the directory and its end record is
  // allowed.
  if (end.cd_offset > end.cd_limit || end.cd_size > end.cd_limit - end.cd_offset) {
    return invalid(fmt::format("the central directory ({} bytes at offset {}) runs past its end record", end.cd_size,
                               end.cd_offset));
  }
  // Each entry takes at least one fixed-size header, so this bounds the parsing loop in open: a
  // directory of 100 bytes with 46-byte headers can hold no more than 2 entries.
  if (end.entries_total > end.cd_size / kCentralHeaderSize) {
    return invalid(fmt::format("{} entries cannot fit in a central directory of {} bytes", end.entries_total,
                               end.cd_size));
  }
  return end;
}

/// Applies the extra fields the reader understands to `entry`.
std::expected<void, IoError> read_extra_fields(std::span<const std::byte> extra, ZipEntry& entry,
                                               bool wants_uncompressed, bool wants_compressed, bool wants_offset,
                                               std::optional<std::string>& unicode_path) {
  std::size_t at = 0;
  // Each field is a 2-byte id, a 2-byte size and that many bytes of data. `at` cannot pass the end
  // because `size` is checked against what remains; a tail of fewer than 4 bytes is ignored, as
  // are unknown ids.
  while (extra.size() - at >= 4) {
    const Fields f{extra.data() + at};
    const std::uint16_t id = f.u16(0);
    const std::size_t size = f.u16(2);
    const std::size_t remaining = extra.size() - at - 4;
    if (size > remaining) {
      return invalid(fmt::format("extra field size was indicated to be {} but only {} bytes remain", size, remaining));
    }
    const Fields data{extra.data() + at + 4};
    if (id == kExtraZip64) {
      std::size_t pos = 0;
      const auto next = [&](std::uint64_t& value) -> bool {
        if (size - pos < 8) return false;
        value = data.u64(pos);
        pos += 8;
        return true;
      };
      // The ZIP64 field holds only the values whose 32-bit counterpart in the header is
      // 0xffffffff, in this fixed order, so the order of the calls is part of the format. If only
      // the offset is wanted, it is the first 8 bytes of the data, not the third group.
      if ((wants_uncompressed && !next(entry.uncompressed_size)) || (wants_compressed && !next(entry.compressed_size)) ||
          (wants_offset && !next(entry.local_header_offset))) {
        return invalid(fmt::format("the ZIP64 extended information field of {} is too short", entry.display_name()));
      }
    } else if (id == kExtraUnicodePath) {
      // The data is a version byte of 1, the CRC-32 of the stored name, then the UTF-8 name. A CRC
      // that does not match means the stored name was changed after the field was written, so the
      // field is ignored rather than treated as an error.
      if (size >= 5 && std::to_integer<unsigned>(extra[at + 4]) == 1 && data.u32(1) == crc_of(entry.raw_name)) {
        auto text = to_string(extra.subspan(at + 9, size - 5));
        if (is_utf8(text)) unicode_path = std::move(text);
      }
    } else if (id == kExtraTimestamp) {
      // Bit 0 of the first byte says that a modification time follows. The time is signed, so
      // dates before 1970 come out negative.
      if (size >= 5 && (std::to_integer<unsigned>(extra[at + 4]) & 1) != 0) {
        entry.modified_unix = static_cast<std::int32_t>(data.u32(1));
      }
    }
    at += 4 + size;
  }
  return {};
}

std::expected<ZipEntry, IoError> read_central_header(RangeCursor& cursor, std::size_t index) {
  auto header = cursor.take(kCentralHeaderSize, "an entry's header");
  if (!header) return std::unexpected(header.error());
  const Fields f{header->data()};
  if (f.u32(0) != kCentralHeaderSig) return unexpected_header(f.u32(0), kCentralHeaderSig);

  ZipEntry entry;
  entry.index = index;
  entry.version_made_by = f.u16(4);
  entry.version_needed = f.u16(6);
  entry.flags = f.u16(8);
  const std::uint16_t method = f.u16(10);
  // The header stores the time at 12 and the date at 14, while from_fields takes the date first.
  entry.modified = DosDateTime::from_fields(f.u16(14), f.u16(12));
  entry.crc32 = f.u32(16);
  entry.compressed_size = f.u32(20);
  entry.uncompressed_size = f.u32(24);
  const std::size_t name_len = f.u16(28);
  const std::size_t extra_len = f.u16(30);
  const std::size_t comment_len = f.u16(32);
  entry.internal_attributes = f.u16(36);
  entry.external_attributes = f.u32(38);
  entry.local_header_offset = f.u32(42);

  // This runs while the directory is parsed, so one entry with another method makes the whole
  // archive fail to open. The cast below and the switch in open_entry rely on only these three
  // values getting through.
  if (method != 0 && method != 8 && method != 9) return unsupported(fmt::format("compression not supported: {}", method));
  entry.method = static_cast<CompressionMethod>(method);

  auto name = cursor.take(name_len, "an entry's name");
  if (!name) return std::unexpected(name.error());
  entry.raw_name = to_string(*name);
  auto extra = cursor.take(extra_len, "an entry's extra field");
  if (!extra) return std::unexpected(extra.error());
  std::optional<std::string> unicode_path;
  // The three flags are computed from the 32-bit header values before the call, since the call
  // overwrites those same members with the ZIP64 ones.
  if (auto r = read_extra_fields(*extra, entry, entry.uncompressed_size == 0xffffffff,
                                 entry.compressed_size == 0xffffffff, entry.local_header_offset == 0xffffffff,
                                 unicode_path);
      !r) {
    return std::unexpected(r.error());
  }
  auto comment = cursor.take(comment_len, "an entry's comment");
  if (!comment) return std::unexpected(comment.error());
  entry.comment = to_string(*comment);

  // A stored name that the flag calls UTF-8 but is not still has the
  // Unicode Path field, when its CRC matches the stored bytes.
  if ((entry.flags & (1u << 11)) != 0 && is_utf8(entry.raw_name)) {
    entry.name = entry.raw_name;
  } else if (unicode_path) {
    entry.name = std::move(unicode_path);
  } else if (is_ascii(entry.raw_name)) {
    entry.name = entry.raw_name;
  }
  return entry;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries

DosDateTime DosDateTime::from_fields(std::uint16_t date, std::uint16_t time) {
  DosDateTime t;
  t.year = static_cast<std::uint16_t>(1980 + (date >> 9));
  t.month = static_cast<std::uint8_t>((date >> 5) & 0x0f);
  t.day = static_cast<std::uint8_t>(date & 0x1f);
  t.hour = static_cast<std::uint8_t>(time >> 11);
  t.minute = static_cast<std::uint8_t>((time >> 5) & 0x3f);
  t.second = static_cast<std::uint8_t>((time & 0x1f) * 2);
  return t;
}

// Goes by the stored bytes, so it also works for an entry whose name could not be decoded.
bool ZipEntry::is_dir() const { return !raw_name.empty() && raw_name.back() == '/'; }

std::optional<std::uint32_t> ZipEntry::unix_mode() const {
  if (host_system() != kHostUnix) return std::nullopt;
  // The mode sits in the upper half: 0x81a40000 gives 0100644, a regular file with rw-r--r--.
  return external_attributes >> 16;
}

bool ZipEntry::is_symlink() const {
  const auto mode = unix_mode();
  // Masks out the file type before comparing: 0120777 gives 0120000 and matches, while 0100644
  // gives 0100000 and does not.
  return mode && (*mode & 0170000) == 0120000;
}

// For messages: an undecoded name keeps its printable ASCII bytes and shows the others in hex, so
// a stored byte 0x82 appears as \x82.
std::string ZipEntry::display_name() const {
  if (name) return *name;
  std::string out;
  for (const char c : raw_name) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) {
      out += c;
    } else {
      out += fmt::format("\\x{:02x}", u);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// The archive

std::expected<ZipArchive, IoError> ZipArchive::open(RandomAccessSource source) {
  auto end = read_end_record(source);
  if (!end) return std::unexpected(end.error());

  ZipArchive archive;
  archive.comment_ = std::move(end->comment);
  archive.zip64_ = end->zip64;
  // The count is only what the file states, so the reservation is capped and the vector grows
  // beyond 4096 as entries are really parsed.
  archive.entries_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(end->entries_total, 4096)));
  RangeCursor cursor(source, end->cd_offset, end->cd_offset + end->cd_size);
  for (std::uint64_t i = 0; i < end->entries_total; ++i) {
    auto entry = read_central_header(cursor, static_cast<std::size_t>(i));
    if (!entry) return std::unexpected(entry.error());
    archive.entries_.push_back(std::move(*entry));
  }

  // Every entry's data lies between its local header and the next header (or
  // the central directory); two entries never share bytes.
  auto& bounds = archive.boundaries_;
  bounds.reserve(archive.entries_.size() + 1);
  for (const auto& e : archive.entries_) {
    // The first test keeps the subtraction from wrapping. It also makes every offset smaller than
    // cd_offset, which the boundary list below depends on.
    if (e.local_header_offset >= end->cd_offset || end->cd_offset - e.local_header_offset < kLocalHeaderSize) {
      return invalid(fmt::format("the local header of {} lies outside the archive's data", e.display_name()));
    }
    bounds.push_back(e.local_header_offset);
  }
  std::sort(bounds.begin(), bounds.end());
  // Sorting brings equal offsets together, so comparing neighbours finds two entries that name the
  // same local header.
  if (auto dup = std::adjacent_find(bounds.begin(), bounds.end()); dup != bounds.end()) {
    return invalid(fmt::format("two entries overlap at offset {}", *dup));
  }
  // Added after the sort and still in order, as every offset is below it. It gives the last entry
  // an upper limit; an empty archive has this one boundary.
  bounds.push_back(end->cd_offset);
  // The cursor refers to `source`, so the move waits until the last read through it is done.
  archive.source_ = std::move(source);
  return archive;
}

std::expected<ZipArchive, IoError> ZipArchive::open_file(const std::filesystem::path& path) {
  auto source = RandomAccessSource::open_file(path);
  if (!source) return std::unexpected(source.error());
  return open(std::move(*source));
}

// Linear search in directory order, so the first of several equal names wins. The pointer refers
// into the archive's own entry list.
const ZipEntry* ZipArchive::find(std::string_view name) const {
  for (const auto& e : entries_) {
    if (e.name && *e.name == name) return &e;
  }
  return nullptr;
}

std::expected<EntryReader, IoError> ZipArchive::open_entry(std::size_t index) const {
  if (index >= entries_.size()) return invalid(fmt::format("entry index {} out of range", index));
  const ZipEntry& e = entries_[index];
  if (e.is_encrypted()) return unsupported("feature not supported: 'Encrypted files'");
  if (e.method == CompressionMethod::Stored && e.compressed_size != e.uncompressed_size) {
    return invalid(fmt::format("size mismatch in {}: stored with {} bytes of data for {} bytes", e.display_name(),
                               e.compressed_size, e.uncompressed_size));
  }
  // The first boundary strictly above the entry's own offset. With headers at 0 and 100 and the
  // directory at 250, the entry at 0 gets 100 and the one at 100 gets 250. The directory's offset
  // is in the list, so the result can be dereferenced.
  const std::uint64_t limit = *std::upper_bound(boundaries_.begin(), boundaries_.end(), e.local_header_offset);

  // The state lives on the heap because zlib keeps a pointer back to its z_stream, which therefore
  // must not move when the reader does. Entry values are copied in, so the reader has no pointer
  // to the ZipEntry.
  auto state = std::make_unique<EntryReader::State>();
  state->source = source_;
  state->name = e.display_name();
  state->method = e.method;
  state->expected_crc = e.crc32;
  state->expected_size = e.uncompressed_size;

  // One read brings the local header and, for a small entry, all of its data.
  const std::uint64_t region = limit - e.local_header_offset;
  if (region < kLocalHeaderSize) {
    return invalid(fmt::format("the local header of {} runs into the next entry", e.display_name()));
  }
  // The 64 bytes allow for a local extra field of unknown length: a 9-byte name and 1000 bytes of
  // data give 30 + 9 + 64 + 1000 = 1103. Large sizes are caught by the comparison first, so the
  // sum cannot wrap.
  const std::uint64_t guess =
      e.compressed_size >= kChunk ? kChunk : kLocalHeaderSize + e.raw_name.size() + 64 + e.compressed_size;
  // Staying within `region` keeps the read out of the next entry. All three limits are at least a
  // local header long, so the header fields can be decoded from the result.
  const auto first = static_cast<std::size_t>(std::min<std::uint64_t>({region, guess, kChunk}));
  const std::size_t input_size = e.method == CompressionMethod::Deflated
                                     ? std::max<std::size_t>(first, std::min<std::uint64_t>(e.compressed_size, kChunk))
                                     : first;
  state->in.resize(input_size);
  if (auto r = source_.read_exact_at(e.local_header_offset, std::span(state->in).first(first)); !r) {
    return std::unexpected(r.error());
  }
  const Fields f{state->in.data()};
  if (f.u32(0) != kLocalHeaderSig) return unexpected_header(f.u32(0), kLocalHeaderSig);
  // Uses the name and extra lengths of the local header, since its extra field may differ in
  // length from the one in the central directory.
  const std::uint64_t data_start = e.local_header_offset + kLocalHeaderSize + f.u16(26) + f.u16(28);
  if (data_start > limit || e.compressed_size > limit - data_start) {
    return invalid(fmt::format("the data of {} ({} bytes) runs into the next entry or the central directory",
                               e.display_name(), e.compressed_size));
  }
  state->end = data_start + e.compressed_size;
  // What the first read brought of the data stays as input.
  const std::uint64_t read_end = e.local_header_offset + first;
  // For a header at 0, a 9-byte name, no extra field and 1000 bytes of data, data_start is 39 and
  // the end is 1039. If the first read reached 1039, [39, 1039) is ready as input and `next`
  // equals `end`, leaving nothing to fetch.
  if (read_end > data_start) {
    state->in_pos = static_cast<std::size_t>(data_start - e.local_header_offset);
    state->in_end = static_cast<std::size_t>(std::min(read_end, state->end) - e.local_header_offset);
    state->next = std::min(read_end, state->end);
  } else {
    // A long local extra field used up the whole first read, so no data is buffered yet and
    // reading starts at the data itself.
    state->next = data_start;
  }

  switch (e.method) {
    case CompressionMethod::Stored: break;
    case CompressionMethod::Deflated:
      // Negative window bits select raw deflate, as ZIP entries carry no zlib header or checksum
      // trailer.
      if (inflateInit2(&state->z, -MAX_WBITS) != Z_OK) return std::unexpected(IoError(ErrorKind::Other, "inflateInit2 failed"));
      state->z_ready = true;
      // Points into `in`, so that vector must not be reallocated while the stream is in use.
      state->z.next_in = reinterpret_cast<Bytef*>(state->in.data() + state->in_pos);
      state->z.avail_in = static_cast<uInt>(state->in_end - state->in_pos);
      break;
    case CompressionMethod::Deflate64:
      state->d64 = std::make_unique<Deflate64Decoder>(
          static_cast<std::size_t>(std::min<std::uint64_t>(e.compressed_size + 64, kChunk)));
      break;
  }
  return EntryReader(std::move(state));
}

std::expected<std::vector<std::byte>, IoError> ZipArchive::read_entry(std::size_t index, std::uint64_t max_size) const {
  // Checked here as well as in open_entry, because the entry is looked up before that call.
  if (index >= entries_.size()) return invalid(fmt::format("entry index {} out of range", index));
  const ZipEntry& e = entries_[index];
  if (e.uncompressed_size > max_size) {
    return invalid(fmt::format("{} is {} bytes long, more than the {} bytes allowed", e.display_name(),
                               e.uncompressed_size, max_size));
  }
  auto reader = open_entry(index);
  if (!reader) return std::unexpected(reader.error());
  // The buffer grows with the data, so a stated size that the data does not
  // bear out costs nothing; the reader stops at the stated size.
  const std::uint64_t room = size_and_one(e.uncompressed_size);
  std::vector<std::byte> data(static_cast<std::size_t>(std::min<std::uint64_t>(room, kChunk)));
  std::size_t filled = 0;
  for (;;) {
    if (filled == data.size()) {
      // Doubles up to `room`: a stated 600 KiB goes through 262144 and 524288 to 614401 bytes. An
      // entry stated as empty still starts with a one-byte buffer.
      data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(data.size() * 2, room)));
    }
    auto n = reader->read(std::span(data).subspan(filled));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    filled += *n;
  }
  data.resize(filled);
  return data;
}

// Streams the entry in blocks of at most kChunk bytes and returns the number delivered. A read
// error can come after earlier blocks have reached the sink, so the caller must discard that
// output on failure.
std::expected<std::uint64_t, IoError> ZipArchive::copy_entry(std::size_t index, const Sink& sink) const {
  auto reader = open_entry(index);
  if (!reader) return std::unexpected(reader.error());
  // Indexing is valid here because open_entry has already refused an index out of range.
  std::vector<std::byte> buf(static_cast<std::size_t>(
      std::min<std::uint64_t>(size_and_one(entries_[index].uncompressed_size), kChunk)));
  std::uint64_t total = 0;
  for (;;) {
    auto n = reader->read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return total;
    if (auto r = sink(std::span(buf).first(*n)); !r) return std::unexpected(r.error());
    total += *n;
  }
}

}  // namespace support::zip
