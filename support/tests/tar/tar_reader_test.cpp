// The tar reader on small archives built byte by byte: which path each header
// form gives, records that must stay entries of their own, the numeric
// fields, and the failures of damaged and cut archives; and the same archive
// read from memory and from a compressed file.

#include <support/tar/reader.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <support/tar/gzip.hpp>
#include <support/tar/stream.hpp>
#include <support/testing/archive_tools.hpp>
#include <support/testing/expected_matchers.hpp>
#include <support/testing/tar_blocks.hpp>
#include <support/testing/temp_dir.hpp>
#include <support/testing/xorshift.hpp>

namespace tar_reader_test {

using support::error::ErrorKind;
using support::tar::memory_source;
using support::tar::parse_tar_number;
using support::tar::TarReader;
namespace fs = std::filesystem;
using support::testing::bytes_of;
using support::testing::FailsWithKind;
using support::testing::tar_end;
using support::testing::tar_entry;
using support::testing::tar_header;
using support::testing::TarHeaderSpec;
using Magic = TarHeaderSpec::Magic;
using ::testing::ElementsAre;

struct Read {
  std::string path;
  char type_flag = 0;
  std::string data;
  bool operator==(const Read&) const = default;
};

void PrintTo(const Read& r, std::ostream* os) { *os << "{" << r.path << ", '" << r.type_flag << "', " << r.data << "}"; }

/// Every entry with its data, or the error that ended the reading.
std::expected<std::vector<Read>, support::error::IoError> read_all(TarReader& tar) {
  std::vector<Read> out;
  for (;;) {
    auto entry = tar.next();
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return out;
    Read r{(*entry)->path, (*entry)->type_flag, {}};
    std::byte buf[7];  // small on purpose: data arrives in many pieces
    for (;;) {
      auto got = tar.read(buf);
      if (!got) return std::unexpected(got.error());
      if (*got == 0) break;
      r.data.append(reinterpret_cast<const char*>(buf), *got);
    }
    out.push_back(std::move(r));
  }
}

std::expected<std::vector<Read>, support::error::IoError> read_all(std::string_view archive) {
  TarReader tar(memory_source(bytes_of(archive)));
  return read_all(tar);
}

TEST(TarReader, PathComesFromTheHeaderFormItself) {
  struct Case {
    TarHeaderSpec spec;
    std::string path;
  };
  const std::string hundred(100, 'n');
  const Case cases[] = {
      {{.name = "file.txt", .prefix = "pre/fix", .magic = Magic::Ustar}, "pre/fix/file.txt"},
      {{.name = "file.txt", .prefix = "", .magic = Magic::Ustar}, "file.txt"},
      // The prefix field is ustar's alone: old GNU and pre-POSIX headers ignore it.
      {{.name = "file.txt", .prefix = "pre", .magic = Magic::Gnu}, "file.txt"},
      {{.name = "file.txt", .prefix = "pre", .magic = Magic::None}, "file.txt"},
      // A name without NUL fills its whole field.
      {{.name = hundred, .magic = Magic::Gnu}, hundred},
      {{.name = std::string("abc\0junk", 8), .magic = Magic::None}, "abc"},
  };
  for (const Case& c : cases) {
    const auto entries = read_all(tar_entry(c.spec, "x") + tar_end());
    ASSERT_TRUE(entries.has_value()) << c.path << ": " << entries.error().to_string();
    EXPECT_THAT(*entries, ElementsAre(Read{c.path, '0', "x"}));
  }
}

TEST(TarReader, LongNameAndPaxRecordsAreEntriesOfTheirOwn) {
  const std::string long_name = std::string(120, 'L') + "/renamed.txt";
  const std::string pax = "37 path=renamed/by/pax/record.txt\n";
  const std::string archive = tar_entry({.name = "././@LongLink", .magic = Magic::Gnu, .type_flag = 'L'}, long_name) +
                              tar_entry({.name = "short.txt", .magic = Magic::Gnu}, "one") +
                              tar_entry({.name = "PaxHeaders.0/b.txt", .type_flag = 'x'}, pax) +
                              tar_entry({.name = "b.txt"}, "two") + tar_end();
  EXPECT_THAT(read_all(archive), support::testing::IsOkAnd(ElementsAre(Read{"././@LongLink", 'L', long_name},
                                                                       Read{"short.txt", '0', "one"},
                                                                       Read{"PaxHeaders.0/b.txt", 'x', pax},
                                                                       Read{"b.txt", '0', "two"})));
}

TEST(TarReader, DataLeftUnreadIsPassedOverAndTheFirstZeroBlockEnds) {
  // Anything after the first zero block is never looked at.
  const std::string archive = tar_entry({.name = "a"}, std::string(1500, 'a')) + tar_entry({.name = "b"}, "b") +
                              std::string(512, '\0') + tar_entry({.name = "after-end"}, "z");
  TarReader tar(memory_source(bytes_of(archive)));
  auto first = tar.next();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->size, 1500u);
  std::byte some[10];
  ASSERT_THAT(tar.read(some), support::testing::IsOkAnd(10u));
  EXPECT_EQ(tar.remaining(), 1490u);
  auto second = tar.next();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->path, "b");
  EXPECT_EQ((*second)->header_offset, 512u + 1536u);
  auto end = tar.next();
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(end->has_value());
  auto again = tar.next();
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->has_value());
}

