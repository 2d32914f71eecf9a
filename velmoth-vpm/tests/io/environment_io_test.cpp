/*
 * Exercises DefaultEnvironmentIo and the free functions create_temp_file and io::open on real
 * temporary folders. Relative paths are resolved against the environment's root, while absolute
 * ones are used as they are. An atomic save writes a numbered temporary file beside the target and
 * renames it into place, so the tests check the target's content and also the folder listing for
 * remains. Other tests cover opening, listing, links, removal and bounded reads, along with the
 * error kinds that callers can tell apart. Some tests alter process-wide state such as resource
 * limits or environment variables and set it back before checking results.
 */
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/utils/read_to_end.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <cstdlib>
#include <atomic>
#include <thread>

#include <fmt/format.h>

#include <support/log/log.hpp>

#include "../support/temp_dir.hpp"

namespace environment_io_test {

namespace fs = std::filesystem;
using support::error::ErrorKind;
using velmoth_vpm::io::DefaultEnvironmentIo;
using velmoth_vpm::io::IoFileType;
using velmoth_vpm::testing::listing;
using velmoth_vpm::testing::read_file;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::write_file;
namespace io = velmoth_vpm::io;

// The lowest unused number wins, not the one after the highest: with temp.1 alone present the
// result is temp.0. With 0, 1 and 2 taken it is temp.3.
TEST(TempFile, TakesTheFirstFreeCounter) {
  struct Case {
    std::vector<std::string> leftovers;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "settings.json.temp.0"},
      {{"settings.json.temp.0"}, "settings.json.temp.1"},
      {{"settings.json.temp.0", "settings.json.temp.1", "settings.json.temp.2"}, "settings.json.temp.3"},
      {{"settings.json.temp.1"}, "settings.json.temp.0"},
      // names that only look alike are no collision
      {{"settings.json.temp.00", "settings.json.tmp.0"}, "settings.json.temp.0"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const auto& name : c.leftovers) write_file(dir / name, "leftover");
    auto temp = io::create_temp_file(dir / "settings.json");
    ASSERT_TRUE(temp) << temp.error().to_string();
    EXPECT_EQ(temp->path, dir / c.expected);
    EXPECT_TRUE(fs::is_regular_file(temp->path));
    // Existing temporary files may belong to another save, so they must be neither reused nor
    // truncated.
    for (const auto& name : c.leftovers) EXPECT_EQ(read_file(dir / name), "leftover") << name;
  }
}

TEST(TempFile, NeedsAParentAndAName) {
  TempDir dir;
  // The root folder has no parent to hold a temporary file and no name to extend.
  auto root = io::create_temp_file("/");
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().kind, ErrorKind::IsADirectory);
  EXPECT_EQ(root.error().to_string(), "RootDir");

  // A missing parent is reported and not created at this level; write_atomically creates it, as
  // the "missing parents" case below shows.
  auto missing = io::create_temp_file(dir / "velmoth" / "settings.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_FALSE(fs::exists(dir / "velmoth"));

  // A path ending in ".." names no file, so there is nothing to append the counter to.
  auto dots = io::create_temp_file(dir / "a" / "..");
  ASSERT_FALSE(dots);
  EXPECT_EQ(dots.error().kind, ErrorKind::InvalidInput);
}

