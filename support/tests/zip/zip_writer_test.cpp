/*
 * Runs ZipWriter into an in-memory Image and checks successful archives from three sides: raw
 * fields read at computed offsets, the same bytes opened through ZipArchive, and a saved copy
 * given to archive tools. Image can pretend to begin far into a file, which lets the ZIP64 test
 * cross 2^32 with only a few hundred bytes. Each test writes its entries and calls finish before
 * opening the image, because the end records the reader needs come last. The final test covers
 * refusals and checks that a failed writer adds nothing more.
 */
#include <support/zip/writer.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/testing/archive_tools.hpp>
#include <support/testing/temp_dir.hpp>

namespace zip_writer_test {

using support::error::ErrorKind;
using support::error::IoError;
using support::zip::CompressionMethod;
using support::zip::Precompressed;
using support::zip::RandomAccessSource;
using support::zip::ZipArchive;
using support::zip::ZipWriter;

// The first value that a 32-bit size or offset field cannot hold; such fields end at 0xFFFFFFFF.
constexpr std::uint64_t k4GiB = 1ULL << 32;

// The span points into the caller's characters and copies nothing, so the text must outlive its
// use.
std::span<const std::byte> bytes_of(std::string_view s) { return std::as_bytes(std::span(s.data(), s.size())); }

// Takes the expected checksum straight from zlib, so the tests compare the writer with an
// independent result. The length is narrowed to uInt, which limits it to inputs shorter than 4
// GiB.
std::uint32_t zlib_crc(std::string_view s) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// An archive image in memory whose first byte stands at `start`: the bytes
// before it read as zeros, so offsets past 2^32 cost no memory.
struct Image {
  // Must equal the start offset given to the writer, or the offsets stored in the archive will not
  // match the positions used by u, text and source.
  std::uint64_t start = 0;
  // Holds only what was written from `start` on; index 0 corresponds to archive offset `start`.
  std::vector<std::byte> bytes;

  // The returned function holds a pointer to this Image, so the Image must stay in place and
  // outlive the writer. Appending always reports success, so an error in a test comes from the
  // writer itself.
  support::zip::Sink sink() {
    return [this](std::span<const std::byte> b) -> std::expected<void, IoError> {
      bytes.insert(bytes.end(), b.begin(), b.end());
      return {};
    };
  }
  [[nodiscard]] std::uint64_t end() const { return start + bytes.size(); }
  // Reads a little-endian number by going from the highest byte down: the bytes 50 4B 05 06 give
  // 0x06054B50. An offset outside the stored bytes, also one before `start`, makes `at` throw
  // instead of yielding a wrong value.
  [[nodiscard]] std::uint64_t u(std::uint64_t offset, int width) const {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | std::to_integer<std::uint64_t>(bytes.at(offset - start + i));
    return v;
  }
  // Unlike u, this does no range check: the caller must pass a range that lies wholly within the
  // stored bytes.
  [[nodiscard]] std::string text(std::uint64_t offset, std::size_t n) const {
    return std::string(reinterpret_cast<const char*>(bytes.data() + (offset - start)), n);
  }
  // The size is fixed at the moment of the call, so take the source only after the last write. The
  // reading function points back to this Image, which must outlive whatever reads through it.
  [[nodiscard]] RandomAccessSource source() const {
    RandomAccessSource s;
    s.size = end();
    s.read_at = [this](std::uint64_t offset, std::span<std::byte> out) -> std::expected<std::size_t, IoError> {
      // Reading at or past the end gives zero bytes rather than an error, and keeps the
      // subtraction on the next line from wrapping.
      if (offset >= end()) return std::size_t{0};
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), end() - offset));
      // Counts how much of the read falls before `start`. With start 1000, a 16-byte read at 990
      // gets 10 zeros and then the first 6 stored bytes.
      const auto zeros = static_cast<std::size_t>(offset < start ? std::min<std::uint64_t>(n, start - offset) : 0);
      std::fill_n(out.begin(), zeros, std::byte{0});
      // The guard matters for a read that ends before `start`: there offset + zeros - start would
      // wrap below zero and form a wild pointer.
      if (n > zeros) std::memcpy(out.data() + zeros, bytes.data() + (offset + zeros - start), n - zeros);
      return n;
    };
    return s;
  }
  // A file holding the image at its offsets; the part before `start` is a hole.
  void save(const std::filesystem::path& path) const {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(start)), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
};

