// Unpacking a ZIP archive into a folder: the entry-name rules (every name is
// judged before anything is written), the reader's failures with their
// texts, non-UTF-8 names with and without the Unicode Path field, damaged
// data, entries stored as links, and links already in the folder; what is in
// an entry's way, named with the entry, and many entries on the workers.

#include <orvandel/utils/extract_zip_to_folder.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/zip/writer.hpp>

#include "../support/temp_dir.hpp"

namespace extract_zip_test {

namespace fs = std::filesystem;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;

/// One entry of a hand-made archive: stored data, with the header fields
/// a test needs to set itself.
struct RawEntry {
  std::string name;  ///< the stored bytes
  std::string data;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::string extra;
  std::optional<std::uint32_t> crc;  ///< none: the data's own
  /// For a deflated entry: the content `data` encodes, whose CRC-32 and
  /// size the headers state (`stated_size` in place of the size when set).
  std::optional<std::string> plain;
  std::optional<std::uint32_t> stated_size;
  std::uint16_t made_by = 20;
  std::uint32_t external = 0;

  RawEntry(std::string n, std::string d = "") : name(std::move(n)), data(std::move(d)) {}
  [[nodiscard]] RawEntry with_flags(std::uint16_t f) const { RawEntry e = *this; e.flags = f; return e; }
  [[nodiscard]] RawEntry with_method(std::uint16_t m) const { RawEntry e = *this; e.method = m; return e; }
  [[nodiscard]] RawEntry with_extra(std::string x) const { RawEntry e = *this; e.extra = std::move(x); return e; }
  [[nodiscard]] RawEntry with_crc(std::uint32_t c) const { RawEntry e = *this; e.crc = c; return e; }
  /// Deflated: `content`, encoded at level 9.
  static RawEntry deflated(std::string n, const std::string& content) {
    const auto encoded = support::zip::deflate_buffer(std::as_bytes(std::span(content.data(), content.size())), 9);
    RawEntry e(std::move(n), std::string(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
    e.method = 8;
    e.plain = content;
    return e;
  }
  [[nodiscard]] RawEntry stating(std::uint32_t size) const {
    RawEntry e = *this;
    e.stated_size = size;
    return e;
  }
  /// Stored by a Unix host with `mode` in the external attributes.
  [[nodiscard]] RawEntry with_unix_mode(std::uint32_t mode) const {
    RawEntry e = *this;
    e.made_by = 3 << 8 | 20;
    e.external = mode << 16;
    return e;
  }
  /// Stored by a Unix host as a symbolic link.
  [[nodiscard]] RawEntry as_unix_link() const {
    RawEntry e = *this;
    e.made_by = 3 << 8 | 20;
    e.external = 0120777u << 16;
    return e;
  }
};

void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

std::uint32_t crc_of(std::string_view bytes) {
  return support::zip::crc32_of(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

/// The Info-ZIP Unicode Path extra field naming `utf8` for the stored name.
std::string unicode_path_field(std::string_view stored, std::string_view utf8) {
  std::string field;
  put16(field, 0x7075);
  put16(field, static_cast<std::uint32_t>(5 + utf8.size()));
  field.push_back(1);
  put32(field, crc_of(stored));
  field.append(utf8);
  return field;
}

/// A whole archive of stored entries, written byte by byte.
std::string raw_zip(const std::vector<RawEntry>& entries) {
  std::string out;
  std::string central;
  for (const RawEntry& e : entries) {
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = e.crc.value_or(crc_of(e.plain.value_or(e.data)));
    const auto compressed = static_cast<std::uint32_t>(e.data.size());
    const auto size = e.stated_size.value_or(static_cast<std::uint32_t>(e.plain.value_or(e.data).size()));
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, crc);
    put32(out, compressed);
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, static_cast<std::uint32_t>(e.extra.size()));
    out += e.name + e.extra + e.data;

    put32(central, 0x02014b50);
    put16(central, e.made_by);
    put16(central, 20);
    put16(central, e.flags);
    put16(central, e.method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, compressed);
    put32(central, size);
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, static_cast<std::uint32_t>(e.extra.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, e.external);
    put32(central, offset);
    central += e.name + e.extra;
  }
  const auto central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, central_offset);
  put16(out, 0);
  return out;
}

class ExtractZipTest : public ::testing::Test {
 protected:
  /// Writes the archive and unpacks it into `out`; the error's text, or none.
  std::optional<std::string> extract(const std::vector<RawEntry>& entries) { return extract_bytes(raw_zip(entries)); }
  std::optional<std::string> extract_bytes(const std::string& bytes,
                                           const velmoth_vpm::utils::ExtractLimits& limits = {}) {
    write_file(archive, bytes);
    auto done = orvandel::utils::extract_zip_to_folder(archive, out, limits);
    if (done) return std::nullopt;
    return std::string(done.error().text());
  }