// Covers new and existing targets, empty content, missing parent folders and a temporary file left
// by an earlier save. In that last case temp.0 is taken, so the save has to work under another
// name and leave the old file alone.
TEST(WriteAtomically, LeavesTheTargetAndNoTemporaryFile) {
  struct Case {
    std::string name;
    std::string target;
    std::vector<std::pair<std::string, std::string>> before;
    std::string bytes;
    // Names are separated by single spaces; a temporary file left behind would show up as an extra
    // name.
    std::string after;  // listing of the target's folder afterwards
  };
  const Case cases[] = {
      {"new file", "settings.json", {}, "{}", "settings.json"},
      {"replaces", "settings.json", {{"settings.json", "old"}}, "new", "settings.json"},
      {"zero bytes", "settings.json", {{"settings.json", "old"}}, "", "settings.json"},
      {"leftover stays", "settings.json", {{"settings.json.temp.0", "junk"}}, "{}",
       "settings.json settings.json.temp.0"},
      {"missing parents", "velmoth/deep/settings.json", {}, "x", "settings.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [name, bytes] : c.before) write_file(dir / name, bytes);
    const DefaultEnvironmentIo env(dir.path());
    auto r = env.write_atomically(c.target, c.bytes);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(read_file(dir / c.target), c.bytes);
    EXPECT_TRUE(fs::is_regular_file(dir / c.target));
    // Lists the target's own folder, because the temporary file is made beside it; for
    // velmoth/deep/settings.json that is velmoth/deep.
    EXPECT_EQ(listing((dir / c.target).parent_path()), c.after);
    if (c.name == "leftover stays") {
      EXPECT_EQ(read_file(dir / "settings.json.temp.0"), "junk");
    }
  }
}

TEST(WriteAtomically, RemovesItsTemporaryFileWhenTheRenameFails) {
  TempDir dir;
  // Writing a file below settings.json turns that name into a folder. A regular file cannot be
  // renamed over a folder, so the save fails in its last step, after the temporary file has been
  // written.
  write_file(dir / "settings.json" / "inside", "kept");  // a folder stands at the target
  const DefaultEnvironmentIo env(dir.path());
  auto r = env.write_atomically("settings.json", "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(listing(dir.path()), "settings.json");
  EXPECT_EQ(read_file(dir / "settings.json" / "inside"), "kept");
}

// Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
// ignored the write returns an error instead, and the clean-up path can be observed.
TEST(WriteAtomically, RemovesItsTemporaryFileWhenWritingFails) {
  TempDir dir;
  write_file(dir / "settings.json", "old");
  const DefaultEnvironmentIo env(dir.path());
  // the system refuses to grow any file past 16 bytes while the limit holds
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Copied from the saved limits so that just the soft limit drops. Lowering the hard limit as
  // well could not be undone without privileges.
  rlimit small = saved;
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = env.write_atomically("settings.json", std::string(1000, 'x'));
  // Restored before r is checked, because the limit applies to the whole process and would also
  // hit files written by later steps.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(listing(dir.path()), "settings.json");
  EXPECT_EQ(read_file(dir / "settings.json"), "old");
}

// Two threads replace the file 40 times each while this thread keeps reading it. Each read has to
// return one complete version, since a rename swaps the whole file at once.
TEST(WriteAtomically, ConcurrentSavesNeverShowAPartialFile) {
  TempDir dir;
  const DefaultEnvironmentIo env(dir.path());
  // Every version is one repeated letter at the same length, so a mixture or a cut-off file equals
  // none of them. The size makes it likely that a read overlaps a save.
  const std::string contents[] = {std::string(256 * 1024, 'a'), std::string(256 * 1024, 'b'),
                                  std::string(256 * 1024, 'c')};
  // Puts a complete file in place before the threads start, so the first read cannot find it
  // missing.
  ASSERT_TRUE(env.write_atomically("settings.json", contents[0]));
  std::atomic<bool> failed{false};
  std::atomic<int> writers_left{2};
  std::vector<std::thread> writers;
  for (int w = 1; w <= 2; ++w) {
    // w is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference and outlives them because of the join below.
    writers.emplace_back([&, w] {
      for (int i = 0; i < 40; ++i) {
        if (!env.write_atomically("settings.json", contents[w])) failed = true;
      }
      --writers_left;
    });
  }
  int reads = 0;
  // The second condition forces at least one read even if both writers finish before the loop is
  // reached.
  while (writers_left > 0 || reads == 0) {
    const std::string seen = read_file(dir / "settings.json");
    ++reads;
    if (seen != contents[0] && seen != contents[1] && seen != contents[2]) failed = true;
  }
  // Both threads have to end before the folder is listed, or a save in progress could show its
  // temporary file.
  for (auto& t : writers) t.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(listing(dir.path()), "settings.json");
}

TEST(Open, RefusesWhatIsNotARegularFileWithoutWaiting) {
  TempDir dir;
  const fs::path fifo = dir.path() / "settings.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO nobody writes to would block a plain open for ever.
  auto opened = io::open(fifo);
  ASSERT_FALSE(opened.has_value());
  fs::create_directories(dir.path() / "folder");
  // On POSIX systems a folder can be opened for reading and fails only when it is read, so the
  // refusal has to come from a check of the file type.
  EXPECT_FALSE(io::open(dir.path() / "folder").has_value());
  write_file(dir.path() / "plain", "text");
  auto plain = io::open(dir.path() / "plain");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(velmoth_vpm::utils::read_to_end(std::move(*plain)).value(), "text");
}

TEST(WholeFileWrites, CreateOrTruncate) {
  TempDir dir;
  const DefaultEnvironmentIo env(dir.path());
  using Write = io::IoResult<void> (*)(const DefaultEnvironmentIo&, const fs::path&, std::string_view);
  // Lambdas without captures convert to plain function pointers, which lets three member functions
  // share one table and one set of checks.
  const std::pair<const char*, Write> writes[] = {
      {"write", [](const DefaultEnvironmentIo& e, const fs::path& p, std::string_view b) { return e.write(p, b); }},
      {"write_unsynced",
       [](const DefaultEnvironmentIo& e, const fs::path& p, std::string_view b) { return e.write_unsynced(p, b); }},
      {"write_atomically",
       [](const DefaultEnvironmentIo& e, const fs::path& p, std::string_view b) { return e.write_atomically(p, b); }},
  };
  for (const auto& [name, op] : writes) {
    SCOPED_TRACE(name);
    const std::string file = std::string(name) + ".bin";
    ASSERT_TRUE(op(env, file, "a longer first content"));
    // The second content is shorter on purpose: without truncation the tail of the first one would
    // remain after "short".
    ASSERT_TRUE(op(env, file, "short"));
    EXPECT_EQ(read_file(dir / file), "short");
  }
  // only the temporary-file save makes a missing folder
  auto r = env.write("missing/file.bin", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::NotFound);
}

// Backslashes count as separators, so paths in Windows style work here too. A path with a leading
// separator of either kind replaces the root instead of being joined to it: \home\me becomes
// /home/me.
TEST(DefaultEnvironmentIo, ResolvesAgainstItsRoot) {
  const DefaultEnvironmentIo env("/data/env");
  struct Case {
    const char* path;
    const char* resolved;
  };
  const Case cases[] = {
      {"settings.json", "/data/env/settings.json"},
      {"Repos/vir-official.json", "/data/env/Repos/vir-official.json"},
      {"Repos\\vir-official.json", "/data/env/Repos/vir-official.json"},
      {"/home/me/Projects/demo/package.json", "/home/me/Projects/demo/package.json"},
      {"\\home\\me", "/home/me"},
  };
  for (const Case& c : cases) EXPECT_EQ(env.resolve(c.path), fs::path(c.resolved)) << c.path;
}

// The root is a base for relative paths and not a boundary: a file in an unrelated folder opens
// through its absolute path.
TEST(DefaultEnvironmentIo, ReachesAbsolutePathsOutsideTheRoot) {
  TempDir root, elsewhere;
  write_file(elsewhere / "demo" / "package.json", "{\"name\":\"x\"}");
  const DefaultEnvironmentIo env(root.path());
  auto file = env.open(elsewhere / "demo" / "package.json");
  ASSERT_TRUE(file);
  auto bytes = velmoth_vpm::utils::read_to_end(std::move(*file));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, "{\"name\":\"x\"}");
}

TEST(DefaultEnvironmentIo, RootComesFromLocalAppDataAndIsNotCreated) {
  TempDir dir;
  ASSERT_EQ(setenv("LOCALAPPDATA", dir.path().c_str(), 1), 0);
  // Installed before the call, since the message is logged while the root is being determined.
  support::log::CaptureSink logs;
  auto env = DefaultEnvironmentIo::for_local_app_data();
  // Cleared before the first check, so that a failing assertion cannot leave the variable set for
  // later tests in this process.
  unsetenv("LOCALAPPDATA");
  ASSERT_TRUE(env) << env.error().to_string();
  EXPECT_EQ(env->root(), dir / "ZIZevoDudadirEzevavaru");
  // Choosing the root does not touch the disk; the folder appears when something is first written.
  EXPECT_FALSE(fs::exists(env->root()));
  const auto records = logs.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, support::log::Level::Debug);
  EXPECT_EQ(records[0].target, "velmoth_vpm::io::environment_io");
  EXPECT_EQ(records[0].message,
            "initializing EnvironmentIo with config folder " + env->root().string());
}

