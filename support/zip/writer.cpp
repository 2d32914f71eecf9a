/*
 * Writes a ZIP archive from front to back through a sink, without seeking back. Each entry's local
 * header goes out ahead of its data with final sizes and CRC-32, and a record of it stays in
 * memory. Finishing turns those records into the central directory and the end records. A running
 * offset, advanced after each successful write, supplies the positions stored there. A recorded
 * failure is returned by later entry and finish calls, so an archive is a run of entries followed
 * by one successful finish.
 */
#include <support/zip/writer.hpp>

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "format.hpp"

namespace support::zip {

using support::error::ErrorKind;

using namespace format;  // NOLINT(google-build-using-namespace)

namespace {

constexpr std::uint16_t kVersionMadeBy = 0x033F;  // Unix, 6.3
constexpr std::uint16_t kVersionZip64End = 46;
// Declares names to be UTF-8. It is set on each entry without looking at the name, so callers must
// pass UTF-8.
constexpr std::uint16_t kFlagUtf8 = 0x0800;
constexpr std::uint64_t k4GiB = 0x1'0000'0000ULL;
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
constexpr std::size_t kMaxName = 0xFFFF;
// Data up to this size goes out in one write with its header.
constexpr std::size_t kJoinLimit = 64 * 1024;
// The central directory goes out in pieces of about this size.
constexpr std::size_t kDirectoryChunk = 1 << 20;

// Builds header bytes in memory. Integers are split low byte first, as ZIP requires and whatever
// the host's byte order: 0x04034b50 becomes 50 4b 03 04.
struct Bytes {
  std::vector<std::byte> out;
  void u8(std::uint8_t v) { out.push_back(static_cast<std::byte>(v)); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  void u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v));
    u32(static_cast<std::uint32_t>(v >> 32));
  }
  void raw(std::span<const std::byte> b) { out.insert(out.end(), b.begin(), b.end()); }
  void text(std::string_view s) { raw(std::as_bytes(std::span(s.data(), s.size()))); }
};

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// One compressor per level and thread: allocating one costs more than
// compressing a small file.
libdeflate_compressor* compressor_for(int level) {
  thread_local std::array<std::unique_ptr<libdeflate_compressor, CompressorFree>, 10> compressors;
  // The level indexes the array directly, so it must already lie in 0 to 9; deflate_buffer clamps
  // it. The array keeps ownership, so callers must not free the result or pass it to another
  // thread. A failed allocation leaves the slot empty and is tried again next time.
  auto& c = compressors[static_cast<std::size_t>(level)];
  if (!c) c.reset(libdeflate_alloc_compressor(level));
  return c.get();
}

IoError invalid_input(std::string message) { return IoError(ErrorKind::InvalidInput, std::move(message)); }

}  // namespace

// Passing the result of an earlier call as crc continues the checksum over the next piece of data.
std::uint32_t crc32_of(std::span<const std::byte> data, std::uint32_t crc) {
  return static_cast<std::uint32_t>(libdeflate_crc32(crc, data.data(), data.size()));
}

std::vector<std::byte> deflate_buffer(std::span<const std::byte> data, int level) {
  // Out-of-range levels are moved to the nearest valid one, so 12 compresses as 9 and -1 as 0.
  level = std::clamp(level, 0, 9);
  // Nothing, as one final fixed-Huffman block holding only its end code (the
  // encoder would write an empty stored block instead).
  if (data.empty() && level > 0) return {std::byte{0x03}, std::byte{0x00}};
  libdeflate_compressor* c = compressor_for(level);
  if (c == nullptr) throw std::bad_alloc();
  const std::size_t bound = libdeflate_deflate_compress_bound(c, data.size());
  // Left uninitialised on purpose: the compressor overwrites what is used, and zeroing a buffer as
  // large as the bound would be wasted work.
  auto scratch = std::make_unique_for_overwrite<std::byte[]>(bound);
  const std::size_t n = libdeflate_deflate_compress(c, data.data(), data.size(), scratch.get(), bound);
  // The bound always suffices; the result is copied so that it holds no
  // more memory than its length.
  return std::vector<std::byte>(scratch.get(), scratch.get() + n);
}

// ---------------------------------------------------------------------------

