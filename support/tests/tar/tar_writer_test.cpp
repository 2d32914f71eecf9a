// The tar writer: the same entries give the same compressed bytes on every
// run; what it writes reads back through our reader and is listed by GNU tar
// with the fixed modes, owner, group, time and order; and the paths and
// copies it refuses.

#include <support/tar/writer.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <support/tar/gzip.hpp>
#include <support/tar/reader.hpp>
#include <support/tar/stream.hpp>
#include <support/testing/archive_tools.hpp>
#include <support/testing/expected_matchers.hpp>
#include <support/testing/tar_blocks.hpp>
#include <support/testing/temp_dir.hpp>

namespace tar_writer_test {

using support::error::ErrorKind;
using support::tar::GzipWriter;
using support::tar::TarWriter;
using support::testing::bytes_of;
using support::testing::FailsWithKind;
using support::testing::Succeeded;
using ::testing::ElementsAre;

/// A small project tree written as a gzip tar archive.
std::vector<std::byte> sample_archive() {
  // Bytes run from the tar writer through the gzip writer into `out`. The three are declared in
  // the reverse of that flow, so the writers are destroyed before the vector they append to.
  std::vector<std::byte> out;
  GzipWriter gzip(support::tar::vector_sink(out), 9);
  TarWriter tar(gzip.as_sink());
  EXPECT_THAT(tar.add_file("Assets/Scenes/Main.unity", bytes_of("scene")), Succeeded());
  EXPECT_THAT(tar.add_folder("Assets/Empty"), Succeeded());
  // Adding the first file has already written entries for Assets/ and Assets/Scenes/, its parent
  // folders, so this call succeeds and adds nothing; the listings below hold Assets/ once.
  EXPECT_THAT(tar.add_folder("Assets"), Succeeded());  // already written: not again
  // 700 bytes do not fit one 512-byte tar block, so the content takes two, with 324 bytes of
  // padding after it.
  EXPECT_THAT(tar.add_file("Packages/manifest.json", bytes_of(std::string(700, '{'))), Succeeded());
  // The length, 10, is given up front because a tar header comes before its content and carries
  // the size. The callback then hands over the content in two pieces of five bytes.
  EXPECT_THAT(tar.add_file_from("Packages/streamed.bin", 10,
                                [](const support::tar::Sink& sink) -> std::expected<void, support::error::IoError> {
                                  if (auto a = sink(bytes_of("01234")); !a) return a;
                                  return sink(bytes_of("56789"));
                                }),
              Succeeded());
  // The tar writer finishes first: the end of the archive still has to pass through the gzip
  // writer, which can then close its stream.
  EXPECT_THAT(tar.finish(), Succeeded());
  EXPECT_THAT(gzip.finish(), Succeeded());
  return out;
}

TEST(TarWriter, TwoRunsGiveTheSameBytesAndAPlainGzipHeader) {
  const auto first = sample_archive();
  const auto second = sample_archive();
  EXPECT_EQ(first, second);
  ASSERT_GE(first.size(), 10u);
  // Magic, Deflate, no flags (so no name), modification time 0.
  EXPECT_EQ(support::testing::text_of(std::span(first).first(8)), std::string("\x1f\x8b\x08\0\0\0\0\0", 8));
}

TEST(TarWriter, ReadsBackInOrderWithFoldersFirst) {
  const auto archive = sample_archive();
  auto tar_bytes = support::tar::gunzip_bytes(archive);
  ASSERT_TRUE(tar_bytes.has_value());
  support::tar::TarReader tar(support::tar::memory_source(*tar_bytes));
  std::vector<std::string> listed;
  std::string streamed;
  for (;;) {
    auto entry = tar.next();
    ASSERT_TRUE(entry.has_value()) << entry.error().to_string();
    if (!*entry) break;
    listed.push_back(fmt::format("{} {} {}", (*entry)->type_flag, (*entry)->path, (*entry)->size));
    // Content is read while its entry is current. The other files are left unread, so next() also
    // has to pass over their content, 700 bytes in one case.
    if ((*entry)->path == "Packages/streamed.bin") {
      std::byte buf[64];
      auto got = tar.read(buf);
      ASSERT_TRUE(got.has_value());
      streamed = support::testing::text_of(std::span(buf, *got));
    }
  }
  // Type flag 5 is a folder and 0 a regular file. Packages/ was not added by a call of its own; it
  // comes from the manifest's path.
  EXPECT_THAT(listed, ElementsAre("5 Assets/ 0", "5 Assets/Scenes/ 0", "0 Assets/Scenes/Main.unity 5",
                                  "5 Assets/Empty/ 0", "5 Packages/ 0", "0 Packages/manifest.json 700",
                                  "0 Packages/streamed.bin 10"));
  EXPECT_EQ(streamed, "0123456789");
}

TEST(TarWriter, GnuTarListsModesOwnerTimeAndOrder) {
  support::testing::TempDir dir;
  const auto archive = sample_archive();
  support::testing::write_file(dir / "sample.tar.gz", support::testing::text_of(archive));
  // GNU tar prints times in the local zone, so TZ fixes it to UTC; 2>&1 brings tar's own error
  // messages into the output shown on failure.
  const auto run = support::testing::detail::run_tool(
      "TZ=UTC tar --list --verbose --full-time -zf " +
      support::testing::detail::shell_quoted((dir / "sample.tar.gz").string()) + " 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  // Collapse the column padding.
  std::vector<std::string> lines;
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word;
    std::string joined;
    while (words >> word) joined += (joined.empty() ? "" : " ") + word;
    lines.push_back(joined);
  }
  // GNU tar shows 0/0 when the header holds no user or group name to print in place of the
  // numbers.
  EXPECT_THAT(lines, ElementsAre("drwxr-xr-x 0/0 0 2020-01-01 00:00:00 Assets/",
                                 "drwxr-xr-x 0/0 0 2020-01-01 00:00:00 Assets/Scenes/",
                                 "-rw-r--r-- 0/0 5 2020-01-01 00:00:00 Assets/Scenes/Main.unity",
                                 "drwxr-xr-x 0/0 0 2020-01-01 00:00:00 Assets/Empty/",
                                 "drwxr-xr-x 0/0 0 2020-01-01 00:00:00 Packages/",
                                 "-rw-r--r-- 0/0 700 2020-01-01 00:00:00 Packages/manifest.json",
                                 "-rw-r--r-- 0/0 10 2020-01-01 00:00:00 Packages/streamed.bin"));
}

TEST(TarWriter, RefusesPathsItCannotWriteAsThemselves) {
  // The length 3 keeps the zero byte inside the string; without it the path would be just "a",
  // which is valid. 101 bytes are one more than the tar name field holds.
  const std::string paths[] = {"", "/abs", "a//b", "a/./b", "a/../b", "a/", ".", std::string("a\0b", 3),
                               std::string(101, 'n')};
  for (const std::string& path : paths) {
    std::vector<std::byte> out;
    TarWriter tar(support::tar::vector_sink(out));
    EXPECT_THAT(tar.add_file(path, bytes_of("x")), FailsWithKind(ErrorKind::InvalidInput)) << path;
    // The first failure stays.
    EXPECT_THAT(tar.add_file("ok", bytes_of("x")), FailsWithKind(ErrorKind::InvalidInput)) << path;
  }
  // A folder name counts its trailing slash: 100 bytes fit a file, not a folder.
  std::vector<std::byte> out;
  TarWriter tar(support::tar::vector_sink(out));
  EXPECT_THAT(tar.add_file(std::string(100, 'n'), bytes_of("x")), Succeeded());
  EXPECT_THAT(tar.add_folder(std::string(100, 'f')), FailsWithKind(ErrorKind::InvalidInput));
}

TEST(TarWriter, CopyHandingOverAnotherLengthFails) {
  // The header promises 4 bytes; one copy hands over 3, the other 5. A missing byte can be noticed
  // once the callback has returned.
  for (std::string_view handed : {"123", "12345"}) {
    std::vector<std::byte> out;
    TarWriter tar(support::tar::vector_sink(out));
    const auto copied =
        tar.add_file_from("f", 4, [&](const support::tar::Sink& sink) { return sink(bytes_of(handed)); });
    EXPECT_THAT(copied, FailsWithKind(ErrorKind::InvalidInput)) << handed;
    EXPECT_THAT(tar.finish(), FailsWithKind(ErrorKind::InvalidInput)) << handed;
  }
}

}  // namespace tar_writer_test