// The fixed fields of a local header.
struct Local {
  // The order must match the initializer in local_at, which fills the fields by position. All are
  // 64 bits wide, whatever their width in the file, so they compare directly with the reader's
  // sizes.
  std::uint64_t signature, version_needed, flags, method, time, date, crc, compressed, uncompressed, name_length,
      extra_length;
};
// Each offset is the sum of the widths before it. The last field starts at 28 and takes 2 bytes,
// so the name begins at 30, the constant used in the offset sums of the tests.
Local local_at(const Image& im, std::uint64_t at) {
  return {im.u(at, 4),      im.u(at + 4, 2),  im.u(at + 6, 2),  im.u(at + 8, 2),  im.u(at + 10, 2), im.u(at + 12, 2),
          im.u(at + 14, 4), im.u(at + 18, 4), im.u(at + 22, 4), im.u(at + 26, 2), im.u(at + 28, 2)};
}

// The stored fields of one central-directory record the reader folds away.
struct Central {
  // Raw 32-bit fields, kept as stored: 0xFFFFFFFF stays visible here, while the reader reports the
  // value resolved from the ZIP64 extra field.
  std::uint64_t compressed, uncompressed, offset;
  std::string extra;
};
// Walks the records in sequence, since each one's length is known only from its own three length
// fields. A wrong `count` or start shows up as a signature mismatch, which is recorded without
// ending the walk.
std::vector<Central> central_records(const Image& im, std::uint64_t cd_offset, std::size_t count) {
  std::vector<Central> out;
  std::uint64_t at = cd_offset;
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(im.u(at, 4), 0x02014b50u);
    const std::uint64_t name = im.u(at + 28, 2), extra = im.u(at + 30, 2), comment = im.u(at + 32, 2);
    out.push_back({im.u(at + 20, 4), im.u(at + 24, 4), im.u(at + 42, 4), im.text(at + 46 + name, extra)});
    // The fixed part is 46 bytes, followed by name, extra field and comment. A record named "big"
    // with a 20-byte extra field and no comment takes 46 + 3 + 20 = 69 bytes.
    at += 46 + name + extra + comment;
  }
  return out;
}

// Lowest byte first, the byte order in which ZIP stores its numbers.
std::string le64(std::uint64_t v) {
  std::string s;
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}
// Builds the expected extra field: a 2-byte ID of 1, a 2-byte payload length, then 8 bytes per
// value. Two values give a length of 16 and 20 bytes in all. Only the low length byte is filled,
// which is enough for up to 31 values.
std::string zip64_field(std::initializer_list<std::uint64_t> values) {
  std::string s = {'\x01', '\x00', static_cast<char>(values.size() * 8), '\x00'};
  for (auto v : values) s += le64(v);
  return s;
}

// The archive reads through a source that points at `im`, so `im` must outlive the returned
// archive. EXPECT is used since ASSERT cannot stand in a function that returns a value.
ZipArchive open_image(const Image& im) {
  auto archive = ZipArchive::open(im.source());
  EXPECT_TRUE(archive.has_value()) << archive.error().to_string();
  return std::move(*archive);
}

TEST(ZipWriter, AnEmptyArchiveIsTheEndRecordAlone) {
  Image im;
  ZipWriter writer(im.sink());
  ASSERT_TRUE(writer.finish().has_value());
  // With no entries, counts, directory size, directory offset and comment length are all zero, so
  // 22 bytes with only the signature set is the complete archive.
  std::vector<std::byte> expected(22, std::byte{0});
  std::memcpy(expected.data(), "PK\x05\x06", 4);
  EXPECT_EQ(im.bytes, expected);
  EXPECT_TRUE(open_image(im).entries().empty());
  support::testing::TempDir dir;
  im.save(dir / "empty.zip");
  EXPECT_EQ(support::testing::archive_tool_complaints(dir / "empty.zip"), "");
}

