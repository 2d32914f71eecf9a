// Importing and listing `.unitypackage` files built by the tests themselves
// (on our tar and gzip writers, with headers built byte by byte for the paths
// the writer refuses): what lands where, every refusal of a broken package in
// both modes, the entries and assets that are passed over, the selection, the
// staging folder's life, and damaged archives.

#include <orvandel/templates/unitypackage.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/tar/gzip.hpp>
#include <support/tar/stream.hpp>
#include <support/tar/writer.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/expected_matchers.hpp>
#include <support/testing/tar_blocks.hpp>
#include <support/testing/temp_dir.hpp>

namespace unitypackage_test {

namespace fs = std::filesystem;
using orvandel::templates::AssetSelection;
using orvandel::templates::extract_unitypackage;
using orvandel::templates::import_unitypackages;
using orvandel::templates::StagingHooks;
using support::error::ErrorKind;
using support::error::IoError;
using support::testing::bytes_of;
using support::testing::FailsWithKind;
using support::testing::FailsWithText;
using support::testing::IsOkAnd;
using support::testing::read_file;
using support::testing::TempDir;
using support::testing::write_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Packs small archives in memory, runs an import or a listing on them, and compares the returned
// paths, the project tree and the warnings. A 32-digit hex id from this function ties the
// pathname, asset and asset.meta entries of one asset together. Package collects the entries and
// compresses them; the fixture wraps the bytes in a reader and calls either mode. An import first
// stages files in a folder under Library and writes to their destinations after the whole package
// was read, so a broken package leaves just Library behind. StagingHooks let a test step in along
// that path.
std::string id(int n) { return fmt::format("{:032x}", n); }

/// A package in the making: entries in the order they are added.
class Package {
 public:
  // The writer appends to `bytes_`, so that member has to be declared, and thus constructed,
  // before `tar_`.
  Package() : tar_(support::tar::vector_sink(bytes_)) {}
  // A copy is ruled out because its writer would go on appending to the vector of the original.
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  /// An entry written by our tar writer.
  Package& entry(std::string_view path, std::string_view data) {
    EXPECT_THAT(tar_.add_file(path, bytes_of(data)), support::testing::Succeeded()) << path;
    return *this;
  }
  /// A header alone, built byte by byte, whatever its size field says.
  Package& header(const support::testing::TarHeaderSpec& spec) {
    const std::string block = support::testing::tar_header(spec);
    // Goes straight into the vector the tar writer also fills, so hand-built and written entries
    // stand in the order of the calls.
    bytes_.insert(bytes_.end(), bytes_of(block).begin(), bytes_of(block).end());
    return *this;
  }
  /// An entry whose header is built byte by byte, for paths the writer refuses.
  Package& raw(support::testing::TarHeaderSpec spec, std::string_view data) {
    const std::string block = support::testing::tar_entry(std::move(spec), data);
    bytes_.insert(bytes_.end(), bytes_of(block).begin(), bytes_of(block).end());
    return *this;
  }
  // An empty `meta` still adds the entry, with zero bytes, which is not the same archive as one
  // without it.
  Package& file_asset(const std::string& asset_id, std::string_view pathname, std::string_view content,
                      std::string_view meta = "fileFormatVersion: 2") {
    return entry(asset_id + "/pathname", pathname).entry(asset_id + "/asset", content).entry(asset_id + "/asset.meta", meta);
  }
  // The missing asset entry is what makes this a folder: an import creates it and its .meta file
  // but does not name it in the result.
  Package& folder_asset(const std::string& asset_id, std::string_view pathname,
                        std::string_view meta = "folderAsset: yes") {
    return entry(asset_id + "/pathname", pathname).entry(asset_id + "/asset.meta", meta);
  }

  /// The gzip-compressed archive.
  [[nodiscard]] std::string gzipped(int level = 6) {
    return support::testing::text_of(support::tar::gzip_bytes(tar(), level));
  }
  /// The archive as gzip members, one per piece of `piece` bytes.
  [[nodiscard]] std::string gzipped_in_members(std::size_t piece) {
    // Cuts without regard to tar blocks, so a header may begin in one member and end in the next.
    // With pieces of 1000 bytes, 2500 bytes become members of 1000, 1000 and 500. `piece` must not
    // be 0, or the loop would not advance.
    const std::vector<std::byte> bytes = tar();
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      out += support::testing::text_of(
          support::tar::gzip_bytes(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at))));
    }
    return out;
  }
  /// The tar archive with its end marker.
  [[nodiscard]] std::vector<std::byte> tar() {
    // Works on a copy and lets a second writer add the end marker there, so `bytes_` stays open:
    // entries can still be added and the archive built again.
    std::vector<std::byte> tar = bytes_;
    support::tar::TarWriter end(support::tar::vector_sink(tar));
    EXPECT_THAT(end.finish(), support::testing::Succeeded());
    return tar;
  }

 private:
  std::vector<std::byte> bytes_;
  support::tar::TarWriter tar_;
};

using Result = std::expected<std::vector<std::string>, IoError>;

class UnitypackageExtract : public ::testing::Test {
 protected:
  // Gives each call a reader of its own that is gone when the call returns, so a temporary archive
  // text may be passed. No selection means the whole package.
  Result import(const fs::path& project, std::string_view archive, const std::optional<AssetSelection>& selection = {},
                const StagingHooks& hooks = {}) {
    support::tar::BufferedReader reader(support::tar::memory_source(bytes_of(archive)),
                                        orvandel::templates::unitypackage_read_buffer);
    return import_unitypackages(blocking_, project, reader, selection, hooks);
  }
  // Passes no project, which makes the call list the paths without writing. `name` is what the
  // refusal of an over-large package quotes.
  Result list(std::string_view archive, std::string_view name = {}) {
    support::tar::BufferedReader reader(support::tar::memory_source(bytes_of(archive)),
                                        orvandel::templates::unitypackage_read_buffer);
    return extract_unitypackage(blocking_, std::nullopt, std::nullopt, reader, std::nullopt, name);
  }
  /// A project folder with nothing in it yet.
  fs::path project() {
    // The counter gives each call in a test a new folder, so cases in a loop do not see one
    // another's files.
    const fs::path p = dir_ / fmt::format("project-{}", ++projects_);
    fs::create_directories(p);
    return p;
  }
  /// Every path below `root`, relative and sorted.
  static std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> out;
    // The iterator names a link to a folder but does not descend into it, so files behind a link
    // are not listed under the link.
    for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
    // Sorted by bytes, where '.' comes before '/': "Assets/Foo.meta" therefore stands ahead of
    // "Assets/Foo/Bar.png" in the expectations.
    std::sort(out.begin(), out.end());
    return out;
  }

  support::tasks::Pool blocking_{{.name = "blocking", .max_threads = 4}};
  TempDir dir_;
  int projects_ = 0;
};