struct ZipWriter::State {
  // What the central directory repeats about an entry. The offset is where the entry's local
  // header begins.
  struct Record {
    std::string name;
    std::uint16_t version_needed = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t offset = 0;
    std::uint32_t external_attributes = 0;
  };

  Sink sink;
  std::uint64_t offset = 0;
  std::vector<Record> records;
  bool zip64 = false;
  bool finished = false;
  std::optional<IoError> failure;

  // Makes the failure permanent: check_writable and finish return it from then on, so no directory
  // is written over a half-written entry.
  std::expected<void, IoError> fail(IoError error) {
    failure = error;
    return std::unexpected(std::move(error));
  }

  // All output passes through here, which keeps offset equal to the position of the next byte. It
  // advances only after the sink succeeds. Empty input does not reach the sink.
  std::expected<void, IoError> put(std::span<const std::byte> bytes) {
    if (bytes.empty()) return {};
    if (auto r = sink(bytes); !r) return fail(std::move(r.error()));
    offset += bytes.size();
    return {};
  }

  // Runs before anything is written for an entry. An overlong name or an unsupported method, such
  // as Deflate64, is recorded as a failure and so ends the whole archive, not just this entry.
  // Calling after finish is refused without being recorded.
  std::expected<void, IoError> check_writable(std::string_view name, CompressionMethod method) {
    if (failure) return std::unexpected(*failure);
    if (finished) return std::unexpected(invalid_input("the archive is already finished"));
    if (name.size() > kMaxName) {
      return fail(invalid_input(fmt::format("entry name is {} bytes long, more than the 65,535 a ZIP header holds", name.size())));
    }
    if (method != CompressionMethod::Stored && method != CompressionMethod::Deflated) {
      return fail(invalid_input(fmt::format("compression not supported: {}", static_cast<unsigned>(method))));
    }
    return {};
  }

  // The local header, name and extra field of a new entry, and its record.
  std::vector<std::byte> begin_entry(std::string_view name, CompressionMethod method, std::uint32_t crc,
                                     std::uint64_t compressed, std::uint64_t uncompressed,
                                     std::uint32_t external_attributes) {
    Record r;
    r.external_attributes = external_attributes;
    r.name = std::string(name);
    r.method = static_cast<std::uint16_t>(method);
    r.version_needed = (method == CompressionMethod::Deflated || name.ends_with('/')) ? 20 : 10;
    r.crc32 = crc;
    r.compressed_size = compressed;
    r.uncompressed_size = uncompressed;
    // Must be taken before the header is put, since put moves offset past it.
    r.offset = offset;

    // One large size moves both into the extra field: 5 GiB compressed to 1 GiB puts the 32-bit
    // maximum in both header fields and the two real values in the extra field.
    const bool big_sizes = compressed >= k4GiB || uncompressed >= k4GiB;
    const bool big_offset = r.offset >= k4GiB;
    // Stays set for the rest of the archive, so finish adds the ZIP64 end records even if later
    // entries are small.
    if (big_sizes || big_offset) zip64 = true;

    Bytes extra;
    if (big_sizes) {
      extra.u16(kExtraZip64);
      extra.u16(big_offset ? 24 : 16);
      // The extra field holds the uncompressed size first, the reverse of the order in the header
      // itself.
      extra.u64(uncompressed);
      extra.u64(compressed);
      if (big_offset) extra.u64(r.offset);
    }

    Bytes h;
    h.out.reserve(kLocalHeaderSize + name.size() + extra.out.size());
    h.u32(kLocalHeaderSig);
    h.u16(r.version_needed);
    h.u16(kFlagUtf8);
    h.u16(r.method);
    // No time is recorded, so the output does not depend on when it was written.
    h.u16(0);  // time
    h.u16(0);  // date
    h.u32(crc);
    h.u32(big_sizes ? kMax32 : static_cast<std::uint32_t>(compressed));
    h.u32(big_sizes ? kMax32 : static_cast<std::uint32_t>(uncompressed));
    h.u16(static_cast<std::uint16_t>(name.size()));
    h.u16(static_cast<std::uint16_t>(extra.out.size()));
    h.text(name);
    h.raw(extra.out);
    // The record is added before the header reaches the sink. If that write fails, the stored
    // failure keeps finish from listing the entry.
    records.push_back(std::move(r));
    // The move is spelled out because a member of a local variable would otherwise be copied.
    return std::move(h.out);
  }