TEST(ZipWriter, EntryLayoutInDeflateAndStoredArchives) {
  const std::string text = "backup backup backup backup backup";
  struct Row {
    std::string name;
    bool precompressed;  // the caller gives the encoded data, CRC-32 and size
    std::string content;
  };
  // The rows cover a folder without content, text the writer encodes itself, and data encoded
  // beforehand.
  const std::vector<Row> rows = {{"a/", false, ""}, {"a/x", false, text}, {"b", true, "precompressed"}};
  for (const CompressionMethod method : {CompressionMethod::Deflated, CompressionMethod::Stored}) {
    SCOPED_TRACE(static_cast<int>(method));
    const bool deflated = method == CompressionMethod::Deflated;
    Image im;
    ZipWriter writer(im.sink());
    std::vector<std::uint64_t> offsets;
    for (const Row& row : rows) {
      // Taken before the write, this is where the entry's local header will begin; it is compared
      // below with the offset in the central directory.
      offsets.push_back(writer.offset());
      if (row.precompressed) {
        // For a precompressed entry the data must already match the method: a Deflate stream in
        // one pass, the plain bytes in the other.
        const auto encoded = deflated ? support::zip::deflate_buffer(bytes_of(row.content), 6)
                                      : std::vector<std::byte>(bytes_of(row.content).begin(), bytes_of(row.content).end());
        // The checksum and size describe the content before compression, not the encoded bytes
        // passed beside them.
        ASSERT_TRUE(writer.write_entry(row.name, method, 6, encoded, Precompressed{zlib_crc(row.content), row.content.size()}));
      } else {
        ASSERT_TRUE(writer.write_entry(row.name, method, 6, bytes_of(row.content)));
      }
    }
    ASSERT_TRUE(writer.finish().has_value());
    EXPECT_FALSE(writer.is_zip64());

    const ZipArchive archive = open_image(im);
    ASSERT_EQ(archive.entries().size(), rows.size());
    EXPECT_FALSE(archive.is_zip64());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      SCOPED_TRACE(row.name);
      const support::zip::ZipEntry& e = archive.entries()[i];
      const bool folder = row.name.ends_with('/');
      // A folder needs version 20 even when stored; among the files only the deflated ones do.
      const std::uint64_t needed = deflated || folder ? 20 : 10;
      EXPECT_EQ(e.raw_name, row.name);
      EXPECT_EQ(e.name, row.name);
      EXPECT_EQ(e.version_made_by, 0x033F);
      EXPECT_EQ(e.version_needed, needed);
      // Bit 11 marks the name as UTF-8. The whole value is compared, so bit 3 must be clear too:
      // sizes and checksum stand in the local header rather than in a descriptor after the data.
      EXPECT_EQ(e.flags, 0x0800);
      EXPECT_EQ(e.method, method);
      EXPECT_EQ(e.modified, support::zip::DosDateTime::from_fields(0, 0));
      EXPECT_EQ(e.crc32, zlib_crc(row.content));
      EXPECT_EQ(e.uncompressed_size, row.content.size());
      EXPECT_EQ(e.internal_attributes, 0);
      EXPECT_EQ(e.external_attributes, 0u);
      EXPECT_EQ(e.comment, "");
      EXPECT_EQ(e.local_header_offset, offsets[i]);
      if (folder) {
        EXPECT_EQ(e.compressed_size, deflated ? 2u : 0u);  // Deflate of nothing: 03 00
      }

      const Local l = local_at(im, e.local_header_offset);
      EXPECT_EQ(l.signature, 0x04034b50u);
      EXPECT_EQ(l.version_needed, needed);
      EXPECT_EQ(l.flags, 0x0800u);
      EXPECT_EQ(l.method, static_cast<std::uint64_t>(method));
      EXPECT_EQ(l.time, 0u);
      EXPECT_EQ(l.date, 0u);
      EXPECT_EQ(l.crc, e.crc32);
      EXPECT_EQ(l.compressed, e.compressed_size);
      EXPECT_EQ(l.uncompressed, e.uncompressed_size);
      EXPECT_EQ(l.name_length, row.name.size());
      EXPECT_EQ(l.extra_length, 0u);
      if (folder && deflated) {
        // The data follows the 30 fixed bytes and the 2-byte name "a/". The explicit length 2
        // keeps the zero byte, at which a plain C string would end.
        EXPECT_EQ(im.text(e.local_header_offset + 30 + 2, 2), std::string("\x03\x00", 2));
      }

      auto data = archive.read_entry(i, 1 << 20);
      ASSERT_TRUE(data.has_value()) << data.error().to_string();
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->data()), data->size()), row.content);
    }
    support::testing::TempDir dir;
    im.save(dir / "layout.zip");
    EXPECT_EQ(support::testing::archive_tool_complaints(dir / "layout.zip"), "");
  }
}

