/*
 * Builds zip archives in memory, extracts them into temporary folders and compares the result, or
 * the error, with what is expected. ZipBuilder produces the bytes, open() turns them into an
 * archive that owns its data, and extract_zip writes through a ProjectRootIo rooted at the
 * temporary folder. tree_of then renders the folder as one sorted string, so an empty string
 * proves that a refusal left nothing behind. The first group of tests covers names, checksums and
 * workers; the second covers the limits on size.
 */
#include <velmoth_vpm/utils/extract_zip.hpp>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "../support/tree_snapshot.hpp"
#include "../support/zip_builder.hpp"

namespace extract_zip_test {

using support::error::ErrorKind;
using velmoth_vpm::io::ProjectRootIo;
using velmoth_vpm::testing::read_file;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::tree_of;
using velmoth_vpm::testing::write_file;
using velmoth_vpm::testing::ZipBuilder;
using velmoth_vpm::utils::extract_zip;
using velmoth_vpm::utils::ExtractLimits;

support::zip::ZipArchive open(const std::string& bytes) {
  // The bytes are copied so that the archive owns them: callers pass temporaries such as
  // builder.bytes(), which are gone once the full expression ends.
  std::vector<std::byte> owned(bytes.size());
  std::memcpy(owned.data(), bytes.data(), bytes.size());
  auto archive = support::zip::ZipArchive::open(support::zip::RandomAccessSource::from_bytes(std::move(owned)));
  if (!archive) ADD_FAILURE() << archive.error().to_string();
  return std::move(*archive);
}

TEST(ExtractZip, WritesFoldersAndFilesBelowTheDestination) {
  TempDir dir;
  ProjectRootIo io(dir.path());
  // Two files exist beforehand: Keep.txt is not in the archive and has to survive, while
  // Runtime/a.cs is and has to be overwritten.
  write_file(dir / "out/Keep.txt", "kept");
  write_file(dir / "out/Runtime/a.cs", "old");
  // The names exercise normalising: "." parts are dropped and a backslash separates folders, so
  // "Editor\Tool.cs" lands in Editor/. "Runtime/" comes after files already written into it, which
  // must not disturb them. Of the two dup.txt entries the later one wins.
  const auto bytes = ZipBuilder()
                         .add("./Runtime/a.cs", "new a")
                         .add("Runtime/./b.cs", "b", false)
                         .add("Editor\\Tool.cs", "tool")
                         .folder("Empty/")
                         .folder("Runtime/")
                         .add("Deep/er/c.txt", "c")
                         .add("zero.txt", "")
                         .add("link", "Runtime/a.cs", false, /*symlink=*/true)
                         .add("dup.txt", "first")
                         .add("dup.txt", "second")
                         .bytes();
  ASSERT_TRUE(extract_zip(open(bytes), io, "out").has_value());
  EXPECT_EQ(tree_of(dir / "out"),
            "Deep/\nDeep/er/\nDeep/er/c.txt=c\nEditor/\nEditor/Tool.cs=tool\nEmpty/\nKeep.txt=kept\nRuntime/\n"
            "Runtime/a.cs=new a\nRuntime/b.cs=b\ndup.txt=second\nlink=Runtime/a.cs\nzero.txt=\n");
  // The symlink entry becomes an ordinary file whose content is the link's target, so extraction
  // cannot plant a link that leads later writes elsewhere.
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "out/link"));
}

TEST(ExtractZip, RefusesNamesThatLeaveTheDestinationBeforeWritingAnything) {
  // Covers parent steps, absolute paths, drive letters with and without a slash, and UNC and
  // device prefixes, whatever the platform running the test. The last name needs its explicit
  // length, since the NUL would otherwise end the literal after "a".
  for (const std::string& name : std::vector<std::string>{"../a.cs", "Runtime/../../a.cs", "/a.cs", "\\a.cs", "C:a.cs", "C:/a.cs", "c:\\a.cs", "\\\\server\\share\\a",
        "\\\\?\\C:\\a", "Runtime\\..\\..\\a.cs", std::string("a\0b", 3)}) {
    SCOPED_TRACE(name);
    TempDir dir;
    ProjectRootIo io(dir.path());
    // The harmless entry comes first on purpose: an extractor that checked names while writing
    // would leave first.txt behind, and the empty tree below would not match.
    const auto bytes = ZipBuilder().add("first.txt", "1").add(name, "x").bytes();
    auto result = extract_zip(open(bytes), io, "out");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
    // A NUL is reported by its own message with the byte spelled out as \0; the other names are
    // quoted unchanged.
    EXPECT_EQ(result.error().message, name.find('\0') == std::string::npos
                                          ? "directory traversal detected: " + name
                                          : std::string("NUL character in a name in the zip: a\\0b"));
    EXPECT_EQ(tree_of(dir.path()), "");
  }
}