// metadata, is_file and is_dir report what a link points to, while a directory listing reports the
// entry itself. A link to a folder is therefore a folder to the former and neither file nor folder
// to the latter.
TEST(Metadata, FollowsLinksWhileListingsDoNot) {
  TempDir dir;
  write_file(dir / "file", "x");
  fs::create_directory(dir / "folder");
  fs::create_directory_symlink(dir / "folder", dir / "link-to-folder");
  fs::create_symlink(dir / "file", dir / "link-to-file");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  const DefaultEnvironmentIo env(dir.path());

  struct Case {
    const char* name;
    std::optional<IoFileType> followed;  // none: metadata fails
    IoFileType listed;
  };
  // The flags are is_file and is_dir in that order; a link has neither set.
  const IoFileType file{true, false}, folder{false, true}, link{false, false};
  const Case cases[] = {
      {"file", file, file},
      {"folder", folder, folder},
      {"link-to-folder", folder, link},
      {"link-to-file", file, link},
      {"dangling", std::nullopt, link},
  };
  // The empty path resolves to the root itself.
  auto listing_ = env.read_dir("");
  ASSERT_TRUE(listing_);
  std::map<std::string, IoFileType> listed;
  for (;;) {
    auto entry = listing_->next();
    ASSERT_TRUE(entry);
    // next() distinguishes a failed read, which is an error, from the end of the listing, which is
    // a success without an entry.
    if (!*entry) break;
    auto type = (*entry)->file_type();
    ASSERT_TRUE(type);
    listed[(*entry)->file_name().string()] = *type;
  }
  // Checked before the loop, because listed[c.name] would quietly insert an entry for a missing
  // name.
  EXPECT_EQ(listed.size(), std::size(cases));  // "." and ".." are never listed
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto meta = env.metadata(c.name);
    EXPECT_EQ(meta.has_value(), c.followed.has_value());
    if (meta && c.followed) {
      EXPECT_EQ(*meta, *c.followed);
    }
    // The bool queries have no way to report an error, so a dangling link answers false to both
    // where metadata fails.
    EXPECT_EQ(env.is_file(c.name), c.followed && c.followed->is_file);
    EXPECT_EQ(env.is_dir(c.name), c.followed && c.followed->is_dir);
    EXPECT_EQ(listed[c.name], c.listed);
  }
  EXPECT_FALSE(env.is_file("missing"));
  EXPECT_FALSE(env.is_dir("missing"));
}