TEST(TarReader, Base256SizeIsRead) {
  const std::string data(700, 'd');
  const auto entries = read_all(tar_entry({.name = "big", .base256_size = true}, data) + tar_end());
  EXPECT_THAT(entries, support::testing::IsOkAnd(ElementsAre(Read{"big", '0', data})));
}

TEST(TarReader, NumericFields) {
  const auto field = [](std::string_view s) { return parse_tar_number(bytes_of(s)); };
  EXPECT_EQ(field(std::string_view("00000001750\0", 12)), 1000u);
  EXPECT_EQ(field(std::string_view("   1750 \0\0\0\0", 12)), 1000u);
  EXPECT_EQ(field(std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0", 12)), 0u);
  EXPECT_EQ(field(std::string_view("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12)), 0x2'0000'0000ull);
  EXPECT_EQ(field(std::string_view("0000017x0\0\0\0", 12)), std::nullopt);       // not octal
  // What follows the NUL or space after the digits is no part of the number,
  // as other tar readers take it.
  EXPECT_EQ(field(std::string_view("00000001750\0", 12).substr(0, 11)), 1000u);  // no end byte at all
  EXPECT_EQ(field(std::string_view("0001750\0junk", 12)), 1000u);
  EXPECT_EQ(field(std::string_view("0001750 17 x", 12)), 1000u);
  EXPECT_EQ(field(std::string_view("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xfe", 12)), std::nullopt);  // negative
  EXPECT_EQ(field(std::string_view("\x80\x01\0\0\0\0\0\0\0\0\0\0", 12)), std::nullopt);  // above 64 bits
}

TEST(TarReader, DamagedAndCutArchivesFail) {
  const std::string good = tar_entry({.name = "a.txt"}, std::string(600, 'a'));
  struct Case {
    std::string name;
    std::string archive;
    ErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"bad checksum", good + tar_entry({.name = "b.txt", .checksum_delta = 1}, "b") + tar_end(),
       ErrorKind::InvalidData, "tar header checksum mismatch (at offset 1536)"},
      {"cut inside a header", good + tar_header({.name = "b.txt"}).substr(0, 300), ErrorKind::UnexpectedEof,
       "tar archive ends inside a header (at offset 1536)"},
      {"cut inside data", good.substr(0, 700), ErrorKind::UnexpectedEof, "tar archive ends inside the data of a.txt"},
      {"cut inside padding", good.substr(0, 1200), ErrorKind::UnexpectedEof,
       "tar archive ends inside the data of a.txt"},
      {"no end marker", good, ErrorKind::UnexpectedEof, "tar archive ends before its end-of-archive marker"},
  };
  for (const Case& c : cases) {
    const auto entries = read_all(c.archive);
    ASSERT_FALSE(entries.has_value()) << c.name;
    EXPECT_EQ(entries.error().kind, c.kind) << c.name;
    EXPECT_EQ(entries.error().to_string(), c.text) << c.name;
  }
}

TEST(TarReader, BadSizeFieldIsAChecksummedHeaderError) {
  // A header whose size field is junk but whose checksum is right.
  std::string header = tar_header({.name = "b"});
  header.replace(124, 12, "9x9x9x9x9x9\0", 12);
  // Recompute the checksum over the changed block.
  std::memset(header.data() + 148, ' ', 8);
  long sum = 0;
  for (char ch : header) sum += static_cast<unsigned char>(ch);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06lo", sum);
  std::memcpy(header.data() + 148, buf, 7);
  const auto entries = read_all(header + tar_end());
  ASSERT_FALSE(entries.has_value());
  EXPECT_EQ(entries.error().to_string(), "invalid size in the tar header at offset 0");
  EXPECT_EQ(entries.error().kind, ErrorKind::InvalidData);
}

TEST(TarReader, SameArchiveFromMemoryAndFromACompressedFile) {
  support::testing::XorShift64 rng;
  std::string big(100'000, '\0');
  for (char& ch : big) ch = static_cast<char>(rng.next());
  const std::string archive = tar_entry({.name = "dir/", .type_flag = '5'}, "") +
                              tar_entry({.name = "dir/big.bin"}, big) + tar_entry({.name = "dir/empty"}, "") +
                              tar_entry({.name = "tail.txt", .prefix = "deep/prefix"}, "tail") + tar_end();
  const auto from_memory = read_all(archive);
  ASSERT_TRUE(from_memory.has_value()) << from_memory.error().to_string();
  EXPECT_EQ(from_memory->size(), 4u);

  support::testing::TempDir dir;
  const auto compressed = support::tar::gzip_bytes(bytes_of(archive));
  support::testing::write_file(dir / "a.tar.gz", support::testing::text_of(compressed));
  auto file = support::tar::open_file_source(dir / "a.tar.gz");
  ASSERT_TRUE(file.has_value());
  support::tar::BufferedReader buffered(std::move(*file), 8192);
  support::tar::GzipReader gzip(buffered);
  TarReader tar(gzip.as_source());
  EXPECT_THAT(read_all(tar), support::testing::IsOkAnd(*from_memory));
}

TEST(TarReader, FileSourceRefusesWhatIsNoRegularFileBeforeReading) {
  // A FIFO with no writer would make the open, then every read, wait for ever.
  support::testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.unitypackage").c_str(), 0600), 0);
  fs::create_directories(dir / "folder.unitypackage");
  for (const char* name : {"pipe.unitypackage", "folder.unitypackage", "/dev/zero"}) {
    const fs::path path = dir / name;
    const auto source = support::tar::open_file_source(path);
    ASSERT_FALSE(source.has_value()) << name;
    EXPECT_THAT(source.error().to_string(), ::testing::HasSubstr(path.string() + ": not a regular file")) << name;
  }
}

TEST(TarReader, ArchivesOfGnuTarInEachFormatKeepTheirRecordsApart) {
  support::testing::TempDir dir;
  const std::string folder(60, 'd');
  const std::string file = folder + "/" + std::string(64, 'f') + ".txt";  // 125 bytes: too long for the name field
  support::testing::write_file(dir / "src" / file, "hi");
  const auto archive_of = [&](std::string_view format) {
    const std::string out = (dir / fmt::format("{}.tar", format)).string();
    const auto run = support::testing::detail::run_tool(fmt::format("cd '{}' && tar --format={} -cf '{}' {} 2>&1",
                                                                    (dir / "src").string(), format, out, folder));
    EXPECT_EQ(run.status, 0) << run.output;
    return support::testing::read_file(out);
  };
  const auto kinds_and_paths = [](std::string_view archive) {
    std::vector<std::string> out;
    TarReader tar(memory_source(bytes_of(archive)));
    for (;;) {
      auto entry = tar.next();
      if (!entry) return std::vector<std::string>{entry.error().to_string()};
      if (!*entry) return out;
      out.push_back(fmt::format("{} {}", (*entry)->type_flag, (*entry)->path));
    }
  };
  // ustar: the path split over prefix and name is joined again.
  EXPECT_THAT(kinds_and_paths(archive_of("ustar")), ElementsAre("5 " + folder + "/", "0 " + file));
  // GNU: the long name is a record of its own, and the file keeps the first
  // 100 bytes its own header holds.
  EXPECT_THAT(kinds_and_paths(archive_of("gnu")),
              ElementsAre("5 " + folder + "/", "L ././@LongLink", "0 " + file.substr(0, 100)));
  // PAX: each extended header is an entry of its own, of type 'x', and the
  // file keeps the cut name of its own header, not the record's "path".
  const auto pax = kinds_and_paths(archive_of("posix"));
  std::string types;
  for (const std::string& e : pax) types += e[0];
  EXPECT_EQ(types, "x5x0") << ::testing::PrintToString(pax);
  ASSERT_FALSE(pax.empty());
  EXPECT_EQ(pax.back(), "0 " + file.substr(0, 100));
}

}  // namespace tar_reader_test