TEST_F(UnitypackageExtract, ImportsEachAssetWithItsMetaBeside) {
  Package package;
  package.folder_asset(id(1), "Assets/Foo", "folder meta")
      .file_asset(id(2), "Assets/Foo/Bar.png", "png bytes", "bar meta")
      .file_asset(id(3), "Packages/com.example/Runtime/a.txt", std::string(20'000, 'a'), "a meta");
  const std::string archive = package.gzipped();
  const fs::path p = project();

  // The folder asset Assets/Foo is missing from the result although it is created; only files are
  // reported.
  EXPECT_THAT(import(p, archive), IsOkAnd(UnorderedElementsAre("Assets/Foo/Bar.png", "Packages/com.example/Runtime/a.txt")));
  // Library was made to hold the staging folder and stays behind, empty.
  EXPECT_THAT(tree(p), ElementsAre("Assets", "Assets/Foo", "Assets/Foo.meta", "Assets/Foo/Bar.png",
                                   "Assets/Foo/Bar.png.meta", "Library", "Packages", "Packages/com.example",
                                   "Packages/com.example/Runtime", "Packages/com.example/Runtime/a.txt",
                                   "Packages/com.example/Runtime/a.txt.meta"));
  EXPECT_EQ(read_file(p / "Assets/Foo.meta"), "folder meta");
  EXPECT_EQ(read_file(p / "Assets/Foo/Bar.png"), "png bytes");
  EXPECT_EQ(read_file(p / "Assets/Foo/Bar.png.meta"), "bar meta");
  EXPECT_EQ(read_file(p / "Packages/com.example/Runtime/a.txt"), std::string(20'000, 'a'));

  // The listing gives the same paths and writes nothing.
  const auto before = tree(dir_.path());
  // Looks at the whole temporary folder and not just the project, so a stray file beside the
  // project would be noticed too.
  EXPECT_THAT(list(archive), IsOkAnd(UnorderedElementsAre("Assets/Foo/Bar.png", "Packages/com.example/Runtime/a.txt")));
  EXPECT_EQ(tree(dir_.path()), before);
}

TEST_F(UnitypackageExtract, ExistingFilesAndMetaFilesAreReplaced) {
  const fs::path p = project();
  // Longer than the replacement, so that writing over the file without cutting it would leave a
  // tail of old text.
  write_file(p / "Assets/a.txt", "old content, longer than the new");
  write_file(p / "Assets/a.txt.meta", "old meta, longer than the new");
  Package package;
  package.file_asset(id(1), "Assets/a.txt", "new", "meta");
  EXPECT_THAT(import(p, package.gzipped()), IsOkAnd(ElementsAre("Assets/a.txt")));
  EXPECT_EQ(read_file(p / "Assets/a.txt"), "new");
  EXPECT_EQ(read_file(p / "Assets/a.txt.meta"), "meta");
}

TEST_F(UnitypackageExtract, BrokenPackagesFailTheSameInBothModes) {
  struct Case {
    std::string name;
    // Adds the broken part to a package that already holds one good asset.
    std::function<void(Package&)> build;
    std::string text;
  };
  const std::string a = id(0xa);
  // The inner lambda copies the id and the pathname, because the case runs long after this call
  // has returned. The cases written out below capture by reference instead, which works as `a`
  // lives to the end of the test.
  const auto pathname_case = [&](std::string name, std::string pathname, std::string text) {
    return Case{std::move(name), [=](Package& p) { p.file_asset(a, pathname, "x"); }, std::move(text)};
  };
  const std::string banned = fmt::format("bad pathname for {} (banned chars)", a);
  const std::string traversal = fmt::format("bad pathname for {} (possible path traversal)", a);
  // A vector, as the cases for the banned characters are appended after it.
  std::vector<Case> cases = {
      {"two metas", [&](Package& p) { p.file_asset(a, "Assets/a", "x").entry(a + "/asset.meta", "again"); },
       "duplicate asset.meta for " + a},
      {"two pathnames", [&](Package& p) { p.file_asset(a, "Assets/a", "x").entry(a + "/pathname", "Assets/b"); },
       "duplicate pathname for " + a},
      {"two assets", [&](Package& p) { p.file_asset(a, "Assets/a", "x").entry(a + "/asset", "again"); },
       "duplicate asset for " + a},
      pathname_case("not UTF-8", "Assets/\xff.png", "non-utf8 pathname for " + a),
      pathname_case("colon on the second line", "Assets/clean.png\nC:/x", banned),
      pathname_case("..", "Assets/../x", traversal),
      pathname_case("empty piece", "Assets//x", traversal),
      pathname_case("trailing slash", "Assets/x/", traversal),
      pathname_case("leading slash", "/Assets/x", traversal),
      pathname_case("backslash ..", "Assets/sub\\..\\x", traversal),
      pathname_case("first line ends in a slash", "Assets/x/\nrest", traversal),
      pathname_case("first line ends in ..", "Assets/..\nrest", traversal),
      pathname_case("empty", "", traversal),
      {"only an asset", [&](Package& p) { p.entry(a + "/asset", "x"); }, "no pathname for " + a},
      {"only a meta", [&](Package& p) { p.entry(a + "/asset.meta", "m"); }, "no pathname for " + a},
      {"no meta", [&](Package& p) { p.entry(a + "/pathname", "Assets/a.txt").entry(a + "/asset", "x"); },
       fmt::format("no metadata for {} (Assets/a.txt)", a)},
      {"zero-byte meta", [&](Package& p) { p.file_asset(a, "Assets/a.txt", "x", ""); },
       fmt::format("no metadata for {} (Assets/a.txt)", a)},
      {"oversized pathname",
       [&](Package& p) { p.entry(a + "/pathname", "Assets/" + std::string(64 * 1024, 'p')); },
       "oversized pathname for " + a},
      // The size alone refuses it: no data follows the header.
      {"oversized meta",
       [&](Package& p) {
         // The size field claims 16777217 bytes, one more than 16 MiB, and none of them follow.
         // Were the size not checked first, reading the data would fail with an end-of-stream
         // error instead of this text.
         p.entry(a + "/pathname", "Assets/a.txt").header({.name = a + "/asset.meta", .size = 16 * 1024 * 1024 + 1});
       },
       "oversized asset.meta for " + a},
  };
  // The length 8 is needed because the text starts with a zero byte; without it the view would end
  // there and hold nothing.
  for (char c : std::string_view("\0\"*:<>?|", 8)) {
    // Puts the character in the middle of a name, so the position cannot be the reason for the
    // refusal. For the colon the case is called "banned 0x3a".
    cases.push_back(pathname_case(fmt::format("banned {:#x}", static_cast<int>(c)), fmt::format("Assets/a{}b.png", c), banned));
  }
  for (const Case& c : cases) {
    // The good asset comes first, so an import that wrote each asset as soon as it was complete
    // would leave Assets/fine.txt behind.
    Package package;
    package.file_asset(id(1), "Assets/fine.txt", "fine");
    c.build(package);
    const std::string archive = package.gzipped();
    const fs::path p = project();
    // The result is kept because both its text and its kind are checked, and a second import would
    // be another run.
    const Result imported = import(p, archive);
    EXPECT_THAT(imported, FailsWithText(c.text)) << c.name;
    EXPECT_THAT(imported, FailsWithKind(ErrorKind::InvalidData)) << c.name;
    EXPECT_THAT(list(archive), FailsWithText(c.text)) << c.name;
    // Nothing is written before the whole package passed, and the staging
    // folder is gone.
    EXPECT_THAT(tree(p), ElementsAre("Library")) << c.name;
  }
}

TEST_F(UnitypackageExtract, ZeroByteMetaBeforeARealOneIsNoDuplicate) {
  // A meta of zero bytes counts as none at all, so the real one after it is the first. When no
  // other follows, the package is refused for having no metadata, as the case in the test above
  // shows.
  Package package;
  package.file_asset(id(1), "Assets/a.txt", "x", "").entry(id(1) + "/asset.meta", "real meta");
  const fs::path p = project();
  EXPECT_THAT(import(p, package.gzipped()), IsOkAnd(ElementsAre("Assets/a.txt")));
  EXPECT_EQ(read_file(p / "Assets/a.txt.meta"), "real meta");
}

TEST_F(UnitypackageExtract, AssetOutsideAssetsAndPackagesIsPassedOverWithAWarning) {
  Package package;
  package.file_asset(id(1), "ProjectSettings/Evil.asset", "evil").file_asset(id(2), "Assets/a.txt", "a");
  const fs::path p = project();
  support::log::CaptureSink log;
  // The asset outside the two folders costs a warning and not the import: the good asset beside it
  // is still written.
  EXPECT_THAT(import(p, package.gzipped()), IsOkAnd(ElementsAre("Assets/a.txt")));
  EXPECT_THAT(tree(p), ElementsAre("Assets", "Assets/a.txt", "Assets/a.txt.meta", "Library"));
  std::vector<support::log::Record> records;
  for (const auto& r : log.records()) {
    // Keeps warnings together with the levels ordered before them, so the count of one below also
    // rules those out.
    if (r.level <= support::log::Level::Warn) records.push_back(r);
  }
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, support::log::Level::Warn);
  EXPECT_EQ(records[0].target, "orvandel::templates");
  EXPECT_EQ(records[0].message, fmt::format("asset is not under Assets or Packages: {}: ProjectSettings/Evil.asset", id(1)));
}

TEST_F(UnitypackageExtract, PathnameIsItsFirstLineWithACarriageReturnKept) {
  Package package;
  package.file_asset(id(1), "Assets/A.txt\n00", "a").file_asset(id(2), "Assets/B.txt\r\n", "b");
  const fs::path p = project();
  // Only the newline ends the pathname. "Assets/A.txt\n00" loses its "00", while
  // "Assets/B.txt\r\n" keeps the carriage return in the reported path and in the file name on
  // disk.
  EXPECT_THAT(import(p, package.gzipped()), IsOkAnd(UnorderedElementsAre("Assets/A.txt", "Assets/B.txt\r")));
  EXPECT_THAT(tree(p),
              ElementsAre("Assets", "Assets/A.txt", "Assets/A.txt.meta", "Assets/B.txt\r", "Assets/B.txt\r.meta", "Library"));
}

TEST_F(UnitypackageExtract, BackslashSeparatesFoldersAtTheDestination) {
  Package package;
  package.file_asset(id(1), "Assets/Sub\\A.png", "png", "meta");
  const fs::path p = project();
  // The result keeps the package's own spelling with the backslash, although the file lands in the
  // folder Sub.
  EXPECT_THAT(import(p, package.gzipped()), IsOkAnd(ElementsAre("Assets/Sub\\A.png")));
  EXPECT_EQ(read_file(p / "Assets/Sub/A.png"), "png");
  EXPECT_EQ(read_file(p / "Assets/Sub/A.png.meta"), "meta");
}

TEST_F(UnitypackageExtract, OnlyAnIdAndOneOfTheThreeNamesMakeAnAssetEntry) {
  // Six letters and the last 26 digits of id(2) give 32 hex digits again, so nothing but the upper
  // case rules it out.
  const std::string upper = "ABCDEF" + id(2).substr(6);
  Package package;
  // "./" and "x/.." in front still name the id; a third component does not
  // (it would be a second meta otherwise), nor does an image beside the three.
  package.raw({.name = "./" + id(1) + "/pathname"}, "Assets/a.txt")
      .raw({.name = "x/../" + id(1) + "/asset"}, "a")
      .entry(id(1) + "/asset.meta", "meta")
      .entry(id(1) + "/sub/asset.meta", "not this one")
      .entry(id(1) + "/preview.png", "image")
      // An id in upper case is no id: its entries are passed over whole.
      .file_asset(upper, "Assets/upper.txt", "u")
      // Long-name and PAX records are entries of their own, never asset entries.
      .raw({.name = "././@LongLink", .magic = support::testing::TarHeaderSpec::Magic::Gnu, .type_flag = 'L'},
           id(3) + "/asset")
      .raw({.name = "PaxHeaders/" + id(3) + "/pathname", .type_flag = 'x'}, "30 path=" + id(3) + "/asset\n");
  const fs::path p = project();
  // Success also shows that id(3) was not taken for an asset: it has no set of entries, so
  // counting one of the two records for it would have failed the import.
  EXPECT_THAT(import(p, package.gzipped()), IsOkAnd(ElementsAre("Assets/a.txt")));
  EXPECT_THAT(tree(p), ElementsAre("Assets", "Assets/a.txt", "Assets/a.txt.meta", "Library"));
  EXPECT_EQ(read_file(p / "Assets/a.txt.meta"), "meta");
}

TEST_F(UnitypackageExtract, SelectionTakesFilesByNameAndFoldersOnlyAboveATakenFile) {
  Package package;
  package.folder_asset(id(1), "Assets/Foo", "foo meta")
      .file_asset(id(2), "Assets/Foo/Bar.png", "bar")
      .file_asset(id(3), "Assets/Foo/Baz.png", "baz")
      .folder_asset(id(4), "Assets/Other")
      .folder_asset(id(5), "Assets/Fo");  // a prefix of the text, not a folder above
  const std::string archive = package.gzipped();

  const fs::path p = project();
  // A selected path the package does not hold is ignored; it is neither an error nor part of the
  // result.
  EXPECT_THAT(import(p, archive, AssetSelection{"Assets/Foo/Bar.png", "Assets/NotInPackage.png"}),
              IsOkAnd(ElementsAre("Assets/Foo/Bar.png")));
  // Assets/Foo is created because a taken file lies in it. Baz.png was not selected, and Other and
  // Fo have no taken file below them.
  EXPECT_THAT(tree(p), ElementsAre("Assets", "Assets/Foo", "Assets/Foo.meta", "Assets/Foo/Bar.png",
                                   "Assets/Foo/Bar.png.meta", "Library"));

  // An empty selection writes nothing, yet the whole package is still checked.
  const fs::path empty = project();
  // An empty selection takes nothing, in contrast to no selection, which takes everything.
  EXPECT_THAT(import(empty, archive, AssetSelection{}), IsOkAnd(IsEmpty()));
  EXPECT_THAT(tree(empty), ElementsAre("Library"));
  Package broken;
  // The second asset has no pathname, so the package must fail even though no asset of it would be
  // written.
  broken.file_asset(id(1), "Assets/a.txt", "a").entry(id(2) + "/asset", "no pathname");
  EXPECT_THAT(import(project(), broken.gzipped(), AssetSelection{}), FailsWithText("no pathname for " + id(2)));
}

TEST_F(UnitypackageExtract, StagingFolderIsPrivateToOneImportAndAlwaysRemoved) {
  Package package;
  package.file_asset(id(1), "Assets/a.txt", "a");
  const std::string archive = package.gzipped();

  // Its name, and its removal after success.
  const fs::path p = project();
  std::vector<fs::path> removed;
  // A hook left empty keeps the normal behaviour. This one stands in for the removal, so it has to
  // delete the folder itself for Library to end up empty.
  StagingHooks capture{.draw_id = {}, .remove_folder = [&](const fs::path& folder) -> std::expected<void, IoError> {
                         removed.push_back(folder);
                         fs::remove_all(folder);
                         return {};
                       }};
  EXPECT_THAT(import(p, archive, std::nullopt, capture), IsOkAnd(ElementsAre("Assets/a.txt")));
  // Removal is asked for once per import.
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].parent_path(), p / "Library");
  EXPECT_THAT(removed[0].filename().string(), ::testing::MatchesRegex("\\.temp-dir\\.[0-9a-f]{32}"));
  EXPECT_THAT(tree(p / "Library"), IsEmpty());

  // A name already taken (by an import that runs: it holds the folder's
  // lock) is drawn again.
  const fs::path q = project();
  const fs::path held = q / "Library" / (".temp-dir." + std::string(32, '0'));
  fs::create_directories(held);
  const int held_fd = ::open(held.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held_fd, 0);
  // The lock marks the folder as in use. Without it the import would sweep the folder away as a
  // leftover, and the first name drawn would be free. flock belongs to the open descriptor, so the
  // import's own open of the folder meets the lock even within one process.
  ASSERT_EQ(::flock(held_fd, LOCK_EX), 0);
  int draws = 0;
  // The first draw gives 32 zeros, the name that is taken, and later ones give 32 ones. A count of
  // 2 shows that it drew once more and then stopped.
  StagingHooks taken{.draw_id = [&] { return std::string(32, draws++ == 0 ? '0' : '1'); }, .remove_folder = {}};
  EXPECT_THAT(import(q, archive, std::nullopt, taken), IsOkAnd(ElementsAre("Assets/a.txt")));
  EXPECT_EQ(draws, 2);
  // The import removed its own folder and left the locked one alone.
  EXPECT_THAT(tree(q / "Library"), ElementsAre(".temp-dir." + std::string(32, '0')));
  ::close(held_fd);

  // No project folder: nothing is made, and the failure says not found.
  EXPECT_THAT(import(dir_ / "missing", archive), FailsWithKind(ErrorKind::NotFound));
  // The import must not create the project folder on its way to Library.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(UnitypackageExtract, UnremovableStagingFolderIsAWarningAfterSuccessAndDroppedAfterAFailure) {
  // The fixed id makes the folder's path known in advance, so the whole warning can be compared.
  const StagingHooks stuck{.draw_id = [] { return std::string(32, 'c'); },
                           .remove_folder = [](const fs::path&) -> std::expected<void, IoError> {
                             return std::unexpected(IoError(ErrorKind::PermissionDenied, "folder is in use"));
                           }};
  Package good;
  good.file_asset(id(1), "Assets/a.txt", "a");
  const fs::path p = project();
  support::log::CaptureSink log;
  // The assets are already in place when the removal fails, so the import still counts as a
  // success.
  EXPECT_THAT(import(p, good.gzipped(), std::nullopt, stuck), IsOkAnd(ElementsAre("Assets/a.txt")));
  EXPECT_THAT(log.messages(support::log::Level::Warn),
              ElementsAre(fmt::format("failed to remove staging folder {}: folder is in use",
                                      (p / "Library" / (".temp-dir." + std::string(32, 'c'))).string())));
  EXPECT_EQ(read_file(p / "Assets/a.txt"), "a");

  // Drops the warning of the first import, since the second must give none.
  log.clear();
  Package broken;
  broken.entry(id(2) + "/asset", "x");
  // The caller gets the error of the package and not that of the removal.
  EXPECT_THAT(import(project(), broken.gzipped(), std::nullopt, stuck), FailsWithText("no pathname for " + id(2)));
  EXPECT_THAT(log.messages(support::log::Level::Warn), IsEmpty());
}

TEST_F(UnitypackageExtract, DamagedArchivesFailWithTheReadersErrorAndWriteNothing) {
  Package package;
  package.file_asset(id(1), "Assets/a.txt", std::string(5000, 'a'));
  const std::string good = package.gzipped();
  std::string bad_crc = good;
  // A gzip member ends in eight bytes, four of checksum and four of length, so this flips a bit in
  // the first checksum byte. The content still unpacks whole, and the error appears at the very
  // end.
  bad_crc[bad_crc.size() - 8] ^= 1;
  std::string bad_header = good;
  // Spoils the first of the two bytes that mark a gzip stream.
  bad_header[0] = 'P';
  Package bad_checksum;
  // The good asset fills three entries of 1024 bytes, a header block and a data block each, so the
  // bad header starts at 3072. The offset 3584 in the expected text is where that header ends.
  bad_checksum.file_asset(id(1), "Assets/a.txt", "a").raw({.name = id(2) + "/asset", .checksum_delta = 3}, "x");
  struct Case {
    std::string name;
    std::string archive;
    ErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"data check", bad_crc, ErrorKind::InvalidData, "gzip: incorrect data check"},
      {"not gzip", bad_header, ErrorKind::InvalidData, "gzip: incorrect header check"},
      {"cut short", good.substr(0, good.size() / 2), ErrorKind::UnexpectedEof, "gzip: unexpected end of stream"},
      {"tar checksum", bad_checksum.gzipped(), ErrorKind::InvalidData, "tar header checksum mismatch (at offset 3584)"},
  };
  for (const Case& c : cases) {
    const fs::path p = project();
    const Result imported = import(p, c.archive);
    EXPECT_THAT(imported, FailsWithText(c.text)) << c.name;
    EXPECT_THAT(imported, FailsWithKind(c.kind)) << c.name;
    EXPECT_THAT(list(c.archive), FailsWithText(c.text)) << c.name;
    // Holds for the checksum case too, where every entry was read before the fault showed: writing
    // starts after the stream was read to its end.
    EXPECT_THAT(tree(p), ElementsAre("Library")) << c.name;
  }
}