// The steps build on each other: "existing" is refused by create_new, emptied and rewritten by
// create, replaced by rename and finally removed. Moving a step changes what the later ones find.
TEST(FileOperations, OpenCreateAndRemove) {
  TempDir dir;
  const DefaultEnvironmentIo env(dir.path());
  write_file(dir / "existing", "content");

  auto again = env.create_new("existing");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::AlreadyExists);
  EXPECT_EQ(read_file(dir / "existing"), "content");

  auto missing = env.open("missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(missing.error().to_string(), "No such file or directory");

  auto reader = env.open("existing");
  ASSERT_TRUE(reader);
  EXPECT_FALSE(reader->write("x"));  // opened for reading only

  // Unlike create_new this accepts an existing file and empties it. The handle can also be read,
  // which the seek below relies on.
  auto truncated = env.create("existing");
  ASSERT_TRUE(truncated);
  ASSERT_TRUE(truncated->write_all("abcdef"));
  // The position stands at 6 after writing; moving it to 2 leaves "cdef" to be read.
  ASSERT_TRUE(truncated->seek(io::SeekFrom::Start, 2));
  auto rest = velmoth_vpm::utils::read_to_end(std::move(*truncated));
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, "cdef");

  write_file(dir / "other", "replacement");
  // Renaming onto an existing file replaces it without an error.
  ASSERT_TRUE(env.rename("other", "existing"));
  EXPECT_EQ(read_file(dir / "existing"), "replacement");

  ASSERT_TRUE(env.create_dir_all("a/b/c"));
  ASSERT_TRUE(env.create_dir_all("a/b/c"));  // existing folders are success
  // "existing" is a file by now, so no folder can be made below it.
  EXPECT_FALSE(env.create_dir_all("existing/sub"));
  EXPECT_FALSE(env.remove_dir("a"));  // not empty
  // Removes c and nothing above it; a and a/b stay.
  ASSERT_TRUE(env.remove_dir("a/b/c"));
  ASSERT_TRUE(env.remove_file("existing"));
  EXPECT_EQ(env.remove_file("existing").error().kind, ErrorKind::NotFound);
}

