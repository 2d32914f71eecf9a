/*
 * Exercises reading of ZIP archives from two sources: fixture files on disk, and archives that
 * build() assembles in memory so that chosen header fields can disagree with the data. The helpers
 * reduce a run to something easy to compare: read_all() gives an entry's text and records a test
 * failure on error, while first_error() gives the first error met in opening or reading. Expected
 * errors are checked by kind and mostly by their full text, so rewording a library message breaks
 * tests here. Fixtures are found through a macro that the build must define as a string literal.
 */
#include <support/zip/archive.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using support::error::ErrorKind;
using support::error::IoError;
using support::zip::CompressionMethod;
using support::zip::RandomAccessSource;
using support::zip::ZipArchive;
using support::zip::ZipEntry;

namespace zip_archive_test {

// Ends in a slash because the helpers append bare file names to it.
const std::string kFixtures = std::string(ORVANDEL_FIXTURES) + "/zip/";

// Binary mode keeps the bytes exactly as stored. A file that cannot be opened reads as no
// characters and gives an empty vector, not an error.
std::vector<std::byte> file_bytes(const std::string& name) {
  std::ifstream in(kFixtures + name, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::byte> out(s.size());
  std::memcpy(out.data(), s.data(), s.size());
  return out;
}

std::vector<std::byte> bytes_of(std::string_view s) {
  std::vector<std::byte> out(s.size());
  std::memcpy(out.data(), s.data(), s.size());
  return out;
}

std::string text_of(const std::vector<std::byte>& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// Starts zlib's CRC-32 from 0, which gives the checksum ZIP stores for an entry's uncompressed
// data. The length is narrowed to uInt, which is ample for the small strings used here.
std::uint32_t crc_of(const std::string& s) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

ZipArchive open_fixture(const std::string& name) {
  auto archive = ZipArchive::open_file(kFixtures + name);
  // gtest evaluates the streamed message just when the check fails, so error() is not called on an
  // archive that opened.
  EXPECT_TRUE(archive.has_value()) << name << ": " << archive.error().to_string();
  return std::move(*archive);
}

// Reads with a limit of 1 MiB (1048576 bytes), well above the largest fixture entry checked here,
// 172000 bytes. On failure it records the error and returns an empty string, so a comparison with
// "" may still hold but the test has already failed.
std::string read_all(const ZipArchive& archive, std::size_t index) {
  auto data = archive.read_entry(index, 1 << 20);
  EXPECT_TRUE(data.has_value()) << data.error().to_string();
  return data ? text_of(*data) : std::string();
}

/// The error with which opening fails, or with which reading the first failing entry fails.
std::optional<IoError> first_error(const std::vector<std::byte>& bytes) {
  auto archive = ZipArchive::open(RandomAccessSource::from_memory(bytes));
  if (!archive) return archive.error();
  for (std::size_t i = 0; i < archive->entries().size(); ++i) {
    // Entries are read in index order and the first failure ends the loop. The 1 MiB limit matters
    // to the caller: an entry stating a larger size is reported as exceeding 1048576 bytes before
    // its data is judged.
    if (auto data = archive->read_entry(i, 1 << 20); !data) return data.error();
  }
  return std::nullopt;
}

// --- a small archive writer for hand-made faults -----------------------------

void put16(std::string& s, std::uint32_t v) {
  // ZIP fields are little-endian, low byte first. Bits above the low 16 are dropped, which put32
  // relies on when it splits a value in two.
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
// Writes the low half first: 0x04034b50 becomes the bytes 50 4b 03 04, the "PK" mark at the start
// of a local header.
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// Compresses without a zlib header or trailer, as ZIP method 8 requires; the negative window size
// -15 asks zlib for that raw form with a 32 KiB window.
std::string raw_deflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can complete the
  // stream. The string is cut to the bytes really written afterwards.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// One entry for build(). The tests fill it with designated initializers, which C++ accepts in
// declaration order only, so reordering these members breaks their builds. The defaults let a test
// name just the fields it cares about.
struct TestEntry {
  std::string name;
  std::string data;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::string central_extra = {};
  // Central-directory fields written in place of the true ones.
  std::optional<std::uint32_t> crc = {}, compressed_size = {}, uncompressed_size = {}, offset = {};
  // Changes the stated length but not the name bytes written, so a larger value makes the name
  // appear to run on past the real one.
  std::optional<std::uint16_t> name_length = {};
};

// End-record fields to overwrite; an unset one gets the true value from build(). The two entry
// counts are separate so that a test can make them differ or falsify both alike.
struct EndFields {
  std::optional<std::uint16_t> disk = {}, cd_disk = {}, entries_here = {}, entries_total = {};
  std::optional<std::uint32_t> cd_size = {}, cd_offset = {};
};

// Writes local headers with their data, then the central directory, then the end record. The
// overrides in TestEntry touch the central directory alone and the local headers keep the true
// values, whereas flags and method go into both. With no overrides the result is a consistent
// archive.
std::vector<std::byte> build(const std::vector<TestEntry>& entries, const EndFields& end = {}) {
  std::string out, central;
  for (const auto& e : entries) {
    // Method 8 is the one that compresses; under another method number the data is written as it
    // is.
    const std::string stored = e.method == 8 ? raw_deflate(e.data) : e.data;
    // Taken before the header is appended, so it is the position of the header itself, which the
    // directory entry must point to.
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, e.flags);
    put16(out, e.method);
    put32(out, 0);
    // The checksum and the uncompressed size describe the original data, not the stored bytes,
    // even when the entry is compressed.
    put32(out, crc_of(e.data));
    put32(out, static_cast<std::uint32_t>(stored.size()));
    put32(out, static_cast<std::uint32_t>(e.data.size()));
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);
    out += e.name + stored;

    put32(central, 0x02014b50);
    // The high byte 3 marks the host system as Unix, which gives the mode bits in the external
    // attributes their meaning.
    put16(central, 0x031e);
    put16(central, 20);
    put16(central, e.flags);
    put16(central, e.method);
    put32(central, 0);
    put32(central, e.crc.value_or(crc_of(e.data)));
    put32(central, e.compressed_size.value_or(static_cast<std::uint32_t>(stored.size())));
    put32(central, e.uncompressed_size.value_or(static_cast<std::uint32_t>(e.data.size())));
    put16(central, e.name_length.value_or(static_cast<std::uint16_t>(e.name.size())));
    // The extra field is written to the central directory only; the local header states an extra
    // length of 0.
    put16(central, static_cast<std::uint32_t>(e.central_extra.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    // Unix hosts keep the file mode in the upper 16 bits of the external attributes; octal 100644
    // is a regular file with rw-r--r--.
    put32(central, 0100644u << 16);
    put32(central, e.offset.value_or(offset));
    central += e.name + e.central_extra;
  }
  // Has to be taken before the directory is appended, while the output still ends where the
  // directory will begin.
  const auto cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  const auto n = static_cast<std::uint16_t>(entries.size());
  put32(out, 0x06054b50);
  put16(out, end.disk.value_or(0));
  put16(out, end.cd_disk.value_or(0));
  put16(out, end.entries_here.value_or(n));
  put16(out, end.entries_total.value_or(n));
  put32(out, end.cd_size.value_or(static_cast<std::uint32_t>(central.size())));
  put32(out, end.cd_offset.value_or(cd_offset));
  // A comment length of 0 makes the end record exactly the last 22 bytes of the archive.
  put16(out, 0);
  return bytes_of(out);
}

// --- reading what the common tools wrote -------------------------------------

TEST(ZipArchiveOpen, ListsEntriesWithTheirAttributes) {
  const auto archive = open_fixture("basic.zip");
  const auto& e = archive.entries();
  ASSERT_EQ(e.size(), 5u);
  struct Expect {
    const char* name;
    CompressionMethod method;
    std::uint64_t size;
    bool dir, symlink;
  };
  // In directory order, since the loop checks each row against the entry of the same index. The
  // link's size of 15 is the length of its target, "docs/readme.txt", which is stored as its data.
  const Expect expect[] = {
      {"docs/", CompressionMethod::Stored, 0, true, false},
      {"docs/readme.txt", CompressionMethod::Deflated, 3000, false, false},
      {"empty.txt", CompressionMethod::Stored, 0, false, false},
      {"noise.bin", CompressionMethod::Stored, 2000, false, false},
      {"link", CompressionMethod::Stored, 15, false, true},
  };
  for (std::size_t i = 0; i < e.size(); ++i) {
    SCOPED_TRACE(expect[i].name);
    EXPECT_EQ(e[i].index, i);
    EXPECT_EQ(e[i].name, expect[i].name);
    EXPECT_EQ(e[i].raw_name, expect[i].name);
    EXPECT_EQ(e[i].method, expect[i].method);
    EXPECT_EQ(e[i].uncompressed_size, expect[i].size);
    EXPECT_EQ(e[i].is_dir(), expect[i].dir);
    EXPECT_EQ(e[i].is_symlink(), expect[i].symlink);
    EXPECT_EQ(e[i].host_system(), support::zip::kHostUnix);
    EXPECT_EQ(e[i].modified, (support::zip::DosDateTime{2024, 6, 1, 12, 34, 56}));
    // The DOS time read as UTC: 2024-06-01 00:00:00 is 1717200000, and 12:34:56 adds 45296
    // seconds.
    EXPECT_EQ(e[i].modified_unix, 1717245296);
  }
  // The mask keeps the file-type bits, so the directory's permissions are left open. The next
  // check compares the whole mode, permissions included.
  EXPECT_EQ(e[0].unix_mode().value_or(0) & 0170000, 0040000u);
  EXPECT_EQ(e[1].unix_mode(), 0100644u);
  EXPECT_EQ(e[1].crc32, 0xe53e7bdcu);
  EXPECT_FALSE(archive.is_zip64());
  // Compares addresses: find() must return a pointer to the element inside entries(), not to a
  // copy.
  EXPECT_EQ(archive.find("noise.bin"), &e[3]);
  EXPECT_EQ(archive.find("missing"), nullptr);
}

TEST(ZipArchiveRead, StoredAndDeflatedEntriesMatchTheirChecksums) {
  const auto archive = open_fixture("basic.zip");
  const auto readme = read_all(archive, 1);
  EXPECT_EQ(readme.size(), 3000u);
  EXPECT_EQ(readme.substr(0, 12), "line 00000: ");
  // Checks the text against the checksum from the directory, independently of the check that
  // read_entry makes itself.
  EXPECT_EQ(crc_of(readme), archive.entries()[1].crc32);
  EXPECT_EQ(read_all(archive, 2), "");
  EXPECT_EQ(crc_of(read_all(archive, 3)), archive.entries()[3].crc32);
  EXPECT_EQ(read_all(archive, 4), "docs/readme.txt");  // a link's data is its target
  EXPECT_EQ(read_all(archive, 0), "");
}

TEST(ZipArchiveRead, Deflate64EntryFromSevenZip) {
  const auto archive = open_fixture("deflate64.zip");
  const ZipEntry* far = archive.find("far.txt");
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(far->method, CompressionMethod::Deflate64);
  const auto data = read_all(archive, far->index);
  // Must stop the test on a mismatch, because substr throws when its start lies past the end. The
  // size is two runs of 34000 bytes followed by two of 52000.
  ASSERT_EQ(data.size(), 172000u);
  EXPECT_EQ(crc_of(data), far->crc32);
  // The text repeats 34000 and 52000 bytes back: matches beyond Deflate's window.
  EXPECT_EQ(data.substr(0, 34000), data.substr(34000, 34000));
  EXPECT_EQ(data.substr(68000, 52000), data.substr(120000, 52000));
  const ZipEntry* cafe = archive.find("d/caf\u00e9.txt");
  ASSERT_NE(cafe, nullptr);
  EXPECT_EQ(read_all(archive, cafe->index), "7-Zip marks this name as UTF-8\n");
}

TEST(ZipArchiveRead, Zip64Archives) {
  {
    // Info-ZIP streaming from standard input writes the ZIP64 end records.
    const auto archive = open_fixture("zip64-stream.zip");
    EXPECT_TRUE(archive.is_zip64());
    ASSERT_EQ(archive.entries().size(), 1u);
    EXPECT_EQ(read_all(archive, 0), "streamed through zip from standard input\n");
  }
  {
    // Sizes and offsets taken from the ZIP64 extended information field.
    const auto archive = open_fixture("zip64.zip");
    EXPECT_TRUE(archive.is_zip64());
    ASSERT_EQ(archive.entries().size(), 2u);
    EXPECT_EQ(archive.entries()[1].local_header_offset, 86u);
    EXPECT_EQ(read_all(archive, 0), "stored in a ZIP64 archive\n");
    std::string expected;
    for (int i = 0; i < 40; ++i) expected += "deflated in a ZIP64 archive\n";
    EXPECT_EQ(read_all(archive, 1), expected);
  }
}

TEST(ZipArchiveOpen, NamesAsTextByFlagUnicodePathFieldOrAscii) {
  const auto archive = open_fixture("names.zip");
  // raw is what the archive stores and has to survive unchanged. name is empty when nothing
  // vouches for the encoding: the last row holds valid UTF-8 and still expects no text name.
  struct Expect {
    std::string raw;
    std::optional<std::string> name;
  };
  const Expect expect[] = {
      {"\u00fcn\u00efcode/bit11.txt", "\u00fcn\u00efcode/bit11.txt"},
      {"bad\xff\xfe.txt", std::nullopt},
      {"caf\x82.txt", "caf\u00e9-extra.txt"},
      {"stale\x82.txt", std::nullopt},
      {"ascii.txt", "ascii.txt"},
      {"latin\xe9.txt", std::nullopt},
      {"flagged.txt", "flagged.txt"},
      {"utf8-without-flag-\u00e9.txt", std::nullopt},
  };
  ASSERT_EQ(archive.entries().size(), std::size(expect));
  for (std::size_t i = 0; i < std::size(expect); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(archive.entries()[i].raw_name, expect[i].raw);
    EXPECT_EQ(archive.entries()[i].name, expect[i].name);
  }
  // 0xff and 0xfe cannot occur in UTF-8, so the display form spells each as a four-character
  // escape instead of failing or dropping it.
  EXPECT_EQ(archive.entries()[1].display_name(), "bad\\xff\\xfe.txt");
  EXPECT_EQ(read_all(archive, 2), "matching Unicode Path field");
}

TEST(ZipArchiveOpen, UnicodePathFieldNamesAnEntryFlaggedUtf8WhoseStoredNameIsNot) {
  const auto unicode_path = [](const std::string& stored, const std::string& text) {
    std::string field;
    put16(field, 0x7075);
    put16(field, static_cast<std::uint32_t>(5 + text.size()));
    field += '\x01';
    put32(field, crc_of(stored));
    return field + text;
  };
  const std::string stored = "caf\x82.txt";  // a DOS code page, flagged UTF-8 all the same
  // Both entries hold the same undecodable name. The first field carries that name's CRC and is
  // used; the second carries the CRC of "other", the mark of a field left behind by a renaming,
  // and must be ignored.
  const auto bytes = build({
      {.name = stored, .data = "a", .flags = 1u << 11, .central_extra = unicode_path(stored, "caf\u00e9.txt")},
      {.name = stored, .data = "b", .flags = 1u << 11, .central_extra = unicode_path("other", "stale.txt")},
  });
  auto archive = ZipArchive::open(RandomAccessSource::from_memory(bytes));
  ASSERT_TRUE(archive.has_value()) << archive.error().to_string();
  EXPECT_EQ(archive->entries()[0].name, "caf\u00e9.txt");
  EXPECT_EQ(archive->entries()[1].name, std::nullopt);  // the field's CRC is not the stored name's
}

TEST(ZipArchiveOpen, RefusesWhatItCannotRead) {
  struct Case {
    const char* fixture;
    ErrorKind kind;
    const char* message;
  };
  // Unsupported stands for a sound archive that uses a feature the reader lacks, InvalidData for
  // bytes that do not form an archive. The shell script is simply a file with no end record. The
  // unsupported methods are refused on opening, before an entry is read.
  const Case cases[] = {
      {"method12.zip", ErrorKind::Unsupported, "compression not supported: 12"},
      {"method14.zip", ErrorKind::Unsupported, "compression not supported: 14"},
      {"split.zip", ErrorKind::Unsupported, "feature not supported: 'Spanned/split files'"},
      {"split-marker.zip", ErrorKind::Unsupported, "feature not supported: 'Spanned/split files'"},
      {"truncated.zip", ErrorKind::InvalidData, "unable to locate the end of central directory record"},
      {"make-fixtures.sh", ErrorKind::InvalidData, "unable to locate the end of central directory record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto archive = ZipArchive::open_file(kFixtures + c.fixture);
    // Ends the whole test, not just this round, because error() must not be called on an archive
    // that opened.
    ASSERT_FALSE(archive.has_value());
    EXPECT_EQ(archive.error().kind, c.kind);
    EXPECT_EQ(archive.error().to_string(), c.message);
  }
}

TEST(ZipArchiveRead, FlippedDataByteIsACrcError) {
  const auto archive = open_fixture("crc-flipped.zip");
  EXPECT_EQ(read_all(archive, 1).size(), 3000u);  // the other entries are sound
  auto reader = archive.open_entry(3);
  ASSERT_TRUE(reader.has_value());
  // Smaller than the 2000 bytes of noise.bin, so the reader has to hand out data before it can
  // know the checksum.
  std::vector<std::byte> buf(1500);
  ASSERT_EQ(reader->read(buf), 1500u);  // the fault shows once the data has been read
  // 500 bytes are left. This read reaches the end, finds the mismatch and returns the error in
  // place of those bytes.
  auto last = reader->read(buf);
  ASSERT_FALSE(last.has_value());
  EXPECT_EQ(last.error().kind, ErrorKind::InvalidData);
  // Matches the start only, leaving the computed checksum of the damaged data open.
  EXPECT_TRUE(last.error().message.starts_with("CRC-32 mismatch in noise.bin: expected e248b086, found "))
      << last.error().message;
  // The error stays.
  EXPECT_EQ(reader->read(buf).error(), last.error());
}

TEST(ZipArchiveRead, StreamsThroughSmallBuffersAndSinks) {
  const auto archive = open_fixture("deflate64.zip");
  const std::size_t far = archive.find("far.txt")->index;
  const std::string whole = read_all(archive, far);
  // One byte at a time, a size that does not divide the data (42 * 4095 = 171990, leaving 10
  // bytes), and a buffer larger than the whole entry.
  for (const std::size_t size : {std::size_t{1}, std::size_t{4095}, std::size_t{1} << 20}) {
    auto reader = archive.open_entry(far);
    ASSERT_TRUE(reader.has_value());
    std::string got;
    std::vector<std::byte> buf(size);
    for (;;) {
      auto n = reader->read(buf);
      ASSERT_TRUE(n.has_value()) << n.error().to_string();
      // Zero bytes means the end of the data; a short count does not, so the loop goes on after
      // one.
      if (*n == 0) break;
      got.append(reinterpret_cast<const char*>(buf.data()), *n);
    }
    EXPECT_EQ(reader->position(), whole.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 172000 bytes.
    EXPECT_TRUE(got == whole) << "buffer of " << size;
  }

  // Into a file through a descriptor sink.
  char path[] = "/tmp/zip-sink-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  auto written = archive.copy_entry(far, support::zip::fd_sink(fd));
  // Closed before the result is checked, so a failed assertion does not leave the descriptor open.
  close(fd);
  ASSERT_TRUE(written.has_value()) << written.error().to_string();
  EXPECT_EQ(*written, whole.size());
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(in)), {}) == whole);
  unlink(path);

  // A sink's failure ends the copy with that failure.
  auto refused = archive.copy_entry(far, [](std::span<const std::byte>) -> std::expected<void, IoError> {
    return std::unexpected(IoError(ErrorKind::WriteZero, "write zero"));
  });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::WriteZero);
}

TEST(ZipArchiveRead, SourceFailureIsAnUpstreamError) {
  const auto bytes = file_bytes("basic.zip");
  RandomAccessSource source = RandomAccessSource::from_memory(bytes);
  bool broken = false;
  // Keeps the original function under its own name. The wrapper assigned next replaces read_at,
  // and calling through source.read_at from inside it would call the wrapper again.
  auto inner = source.read_at;
  // Captures the flag by reference, so the source can be made to fail after the archive has been
  // opened through it. The flag must therefore outlive the archive.
  source.read_at = [&broken, inner](std::uint64_t offset, std::span<std::byte> out) -> std::expected<std::size_t, IoError> {
    if (broken) return std::unexpected(IoError(ErrorKind::PermissionDenied, "reading the archive", IoError(ErrorKind::PermissionDenied, "Permission denied")));
    return inner(offset, out);
  };
  auto archive = ZipArchive::open(source);
  ASSERT_TRUE(archive.has_value());
  broken = true;
  // The directory was read while the source still worked, so this failure comes from fetching the
  // entry's data. The source's kind must come through unchanged, with the upstream wording added
  // to the message.
  auto data = archive->read_entry(1, 1 << 20);
  ASSERT_FALSE(data.has_value());
  EXPECT_EQ(data.error().kind, ErrorKind::PermissionDenied);
  EXPECT_EQ(data.error().to_string(), "an upstream reader returned an error: reading the archive: Permission denied");
  auto reopened = ZipArchive::open(source);
  ASSERT_FALSE(reopened.has_value());
  EXPECT_EQ(reopened.error().kind, ErrorKind::PermissionDenied);
}

// --- damaged and hostile archives --------------------------------------------

TEST(ZipArchiveHostile, FailsCleanlyWithClearErrors) {
  const std::string text = "some text that deflates well, some text that deflates well";
  const TestEntry a{.name = "a.txt", .data = text, .method = 8};
  const TestEntry b{.name = "b.txt", .data = "second entry"};
  struct Case {
    const char* what;
    std::vector<std::byte> bytes;
    ErrorKind kind;
    std::string message;
  };
  // Takes the entry by value, so a and b stay intact for the other rows.
  auto with = [](TestEntry e, auto change) {
    change(e);
    return e;
  };
  // A directory entry takes 46 bytes plus a 5-byte name, hence 51 bytes for one entry and 102 for
  // two. The directory offset 70 is a 30-byte local header, the name and 35 bytes of deflated
  // text, so it depends on zlib's output. Overrides such as 60000 and 0xfffffff0 stay below the
  // all-ones values that refer a reader to ZIP64 fields. Both entry counts are raised together,
  // since differing counts are reported as a split archive.
  std::vector<Case> cases = {
      {"entry count beyond the directory", build({a, b}, {.entries_here = 60000, .entries_total = 60000}),
       ErrorKind::InvalidData, "60000 entries cannot fit in a central directory of 102 bytes"},
      {"directory past the end record", build({a}, {.cd_offset = 0x7fffffff}), ErrorKind::InvalidData,
       "the central directory (51 bytes at offset 2147483647) runs past its end record"},
      {"directory size past the end record", build({a}, {.cd_size = 0xfffffff0}), ErrorKind::InvalidData,
       "the central directory (4294967280 bytes at offset 70) runs past its end record"},
      {"name longer than the directory", build({with(a, [](auto& e) { e.name_length = 5000; })}),
       ErrorKind::InvalidData, "the central directory ends inside an entry's name"},
      {"extra field longer than stated",
       build({with(a, [](auto& e) { e.central_extra = std::string("\x55\x54\x64\x00\x01\x02", 6); })}),
       ErrorKind::InvalidData, "extra field size was indicated to be 100 but only 2 bytes remain"},
      {"two entries share one header", build({a, with(b, [](auto& e) { e.offset = 0; })}), ErrorKind::InvalidData,
       "two entries overlap at offset 0"},
      {"header offset beyond the data", build({with(a, [](auto& e) { e.offset = 0x7fff0000; })}),
       ErrorKind::InvalidData, "the local header of a.txt lies outside the archive's data"},
      {"huge compressed size", build({with(a, [](auto& e) { e.compressed_size = 0xfffffff0; }), b}),
       ErrorKind::InvalidData,
       "the data of a.txt (4294967280 bytes) runs into the next entry or the central directory"},
      {"data running into the next entry", build({with(b, [](auto& e) { e.compressed_size = e.uncompressed_size = 100; }), a}),
       ErrorKind::InvalidData, "the data of b.txt (100 bytes) runs into the next entry or the central directory"},
      {"header inside the previous entry", build({b, with(a, [](auto& e) { e.offset = 20; })}), ErrorKind::InvalidData,
       "the local header of b.txt runs into the next entry"},
      {"huge uncompressed size", build({with(a, [](auto& e) { e.uncompressed_size = 0x7ffffff0; })}),
       ErrorKind::InvalidData, "a.txt is 2147483632 bytes long, more than the 1048576 bytes allowed"},
      {"data longer than stated", build({with(a, [](auto& e) { e.uncompressed_size = 10; })}), ErrorKind::InvalidData,
       "size mismatch in a.txt: more than the expected 10 bytes"},
      {"data shorter than stated", build({with(a, [](auto& e) { e.uncompressed_size = 1000; })}),
       ErrorKind::InvalidData, "size mismatch in a.txt: expected 1000 bytes, found 58"},
      {"compressed data cut short", build({with(a, [](auto& e) { e.compressed_size = 3; })}), ErrorKind::InvalidData,
       "invalid compressed data in a.txt: unexpected end of compressed data"},
      {"stored sizes differ", build({with(b, [](auto& e) { e.compressed_size = 5; })}), ErrorKind::InvalidData,
       "size mismatch in b.txt: stored with 5 bytes of data for 12 bytes"},
      {"wrong checksum", build({with(b, [](auto& e) { e.crc = 1; })}), ErrorKind::InvalidData,
       "CRC-32 mismatch in b.txt: expected 00000001, found " + fmt::format("{:08x}", crc_of("second entry"))},
      {"encrypted entry", build({with(b, [](auto& e) { e.flags = 1; })}), ErrorKind::Unsupported,
       "feature not supported: 'Encrypted files'"},
      {"disk numbers differ", build({a}, {.disk = 1}), ErrorKind::Unsupported,
       "feature not supported: 'Spanned/split files'"},
      {"entry counts differ", build({a, b}, {.entries_here = 1}), ErrorKind::Unsupported,
       "feature not supported: 'Spanned/split files'"},
      {"no end record", bytes_of("PK\x03\x04 not really an archive"), ErrorKind::InvalidData,
       "unable to locate the end of central directory record"},
  };
  {
    auto bytes = build({a});
    // 'X' is 0x58 and replaces the low byte 0x50 of the signature, which gives the 0x4034b58 in
    // the message.
    bytes[0] = std::byte{'X'};
    cases.push_back({"damaged local signature", bytes, ErrorKind::InvalidData,
                     "Encountered an unexpected header (actual: 0x4034b58, expected: 0x4034b50)."});
  }
  {
    // Bytes 4 to 7 of a local header are the version, 20, and the flags, 0; read as one
    // little-endian number they give 0x14.
    auto bytes = build({a}, {.cd_offset = 4});  // the directory "starts" inside the first header
    cases.push_back({"directory offset off", bytes, ErrorKind::InvalidData,
                     "Encountered an unexpected header (actual: 0x14, expected: 0x2014b50)."});
  }
  {
    auto bytes = file_bytes("zip64.zip");
    // Counts back from the end: a 22-byte end record without a comment, and before it the 20-byte
    // ZIP64 locator. The record's offset starts 8 bytes into the locator.
    const std::size_t locator = bytes.size() - 22 - 20;
    bytes[locator + 8] = std::byte{0xf0};  // the ZIP64 record's offset
    cases.push_back({"ZIP64 record outside", bytes, ErrorKind::InvalidData,
                     "the ZIP64 end of central directory record lies outside the archive"});
  }
  {
    auto bytes = file_bytes("zip64.zip");
    const std::size_t record = bytes.size() - 22 - 20 - 56;
    // The two 8-byte counts start at 24 and 32, and byte 7 of each is the highest. Setting it to
    // 0x10 adds 2^60 to the true count of 2, giving 1152921504606846978; changing both keeps them
    // equal.
    for (std::size_t i : {24u, 32u}) bytes[record + i + 7] = std::byte{0x10};  // 2^60 entries
    cases.push_back({"ZIP64 entry count", bytes, ErrorKind::InvalidData,
                     "1152921504606846978 entries cannot fit in a central directory of 170 bytes"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto error = first_error(c.bytes);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, c.kind);
    EXPECT_EQ(error->to_string(), c.message);
  }
}

TEST(ZipArchiveHostile, StatedSizeOfTwoToTheSixtyFourMinusOneIsStillChecked) {
  // A ZIP64 extra field gives the largest size there is.
  const std::string zip64_size = std::string("\x01\x00\x08\x00", 4) + std::string(8, '\xff');
  // The all-ones 32-bit size sends the reader to the extra field: id 1, length 8, then eight 0xff
  // bytes. The explicit length 4 is needed because the header string contains zero bytes. The
  // other fields keep their true values and so have no place in the field.
  const auto bytes = build({{.name = "a.txt", .data = "deflated data, deflated data", .method = 8,
                             .central_extra = zip64_size, .uncompressed_size = 0xffffffff}});
  auto archive = ZipArchive::open(RandomAccessSource::from_memory(bytes));
  ASSERT_TRUE(archive.has_value()) << archive.error().to_string();
  ASSERT_EQ(archive->entries()[0].uncompressed_size, std::numeric_limits<std::uint64_t>::max());
  const std::string mismatch = "size mismatch in a.txt: expected 18446744073709551615 bytes, found 28";
  // With the largest possible limit the entry passes the limit check, so the error has to come
  // from comparing the 28 decoded bytes with the stated size. Adding one to that size would wrap
  // to 0.
  auto data = archive->read_entry(0, std::numeric_limits<std::uint64_t>::max());
  ASSERT_FALSE(data.has_value()) << "read " << data->size() << " bytes";
  EXPECT_EQ(data.error().to_string(), mismatch);
  auto copied = archive->copy_entry(0, [](std::span<const std::byte>) -> std::expected<void, IoError> { return {}; });
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error().to_string(), mismatch);
}

TEST(ZipArchiveRead, EmptyBufferIsRefusedAndIsNoEndOfData) {
  // One stored and one deflated entry, so that both ways of reading are covered.
  const auto bytes = build({{.name = "a.txt", .data = "abc"}, {.name = "b.txt", .data = "def", .method = 8}});
  auto archive = ZipArchive::open(RandomAccessSource::from_memory(bytes));
  ASSERT_TRUE(archive.has_value());
  for (std::size_t i = 0; i < 2; ++i) {
    auto reader = archive->open_entry(i);
    ASSERT_TRUE(reader.has_value());
    // A count of 0 would look like the end of the data, so an empty buffer has to give an error
    // instead.
    const auto empty = reader->read({});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().kind, ErrorKind::InvalidInput);
    EXPECT_EQ(empty.error().to_string(), "reading into an empty buffer");
    // The refusal changed nothing: the data follows, then the end.
    std::vector<std::byte> buf(16);
    EXPECT_EQ(reader->read(buf), 3u);
    EXPECT_EQ(reader->read(buf), 0u);
  }
}

TEST(ZipArchiveOpen, RefusesWhatIsNotARegularFileWithoutWaiting) {
  // The process id keeps runs at the same time apart; mkfifo fails if the name already exists.
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("zip-not-regular-{}", getpid());
  std::filesystem::create_directories(dir);
  const auto fifo = dir / "archive.zip";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO that has no writer would wait for one.
  for (const std::filesystem::path& path : {fifo, std::filesystem::path("/dev/zero"), dir}) {
    SCOPED_TRACE(path.string());
    auto archive = ZipArchive::open_file(path);
    ASSERT_FALSE(archive.has_value());
    // A FIFO, an endless device and a directory must give the same kind and wording, with the path
    // in the message.
    EXPECT_EQ(archive.error().kind, ErrorKind::InvalidInput);
    EXPECT_EQ(archive.error().to_string(), "opening " + path.string() + ": not a regular file");
  }
  std::filesystem::remove_all(dir);
}

TEST(ZipArchiveHostile, EmptyArchiveAndIndexOutOfRange) {
  // With no entries the archive is just the 22-byte end record, which is valid. Index 0 is then
  // already out of range.
  auto archive = ZipArchive::open(RandomAccessSource::from_bytes(build({})));
  ASSERT_TRUE(archive.has_value());
  EXPECT_TRUE(archive->entries().empty());
  auto reader = archive->open_entry(0);
  ASSERT_FALSE(reader.has_value());
  EXPECT_EQ(reader.error().to_string(), "entry index 0 out of range");
}

TEST(ZipArchiveHostile, RandomDamageNeverCrashesOrHangs) {
  // Under the sanitizers: any out-of-bounds access or leak fails the test.
  std::mt19937 rng(3);
  for (const char* fixture : {"basic.zip", "zip64.zip", "names.zip", "deflate64.zip"}) {
    const auto original = file_bytes(fixture);
    // Fewer rounds for the fixture whose text unpacks to 172000 bytes, since decoding it takes
    // longer. The fixed seed gives the same damage on each run, so a failure can be repeated.
    const int rounds = std::string(fixture) == "deflate64.zip" ? 150 : 1500;
    for (int i = 0; i < rounds; ++i) {
      auto bytes = original;
      // One round in five cuts the file to a random shorter length, possibly 0; the others
      // overwrite one to four bytes. The outcome is ignored, because damage may fall where it does
      // not matter and leave the archive readable.
      if (i % 5 == 0) {
        bytes.resize(rng() % bytes.size());
      } else {
        for (unsigned k = 1 + rng() % 4; k > 0; --k) bytes[rng() % bytes.size()] = static_cast<std::byte>(rng());
      }
      (void)first_error(bytes);
    }
  }
}

}  // namespace