TEST_F(UnitypackageExtract, StaleStagingFoldersAreRemovedByTheNextImport) {
  // What an import killed half-way leaves: its staging folder with staged
  // files, no longer locked by anyone. Other names in Library stay.
  const fs::path p = project();
  const fs::path stale = p / "Library" / (".temp-dir." + std::string(32, 'e'));
  write_file(stale / id(1), "staged content");
  write_file(stale / (id(1) + ".meta"), "staged meta");
  // Begins like a staging folder but does not go on with 32 hex digits, so the sweep must leave
  // it.
  write_file(p / "Library" / ".temp-dir.not-ours" / "x", "kept");
  write_file(p / "Library" / "ArtifactDB", "kept");
  Package package;
  package.file_asset(id(2), "Assets/a.txt", "a");
  EXPECT_THAT(import(p, package.gzipped()), IsOkAnd(ElementsAre("Assets/a.txt")));
  EXPECT_THAT(tree(p / "Library"), ElementsAre(".temp-dir.not-ours", ".temp-dir.not-ours/x", "ArtifactDB"));

  // The sweep alone, as the project check runs it; a locked folder stays.
  const fs::path running = p / "Library" / (".temp-dir." + std::string(32, 'f'));
  fs::create_directories(running);
  fs::create_directories(stale);
  const int fd = ::open(running.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // Stands for an import that is still running; the lock is all that tells this folder from the
  // stale one, as both names have the same form.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  orvandel::templates::remove_stale_staging_folders(p);
  EXPECT_TRUE(fs::exists(running));
  EXPECT_FALSE(fs::exists(stale));
  ::close(fd);
}

TEST_F(UnitypackageExtract, KilledImportLeavesAStagingFolderTheNextOneRemoves) {
  Package package;
  package.file_asset(id(1), "Assets/a.txt", std::string(100'000, 'a'));
  const std::string archive = package.gzipped();
  const fs::path p = project();
  // Tells the parent when the child has staged its files, so the kill does not depend on timing.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child stops for good before its first write into the project.
    StagingHooks hooks;
    // The hook runs after staging and before the first write to a destination. As it does not
    // return, the child is caught at just that point.
    hooks.before_writing = [&](const orvandel::templates::PlannedImport&) -> std::expected<void, IoError> {
      (void)::write(ready[1], "x", 1);
      // pause() returns after a handled signal, hence the loop.
      for (;;) ::pause();
    };
    // A fork copies only the calling thread, so the fixture's pool has no workers in the child and
    // a new one is needed.
    support::tasks::Pool pool({.name = "child", .max_threads = 2});
    support::tar::BufferedReader reader(support::tar::memory_source(bytes_of(archive)), 8192);
    (void)import_unitypackages(pool, p, reader, std::nullopt, hooks);
    ::_exit(0);
  }
  char byte = 0;
  // Blocks until the child has reached the hook.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // SIGKILL leaves the child no chance to clean up, so its folder is still here. waitpid has
  // returned by now, so the child's descriptors are closed and its lock is gone with them.
  std::vector<std::string> left = tree(p / "Library");
  ASSERT_EQ(left.size(), 3u);  // the folder, its staged asset and meta file
  EXPECT_THAT(left[0], ::testing::MatchesRegex("\\.temp-dir\\.[0-9a-f]{32}"));

  // The same import passes now, and the sweep at its start removes what the child left.
  EXPECT_THAT(import(p, archive), IsOkAnd(ElementsAre("Assets/a.txt")));
  EXPECT_THAT(tree(p / "Library"), IsEmpty());
}

TEST_F(UnitypackageExtract, PlannedImportIsHandedOverBeforeTheFirstWrite) {
  const fs::path p = project();
  // Exists beforehand, so the plan must list only Assets/New among the folders it would create.
  fs::create_directories(p / "Assets/Old");
  Package package;
  package.folder_asset(id(1), "Assets/Old")
      .folder_asset(id(2), "Assets/New")
      .file_asset(id(3), "Assets/New/a.txt", "a");
  std::vector<std::string> files_then;
  StagingHooks hooks;
  hooks.before_writing = [&](const orvandel::templates::PlannedImport& plan) -> std::expected<void, IoError> {
    // Takes the tree at the moment of the call, to show afterwards that no destination had been
    // touched yet.
    files_then = tree(p);
    EXPECT_THAT(plan.files, ElementsAre("Assets/New/a.txt"));
    EXPECT_THAT(plan.new_folders, ElementsAre("Assets/New"));
    // An error from the hook stops the import and is returned unchanged.
    return std::unexpected(IoError(ErrorKind::Other, "cannot record"));
  };
  EXPECT_THAT(import(p, package.gzipped(), std::nullopt, hooks), FailsWithText("cannot record"));
  // The four wildcards are the staged files: the metas of the two folders, and a.txt with its own
  // meta. Assets/New is not there yet.
  EXPECT_THAT(files_then, ElementsAre("Assets", "Assets/Old", "Library", ::testing::StartsWith("Library/.temp-dir."),
                                      ::testing::_, ::testing::_, ::testing::_, ::testing::_));
  // The staging folder is removed after this failure as well, and the planned folder was not
  // created.
  EXPECT_THAT(tree(p), ElementsAre("Assets", "Assets/Old", "Library"));
}

TEST_F(UnitypackageExtract, PathnamesOverTheBudgetAreRefusedNamingThePackage) {
  // Pathnames near the per-entry cap, more of them than the budget holds; no
  // assets nor metas needed to get there.
  Package package;
  const std::size_t each = 60 * 1024;
  // One more than fits. With the 16 MiB of the message, 16777216 / 61440 gives 273, so 274
  // pathnames are added, and they come to 16834560 bytes.
  const std::size_t count = orvandel::templates::max_package_record_bytes / each + 1;
  // "Assets/" and six digits take 13 bytes, so the filling of `each` - 13 brings every pathname to
  // exactly `each` bytes, which stays below the size refused for a single one.
  for (std::size_t i = 0; i < count; ++i) {
    package.entry(id(static_cast<int>(i)) + "/pathname", fmt::format("Assets/{:06}{}", i, std::string(each - 13, 'p')));
  }
  const std::string archive = package.gzipped(1);
  // The name given to the listing appears in the text; the import below has none and says "the
  // package".
  EXPECT_THAT(list(archive, "/lib/Bomb.unitypackage"),
              FailsWithText("the asset records of /lib/Bomb.unitypackage take more than 16 MiB"));
  EXPECT_THAT(list(archive), FailsWithKind(ErrorKind::InvalidData));
  const fs::path p = project();
  EXPECT_THAT(import(p, archive), FailsWithText("the asset records of the package take more than 16 MiB"));
  EXPECT_THAT(tree(p), ElementsAre("Library"));

  // Metas are never held: large ones list and import whatever they weigh.
  Package metas;
  const std::string meta(1024 * 1024, 'm');
  // Eight metas of 1 MiB each, with short pathnames, so hardly anything counts toward the budget.
  for (int i = 0; i < 8; ++i) metas.file_asset(id(i), fmt::format("Assets/{}.txt", i), "x", meta);
  const std::string big = metas.gzipped(1);
  EXPECT_THAT(list(big), IsOkAnd(::testing::SizeIs(8)));
  const fs::path q = project();
  EXPECT_THAT(import(q, big), IsOkAnd(::testing::SizeIs(8)));
  EXPECT_EQ(read_file(q / "Assets/7.txt.meta"), meta);
}

TEST_F(UnitypackageExtract, ConcatenatedGzipMembersReadAsOnePackage) {
  Package package;
  package.file_asset(id(1), "Assets/a.txt", std::string(3000, 'a')).file_asset(id(2), "Assets/b.txt", "b");
  // 1000 is not a multiple of the 512-byte tar block, so blocks are split between members. A
  // reader that stopped after the first member would see a cut archive.
  const std::string archive = package.gzipped_in_members(1000);
  EXPECT_THAT(list(archive), IsOkAnd(UnorderedElementsAre("Assets/a.txt", "Assets/b.txt")));
  const fs::path p = project();
  EXPECT_THAT(import(p, archive), IsOkAnd(UnorderedElementsAre("Assets/a.txt", "Assets/b.txt")));
  EXPECT_EQ(read_file(p / "Assets/a.txt"), std::string(3000, 'a'));
}

TEST_F(UnitypackageExtract, LinksPlantedAtDestinationsAreReplacedNotWrittenThrough) {
  const fs::path p = project();
  const fs::path outside = dir_ / "outside";
  write_file(outside / "secret.meta", "outside meta");
  write_file(outside / "secret.txt", "outside file");
  write_file(outside / "folder.meta", "outside folder meta");
  fs::create_directories(p / "Assets");
  // One link for each kind of file an import writes: the meta of an asset, the asset itself and
  // the meta of a folder. Opening such a path for writing would follow the link and change the
  // file outside.
  fs::create_symlink(outside / "secret.meta", p / "Assets/a.txt.meta");
  fs::create_symlink(outside / "secret.txt", p / "Assets/a.txt");
  fs::create_symlink(outside / "folder.meta", p / "Assets/F.meta");
  Package package;
  package.file_asset(id(1), "Assets/a.txt", "new", "new meta").folder_asset(id(2), "Assets/F", "folder meta");
  EXPECT_THAT(import(p, package.gzipped()), IsOkAnd(ElementsAre("Assets/a.txt")));
  EXPECT_EQ(read_file(outside / "secret.meta"), "outside meta");
  EXPECT_EQ(read_file(outside / "secret.txt"), "outside file");
  EXPECT_EQ(read_file(outside / "folder.meta"), "outside folder meta");
  // The link itself was replaced by a regular file, which is why its former target is unchanged.
  EXPECT_FALSE(fs::is_symlink(p / "Assets/a.txt.meta"));
  EXPECT_EQ(read_file(p / "Assets/a.txt.meta"), "new meta");
  EXPECT_EQ(read_file(p / "Assets/F.meta"), "folder meta");
}

TEST_F(UnitypackageExtract, FolderLinksLeadingOutOfTheProjectAreNeverWrittenThrough) {
  // Every case imports the same package and differs in the links it finds in the project.
  struct Case {
    std::string what;
    /// Makes the links in the project `p`; `outside` is a folder beside it.
    std::function<void(const fs::path& p, const fs::path& outside)> make;
    /// The link named in the refusal; none when the import passes.
    std::optional<std::string> refused;
    /// The entry named in the refusal (the first in name order that passes the link).
    std::string entry = "Assets/Shader/a.shader";
  };
  const std::vector<Case> cases = {
      {"a folder link to outside",
       [](const fs::path& p, const fs::path& outside) { fs::create_directory_symlink(outside, p / "Assets/Shader"); },
       "Assets/Shader"},
      {"a folder link to outside given by a relative target",
       [](const fs::path& p, const fs::path& outside) {
         // A relative target is resolved from the folder that holds the link. From Assets, "../.."
         // leads to the folder in which the project and `outside` lie side by side.
         fs::create_directory_symlink(fs::path("../..") / outside.filename(), p / "Assets/Shader");
       },
       "Assets/Shader"},
      {"a link to a link to outside",
       [](const fs::path& p, const fs::path& outside) {
         // The refusal names Shader, the link on the entry's own path, and not Via, so the whole
         // chain has to be resolved to see where it ends.
         fs::create_directory_symlink(outside, p / "Assets/Via");
         fs::create_directory_symlink(p / "Assets/Via", p / "Assets/Shader");
       },
       "Assets/Shader"},
      {"a link above the folder, to outside",
       [](const fs::path& p, const fs::path& outside) {
         // The loop has already made a plain Assets folder, which must go before a link can take
         // its name. With the link this high, the folder asset Assets/Shader already passes
         // through it, so the refusal names that entry instead of a.shader.
         fs::remove_all(p / "Assets");
         fs::create_directories(outside / "Shader");
         fs::create_directory_symlink(outside, p / "Assets");
       },
       "Assets", "Assets/Shader"},
      {"a dangling folder link",
       [](const fs::path& p, const fs::path& outside) {
         // The target does not exist, so there is nothing to enter, but it still points out of the
         // project and is refused like the others.
         fs::create_directory_symlink(outside / "missing", p / "Assets/Shader");
       },
       "Assets/Shader"},
      {"a folder link inside the project",
       [](const fs::path& p, const fs::path&) {
         fs::create_directories(p / "Assets/Real");
         fs::create_directory_symlink(p / "Assets/Real", p / "Assets/Shader");
       },
       std::nullopt},
      {"a relative folder link inside the project",
       [](const fs::path& p, const fs::path&) {
         fs::create_directories(p / "Assets/Real");
         // Resolved from Assets, this is Assets/Real. A link that stays inside the project is
         // accepted.
         fs::create_directory_symlink("Real", p / "Assets/Shader");
       },
       std::nullopt},
  };
  Package package;
  package.folder_asset(id(1), "Assets/Shader", "folder meta")
      .file_asset(id(2), "Assets/Shader/a.shader", "shader", "shader meta")
      .file_asset(id(3), "Assets/b.txt", "b", "b meta");
  const std::string archive = package.gzipped();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path p = project();
    // Takes the number project() has just used, so each project gets an outside folder of its own.
    const fs::path outside = dir_ / fmt::format("outside-{}", projects_);
    fs::create_directories(outside);
    fs::create_directories(p / "Assets");
    c.make(p, outside);
    // Taken after the links are made, because one case also creates a folder in `outside`.
    const std::vector<std::string> outside_before = tree(outside);
    const Result imported = import(p, archive);
    // Nothing ever lands outside the project.
    EXPECT_EQ(tree(outside), outside_before);
    if (!c.refused) {
      EXPECT_THAT(imported, IsOkAnd(UnorderedElementsAre("Assets/Shader/a.shader", "Assets/b.txt")));
      // The file was written through the accepted link and lies in its target.
      EXPECT_EQ(read_file(p / "Assets/Real/a.shader"), "shader");
      continue;
    }
    // Stops the test here, as reading the error of a successful import would not be valid.
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error().to_string(),
              fmt::format("refusing to import \"{}\": the folder \"{}\" in the project is a link that leads out of it",
                          c.entry, *c.refused));
    // Refused before anything is written: the plain entries are not there either.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "b.txt")));
    // symlink_status looks at the name itself, so even a dangling link left here would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(p / "Assets/b.txt")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(p / "Assets/Shader.meta")));
  }
}