TEST(ExtractZip, RefusesNamesWithoutText) {
  TempDir dir;
  ProjectRootIo io(dir.path());
  // In UTF-8 the byte 0xE9 opens a three-byte sequence, but a "." follows it, so the name cannot
  // be decoded.
  auto result = extract_zip(open(ZipBuilder().add("caf\xe9.txt", "x").bytes()), io, "out");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "path in zip file is not utf8");
}

TEST(ExtractZip, DamagedDataFailsTheChecksum) {
  TempDir dir;
  ProjectRootIo io(dir.path());
  // The entry is added without compression, so there is no Deflate stream whose decoding could
  // fail first; the damage has to be caught by comparing checksums.
  auto result = extract_zip(open(ZipBuilder().add("a.txt", "hello", false).bytes(/*corrupt_data=*/true)), io, "out");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
}

TEST(ExtractZip, ManyEntriesOnSeveralWorkersMatchOneAtATime) {
  ZipBuilder builder;
  for (int i = 0; i < 300; ++i) {
    // Spreads the entries over 17 folders with sizes from 0 to 2093 bytes, switching compression
    // on for the even ones, so that workers share folders and finish at different times.
    builder.add(fmt::format("d{}/f{}.txt", i % 17, i), std::string(static_cast<std::size_t>(i * 7), 'a' + i % 26), i % 2 == 0);
  }
  // Repeats the name made for i = 3 (3 % 17 is 3), which held 21 times "d". The last entry must
  // win even when workers handle the two out of order.
  builder.add("d3/f3.txt", "replaced last");
  const auto archive = open(builder.bytes());
  TempDir one;
  TempDir many;
  support::tasks::Pool pool({.name = "extract", .max_threads = 8});
  // Without a pool the entries go one at a time; that result is the reference for the run on
  // workers.
  ASSERT_TRUE(extract_zip(archive, ProjectRootIo(one.path()), "out").has_value());
  ASSERT_TRUE(extract_zip(archive, ProjectRootIo(many.path()), "out", &pool, 8).has_value());
  EXPECT_EQ(tree_of(many / "out"), tree_of(one / "out"));
  EXPECT_EQ(read_file(many / "out/d3/f3.txt"), "replaced last");

  // Damaged entries among many: the extraction on workers fails too.
  TempDir bad;
  auto damaged = extract_zip(open(builder.bytes(/*corrupt_data=*/true)), ProjectRootIo(bad.path()), "out", &pool, 8);
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error().kind, ErrorKind::InvalidData);
}

/// `bytes` with the uncompressed size of the entry named `name` stated as
/// `size` in its local and central headers.
std::string with_stated_size(std::string bytes, const std::string& name, std::uint32_t size) {
  // Writes the size as four little-endian bytes: 1000 is 0x3E8 and becomes E8 03 00 00.
  const auto patch = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  };
  // "PK" can also occur inside entry data, so a hit counts only with a full header signature and
  // the wanted name behind it.
  for (std::size_t at = 0; (at = bytes.find("PK", at)) != std::string::npos; ++at) {
    const bool local = bytes.compare(at, 4, "PK\x03\x04") == 0;
    const bool central = bytes.compare(at, 4, "PK\x01\x02") == 0;
    // The name starts 30 bytes into a local header and 46 into a central one; the uncompressed
    // size sits at 22 and 24. Both copies are patched so that they agree. The name is compared as
    // a prefix, so a longer name starting the same way would be patched too.
    const std::size_t name_at = at + (local ? 30 : 46);
    if ((local || central) && bytes.compare(name_at, name.size(), name) == 0) patch(at + (local ? 22 : 24));
  }
  return bytes;
}

