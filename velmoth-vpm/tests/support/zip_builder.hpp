/*
 * Builds a ZIP archive in memory from entries collected by chained calls. Adding an entry
 * compresses its data at once and keeps both forms; the archive is laid out only when its bytes
 * are asked for, which changes nothing in the builder and can be repeated. That pass writes each
 * local header with its data and collects the matching central directory record on the side, then
 * appends the directory and the end record. Names are neither checked nor changed, so tests can
 * build archives with unusual paths.
 */
#pragma once
// Small ZIP archives built in memory for tests: stored or deflated entries,
// names taken byte for byte, and a way to mark an entry as a Unix link.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace velmoth_vpm::testing {

class ZipBuilder {
 public:
  /// Adds an entry; `deflate` compresses it with raw Deflate (method 8).
  ZipBuilder& add(std::string name, std::string_view data, bool deflate = true, bool symlink = false) {
    // Method 8 is Deflate and 0 is plain storage. The original data is kept next to the stored
    // form because the headers need its length and checksum.
    Entry e{std::move(name), std::string(data), deflate ? 8u : 0u, symlink, {}};
    e.stored = deflate ? compress(data) : std::string(data);
    entries_.push_back(std::move(e));
    return *this;
  }
  // The name is used as given; in a ZIP archive a folder is recognized by the slash at its end,
  // which the caller must supply.
  ZipBuilder& folder(std::string name) { return add(std::move(name), "", false); }

  /// The archive's bytes. With `corrupt_data`, the first stored byte of every
  /// non-empty entry is flipped after its CRC-32 was computed.
  [[nodiscard]] std::string bytes(bool corrupt_data = false) const {
    std::string out;
    std::string central;
    for (const auto& e : entries_) {
      // Taken before the local header is written, because the central record must point at that
      // header's first byte.
      const auto offset = static_cast<std::uint32_t>(out.size());
      const auto crc = static_cast<std::uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
      std::string stored = e.stored;
      // Changes one bit of an entry held with method 0. The length stays the same and the checksum
      // is that of the original data, so a reader gets through the headers and fails on the CRC.
      if (corrupt_data && !stored.empty() && e.method == 0) stored[0] = static_cast<char>(stored[0] ^ 0x20);
      put32(out, 0x04034b50);
      put16(out, 20);
      put16(out, 0);
      put16(out, e.method);
      put16(out, 0);
      // A DOS date packs year, month and day: 0x21 is month 1 (1 << 5) plus day 1 in year 0, which
      // is 1980-01-01. The constant keeps the output the same on each run.
      put16(out, 0x21);
      put32(out, crc);
      put32(out, static_cast<std::uint32_t>(stored.size()));
      put32(out, static_cast<std::uint32_t>(e.data.size()));
      put16(out, static_cast<std::uint32_t>(e.name.size()));
      put16(out, 0);
      out += e.name;
      out += stored;

      put32(central, 0x02014b50);
      put16(central, (3u << 8) | 20u);  // made by Unix
      put16(central, 20);
      put16(central, 0);
      put16(central, e.method);
      put16(central, 0);
      put16(central, 0x21);
      put32(central, crc);
      put32(central, static_cast<std::uint32_t>(stored.size()));
      put32(central, static_cast<std::uint32_t>(e.data.size()));
      put16(central, static_cast<std::uint32_t>(e.name.size()));
      put16(central, 0);
      put16(central, 0);
      put16(central, 0);
      put16(central, 0);
      // The upper 16 bits carry the Unix mode, which readers use because of the "made by Unix"
      // mark: 0120777 is a symbolic link, 0100644 a regular file. For a link the entry's data is
      // the target path.
      put32(central, (e.symlink ? 0120777u : 0100644u) << 16);
      put32(central, offset);
      central += e.name;
    }
    // Has to be read after the last entry and before the directory is appended.
    const auto central_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The count appears twice, for this disk and for the whole archive; with a single disk both
    // are equal.
    put16(out, static_cast<std::uint32_t>(entries_.size()));
    put16(out, static_cast<std::uint32_t>(entries_.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, central_offset);
    put16(out, 0);
    return out;
  }

 private:
  struct Entry {
    std::string name;
    std::string data;
    std::uint32_t method;
    bool symlink;
    std::string stored;
  };

  // ZIP numbers are little-endian: 0x04034b50 comes out as 50 4b 03 04, which begins with "PK".
  // Higher bits are cut off, so names and the entry count must stay below 65536.
  static void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
  }
  static void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
  }
  static std::string compress(std::string_view data) {
    z_stream z{};
    // Raw Deflate again, as a ZIP entry holds no zlib header or trailer.
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // The buffer is sized by deflateBound, so one call must finish the stream; anything else
    // aborts.
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }

  std::vector<Entry> entries_;
};

}  // namespace velmoth_vpm::testing