  TempDir dir;
  fs::path archive = dir / "archive.zip";
  fs::path out = dir / "out";
  support::log::CaptureSink log;
};

TEST_F(ExtractZipTest, NamesThatLeaveTheFolderAreRefusedBeforeAnythingIsWritten) {
  const std::vector<std::string> refused = {
      "../evil.txt", "a/../../evil.txt", "a/../b.txt", "/abs.txt", "\\abs.txt",
      "C:evil.txt",  "C:\\evil.txt",     R"(\\server\share\x)",     R"(\\?\C:\x)",
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    fs::remove_all(out);
    EXPECT_EQ(extract({RawEntry("first.txt", "1"), RawEntry(name, "evil")}),
              "directory traversal detected in zip: " + name);
    EXPECT_FALSE(fs::exists(out)) << "an earlier entry was written";
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
  }
}

TEST_F(ExtractZipTest, NamesInsideTheFolderLandAtTheirPlace) {
  write_file(out / "dir/file.txt", "old content that is longer");
  ASSERT_EQ(extract({
                RawEntry("./readme.txt", "read me"),
                RawEntry("dir\\file.txt", "new"),
                RawEntry("build/"),
                RawEntry("build/bin/app.exe", "app"),
                RawEntry("deep/no/folder/entries.txt", "made"),
                RawEntry("empty/"),
            }),
            std::nullopt);
  EXPECT_EQ(read_file(out / "readme.txt"), "read me");
  EXPECT_EQ(read_file(out / "dir/file.txt"), "new");  // replaced, not appended
  EXPECT_EQ(read_file(out / "build/bin/app.exe"), "app");
  EXPECT_EQ(read_file(out / "deep/no/folder/entries.txt"), "made");
  EXPECT_TRUE(fs::is_directory(out / "empty"));
}

TEST_F(ExtractZipTest, AnArchiveWithoutEntriesMakesNothing) {
  EXPECT_EQ(extract({}), std::nullopt);
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(ExtractZipTest, ReaderFailuresAndTheirTexts) {
  EXPECT_EQ(extract_bytes("just some text, not an archive\n"),
            "bad zip: unable to locate the end of central directory record");

  // An unsupported method fails the whole archive before any entry is written.
  EXPECT_EQ(extract({RawEntry("fine.txt", "ok"), RawEntry("odd.bin", "x").with_method(14)}),
            "bad zip: compression not supported: 14");
  EXPECT_FALSE(fs::exists(out));

  const auto missing = orvandel::utils::extract_zip_to_folder(dir / "missing.zip", out);
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().text().find("No such file or directory"), std::string_view::npos) << missing.error().text();
}

TEST_F(ExtractZipTest, ArchivesOverTheSizeBudgetAreRefusedBeforeAnythingIsWritten) {
  // Three entries of 8 MiB of zeros in an archive of some 25 KiB.
  const std::string zeros(8U << 20, '\0');
  const std::string bomb = raw_zip({RawEntry("a/"), RawEntry::deflated("a/1", zeros), RawEntry::deflated("a/2", zeros),
                                    RawEntry::deflated("3", zeros)});
  EXPECT_EQ(extract_bytes(bomb),
            fmt::format("refusing to extract the archive: its files would take 25165824 bytes, more than "
                        "200 times the archive's size of {} bytes (at most 16777216 bytes)",
                        bomb.size()));
  EXPECT_FALSE(fs::exists(out));

  // Within the multiple, against the free space.
  const std::string ten = raw_zip({RawEntry("a.txt", "five!"), RawEntry("b.txt", "five!")});
  for (const std::uint64_t free : {9U, 10U}) {
    SCOPED_TRACE(free);
    fs::remove_all(out);
    velmoth_vpm::utils::ExtractLimits limits;
    limits.free_space = [free](const fs::path&) { return std::optional<std::uint64_t>(free); };
    const auto done = extract_bytes(ten, limits);
    if (free == 10) {
      EXPECT_EQ(done, std::nullopt);
      continue;
    }
    EXPECT_EQ(done, fmt::format("refusing to extract the archive: its files would take 10 bytes but only 9 bytes "
                                "are free on the disk of {}",
                                out.string()));
    EXPECT_FALSE(fs::exists(out));
  }

  // A header that understates its entry: the data stops at the stated size.
  const auto lying = extract({RawEntry::deflated("small.txt", zeros).stating(10)});
  ASSERT_TRUE(lying.has_value());
  EXPECT_LE(fs::file_size(out / "small.txt"), 10U);
}

TEST_F(ExtractZipTest, DamagedDataFailsInsteadOfBeingRestored) {
  const auto failed = extract({RawEntry("good.txt", "good"), RawEntry("bad.txt", "data").with_crc(0x12345678)});
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(read_file(out / "good.txt"), "good");  // nothing is rolled back
}

TEST_F(ExtractZipTest, NamesThatAreNotText) {
  const std::string latin1 = "caf\xe9.txt";
  const std::string utf8 = "caf\xc3\xa9.txt";
  EXPECT_EQ(extract({RawEntry(latin1, "x")}), "non-utf8 path in zip");
  EXPECT_FALSE(fs::exists(out));

  // The Unicode Path field names it, when its checksum is that of the stored bytes.
  EXPECT_EQ(extract({RawEntry(latin1, "field").with_extra(unicode_path_field(latin1, utf8))}), std::nullopt);
  EXPECT_EQ(read_file(out / utf8), "field");
  EXPECT_EQ(extract({RawEntry(latin1, "x").with_extra(unicode_path_field("other", utf8))}),
            "non-utf8 path in zip");

  // With the UTF-8 flag the stored bytes are the name when they are UTF-8.
  EXPECT_EQ(extract({RawEntry(utf8, "flag").with_flags(1 << 11)}), std::nullopt);
  EXPECT_EQ(read_file(out / utf8), "flag");
  EXPECT_EQ(extract({RawEntry(latin1, "x").with_flags(1 << 11)}), "non-utf8 path in zip");
}

TEST_F(ExtractZipTest, NoEntryBecomesALinkAndNoLinkIsFollowedOutOfTheFolder) {
  // A link entry written by a Unix host: its data is the target's text.
  ASSERT_EQ(extract({RawEntry("link", "/etc/passwd").as_unix_link()}),
            std::nullopt);
  EXPECT_FALSE(fs::is_symlink(out / "link"));
  EXPECT_EQ(read_file(out / "link"), "/etc/passwd");

  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, out / "escape");
  EXPECT_TRUE(extract({RawEntry("escape/planted.txt", "x")}).has_value());
  EXPECT_FALSE(fs::exists(outside / "planted.txt"));
}

TEST_F(ExtractZipTest, OwnerBitsAreAppliedOnlyWhenAskedAndNeverSetIdBits) {
  const std::vector<RawEntry> entries = {
      RawEntry("bin/run", "#!/bin/sh\n").with_unix_mode(0104751),  // set-user-id as well
      RawEntry("bin/secret", "s").with_unix_mode(0100400),
      RawEntry("bin/dos", "d"),                              // a host without modes
      RawEntry("bin/none", "n").with_unix_mode(0),           // a Unix host that stored none
      RawEntry("bin/dir-like", "x").with_unix_mode(040700),  // a folder's mode on a file
  };
  write_file(archive, raw_zip(entries));
  const auto mode_of = [&](std::string_view name) {
    struct stat st {};
    EXPECT_EQ(::stat((out / name).c_str(), &st), 0) << name;
    return st.st_mode & 07777;
  };
  ASSERT_TRUE(orvandel::utils::extract_zip_to_folder(archive, out).has_value());
  const ::mode_t made = mode_of("bin/dos");
  for (const char* name : {"bin/run", "bin/secret", "bin/none", "bin/dir-like"}) EXPECT_EQ(mode_of(name), made) << name;

  fs::remove_all(out);
  ASSERT_TRUE(orvandel::utils::extract_zip_to_folder(archive, out, {}, {.apply_owner_modes = true}).has_value());
  EXPECT_EQ(mode_of("bin/run"), (made & 077) | 0700);
  EXPECT_EQ(mode_of("bin/secret"), (made & 077) | 0400);
  for (const char* name : {"bin/dos", "bin/none", "bin/dir-like"}) EXPECT_EQ(mode_of(name), made) << name;
}

TEST_F(ExtractZipTest, AnEntryThatCannotBeUnpackedIsNamedWithItsTargetAndTheReason) {
  const std::string o = out.string();
  struct Case {
    std::string what;
    std::vector<RawEntry> entries;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"an entry below a link entry (the link became a file)",
       {RawEntry("theme/link", "elsewhere").as_unix_link(), RawEntry("theme/link/style.css", "x")},
       fmt::format("couldn't unpack \"theme/link/style.css\" to {0}/theme/link/style.css: {0}/theme/link is there and "
                   "is not a folder (File exists)",
                   o)},
      {"a file where a folder is",
       {RawEntry("scripts/"), RawEntry("scripts", "x")},
       fmt::format("couldn't unpack \"scripts\" to {}/scripts: a folder is there (Is a directory)", o)},
      {"a folder where a file is",
       {RawEntry("config", "x"), RawEntry("config/")},
       fmt::format("couldn't unpack \"config/\" to {0}/config: {0}/config is there and is not a folder (File exists)",
                   o)},
      {"a file two folders below a file",
       {RawEntry("readme", "x"), RawEntry("readme/a/b.txt", "y")},
       fmt::format("couldn't unpack \"readme/a/b.txt\" to {0}/readme/a/b.txt: {0}/readme is there and is not a folder "
                   "(Not a directory)",
                   o)},
      {"damaged data",
       {RawEntry("good.txt", "good"), RawEntry("bad\\data.bin", "data").with_crc(0x12345678)},
       fmt::format("couldn't unpack \"bad\\data.bin\" to {}/bad/data.bin: ", o)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out);
    const std::string failed = extract(c.entries).value_or("");
    ASSERT_FALSE(failed.empty());
    if (c.message.ends_with(": ")) {
      EXPECT_TRUE(failed.starts_with(c.message)) << failed;
      EXPECT_GT(failed.size(), c.message.size()) << "no reason given";
    } else {
      EXPECT_EQ(failed, c.message);
    }
    // The entries before the failing one are unpacked.
    EXPECT_TRUE(fs::exists(out / c.entries.front().name)) << c.entries.front().name;
  }
}