// What the entries state they hold is bounded before anything is written:
// by a multiple of the archive's size, with a floor for small archives, and
// counted over all files together.
TEST(ExtractZipLimits, RefusesArchivesThatStateMoreThanTheirSizeCanHold) {
  const std::string mib(1 << 20, '\0');
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, data (deflated)
    ExtractLimits limits;
    bool accepted;
  } cases[] = {
      {"a 64 KiB Deflate stream of 64 MiB", {{"bomb.bin", std::string(64 << 20, '\0')}}, {}, false},
      {"many small bombs",
       [&] {
         std::vector<std::pair<std::string, std::string>> many;
         // Twenty files of 1 MiB are refused while a single file of 15 MiB passes below, so it is
         // the sum that counts and not the size of one file.
         for (int i = 0; i < 20; ++i) many.emplace_back(fmt::format("part{}.bin", i), mib);
         return many;
       }(),
       {},
       false},
      {"under the floor", {{"flat.raw", std::string(15 << 20, '\0')}}, {}, true},
      {"over a small multiple", {{"a.txt", std::string(4000, 'a')}}, {.max_expansion = 2, .floor = 0}, false},
      {"within a small multiple", {{"a.txt", "hello"}}, {.max_expansion = 2, .floor = 0}, true},
  };
  // Empty limits stand for the defaults. The last two cases set the floor to 0 so that only the
  // multiple decides: 4000 equal letters deflate to far less than half their size, while the 5
  // bytes of "hello" are fewer than the zip headers alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ZipBuilder builder;
    for (const auto& [name, data] : c.files) builder.add(name, data);
    auto result = extract_zip(open(builder.bytes()), ProjectRootIo(dir.path()), "out", nullptr, 1, c.limits);
    if (c.accepted) {
      ASSERT_TRUE(result.has_value()) << result.error().to_string();
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
    EXPECT_THAT(result.error().message, ::testing::StartsWith("refusing to extract the archive: its files would take"));
    EXPECT_THAT(result.error().message, ::testing::HasSubstr("times the archive's size"));
    EXPECT_EQ(tree_of(dir.path()), "");
  }
}

TEST(ExtractZipLimits, RefusesArchivesLargerThanTheFreeSpaceOfTheDestination) {
  TempDir dir;
  std::filesystem::path asked;
  ExtractLimits limits;
  // Stands in for the filesystem query and records which path was asked about. The other limits
  // keep their defaults, which 1200 bytes do not reach.
  limits.free_space = [&](const std::filesystem::path& at) -> std::optional<std::uint64_t> {
    asked = at;
    return 1000;
  };
  // Either file would fit into the 1000 free bytes; only their sum of 1200 does not.
  const auto bytes = ZipBuilder().add("a.bin", std::string(600, 'a')).add("b.bin", std::string(600, 'b')).bytes();
  auto result = extract_zip(open(bytes), ProjectRootIo(dir.path()), "Packages/out", nullptr, 1, limits);
  ASSERT_FALSE(result.has_value());
  EXPECT_THAT(result.error().message,
              ::testing::StartsWith("refusing to extract the archive: its files would take 1200 bytes but only 1000 "
                                    "bytes are free"));
  // The question is about the full destination, although Packages/out does not exist at that
  // point.
  EXPECT_EQ(asked, dir / "Packages/out");
  EXPECT_EQ(tree_of(dir.path()), "");

  // The real check asks the filesystem of the nearest folder that exists.
  auto real = velmoth_vpm::utils::free_space_at(dir / "not/made/yet");
  ASSERT_TRUE(real.has_value());
  EXPECT_GT(*real, 0u);
}

// A header that understates its entry's data cannot get past the bound: the
// entry stops at its stated size, and nothing beyond it reaches the disk.
TEST(ExtractZipLimits, AnEntryIsNeverWrittenPastItsStatedSize) {
  TempDir dir;
  const auto honest = ZipBuilder().add("liar.bin", std::string(8 << 20, '\0')).bytes();
  // The stated 1000 bytes pass the check made up front, so the 8 MiB of real data are only noticed
  // while the entry is being unpacked.
  const auto bytes = with_stated_size(honest, "liar.bin", 1000);
  auto result = extract_zip(open(bytes), ProjectRootIo(dir.path()), "out");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
  EXPECT_THAT(result.error().message, ::testing::HasSubstr("size mismatch in liar.bin"));
  // Unlike the refusals above, this failure comes after writing has begun, so a partial file stays
  // on disk. Its length may be anything up to the stated size.
  ASSERT_TRUE(std::filesystem::exists(dir / "out/liar.bin"));
  EXPECT_LE(std::filesystem::file_size(dir / "out/liar.bin"), 1000u);
}

}  // namespace