TEST(ZipWriter, EntryCountPastTheSixteenBitFieldNeedsZip64) {
  struct Row {
    std::size_t entries;
    bool zip64;
  };
  // 65,535 still fits the 16-bit count although it equals the ZIP64 marker 0xFFFF. Both rows
  // therefore store the same count in the end record, and only the presence of a locator tells
  // them apart.
  for (const Row row : {Row{65'535, false}, Row{65'536, true}}) {
    SCOPED_TRACE(row.entries);
    Image im;
    ZipWriter writer(im.sink());
    for (std::size_t i = 0; i < row.entries; ++i) {
      // The index in hexadecimal gives each entry a distinct, short name.
      ASSERT_TRUE(writer.write_entry(fmt::format("{:x}", i), CompressionMethod::Stored, 0, {}));
    }
    ASSERT_TRUE(writer.finish().has_value());
    // The end record carries no archive comment here, so it is exactly the last 22 bytes.
    const std::uint64_t eocd = im.end() - 22;
    EXPECT_EQ(im.u(eocd, 4), 0x06054b50u);
    EXPECT_EQ(im.u(eocd + 8, 2), 0xFFFFu);
    EXPECT_EQ(im.u(eocd + 10, 2), 0xFFFFu);
    // The locator is 20 bytes long and stands directly before the end record. Without ZIP64 the
    // same position falls inside the last central record.
    EXPECT_EQ(im.u(eocd - 20, 4) == 0x07064b50u, row.zip64);
    if (row.zip64) {
      // The locator holds the offset of the ZIP64 end record, where both entry counts are 64 bits
      // wide.
      const std::uint64_t record = im.u(eocd - 20 + 8, 8);
      EXPECT_EQ(im.u(record + 24, 8), row.entries);
      EXPECT_EQ(im.u(record + 32, 8), row.entries);
    }
    const ZipArchive archive = open_image(im);
    EXPECT_EQ(archive.entries().size(), row.entries);
    EXPECT_EQ(archive.is_zip64(), row.zip64);
    support::testing::TempDir dir;
    im.save(dir / "many.zip");
    EXPECT_EQ(support::testing::archive_tool_complaints(dir / "many.zip"), "");
  }
}