/// A small tmpfs mounted at `at` while it lives, when the test may mount one.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, std::string_view size) : at_(at) {
    fs::create_directories(at);
    const std::string options = fmt::format("size={}", size);
    // Mounting needs rights a test run may not have. A failure is only remembered, so a test must
    // ask mounted() before it relies on the size limit.
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  // A copy would unmount the same place a second time.
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  ~SmallFileSystem() {
    // Detaches the mount even while something in it is still open. Tests hold this object as a
    // local, so it goes before the fixture's folder is removed, which then finds a plain folder.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  [[nodiscard]] bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST_F(UnitypackageExtract, FullDiskLeavesTheAssetAndMetaInPlaceAsTheyWere) {
  // The project on a file system too small for the new meta file, though
  // the new content fits: the pair already there must stay whole.
  const fs::path p = dir_ / "small-project";
  // The whole project lies on this mount, Library included, so staging runs out of space too: the
  // new meta has 400 KiB and the file system 256.
  const SmallFileSystem small(p, "256k");
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  write_file(p / "Assets/a.txt", "old content");
  write_file(p / "Assets/a.txt.meta", "guid: 0123456789abcdef0123456789abcdef");
  Package package;
  package.file_asset(id(1), "Assets/a.txt", "new content", std::string(400 * 1024, 'm'));
  const Result imported = import(p, package.gzipped());
  ASSERT_FALSE(imported.has_value());
  // The error names the staged meta file by its id, which shows that space ran out while staging
  // and not at the destination.
  EXPECT_THAT(imported.error().to_string(), ::testing::HasSubstr(id(1) + ".meta"));
  EXPECT_EQ(read_file(p / "Assets/a.txt"), "old content");
  EXPECT_EQ(read_file(p / "Assets/a.txt.meta"), "guid: 0123456789abcdef0123456789abcdef");
  // The staging folder is cleared away even after a full disk, which also frees the space it took.
  EXPECT_THAT(tree(p / "Library"), IsEmpty());
}