  // Appends one directory entry, applying the same size limits as the local header so that both
  // agree.
  void central_record(Bytes& b, const Record& r) const {
    const bool big_sizes = r.compressed_size >= k4GiB || r.uncompressed_size >= k4GiB;
    const bool big_offset = r.offset >= k4GiB;
    Bytes extra;
    if (big_sizes || big_offset) {
      extra.u16(kExtraZip64);
      // Counts only the values that follow: 16 for the sizes, 8 for the offset, 24 for both. A
      // small entry that starts at 5 GiB gets 8 and keeps its real sizes in the fixed fields.
      extra.u16(static_cast<std::uint16_t>((big_sizes ? 16 : 0) + (big_offset ? 8 : 0)));
      if (big_sizes) {
        extra.u64(r.uncompressed_size);
        extra.u64(r.compressed_size);
      }
      if (big_offset) extra.u64(r.offset);
    }
    b.u32(kCentralHeaderSig);
    b.u16(kVersionMadeBy);
    b.u16(r.version_needed);
    b.u16(kFlagUtf8);
    b.u16(r.method);
    b.u16(0);  // time
    b.u16(0);  // date
    b.u32(r.crc32);
    b.u32(big_sizes ? kMax32 : static_cast<std::uint32_t>(r.compressed_size));
    b.u32(big_sizes ? kMax32 : static_cast<std::uint32_t>(r.uncompressed_size));
    b.u16(static_cast<std::uint16_t>(r.name.size()));
    b.u16(static_cast<std::uint16_t>(extra.out.size()));
    b.u16(0);  // comment length
    b.u16(0);  // disk
    b.u16(0);  // internal attributes
    b.u32(r.external_attributes);
    b.u32(big_offset ? kMax32 : static_cast<std::uint32_t>(r.offset));
    b.text(r.name);
    b.raw(extra.out);
  }
};

// Positions count from start_offset, so an archive that follows other bytes in the same output
// records offsets that include them.
ZipWriter::ZipWriter(Sink sink, std::uint64_t start_offset) : state_(std::make_unique<State>()) {
  state_->sink = std::move(sink);
  state_->offset = start_offset;
}
// A moved-from writer has no state left, so it may only be destroyed or assigned to.
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

std::expected<void, IoError> ZipWriter::write_entry(std::string_view name, CompressionMethod method, int level,
                                                    std::span<const std::byte> data,
                                                    std::optional<Precompressed> precompressed,
                                                    std::uint32_t external_attributes) {
  State& s = *state_;
  if (auto r = s.check_writable(name, method); !r) return r;
  std::uint32_t crc = 0;
  std::uint64_t uncompressed = 0;
  std::vector<std::byte> encoded;
  std::span<const std::byte> body = data;
  // Precompressed data is passed on as it stands: its CRC-32 and uncompressed size come from the
  // caller, and level is ignored.
  if (precompressed) {
    crc = precompressed->crc32;
    uncompressed = precompressed->uncompressed_size;
  } else {
    crc = crc32_of(data);
    uncompressed = data.size();
    if (method == CompressionMethod::Deflated) {
      encoded = deflate_buffer(data, level);
      // The span points into encoded, which therefore has to live until the last put.
      body = encoded;
    }
  }
  std::vector<std::byte> head = s.begin_entry(name, method, crc, body.size(), uncompressed, external_attributes);
  // Small entries reach the sink in one call. Larger bodies are sent separately, which avoids
  // copying them behind the header.
  if (body.size() <= kJoinLimit) {
    head.insert(head.end(), body.begin(), body.end());
    return s.put(head);
  }
  if (auto r = s.put(head); !r) return r;
  return s.put(body);
}