TEST_F(ExtractZipTest, ManyEntriesAreUnpackedOnWorkersAndTheFirstFailureStopsThem) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < 300; ++i) {
    const std::string content = fmt::format("{}:{}", i, std::string(static_cast<std::size_t>(i) * 97 % 5000, 'z'));
    entries.push_back(i % 2 == 0 ? RawEntry::deflated(fmt::format("d{}/f{}.txt", i % 7, i), content)
                                 : RawEntry(fmt::format("d{}/f{}.txt", i % 7, i), content));
  }
  // A later entry of the same name is what stays.
  entries.emplace_back("d0/f0.txt", "replaced");
  ASSERT_EQ(extract(entries), std::nullopt);
  for (int i = 1; i < 300; ++i) {
    EXPECT_EQ(read_file(out / fmt::format("d{}/f{}.txt", i % 7, i)),
              entries[static_cast<std::size_t>(i)].plain.value_or(entries[static_cast<std::size_t>(i)].data))
        << i;
  }
  EXPECT_EQ(read_file(out / "d0/f0.txt"), "replaced");

  // One damaged entry in the middle: it is the one reported, every entry
  // before it is whole, and the entries well after it are not started.
  fs::remove_all(out);
  entries.pop_back();
  entries[150] = RawEntry("d3/broken.txt", "data").with_crc(1);
  const std::string failed = extract(entries).value_or("");
  EXPECT_TRUE(failed.starts_with(fmt::format("couldn't unpack \"d3/broken.txt\" to {}/d3/broken.txt: ", out.string())))
      << failed;
  for (int i = 0; i < 150; ++i) {
    EXPECT_EQ(read_file(out / fmt::format("d{}/f{}.txt", i % 7, i)),
              entries[static_cast<std::size_t>(i)].plain.value_or(entries[static_cast<std::size_t>(i)].data))
        << i;
  }
  EXPECT_FALSE(fs::exists(out / "d5/f299.txt"));
}

}  // namespace extract_zip_test
