/*
 * Runs the folder compression on real temporary folders and checks the archive, the progress
 * events, the memory permits and the files left on disk. The fixture's run() hands a tree of nodes
 * to compress_folder together with a thread pool and a fake window, whose delivered events are
 * read back afterwards. Failures are brought about through CompressOptions, which can replace the
 * function that opens sources, wrap the sink that takes the archive's bytes, or supply the
 * semaphore used as budget. The tests at the end need no folder: they check the permit arithmetic
 * and the texts of errors.
 */
#include <orvandel/compressor/compressor.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/testing/archive_tools.hpp>
#include <support/testing/xorshift.hpp>
#include <support/zip/archive.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../support/temp_dir.hpp"

namespace compressor_test {

namespace fs = std::filesystem;
namespace compressor = orvandel::compressor;
namespace shell = orvandel::shell;
using compressor::CompressError;
using compressor::CompressOptions;
using compressor::Method;
using compressor::ZipDeflateOption;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using orvandel::utils::BackupFileTree;
using support::error::ErrorKind;
using support::error::IoError;
using support::zip::ZipArchive;

// Gives round figures to check: 80 percent of it, counted in permits of ten bytes, is 687194767
// permits, which the log shows as 6.40 GB.
constexpr std::uint64_t k8GiB = 8ULL << 30;

// Folder paths end in a slash, as in `a/`, and the root has an empty path. The root itself is not
// an entry: a tree of a root alone counts a total of 0.
BackupFileTree node(std::string relative_path, fs::path source, std::vector<BackupFileTree> children = {}) {
  return BackupFileTree{std::move(relative_path), std::move(source), std::move(children)};
}

// A root holding `count` files "f0000", ... of a few bytes each.
BackupFileTree flat_tree(const fs::path& folder, int count) {
  BackupFileTree root = node("", folder);
  for (int i = 0; i < count; ++i) {
    // Four digits keep the order of names equal to the order of numbers for up to 10000 files, and
    // let a test pick out one file, such as f0003, the fourth.
    const std::string name = fmt::format("f{:04}", i);
    write_file(folder / name, fmt::format("file {}\n", i));
    root.children.push_back(node(name, folder / name));
  }
  return root;
}

std::string text_of(const std::vector<std::byte>& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// Entry names, and each file's content, as our reader finds them.
std::vector<std::pair<std::string, std::string>> entries_of(const fs::path& archive_path) {
  auto archive = ZipArchive::open_file(archive_path);
  EXPECT_TRUE(archive.has_value()) << archive.error().to_string();
  std::vector<std::pair<std::string, std::string>> out;
  // EXPECT does not leave the function, so without this return the loop would use an archive that
  // failed to open.
  if (!archive) return out;
  for (const auto& e : archive->entries()) {
    auto data = archive->read_entry(e.index, 1ULL << 30);
    EXPECT_TRUE(data.has_value()) << e.raw_name << ": " << data.error().to_string();
    // An unreadable entry keeps its place with empty content, so the caller's comparison still
    // lines up with the others.
    out.emplace_back(e.raw_name, data ? text_of(*data) : "");
  }
  return out;
}

// Each test gets its own folder, window and pool. `archive` is the path asked for; the path a run
// really used is the one it returns, which differs when the name is taken.
class CompressorTest : public ::testing::Test {
 protected:
  CompressorTest() : window(fake.open_window("main")) {
    fs::create_directories(src);
    fs::create_directories(out);
  }

  std::expected<fs::path, CompressError> run(BackupFileTree tree, Method method = Method::Deflate,
                                             ZipDeflateOption option = {}, CompressOptions options = {},
                                             std::stop_token stop = {}) {
    // Fixed resources keep the worker slots and the budget, and with them the logged figure,
    // independent of the machine. A test that sets its own keeps them.
    if (!options.resources) options.resources = compressor::SystemResources{4, k8GiB};
    return compressor::compress_folder(pool, compressor::FileProgressTarget{window, "c:progress"}, std::move(tree),
                                       archive, option, method, std::move(stop), options);
  }

  // The payloads of the progress events the page received.
  std::vector<std::string> progress() const {
    std::vector<std::string> events;
    for (const auto& e : fake.delivered("main")) {
      if (e.name == "c:progress") events.push_back(e.payload_json);
    }
    return events;
  }
  // Tells whether a run got as far as closing the archive: the event is sent after all entries are
  // done, so a run that stops at a source file must not show it.
  bool finalized() const {
    for (const auto& p : progress()) {
      if (p.find("finalizing...") != std::string::npos) return true;
    }
    return false;
  }
  // Nothing of the run is left beside the archive's place.
  void expect_nothing_left() const {
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_EQ(orvandel::testing::listing(out), "");
  }

  // The order of these members matters. The paths are built from dir and the window from fake, so
  // both must come first; on destruction the pool goes before the window, the log and the folder
  // that its tasks may still use.
  TempDir dir;
  fs::path src = dir / "src";
  fs::path out = dir / "out";
  fs::path archive = out / "backup.zip";
  support::log::CaptureSink log;
  shell::FakeShell fake;
  shell::Window window;
  support::tasks::Pool pool{{.name = "test-zip", .max_threads = 16}};
};

TEST_F(CompressorTest, NumbersTheTreeInPreOrderAndReportsEveryEntryOnce) {
  write_file(src / "a/x", "first file, first file, first file");
  write_file(src / "a/y", "");
  write_file(src / "b", "second");
  for (const Method method : {Method::Deflate, Method::Stored}) {
    SCOPED_TRACE(method == Method::Deflate ? "Deflate" : "Stored");
    // Both methods run in one fixture. Without these two steps the second pass would find the
    // events of the first as well, and the taken name would send its archive to backup-1.zip.
    fake.clear_delivered();
    fs::remove(archive);
    BackupFileTree tree = node("", src, {node("a/", src / "a", {node("a/x", src / "a/x"), node("a/y", src / "a/y")}),
                                         node("b", src / "b")});
    ASSERT_TRUE(run(std::move(tree), method).has_value());

    const auto events = progress();
    // One event for the start, one for each of the four entries and one for the end.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0], R"({"total":4,"proceed":0,"last_proceed":"Collecting files"})");
    EXPECT_EQ(events[1], R"({"total":4,"proceed":1,"last_proceed":"a/"})");
    // The workers finish in any order: each count and each name once.
    std::set<std::string> counts, names;
    for (std::size_t i = 2; i < 5; ++i) {
      // The searched text is ten characters long, so the count starts at `at + 10`; one digit is
      // enough for a total of 4. The opening quote keeps the search from matching inside
      // `last_proceed`.
      const auto at = events[i].find("\"proceed\":");
      counts.insert(events[i].substr(at + 10, 1));
      names.insert(events[i].substr(events[i].find("last_proceed")));
    }
    EXPECT_EQ(counts, (std::set<std::string>{"2", "3", "4"}));
    EXPECT_EQ(names, (std::set<std::string>{R"(last_proceed":"a/x"})", R"(last_proceed":"a/y"})", R"(last_proceed":"b"})"}));
    EXPECT_EQ(events[5], R"({"total":4,"proceed":4,"last_proceed":"finalizing..."})");

    EXPECT_EQ(entries_of(archive), (std::vector<std::pair<std::string, std::string>>{
                                       {"a/", ""}, {"a/x", "first file, first file, first file"}, {"a/y", ""}, {"b", "second"}}));
    auto opened = ZipArchive::open_file(archive);
    ASSERT_TRUE(opened.has_value());
    for (const auto& e : opened->entries()) {
      // Holds for the folder and the empty file too: in the Deflate run they are marked as
      // deflated although they have no content.
      EXPECT_EQ(e.method, method == Method::Deflate ? support::zip::CompressionMethod::Deflated
                                                    : support::zip::CompressionMethod::Stored);
    }
    EXPECT_EQ(support::testing::archive_tool_complaints(archive), "");
    EXPECT_EQ(orvandel::testing::listing(out), "backup.zip");  // no spool file stays
  }
  EXPECT_EQ(log.messages(support::log::Level::Info).at(0), "Using 6.40 GB soft memory limit for compression");
}

TEST_F(CompressorTest, AnEmptyTreeGivesTheEmptyArchive) {
  ASSERT_TRUE(run(node("", src)).has_value());
  EXPECT_EQ(progress(), (std::vector<std::string>{R"({"total":0,"proceed":0,"last_proceed":"Collecting files"})",
                                                   R"({"total":0,"proceed":0,"last_proceed":"finalizing..."})"}));
  // A zip file without entries is just its end record, which takes 22 bytes when it has no
  // comment.
  EXPECT_EQ(fs::file_size(archive), 22u);
}

TEST_F(CompressorTest, LevelsAsTheOptionsGiveThem) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += fmt::format("line {} of a text that repeats itself\n", i % 37);
  write_file(src / "t.txt", text);
  // The source file is written once, before the first call, so a difference between two archives
  // comes from the option alone. The old archive is removed first, because read_file looks at the
  // fixed name and not at the returned path.
  const auto bytes_with = [&](ZipDeflateOption option) {
    fs::remove(archive);
    EXPECT_TRUE(run(node("", src, {node("t.txt", src / "t.txt")}), Method::Deflate, option).has_value());
    return read_file(archive);
  };
  using Tag = ZipDeflateOption::Tag;
  // The four option values all compress at level 6: "zip-best" (Maximum)
  // and "zip-fast" (Fast) give the same bytes.
  const std::string six = bytes_with(ZipDeflateOption::with_level(6));
  for (const Tag tag : {Tag::Normal, Tag::Maximum, Tag::Fast, Tag::SuperFast}) {
    // The 0 beside the tag is not taken as a level: the result equals level 6, not level 0.
    EXPECT_EQ(bytes_with({tag, 0}), six) << static_cast<int>(tag);
  }
  EXPECT_NE(bytes_with(ZipDeflateOption::with_level(1)), six);
  // Levels are clamped to the range 0 to 9, so 12 gives 9 and -3 gives 0.
  EXPECT_EQ(bytes_with(ZipDeflateOption::with_level(12)), bytes_with(ZipDeflateOption::with_level(9)));
  EXPECT_EQ(bytes_with(ZipDeflateOption::with_level(-3)), bytes_with(ZipDeflateOption::with_level(0)));
  // Reads the archive left by the comparison above. The order of its two calls is not fixed, but
  // both store the text at level 0.
  EXPECT_EQ(entries_of(archive).at(0).second, text);
}

// A file, a folder and a dangling link each hold a name, so the search passes backup.zip, -1 and
// -2 and ends at -3. A check that follows links would report the dangling one as absent and pick
// its name.
TEST_F(CompressorTest, ATakenNameIsLeftAloneAndTheNextFreeOneTaken) {
  write_file(archive, "an older backup");
  fs::create_directory(out / "backup-1.zip");
  fs::create_symlink("missing", out / "backup-2.zip");  // a dangling link holds its name too
  write_file(src / "x", "x");
  auto r = run(node("", src, {node("x", src / "x")}));
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_EQ(*r, out / "backup-3.zip");
  EXPECT_EQ(entries_of(*r), (std::vector<std::pair<std::string, std::string>>{{"x", "x"}}));
  EXPECT_EQ(read_file(archive), "an older backup");
  EXPECT_EQ(orvandel::testing::listing(out), "backup-1.zip backup-2.zip backup-3.zip backup.zip");
}

TEST_F(CompressorTest, UnixModesAreStoredOnlyWhenAsked) {
  write_file(src / "bin/run", "#!/bin/sh\n");
  // Set explicitly, since the mode of a newly created file depends on the umask.
  fs::permissions(src / "bin/run", fs::perms(0750));
  write_file(src / "bin/data", "d");
  fs::permissions(src / "bin/data", fs::perms(0640));
  fs::permissions(src / "bin", fs::perms(0710));
  // A function and not a value, because run() takes the tree over and each case needs a fresh one.
  const auto tree = [&] {
    return node("", src,
                {node("bin/", src / "bin", {node("bin/run", src / "bin/run"), node("bin/data", src / "bin/data")})});
  };
  struct Case {
    bool store;
    std::vector<std::pair<std::string, std::uint32_t>> attributes;
  };
  // The upper 16 bits of the attributes hold the Unix mode with the file type: 040710 is a folder
  // (040000) with 0710, 0100750 a regular file (0100000) with 0750. Without the option the whole
  // field is 0, for folders as well.
  const Case cases[] = {
      {false, {{"bin/", 0}, {"bin/run", 0}, {"bin/data", 0}}},
      {true, {{"bin/", 040710U << 16U}, {"bin/run", 0100750U << 16U}, {"bin/data", 0100640U << 16U}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store);
    fs::remove(archive);
    CompressOptions options;
    options.store_unix_modes = c.store;
    auto r = run(tree(), Method::Deflate, {}, options);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    auto opened = ZipArchive::open_file(*r);
    ASSERT_TRUE(opened.has_value());
    std::vector<std::pair<std::string, std::uint32_t>> got;
    for (const auto& e : opened->entries()) got.emplace_back(e.raw_name, e.external_attributes);
    EXPECT_EQ(got, c.attributes);
  }
}

TEST_F(CompressorTest, BackupsToOneNameAtOnceAllSucceedUnderTheirOwnNames) {
  // As two backups of one project in the same second do: both are given
  // the same name, and whichever finishes second takes the next one.
  BackupFileTree tree = flat_tree(src, 40);
  constexpr int kRuns = 4;
  // Filled with an error beforehand, so a run that stored no result would show up as failed and
  // not as an empty path.
  std::vector<std::expected<fs::path, CompressError>> results(
      kRuns, std::unexpected(CompressError{CompressError::BudgetClosed{}}));
  {
    // The end of this block joins the threads, and the results may be read only after that. Each
    // thread writes its own slot, so the vector needs no lock.
    std::vector<std::jthread> runs;
    runs.reserve(kRuns);
    for (int i = 0; i < kRuns; ++i) {
      runs.emplace_back([&, i] {
        CompressOptions options;
        options.resources = compressor::SystemResources{2, k8GiB};
        results[i] = compressor::compress_folder(pool, std::nullopt, tree, archive, {}, Method::Deflate, {}, options);
      });
    }
  }
  std::set<fs::path> names;
  for (const auto& r : results) {
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    names.insert(*r);
    EXPECT_EQ(entries_of(*r).size(), 40u);
  }
  // Which run gets which name is left open; the set proves that the four differ and that no number
  // is skipped.
  EXPECT_EQ(names, (std::set<fs::path>{archive, out / "backup-1.zip", out / "backup-2.zip", out / "backup-3.zip"}));
  EXPECT_EQ(orvandel::testing::listing(out), "backup-1.zip backup-2.zip backup-3.zip backup.zip");
}

TEST_F(CompressorTest, AKilledRunLeavesNoFileUnderAnArchivesName) {
  write_file(src / "a", "first");
  write_file(src / "b", "second");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child writes until its archive holds some bytes, says so, and
    // waits to be killed.
    ::close(ready[0]);
    // A fork copies just the calling thread, so the fixture's pool has no workers in the child,
    // and work given to it would not run. The child therefore makes its own.
    support::tasks::Pool own{{.name = "killed-zip", .max_threads = 4}};
    CompressOptions options;
    options.resources = compressor::SystemResources{2, k8GiB};
    options.wrap_sink = [fd = ready[1]](support::zip::Sink inner) -> support::zip::Sink {
      return [fd, inner](std::span<const std::byte> bytes) -> std::expected<void, IoError> {
        // The bytes go to the file before the parent is told, so the kill hits a run with a partly
        // written archive. _exit skips destructors, which in the child would delete the folder
        // that the parent still needs.
        if (auto written = inner(bytes); !written) ::_exit(1);
        const char byte = 'w';
        (void)::write(fd, &byte, 1);
        // Holds the write open forever, so the child cannot complete the archive before the signal
        // arrives.
        for (;;) ::pause();
      };
    };
    (void)compressor::compress_folder(own, std::nullopt, node("", src, {node("a", src / "a"), node("b", src / "b")}),
                                      archive, {}, Method::Deflate, {}, options);
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // If the child ends early, read returns 0, because the parent has closed its own writing end.
  // The test then fails here and does not hang.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  // What is left is hidden and named as unfinished; a later run is not
  // hindered by it and takes the archive's own name.
  EXPECT_FALSE(fs::exists(archive));
  for (const auto& e : fs::directory_iterator(out)) {
    // Leftovers are allowed, but just under names such as `.backup.zip.` with something other than
    // `.zip` at the end, so none can be taken for a finished backup.
    const std::string name = e.path().filename();
    EXPECT_TRUE(name.starts_with(".backup.zip.") && !name.ends_with(".zip")) << name;
  }
  auto again = run(node("", src, {node("a", src / "a")}));
  ASSERT_TRUE(again.has_value()) << again.error().to_string();
  EXPECT_EQ(*again, archive);
  EXPECT_EQ(entries_of(archive), (std::vector<std::pair<std::string, std::string>>{{"a", "first"}}));
}

TEST_F(CompressorTest, TheLockOnTheArchiveLastsWhileTheCallerKeepsIt) {
  // A caller that renames the archive after the run keeps it held until
  // then; a sweep of a starting copy removes only what no run holds.
  write_file(src / "x", "x");
  compressor::ArchiveHold hold;
  CompressOptions options;
  // The run stores its lock through this pointer, so `hold` has to outlive the call.
  options.keep_hold = &hold;
  auto kept = run(node("", src, {node("x", src / "x")}), Method::Deflate, {}, options);
  ASSERT_TRUE(kept.has_value()) << kept.error().to_string();
  EXPECT_FALSE(compressor::remove_file_if_unheld(*kept));
  EXPECT_TRUE(fs::exists(*kept));
  // Assigning an empty hold gives up the lock. The same call that refused a moment ago now removes
  // the file.
  hold = {};
  EXPECT_TRUE(compressor::remove_file_if_unheld(*kept));
  EXPECT_FALSE(fs::exists(*kept));
  // Without a caller to keep it, the lock ends with the run.
  auto plain = run(node("", src, {node("x", src / "x")}));
  ASSERT_TRUE(plain.has_value()) << plain.error().to_string();
  EXPECT_TRUE(compressor::remove_file_if_unheld(*plain));
}

TEST_F(CompressorTest, AnUnreadableFileEndsTheRunAtOnceWithEveryPermitBack) {
  BackupFileTree tree = flat_tree(src, 5000);
  // Each of the first thousand files is below ten bytes and takes one permit, so about four can be
  // in work at once. That keeps the walk from running far ahead of the file that fails.
  support::tasks::Semaphore budget(4);
  // Atomic because files can be opened on several pool threads at once.
  std::atomic<int> opened = 0;
  CompressOptions options;
  options.memory_budget = &budget;
  options.open_source = [&](const fs::path& path) -> std::expected<int, IoError> {
    ++opened;
    if (path.filename() == "f0003") return std::unexpected(IoError(ErrorKind::PermissionDenied, "f0003 is locked"));
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  };
  auto r = run(std::move(tree), Method::Deflate, {}, options);
  ASSERT_FALSE(r.has_value());
  // A source that cannot be read is reported as Io, a failure to write the archive as Zip. The
  // next test relies on the same distinction.
  ASSERT_TRUE(std::holds_alternative<CompressError::Io>(r.error().error));
  EXPECT_EQ(r.error().to_string(), "f0003 is locked");
  EXPECT_LT(opened.load(), 100);  // the walk stopped; it did not read the other files
  EXPECT_EQ(budget.available(), 4u);
  EXPECT_FALSE(finalized());
  expect_nothing_left();
}

TEST_F(CompressorTest, AWriteFailureLeavesNoArchive) {
  constexpr int k = 3;
  // Shared, because the sink is a callable that may be copied, and all copies must count in one
  // place. The count starts at 0, so the fourth write is the one that fails.
  auto writes = std::make_shared<std::atomic<int>>(0);
  CompressOptions options;
  options.wrap_sink = [writes](support::zip::Sink inner) -> support::zip::Sink {
    return [writes, inner](std::span<const std::byte> bytes) -> std::expected<void, IoError> {
      if ((*writes)++ == k) return std::unexpected(IoError(ErrorKind::Other, "No space left on device"));
      return inner(bytes);
    };
  };
  auto r = run(flat_tree(src, 8), Method::Deflate, {}, options);
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(std::holds_alternative<CompressError::Zip>(r.error().error));
  EXPECT_EQ(r.error().to_string(), "No space left on device");
  EXPECT_TRUE(finalized());  // the writer's failure shows only once every file is done
  expect_nothing_left();
}

TEST_F(CompressorTest, ACancelEndsTheRunWithoutArchiveOrLaterEvents) {
  std::stop_source stop;
  fake.app()->listen("c:progress", [&](const shell::Event& e) {
    // The comma keeps 50 and the like from matching. The tree has files only, so the count of 5
    // stands for the fifth finished file.
    if (e.payload_json.find(R"("proceed":5,)") != std::string::npos) stop.request_stop();
  });
  auto r = run(flat_tree(src, 300), Method::Deflate, {}, {}, stop.get_token());
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(std::holds_alternative<CompressError::TaskFailed>(r.error().error));
  EXPECT_EQ(r.error().to_string(), "task was cancelled");
  const auto events = progress();
  ASSERT_FALSE(events.empty());
  // The event that asked for the stop must be the last one, so neither another file nor the
  // finalizing event may follow it.
  EXPECT_NE(events.back().find(R"("proceed":5,)"), std::string::npos) << events.back();
  expect_nothing_left();
}

TEST_F(CompressorTest, AFileAboveTheSpoolThresholdIsStreamedWhole) {
  // 5 MiB and a little, mixing text and noise: several chunks and a short last one.
  std::string big;
  // Random bytes hardly compress, so the deflated data stays large too, while the text between
  // them still gives Deflate something to shorten.
  support::testing::XorShift64 noise;
  while (big.size() < (5u << 20) + 123) {
    big += "some text that compresses well, ";
    for (int i = 0; i < 8; ++i) big.push_back(static_cast<char>(noise.next()));
  }
  // Cuts the data to 5243003 bytes, which is 123 bytes past five whole MiB.
  big.resize((5u << 20) + 123);
  write_file(src / "big.bin", big);
  write_file(src / "small", "small");
  for (const Method method : {Method::Deflate, Method::Stored}) {
    SCOPED_TRACE(method == Method::Deflate ? "Deflate" : "Stored");
    fs::remove(archive);
    support::tasks::Semaphore budget(1'000'000);
    CompressOptions options;
    // At 1 MiB the big file goes through a spool file and `small` stays in memory, so one archive
    // mixes both ways.
    options.spool_threshold = 1 << 20;
    options.memory_budget = &budget;
    ASSERT_TRUE(run(node("", src, {node("big.bin", src / "big.bin"), node("small", src / "small")}), method, {}, options)
                    .has_value());
    EXPECT_EQ(entries_of(archive), (std::vector<std::pair<std::string, std::string>>{{"big.bin", big}, {"small", "small"}}));
    EXPECT_EQ(support::testing::archive_tool_complaints(archive), "");
    EXPECT_EQ(orvandel::testing::listing(out), "backup.zip");
    // Spooled or not, a file must give back all its permits by the end of the run.
    EXPECT_EQ(budget.available(), 1'000'000u);
  }
}

TEST(CompressorBudget, PermitsOfFilesAndEntries) {
  constexpr std::uint64_t big_budget = compressor::max_permits;
  EXPECT_EQ(compressor::file_permits(0, big_budget), 1u);  // an empty file
  // A file takes one permit for every ten bytes and one more: 1000 / 10 + 1 = 101. The extra one
  // covers a remainder and gives an empty file a permit as well. The result is capped at the
  // budget, since a request above it could never be met.
  EXPECT_EQ(compressor::file_permits(1000, big_budget), 101u);
  EXPECT_EQ(compressor::file_permits(1000, 40), 40u);  // never more than the budget
  EXPECT_EQ(compressor::file_permits(1ULL << 40, big_budget), compressor::max_permits);
  struct Row {
    std::uint64_t held, data_size, kept;
  };
  for (const Row row : {Row{1, 0, 1},          // empty, either method
                        Row{101, 1000, 101},   // stored
                        Row{101, 50, 6},       // deflated to 50 bytes: 95 go back
                        Row{101, 1015, 101}}) {  // grew: 102 would be needed, it keeps what it has
    // The same sum is applied to the finished data and capped at what is held: 50 / 10 + 1 = 6,
    // while 1015 / 10 + 1 = 102 is cut to 101. An entry thus never asks for more while others wait
    // for memory.
    EXPECT_EQ(compressor::kept_permits(row.held, row.data_size), row.kept) << row.data_size;
  }
}

TEST(CompressorBudget, BudgetFromTheAvailableMemory) {
  struct Row {
    std::uint64_t available, permits;
    const char* text;
  };
  // With 10 bytes available, 80 percent is 8 bytes, less than one permit, so the result is raised
  // to 1; a budget of 0 would let no file through. For 60000000000 bytes the sum would be
  // 4800000000 permits and is capped at 4294967295, which shows as 40.00.
  for (const Row row : {Row{k8GiB, 687'194'767, "6.40"}, Row{0, 1, "0.00"}, Row{10, 1, "0.00"},
                        Row{60'000'000'000, 4'294'967'295, "40.00"}}) {
    EXPECT_EQ(compressor::memory_budget_permits(row.available), row.permits) << row.available;
    EXPECT_EQ(compressor::budget_gigabytes_text(row.permits), row.text);
  }
  EXPECT_EQ(compressor::worker_slot_count(0), 1u);
  EXPECT_EQ(compressor::worker_slot_count(8), 8u);
  EXPECT_EQ(compressor::mem_available_from_meminfo("MemTotal: 100 kB\nMemAvailable:   22566056 kB\n"),
            22566056ULL * 1024);
  // A text without the MemAvailable line gives 0 and no error, which then leads to the smallest
  // budget of one permit.
  EXPECT_EQ(compressor::mem_available_from_meminfo("MemTotal: 100 kB\n"), 0u);
}

TEST(CompressorErrors, CommandErrorTexts) {
  support::log::CaptureSink log;
  using support::tasks::JoinError;
  struct Row {
    CompressError error;
    const char* message;
  };
  // An error with a cause reads as its own message, a colon and the cause; a panic adds its text
  // in the same way.
  const std::vector<Row> rows = {
      {{CompressError::Io{IoError(ErrorKind::NotFound, "failed to read metadata of /p/x", IoError(ErrorKind::NotFound, "No such file or directory"))}},
       "failed to read metadata of /p/x: No such file or directory"},
      {{CompressError::Zip{IoError(ErrorKind::Other, "failed to write /b.zip", IoError(ErrorKind::Other, "No space left on device"))}},
       "failed to write /b.zip: No space left on device"},
      {{CompressError::TaskFailed{JoinError{JoinError::Kind::Cancelled, {}}}}, "task was cancelled"},
      {{CompressError::TaskFailed{JoinError{JoinError::Kind::Panicked, "boom"}}}, "task panicked: boom"},
      {{CompressError::BudgetClosed{}}, "semaphore closed"},
  };
  for (const Row& row : rows) {
    const auto error = orvandel::commands::CommandError::from_backup_error(row.error);
    ASSERT_TRUE(std::holds_alternative<orvandel::commands::CommandError::Unrecoverable>(error.variant()));
    EXPECT_EQ(error.text(), row.message);
    // The conversion itself writes the log line, so the capture has to exist before it. A caller
    // that logged the error again would double it.
    EXPECT_EQ(log.messages(support::log::Level::Error).back(), row.message);
  }
}

}  // namespace compressor_test
