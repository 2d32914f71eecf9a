#include <velmoth_vpm/utils/extract_zip.hpp>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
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

support::zip::ZipArchive open(const std::string& bytes) {
  std::vector<std::byte> owned(bytes.size());
  std::memcpy(owned.data(), bytes.data(), bytes.size());
  auto archive = support::zip::ZipArchive::open(support::zip::RandomAccessSource::from_bytes(std::move(owned)));
  if (!archive) ADD_FAILURE() << archive.error().to_string();
  return std::move(*archive);
}

TEST(ExtractZip, WritesFoldersAndFilesBelowTheDestination) {
  TempDir dir;
  ProjectRootIo io(dir.path());
  write_file(dir / "out/Keep.txt", "kept");
  write_file(dir / "out/Runtime/a.cs", "old");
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
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "out/link"));
}

TEST(ExtractZip, RefusesNamesThatLeaveTheDestinationBeforeWritingAnything) {
  for (const std::string& name : std::vector<std::string>{"../a.cs", "Runtime/../../a.cs", "/a.cs", "\\a.cs", "C:a.cs", "C:/a.cs", "c:\\a.cs", "\\\\server\\share\\a",
        "\\\\?\\C:\\a", "Runtime\\..\\..\\a.cs", std::string("a\0b", 3)}) {
    SCOPED_TRACE(name);
    TempDir dir;
    ProjectRootIo io(dir.path());
    const auto bytes = ZipBuilder().add("first.txt", "1").add(name, "x").bytes();
    auto result = extract_zip(open(bytes), io, "out");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
    EXPECT_EQ(result.error().message, "directory traversal detected: " + name);
    EXPECT_EQ(tree_of(dir.path()), "");
  }
}

TEST(ExtractZip, RefusesNamesWithoutText) {
  TempDir dir;
  ProjectRootIo io(dir.path());
  auto result = extract_zip(open(ZipBuilder().add("caf\xe9.txt", "x").bytes()), io, "out");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "path in zip file is not utf8");
}

TEST(ExtractZip, DamagedDataFailsTheChecksum) {
  TempDir dir;
  ProjectRootIo io(dir.path());
  auto result = extract_zip(open(ZipBuilder().add("a.txt", "hello", false).bytes(/*corrupt_data=*/true)), io, "out");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
}

TEST(ExtractZip, ManyEntriesOnSeveralWorkersMatchOneAtATime) {
  ZipBuilder builder;
  for (int i = 0; i < 300; ++i) {
    builder.add(fmt::format("d{}/f{}.txt", i % 17, i), std::string(static_cast<std::size_t>(i * 7), 'a' + i % 26), i % 2 == 0);
  }
  builder.add("d3/f3.txt", "replaced last");
  const auto archive = open(builder.bytes());
  TempDir one;
  TempDir many;
  support::tasks::Pool pool({.name = "extract", .max_threads = 8});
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

}  // namespace