TEST_F(UnitypackageExtract, AssetsOnAnotherFileSystemArePlacedThroughACopy) {
  Package package;
  package.folder_asset(id(1), "Assets/F", "folder meta").file_asset(id(2), "Assets/F/a.txt", "new", "new meta");
  const std::string archive = package.gzipped();
  // Shared by the real mount and the simulated one, so both must give the same result.
  const auto check = [&](const fs::path& p, const StagingHooks& hooks, std::string_view how) {
    write_file(p / "Assets/F/a.txt", "old");
    write_file(p / "Assets/F/a.txt.meta", "old meta");
    EXPECT_THAT(import(p, archive, std::nullopt, hooks), IsOkAnd(ElementsAre("Assets/F/a.txt"))) << how;
    EXPECT_EQ(read_file(p / "Assets/F/a.txt"), "new") << how;
    EXPECT_EQ(read_file(p / "Assets/F/a.txt.meta"), "new meta") << how;
    EXPECT_EQ(read_file(p / "Assets/F.meta"), "folder meta") << how;
    // The exact list also shows that no temporary copy stays beside the files it was made for.
    EXPECT_THAT(tree(p / "Assets"), ElementsAre("F", "F.meta", "F/a.txt", "F/a.txt.meta")) << how;
  };
  // A real one: Assets on a tmpfs of its own.
  const fs::path real = project();
  // Mounted on Assets alone: Library stays on the outer file system, so a rename from the staging
  // folder fails as one across devices.
  const SmallFileSystem assets(real / "Assets", "1m");
  if (assets.mounted()) check(real, {}, "tmpfs");

  // Else (and also) every rename out of the staging folder made to fail as
  // one across file systems does.
  const fs::path made_up = project();
  StagingHooks cross;
  cross.rename = [](const fs::path& from, const fs::path& to) {
    // Fails only for files that lie directly in a staging folder. Renames within the destination
    // still work, and the copy needs them to take the final name.
    if (from.parent_path().filename().string().starts_with(".temp-dir.")) return EXDEV;
    // The hook answers in error numbers: 0 for success, otherwise errno.
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  check(made_up, cross, "EXDEV made up");

  // A copy that cannot be completed replaces nothing.
  const fs::path full = dir_ / "full-project";
  // Library lies outside this mount, so staging the 200 KiB succeeds and it is the copy into the
  // 64 KiB that fails.
  const SmallFileSystem small(full / "Assets", "64k");
  // Returns without marking the test as skipped, because the checks above have already run.
  if (!small.mounted()) return;
  write_file(full / "Assets/a.txt", "old");
  write_file(full / "Assets/a.txt.meta", "old meta");
  Package large;
  large.file_asset(id(3), "Assets/a.txt", std::string(200 * 1024, 'n'), "new meta");
  const Result imported = import(full, large.gzipped());
  ASSERT_FALSE(imported.has_value());
  // Tells this failure from one during staging, which would name the staged file instead.
  EXPECT_THAT(imported.error().to_string(), ::testing::HasSubstr("copying"));
  EXPECT_EQ(read_file(full / "Assets/a.txt"), "old");
  EXPECT_EQ(read_file(full / "Assets/a.txt.meta"), "old meta");
  // The half-made copy was removed, and the old pair stands alone again.
  EXPECT_THAT(tree(full / "Assets"), ElementsAre("a.txt", "a.txt.meta"));
}

}  // namespace unitypackage_test