TEST(ZipWriter, Zip64FieldsForSizesAndOffsetsPastFourGiB) {
  constexpr std::uint64_t k5GiB = 5 * (1ULL << 30);
  // Starts 100 bytes below 2^32, so the first two entries begin under the limit and the last two
  // above it.
  Image im{k4GiB - 100, {}};
  ZipWriter writer(im.sink(), im.start);
  const std::string tail(100, 'z');  // carries the next entry past 2^32
  ASSERT_TRUE(writer.write_entry("a", CompressionMethod::Stored, 0, bytes_of("alpha")));
  // The data is not a real Deflate stream. The writer takes the stated size on trust, which yields
  // a 5 GiB size field from 100 bytes of data.
  ASSERT_TRUE(writer.write_entry("big", CompressionMethod::Deflated, 6, bytes_of(tail), Precompressed{0x12345678, k5GiB}));
  ASSERT_TRUE(writer.write_entry("c", CompressionMethod::Stored, 0, bytes_of("gamma")));
  ASSERT_TRUE(writer.write_entry("huge", CompressionMethod::Deflated, 6, bytes_of("zz"), Precompressed{0x9abcdef0, k5GiB}));
  ASSERT_TRUE(writer.finish().has_value());
  EXPECT_TRUE(writer.is_zip64());

  const ZipArchive archive = open_image(im);
  ASSERT_EQ(archive.entries().size(), 4u);
  EXPECT_TRUE(archive.is_zip64());
  const auto& e = archive.entries();
  // Header, name and data add up: "big" starts at 2^32 - 100 + 36 = 2^32 - 64. It takes 30 + 3 +
  // 20 + 100 = 153 bytes, the 20 being its ZIP64 field, so "c" starts at 2^32 + 89 and "huge" at
  // 2^32 + 125.
  const std::uint64_t off_big = im.start + 30 + 1 + 5;
  const std::uint64_t off_c = off_big + 30 + 3 + 20 + 100;
  const std::uint64_t off_huge = off_c + 30 + 1 + 5;
  // Guards the setup: if the layout shifted so that the limit no longer fell within "big", the
  // rows below would test the wrong cases.
  ASSERT_LT(off_big, k4GiB);
  ASSERT_GE(off_c, k4GiB);
  EXPECT_EQ(e[1].local_header_offset, off_big);
  EXPECT_EQ(e[1].uncompressed_size, k5GiB);
  EXPECT_EQ(e[1].compressed_size, 100u);
  EXPECT_EQ(e[1].crc32, 0x12345678u);
  EXPECT_EQ(e[2].local_header_offset, off_c);
  EXPECT_EQ(e[3].local_header_offset, off_huge);
  EXPECT_EQ(e[3].uncompressed_size, k5GiB);

  struct Row {
    std::uint64_t offset;
    std::string local_extra;    // after the name of the local header
    std::string central_extra;  // of the central record
    std::uint64_t central_offset_field;
  };
  // One row for each combination: nothing large, large size only, large offset only, and both. A
  // large size moves both sizes into the extra field, even a compressed size of 100. A large
  // offset alone leaves the local header without one, but for "huge" the local field repeats the
  // offset as well.
  const std::vector<Row> rows = {
      {im.start, "", "", im.start},
      {off_big, zip64_field({k5GiB, 100}), zip64_field({k5GiB, 100}), off_big},
      {off_c, "", zip64_field({off_c}), 0xFFFFFFFF},
      {off_huge, zip64_field({k5GiB, 2, off_huge}), zip64_field({k5GiB, 2, off_huge}), 0xFFFFFFFF},
  };
  // Goes backwards from the end: end record, locator, ZIP64 end record, then the start of the
  // central directory.
  const std::uint64_t locator = im.end() - 22 - 20;
  const std::uint64_t record = im.u(locator + 8, 8);
  const std::uint64_t cd_offset = im.u(record + 48, 8);
  const auto central = central_records(im, cd_offset, 4);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(e[i].raw_name);
    const Local l = local_at(im, rows[i].offset);
    const bool big = !rows[i].local_extra.empty();
    EXPECT_EQ(l.compressed, big ? 0xFFFFFFFFu : e[i].compressed_size);
    EXPECT_EQ(l.uncompressed, big ? 0xFFFFFFFFu : e[i].uncompressed_size);
    EXPECT_EQ(im.text(rows[i].offset + 30 + l.name_length, l.extra_length), rows[i].local_extra);
    EXPECT_EQ(central[i].extra, rows[i].central_extra);
    EXPECT_EQ(central[i].offset, rows[i].central_offset_field);
    EXPECT_EQ(central[i].compressed, big ? 0xFFFFFFFFu : e[i].compressed_size);
  }

  // The ZIP64 end record, its locator and the end record.
  EXPECT_EQ(im.u(record, 4), 0x06064b50u);
  // The record's length field leaves out the signature and itself: 56 - 12 = 44.
  EXPECT_EQ(im.u(record + 4, 8), 44u);
  EXPECT_EQ(im.u(record + 12, 2), 0x033Fu);
  EXPECT_EQ(im.u(record + 14, 2), 46u);
  EXPECT_EQ(im.u(record + 16, 4), 0u);
  EXPECT_EQ(im.u(record + 20, 4), 0u);
  EXPECT_EQ(im.u(record + 24, 8), 4u);
  EXPECT_EQ(im.u(record + 32, 8), 4u);
  // The central directory ends where this record begins, so the difference is its size.
  EXPECT_EQ(im.u(record + 40, 8), record - cd_offset);
  EXPECT_GE(cd_offset, k4GiB);
  EXPECT_EQ(im.u(locator, 4), 0x07064b50u);
  EXPECT_EQ(im.u(locator + 4, 4), 0u);
  EXPECT_EQ(im.u(locator + 16, 4), 1u);
  const std::uint64_t eocd = im.end() - 22;
  EXPECT_EQ(im.u(eocd + 8, 2), 4u);
  EXPECT_EQ(im.u(eocd + 10, 2), 4u);
  // Only values that do not fit give way to the marker: count and directory size stay plain in the
  // end record, while the directory offset beyond 2^32 becomes 0xFFFFFFFF.
  EXPECT_EQ(im.u(eocd + 12, 4), record - cd_offset);
  EXPECT_EQ(im.u(eocd + 16, 4), 0xFFFFFFFFu);

  // The stated 5 GiB entries hold no real data: unzip tests the others,
  // bsdtar lists them all.
  support::testing::TempDir dir;
  im.save(dir / "zip64.zip");
  EXPECT_EQ(support::testing::archive_tool_complaints(dir / "zip64.zip", {"a", "c"}), "");
}