std::expected<void, IoError> ZipWriter::write_entry_from(std::string_view name, CompressionMethod method,
                                                         Precompressed stated, std::uint64_t compressed_size,
                                                         const CopyData& copy, std::uint32_t external_attributes) {
  State& s = *state_;
  if (auto r = s.check_writable(name, method); !r) return r;
  // The header goes out before the data is seen and cannot be corrected later, so the stated
  // values must be right. Of these, only the compressed size is checked against what arrives.
  const std::vector<std::byte> head =
      s.begin_entry(name, method, stated.crc32, compressed_size, stated.uncompressed_size, external_attributes);
  if (auto r = s.put(head); !r) return r;
  std::uint64_t handed = 0;
  // Refers to local variables, so copy must not keep this sink after it returns.
  const Sink counting = [&](std::span<const std::byte> bytes) -> std::expected<void, IoError> {
    // handed never exceeds the stated size, so the subtraction cannot wrap. With 100 bytes stated
    // and 80 handed over, a piece of 30 is refused whole because only 20 remain.
    if (bytes.size() > compressed_size - handed) {
      return std::unexpected(IoError(ErrorKind::InvalidData, fmt::format("the data of {} is longer than the stated {} bytes", name, compressed_size)));
    }
    handed += bytes.size();
    return s.put(bytes);
  };
  // A failure already recorded by the real sink wins over whatever copy returns, since copy may
  // have altered it. Other errors are recorded now, because the header is already out.
  if (auto r = copy(counting); !r) return s.failure ? std::unexpected(*s.failure) : s.fail(std::move(r.error()));
  if (handed != compressed_size) {
    return s.fail(IoError(ErrorKind::InvalidData,
                          fmt::format("the data of {} ended after {} of the stated {} bytes", name, handed, compressed_size)));
  }
  return {};
}

std::expected<void, IoError> ZipWriter::finish() {
  State& s = *state_;
  if (s.failure) return std::unexpected(*s.failure);
  if (s.finished) return std::unexpected(invalid_input("the archive is already finished"));
  // Set before writing, so finish cannot run twice and add a second directory.
  s.finished = true;

  const std::uint64_t cd_offset = s.offset;
  std::uint64_t cd_size = 0;
  Bytes b;
  for (const auto& r : s.records) {
    s.central_record(b, r);
    // Full pieces are sent and the buffer reused, which bounds its size for archives with very
    // many entries. The last piece stays in the buffer and goes out together with the end records.
    if (b.out.size() >= kDirectoryChunk) {
      cd_size += b.out.size();
      if (auto w = s.put(b.out); !w) return w;
      b.out.clear();
    }
  }
  // Has to come before the end records are appended to the same buffer, or they would be counted
  // as part of the directory.
  cd_size += b.out.size();

  const std::uint64_t count = s.records.size();
  if (count > 0xFFFF || cd_offset >= k4GiB || cd_size >= kMax32) s.zip64 = true;
  if (s.zip64) {
    // Computed rather than read from the running offset, which does not yet include the directory
    // bytes still in the buffer.
    const std::uint64_t record_offset = cd_offset + cd_size;
    b.u32(kZip64EndSig);
    // The length of the record after this field: two 16-bit, two 32-bit and four 64-bit values, or
    // 4 + 8 + 32 bytes.
    b.u64(44);
    b.u16(kVersionMadeBy);
    b.u16(kVersionZip64End);
    b.u32(0);  // this disk
    b.u32(0);  // disk of the central directory
    b.u64(count);
    b.u64(count);
    b.u64(cd_size);
    b.u64(cd_offset);
    b.u32(kZip64LocatorSig);
    b.u32(0);  // disk of the ZIP64 record
    b.u64(record_offset);
    b.u32(1);  // total disks
  }
  // An archive of 70,000 entries stores 0xFFFF here and its real count in the ZIP64 record above.
  const auto count16 = static_cast<std::uint16_t>(count >= 0xFFFF ? 0xFFFF : count);
  b.u32(kEndSig);
  b.u16(0);
  b.u16(0);
  b.u16(count16);
  b.u16(count16);
  b.u32(cd_size >= kMax32 ? kMax32 : static_cast<std::uint32_t>(cd_size));
  b.u32(cd_offset >= k4GiB ? kMax32 : static_cast<std::uint32_t>(cd_offset));
  b.u16(0);  // comment length
  return s.put(b.out);
}

// Includes start_offset; after a successful finish it is the position just past the archive.
std::uint64_t ZipWriter::offset() const { return state_->offset; }
std::size_t ZipWriter::entry_count() const { return state_->records.size(); }
// May turn true as late as finish, when the entry count or the directory's size or position
// demands it.
bool ZipWriter::is_zip64() const { return state_->zip64; }

}  // namespace support::zip