// A recursive delete that followed links would empty folders outside the tree. One link lies
// inside the tree and another is itself the path to remove, since these two cases are easily
// handled differently.
TEST(FileOperations, RemoveDirAllLeavesLinkTargetsAlone) {
  TempDir dir, outside;
  write_file(outside / "precious", "keep");
  write_file(dir / "tree" / "sub" / "file", "x");
  fs::create_directory_symlink(outside.path(), dir / "tree" / "sub" / "link");
  fs::create_directory_symlink(outside.path(), dir / "toplink");
  const DefaultEnvironmentIo env(dir.path());

  ASSERT_TRUE(env.remove_dir_all("tree"));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  ASSERT_TRUE(env.remove_dir_all("toplink"));  // a link is removed as a link
  // symlink_status looks at the link rather than its target, so a link left behind is found even
  // if its target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "toplink")));
  EXPECT_EQ(read_file(outside / "precious"), "keep");
  // Removing a tree that is already gone is an error, which callers have to expect if they delete
  // twice.
  EXPECT_EQ(env.remove_dir_all("tree").error().kind, ErrorKind::NotFound);
}

TEST(ReadToEnd, ReadsPastTheChunkSize) {
  TempDir dir;
  std::string big;
  // The letters repeat every 26 bytes, so a block that is lost, doubled or out of order shifts the
  // pattern and breaks the comparison. An unvaried filler would reveal a wrong length and nothing
  // else.
  for (int i = 0; i < 30000; ++i) big += static_cast<char>('a' + i % 26);
  write_file(dir / "big", big);
  auto file = io::open(dir / "big");
  ASSERT_TRUE(file);
  auto bytes = velmoth_vpm::utils::read_to_end(std::move(*file));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, big);
}

// The limit is inclusive: 100000 bytes pass and 100001 are refused. The longer file gives an error
// and not its first 100000 bytes, so a caller cannot mistake a cut-off file for a whole one.
TEST(ReadBounded, TakesTheLimitAndRefusesOneByteMore) {
  TempDir dir;
  const DefaultEnvironmentIo env(dir.path());
  // More than one read block, so the bound is checked across blocks.
  const std::string limit_bytes(100'000, 'x');
  write_file(dir / "exact", limit_bytes);
  write_file(dir / "over", limit_bytes + "y");
  EXPECT_EQ(env.read_bounded("exact", limit_bytes.size()).value(), limit_bytes);
  auto over = env.read_bounded("over", limit_bytes.size());
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, ErrorKind::InvalidData);
  // The message shows the resolved path and the limit, although the call was given a relative
  // name.
  EXPECT_EQ(over.error().message, fmt::format("{} is larger than 100000 bytes", (dir.path() / "over").string()));
  EXPECT_EQ(env.read_bounded("missing", 10).error().kind, ErrorKind::NotFound);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(env.read_bounded("fifo", 10));  // refused at once, never waiting for a writer
}

TEST(FileOperations, RefuseNamesWithANulByte) {
  TempDir dir;
  write_file(dir / "important.cs", "keep");
  const DefaultEnvironmentIo env(dir.path());
  // The length covers 12 characters, the NUL and 5 more, 18 in all. System calls read paths as C
  // strings and would stop at the NUL, so an unchecked call would act on important.cs itself.
  const fs::path cut(std::string("important.cs\0.meta", 18));
  // The braced list is evaluated in full before the loop body starts, so all six operations have
  // been tried by the time the first result is checked.
  for (auto r : {env.remove_file(cut), env.remove_dir_all(cut), env.write(cut, "x"),
                 env.write_atomically(cut, "x"), env.rename(cut, "other"), env.create_dir_all(cut)}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidInput);
  }
  EXPECT_FALSE(env.open(cut));
  EXPECT_FALSE(env.is_file(cut));
  EXPECT_EQ(read_file(dir / "important.cs"), "keep");
  // A single name also shows that no "other", no temporary file and no new folder was made.
  EXPECT_EQ(listing(dir.path()), "important.cs");
}

}  // namespace environment_io_test