TEST(ZipWriter, RefusesWhatTheFormatCannotHoldAndStaysFailed) {
  // One byte more than the 16-bit name length can express.
  const std::string long_name(65'536, 'n');
  struct Row {
    const char* what;
    std::function<std::expected<void, IoError>(ZipWriter&)> write;
    ErrorKind kind;
  };
  const std::vector<Row> rows = {
      {"name too long", [&](ZipWriter& w) { return w.write_entry(long_name, CompressionMethod::Stored, 0, {}); },
       ErrorKind::InvalidInput},
      {"Deflate64", [](ZipWriter& w) { return w.write_entry("x", CompressionMethod::Deflate64, 6, {}); },
       ErrorKind::InvalidInput},
      {"copy hands over too little",
       [](ZipWriter& w) {
         // States 5 bytes of data but hands over 3. The case after it states 2 and hands over the
         // same 3, so both directions of a mismatch are covered.
         return w.write_entry_from("x", CompressionMethod::Stored, {0, 5}, 5,
                                   [](const support::zip::Sink& out) { return out(bytes_of("abc")); });
       },
       ErrorKind::InvalidData},
      {"copy hands over too much",
       [](ZipWriter& w) {
         return w.write_entry_from("x", CompressionMethod::Stored, {0, 2}, 2,
                                   [](const support::zip::Sink& out) { return out(bytes_of("abc")); });
       },
       ErrorKind::InvalidData},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Image im;
    ZipWriter writer(im.sink());
    // A good entry goes first, so the failure hits a writer that has already produced output.
    ASSERT_TRUE(writer.write_entry("ok", CompressionMethod::Stored, 0, bytes_of("fine")));
    auto r = row.write(writer);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, row.kind);
    // The first failure is the end: nothing after it, no central directory.
    const std::size_t written = im.bytes.size();
    EXPECT_FALSE(writer.write_entry("later", CompressionMethod::Stored, 0, {}).has_value());
    EXPECT_FALSE(writer.finish().has_value());
    EXPECT_EQ(im.bytes.size(), written);
  }
}

}  // namespace zip_writer_test
