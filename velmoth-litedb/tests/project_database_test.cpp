// Opening, saving and contending for the project database.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <support/log/log.hpp>
#include <support/testing/small_disk.hpp>

#include <velmoth_litedb/file_io/atomic_file.hpp>
#include <velmoth_litedb/file_io/operations.hpp>
#include <velmoth_litedb/project_database.hpp>

#include "file_io/file_model_support.hpp"

namespace project_database_test {

namespace fs = std::filesystem;
using namespace velmoth_litedb;
using file_test::doc;

// A folder named after the process and the running test, so test processes running side by side do
// not share one. It has to be made inside a test, because the name comes from the current test.
// Declared before the connections, it is removed after they close.
struct TempRoot {
  fs::path path = fs::temp_directory_path() /
                  fmt::format("project-db-{}-{}", ::getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempRoot() { fs::create_directories(path); }
  ~TempRoot() { fs::remove_all(path); }
};

/// A clock that moves on ten seconds at every reading.
ConnectOptions jumping_clock() {
  // Shared with the lambda, because the options outlive this function and copies of them must go
  // on with the same time.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  ConnectOptions options;
  // A wait limit is passed after a few readings, so a test of a held lock ends without waiting in
  // real time.
  options.clock = [now] { return *now += std::chrono::seconds(10); };
  options.poll = std::chrono::milliseconds(1);
  return options;
}

/// A clock that gives these readings in turn (in microseconds), then the
/// last one for ever.
ConnectOptions scripted_clock(std::vector<long> micros) {
  auto readings = std::make_shared<std::vector<long>>(std::move(micros));
  // The position is shared as well, so a copy of the options continues the script instead of
  // starting it again.
  auto at = std::make_shared<std::size_t>(0);
  ConnectOptions options;
  options.clock = [readings, at] {
    // The index is capped at the last reading. The list must not be empty, since size() - 1 would
    // then wrap round and the access would fall outside it.
    const long us = (*readings)[std::min(*at, readings->size() - 1)];
    ++*at;
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(us));
  };
  return options;
}

TEST(ProjectDatabase, LongWaitForTheLockLogsAStall) {
  TempRoot root;
  struct Case {
    // The lock is free: the clock is read at the start and twice after the
    // lock is held (the test, then the figure logged).
    std::vector<long> readings;
    std::vector<std::string> warnings;
  };
  const auto stall = [](int ms) { return fmt::format("stall: waited {} ms for the project database lock", ms); };
  // The wait is counted from the first reading and must exceed 250 ms: 250000 microseconds log
  // nothing, 250001 do. In the fourth case 1235999 - 1000 is 1234999 microseconds, logged as 1234
  // ms. In the last one the test sees only 100 ms, so the later 900 ms do not matter.
  const std::vector<Case> cases = {
      {{0, 250000, 250000}, {}},
      {{0, 251000, 251000}, {stall(251)}},
      {{0, 250001, 250999}, {stall(250)}},       // over 250 ms, logged in whole ms rounded down
      {{1000, 300000, 1235999}, {stall(1234)}},  // the second reading is the one logged
      {{0, 100000, 900000}, {}},
  };
  for (const Case& c : cases) {
    // Made before connecting so that it catches the warning, and anew for each case so that
    // messages do not add up.
    support::log::CaptureSink sink;
    auto db = ProjectDatabase::connect(root.path, scripted_clock(c.readings));
    ASSERT_TRUE(db.has_value()) << db.error().message;
    EXPECT_EQ(sink.messages(support::log::Level::Warn), c.warnings) << c.readings[1];
    // This covers every captured record, not just the warnings.
    for (const support::log::Record& r : sink.records()) EXPECT_EQ(r.target, "velmoth_vpm::environment::litedb");
  }
}

TEST(ProjectDatabase, LockNames) {
  const std::string a = database_lock_name("/home/Creator/Data/zur.liteDb");
  // Paths that differ only in case must give one name, or two programs spelling the path
  // differently would not exclude each other.
  EXPECT_EQ(a, database_lock_name("/HOME/creator/data/ZUR.LITEDB"));
  EXPECT_NE(a, database_lock_name("/home/creator/other/zur.liteDb"));
  // The prefix has 7 characters, the SHA-1 digest 40 hex digits and the suffix 6, which makes 53.
  EXPECT_EQ(a.size(), 53U);
  EXPECT_EQ(a.substr(0, 7), "Global\\");
  EXPECT_EQ(a.substr(47), ".Mutex");
  EXPECT_EQ(database_lock_name("abc"), "Global\\a9993e364706816aba3e25717850c26c9cd0d89d.Mutex");
}

TEST(ProjectDatabase, MissingFileThenSaveAndReopen) {
  TempRoot root;
  {
    auto db = ProjectDatabase::connect(root.path);
    ASSERT_TRUE(db.has_value()) << db.error().message;
    ASSERT_EQ(db->db.collections.size(), 1U);
    EXPECT_EQ(db->db.collections[0].name, "projects");
    ASSERT_EQ(db->db.collections[0].collection.indexes.size(), 2U);
    // Connecting to a missing file builds the model in memory only; the file appears with the
    // first save.
    EXPECT_FALSE(fs::exists(root.path / "zur.liteDb"));
    ASSERT_TRUE(file_io::insert_documents(db->db, "projects", {doc({{"Path", "C:\\p"}})}).has_value());
    ASSERT_TRUE(db->save().has_value());
  }
  {
    // The first connection was closed by its block. Were it still open, this one would have to
    // wait for the lock.
    auto again = ProjectDatabase::connect(root.path);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(again->db.documents.size(), 1U);

    // While it is open a second connection gives up after the wait limit.
    auto second = ProjectDatabase::connect(root.path, jumping_clock());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().kind, DatabaseError::Kind::TimedOut);
    EXPECT_EQ(second.error().message, DATABASE_IN_USE);
  }
  // The holder of the connection that gave up lets the lock go once it gets it.
  EXPECT_TRUE(ProjectDatabase::connect(root.path).has_value());
}

TEST(ProjectDatabase, DamagedFileFailsAndReleasesTheLock) {
  TempRoot root;
  ASSERT_TRUE(file_io::write_atomically(root.path / "zur.liteDb", std::vector<std::uint8_t>(5000, 7)).has_value());
  // The second round proves the release: had the first failure kept the lock, this one would
  // report TimedOut instead of InvalidData.
  for (int i = 0; i < 2; ++i) {
    auto db = ProjectDatabase::connect(root.path, jumping_clock());
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error().kind, DatabaseError::Kind::InvalidData);
    EXPECT_EQ(db.error().message,
              "the project database " + (root.path / "zur.liteDb").string() + " is damaged: Invalid database");
  }
  // The damaged file must stay in place and not be replaced by a new empty database.
  EXPECT_EQ(fs::file_size(root.path / "zur.liteDb"), 5000U);
}

TEST(ProjectDatabase, CollationResetKeepsOnlyIdAndRebuildsPath) {
  TempRoot root;
  file_io::DatabaseFile f = file_io::DatabaseFile::new_empty();
  // Differs from the collation expected at the end, which makes connecting reset it and drop the
  // indexes that were sorted under the old one.
  f.collation = 1033;
  file_test::add_index(f, "projects", "Path", "$.Path", false);
  file_test::add_index(f, "projects", "Other", "$.Other", false);
  ASSERT_TRUE(file_io::insert_documents(f, "projects", {doc({{"_id", 1}, {"Path", "a"}, {"Other", 2}})}));
  ASSERT_TRUE(file_io::write_atomically(root.path / "zur.liteDb", *f.serialize()).has_value());
  auto db = ProjectDatabase::connect(root.path);
  ASSERT_TRUE(db.has_value()) << db.error().message;
  const auto& indexes = db->db.collections[0].collection.indexes;
  // The index every collection starts with and Path remain; Other is gone, because connecting does
  // not build it again.
  ASSERT_EQ(indexes.size(), 2U);
  EXPECT_EQ(indexes[1].name, "Path");
  // One node for the one stored document shows that Path was filled again and not merely declared.
  EXPECT_EQ(file_io::IndexHelper::data_nodes(db->db.index_nodes, indexes[1].head).size(), 1U);
  // The low 32 bits hold 127 and the high 32 bits 0x40000000.
  EXPECT_EQ(db->db.collation, 127U | (0x40000000ULL << 32));
}

TEST(ProjectDatabase, PathIndexOnAnotherExpressionFails) {
  TempRoot root;
  file_io::DatabaseFile f = file_io::DatabaseFile::new_empty();
  // The name is the one connecting asks for but the expression is not, so the index can be neither
  // reused nor created beside this one.
  file_test::add_index(f, "projects", "Path", "$.Name", false);
  ASSERT_TRUE(file_io::write_atomically(root.path / "zur.liteDb", *f.serialize()).has_value());
  auto db = ProjectDatabase::connect(root.path, jumping_clock());
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().message, "IndexAlreadyExists(\"Path\")");
}

TEST(ProjectDatabase, TwoProcessesTakeTurns) {
  TempRoot root;
  // Two pipes set the order of events: the child reports on held that it has the lock, and the
  // parent lets it go through release.
  int held[2], release[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(release), 0);
  // The other process holds the same lock file with flock, making system
  // calls only (no threads of this process after the fork).
  const std::string file = database_lock_file(root.path).string();
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
    // Each exit code names the step that failed: 2 for the lock, 5 for the report, 6 for the wait.
    // The parent expects 0.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
    char c = 'h';
    if (::write(held[1], &c, 1) != 1) ::_exit(5);
    // Blocks until the parent writes. The exit that follows closes the descriptor, and with it the
    // flock is released.
    if (::read(release[0], &c, 1) != 1) ::_exit(6);
    ::_exit(0);
  }
  char c;
  // Returns only after the child has the lock, so the attempt below is certain to find it taken.
  ASSERT_EQ(::read(held[0], &c, 1), 1);
  EXPECT_EQ(ProjectDatabase::connect(root.path, jumping_clock()).error().kind, DatabaseError::Kind::TimedOut);
  // Filled by the waiter thread and read only after join, which makes the access free of a race.
  std::optional<std::expected<ProjectDatabase, DatabaseError>> waited;
  // Uses the real clock, since the jumping one would give up before the child lets go. The thread
  // starts after the fork, so the child is a copy of a process without it.
  std::thread waiter([&] { waited.emplace(ProjectDatabase::connect(root.path)); });
  c = 'r';
  // The byte may arrive before or after the waiter first tries the lock; the connection has to
  // succeed either way.
  ASSERT_EQ(::write(release[1], &c, 1), 1);
  waiter.join();
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(waited->has_value()) << waited->error().message;
  EXPECT_EQ((*waited)->db.collections.size(), 1U);
  for (int fd : {held[0], held[1], release[0], release[1]}) ::close(fd);
}

/// Restores an environment variable when the test ends.
class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name) {
    // The text is copied, because a later setenv may invalidate the pointer getenv returned. A
    // variable that is set but empty is kept as an empty string, apart from one that is not set.
    if (const char* v = std::getenv(name)) value_ = v;
  }
  ~SavedEnv() {
    if (value_) {
      ::setenv(name_, value_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; a string literal does.
  const char* name_;
  std::optional<std::string> value_;
};

// Run as the other process by the test below (skipped otherwise): connects to
// the database named by the environment, in an environment of its own.
TEST(ProjectDatabaseChild, ConnectsInItsOwnEnvironment) {
  // The variable is set only by connect_elsewhere, so an ordinary run of the whole suite skips
  // this test and touches no database.
  const char* root = std::getenv("ORVANDEL_TEST_DATABASE_ROOT");
  if (root == nullptr) GTEST_SKIP() << "only run as the other process";
  auto db = ProjectDatabase::connect(root, jumping_clock());
  // getenv must not return null here; connect_elsewhere sets this variable together with the root.
  if (std::string_view(std::getenv("ORVANDEL_TEST_DATABASE_EXPECT")) == "busy") {
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error().kind, DatabaseError::Kind::TimedOut);
    return;
  }
  ASSERT_TRUE(db.has_value()) << db.error().message;
  ASSERT_TRUE(file_io::insert_documents(db->db, "projects", {doc({{"Path", "/from/the/child"}})}).has_value());
  ASSERT_TRUE(db->save().has_value());
}

/// Runs the test above in a new process whose runtime and temporary folders
/// differ from this one's; its exit status.
int connect_elsewhere(const fs::path& root, const fs::path& other_folders, std::string_view expect) {
  // The whole environment is built before the fork, which leaves the child nothing to do but
  // execve or _exit.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // Old values are dropped instead of followed by new ones, since with a name given twice it
    // would be open which value the child reads.
    const std::string_view entry(*e);
    // Without this process's shard, so that the child runs its one test.
    if (!entry.starts_with("XDG_RUNTIME_DIR=") && !entry.starts_with("TMPDIR=") && !entry.starts_with("GTEST_")) {
      env.emplace_back(entry);
    }
  }
  fs::create_directories(other_folders / "runtime");
  // A runtime folder is expected to be accessible to its owner alone.
  fs::permissions(other_folders / "runtime", fs::perms::owner_all);
  fs::create_directories(other_folders / "tmp");
  env.push_back("XDG_RUNTIME_DIR=" + (other_folders / "runtime").string());
  env.push_back("TMPDIR=" + (other_folders / "tmp").string());
  env.push_back("ORVANDEL_TEST_DATABASE_ROOT=" + root.string());
  env.push_back(fmt::format("ORVANDEL_TEST_DATABASE_EXPECT={}", expect));
  std::vector<char*> envp;
  // These pointers lead into the strings of env, so env must not grow or change from here on. The
  // null pointer ends the list, as execve requires.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char name[] = "project_database_child";
  // Limits the child to the one test meant for it; without this it would run the whole suite, this
  // test included.
  char filter[] = "--gtest_filter=ProjectDatabaseChild.ConnectsInItsOwnEnvironment";
  char* argv[] = {name, filter, nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    ::execve("/proc/self/exe", argv, envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // 0 means the child's test passed and 127 that execve failed; -1 stands for an end by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProjectDatabase, ProcessesWithOtherEnvironmentsStillExcludeEachOther) {
  TempRoot root;
  // A sibling of the database folder, so the child's runtime and temporary files do not mix with
  // the database.
  const fs::path elsewhere = root.path.parent_path() / (root.path.filename().string() + "-elsewhere");
  {
    // Held while the child runs. The child must time out although its runtime and temporary
    // folders differ, so the lock's place cannot depend on either.
    auto held = ProjectDatabase::connect(root.path);
    ASSERT_TRUE(held.has_value()) << held.error().message;
    EXPECT_EQ(connect_elsewhere(root.path, elsewhere, "busy"), 0);
  }
  // The connection above is closed by now, so the child gets the lock, stores one document and
  // saves.
  EXPECT_EQ(connect_elsewhere(root.path, elsewhere, "free"), 0);
  fs::remove_all(elsewhere);
  auto again = ProjectDatabase::connect(root.path);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(again->db.documents.size(), 1U);  // the other process's save
  // The lock file stays on disk after each holder has let go.
  EXPECT_TRUE(fs::is_regular_file(database_lock_file(root.path)));
}

TEST(ProjectDatabase, ARuntimeFolderThatDoesNotExistDoesNotMatter) {
  TempRoot root;
  // Puts the variable back even when a failed ASSERT leaves the test early.
  const SavedEnv saved("XDG_RUNTIME_DIR");
  ::setenv("XDG_RUNTIME_DIR", (root.path / "no-such-folder").c_str(), 1);
  auto db = ProjectDatabase::connect(root.path);
  ASSERT_TRUE(db.has_value()) << db.error().message;
  // Connecting must not create the missing runtime folder either.
  EXPECT_FALSE(fs::exists(root.path / "no-such-folder"));
}

TEST(ProjectDatabase, AFifoInPlaceOfTheFileFailsAtOnceAndReleasesTheLock) {
  TempRoot root;
  ASSERT_EQ(::mkfifo((root.path / "zur.liteDb").c_str(), 0600), 0);
  auto db = ProjectDatabase::connect(root.path, jumping_clock());  // no writer: a blocking open would wait for ever
  ASSERT_FALSE(db.has_value());
  EXPECT_NE(db.error().message.find("not a regular file"), std::string::npos) << db.error().message;
  // With the FIFO gone there is no database file, which is a valid start. Under the jumping clock
  // a lock still held would end this connection with a timeout.
  fs::remove(root.path / "zur.liteDb");
  EXPECT_TRUE(ProjectDatabase::connect(root.path, jumping_clock()).has_value());
}

TEST(ProjectDatabase, ASaveAfterAWriterThatIgnoresTheLockKeepsItsChangeAndSaysSo) {
  struct Case {
    const char* name;
    bool file_at_connect;
  };
  // In the second case the connection found no file at all; one that appears later must count as a
  // change just like one that was replaced.
  for (const Case& c : {Case{"file replaced", true}, Case{"file created", false}}) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    const fs::path file = root.path / "zur.liteDb";
    if (c.file_at_connect) {
      ASSERT_TRUE(file_io::write_atomically(file, *file_io::DatabaseFile::new_empty().serialize()).has_value());
    }
    auto db = ProjectDatabase::connect(root.path);
    ASSERT_TRUE(db.has_value()) << db.error().message;
    ASSERT_TRUE(file_io::insert_documents(db->db, "projects", {doc({{"Path", "/p/ours"}})}).has_value());

    // The other writer neither takes the lock nor knows of this connection.
    auto theirs = file_io::DatabaseFile::new_empty();
    ASSERT_TRUE(file_io::insert_documents(theirs, "projects", {doc({{"Path", "/p/theirs"}})}).has_value());
    // Kept to prove below that the other writer's file survives byte for byte.
    const std::vector<std::uint8_t> their_image = *theirs.serialize();
    ASSERT_TRUE(file_io::write_atomically(file, their_image).has_value());

    auto saved = db->save();
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind, DatabaseError::Kind::Conflict);
    EXPECT_EQ(saved.error().message, file.string() +
                                         " was changed by another program since it was read; nothing was saved, so "
                                         "its change is kept. Try again.");
    // A read error and a missing file both become nullopt, which differs from the image, so either
    // one fails the check.
    EXPECT_EQ(file_io::read_whole_file(file).value_or(std::nullopt), std::optional(their_image));
    // The model still carries the unsaved document, while the file holds the other writer's.
    EXPECT_FALSE(db->file_holds_model());
  }
}

TEST(ProjectDatabase, SavingTwiceOnOneConnectionIsNoConflict) {
  TempRoot root;
  auto db = ProjectDatabase::connect(root.path);
  ASSERT_TRUE(db.has_value()) << db.error().message;
  // The first save creates the file. The second must compare it with what this connection wrote,
  // not with the state at connecting, or it would report its own save as a conflict.
  for (const char* path : {"/p/one", "/p/two"}) {
    ASSERT_TRUE(file_io::insert_documents(db->db, "projects", {doc({{"Path", path}})}).has_value());
    auto saved = db->save();
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
  }
  EXPECT_TRUE(db->file_holds_model());
}

TEST(ProjectDatabase, SavingThroughALinkKeepsTheLinkAndTheFilesMode) {
  TempRoot root;
  fs::create_directories(root.path / "store");
  ASSERT_TRUE(file_io::write_atomically(root.path / "store" / "zur.liteDb",
                                        *file_io::DatabaseFile::new_empty().serialize())
                  .has_value());
  fs::permissions(root.path / "store" / "zur.liteDb", fs::perms::owner_read | fs::perms::owner_write);
  // The link is relative and so resolves from the folder it lies in. A save that put a new file
  // under the link's own name would turn the link into a regular file.
  fs::create_symlink("store/zur.liteDb", root.path / "zur.liteDb");
  {
    auto db = ProjectDatabase::connect(root.path);
    ASSERT_TRUE(db.has_value()) << db.error().message;
    ASSERT_TRUE(file_io::insert_documents(db->db, "projects", {doc({{"Path", "/p"}})}).has_value());
    ASSERT_TRUE(db->save().has_value());
  }
  EXPECT_TRUE(fs::is_symlink(root.path / "zur.liteDb"));
  // status follows the link, but the target is asked directly here, so the mode checked is that of
  // the stored file.
  EXPECT_EQ(fs::status(root.path / "store" / "zur.liteDb").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  auto again = ProjectDatabase::connect(root.path);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(again->db.documents.size(), 1U);
}

}  // namespace

namespace project_database_test {

/// The `Path` texts of the "projects" documents of a model.
std::vector<std::string> paths_of(const file_io::DatabaseFile& f) {
  std::vector<std::string> out;
  // Runs to the capacity and not the size, because removed documents leave free entries in
  // between, for which get gives null. Documents are taken whatever their collection; those
  // without a text Path are left out.
  for (std::size_t k = 0; k < f.documents.capacity(); ++k) {
    const file_io::StoredDocument* d = f.documents.get(k);
    if (d == nullptr) continue;
    const bson::BsonValue* p = d->document.get("Path");
    if (p != nullptr && p->as_string() != nullptr) out.push_back(*p->as_string());
  }
  // Sorted so that callers can compare without knowing the order of storage.
  std::sort(out.begin(), out.end());
  return out;
}

/// Another program's write: a connection of its own (no cache) that stores
/// the record of `_id` 1 with this `Path`, replacing it when it is there.
void outside_write(const fs::path& root, std::string path) {
  // Takes the real lock, so the caller must not hold a connection to this root at the time. The
  // lock is let go on return.
  auto db = ProjectDatabase::connect(root);
  ASSERT_TRUE(db.has_value()) << db.error().message;
  // The fixed _id makes a second call replace the record. With paths of equal length, such as
  // /p/one and /p/two, the file keeps its size, which the cache tests need.
  auto record = doc({{"_id", bson::BsonValue(std::int32_t{1})}, {"Path", bson::BsonValue(std::move(path))}});
  auto replaced = file_io::update_documents(db->db, "projects", {record});
  ASSERT_TRUE(replaced.has_value());
  // Zero replaced is no error; it means the record is not stored yet.
  if (*replaced == 0) {
    ASSERT_TRUE(file_io::insert_documents(db->db, "projects", {record}).has_value());
  }
  ASSERT_TRUE(db->save().has_value());
}

// The struct keyword is needed because a function named stat hides the type. The check inside is
// EXPECT, since ASSERT cannot be used in a function that returns a value.
struct stat stat_of(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info;
}

TEST(ProjectDatabaseCache, ReadersShareTheModelUntilTheFileChangesWhoeverWritesIt) {
  TempRoot root;
  const fs::path file = root.path / "zur.liteDb";
  ConnectOptions cached;
  // A cache of its own keeps models of other tests out; the copies of the options share it.
  cached.cache = std::make_shared<DatabaseCache>();
  outside_write(root.path, "/p/one");

  auto first = ProjectDatabase::read(root.path, cached);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(paths_of(**first), std::vector<std::string>{"/p/one"});
  auto again = ProjectDatabase::read(root.path, cached);
  ASSERT_TRUE(again.has_value());
  // Compares the pointers, not the content: both readers must hold the same object.
  EXPECT_EQ(again->get(), first->get()) << "an unchanged file is not loaded again";

  // A write of the same size, with the file's times put back as they were:
  // only the content tells it apart.
  const struct stat before = stat_of(file);
  // The earlier readers' models are still alive here, and yet this connection gets the lock:
  // holding a model does not hold the lock.
  outside_write(root.path, "/p/two");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // Guards the test itself. With different sizes the next read could notice the change without
  // looking at the content.
  EXPECT_EQ(stat_of(file).st_size, before.st_size);
  auto changed = ProjectDatabase::read(root.path, cached);
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(paths_of(**changed), std::vector<std::string>{"/p/two"});

  // So does a connection: the cache holds the model of "/p/two" now, and a
  // write of the same size with the times put back is told by its bytes.
  outside_write(root.path, "/p/six");
  // The same old times are used again, so this file also matches the first one in size and times.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  {
    auto db = ProjectDatabase::connect(root.path, cached);
    ASSERT_TRUE(db.has_value());
    EXPECT_EQ(paths_of(db->db), std::vector<std::string>{"/p/six"});
  }
  outside_write(root.path, "/p/two");

  // A connection with the cache starts from the file's content; a change it
  // drops unsaved reaches no later reader, one it saves does.
  {
    auto db = ProjectDatabase::connect(root.path, cached);
    ASSERT_TRUE(db.has_value());
    EXPECT_EQ(paths_of(db->db), std::vector<std::string>{"/p/two"});
    // Not saved on purpose: the block ends and the change goes with the connection.
    ASSERT_TRUE(file_io::insert_documents(db->db, "projects", {doc({{"Path", "/p/dropped"}})}).has_value());
  }
  EXPECT_EQ(paths_of(**ProjectDatabase::read(root.path, cached)), std::vector<std::string>{"/p/two"});
  {
    auto db = ProjectDatabase::connect(root.path, cached);
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(file_io::insert_documents(db->db, "projects", {doc({{"Path", "/p/saved"}})}).has_value());
    ASSERT_TRUE(db->save().has_value());
  }
  EXPECT_EQ(paths_of(**ProjectDatabase::read(root.path, cached)), (std::vector<std::string>{"/p/saved", "/p/two"}));

  // A damaged file is refused, never answered from the cache.
  ASSERT_TRUE(file_io::write_atomically(file, std::vector<std::uint8_t>(fs::file_size(file), 7)).has_value());
  // The damaged file has the size of the good one, so size alone does not give it away.
  auto damaged = ProjectDatabase::read(root.path, cached);
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error().kind, DatabaseError::Kind::InvalidData);
  EXPECT_FALSE(ProjectDatabase::connect(root.path, cached).has_value());
}

/// The `Path` texts of the "projects" documents as the file holds them now,
/// read by a connection of its own (no cache).
std::vector<std::string> paths_on_disk(const fs::path& root) {
  auto db = ProjectDatabase::connect(root);
  EXPECT_TRUE(db.has_value()) << db.error().message;
  // A failed EXPECT does not stop the function, so the result has to be tested again before it is
  // used.
  return db ? paths_of(db->db) : std::vector<std::string>{};
}

TEST(ProjectDatabaseCache, TheModelHoldsTheFileUntilItChangesAndAChangeIsSaved) {
  // Each step is applied to an open connection. changes tells whether the model then differs from
  // the file, and saved lists the paths expected on disk afterwards.
  struct Case {
    const char* name;
    std::function<void(file_io::DatabaseFile&)> step;
    bool changes;
    std::vector<std::string> saved;
  };
  const auto id = [](int n) { return bson::BsonValue(std::int32_t{n}); };
  // An ASSERT returns only from this lambda, so after a failure the step and the test go on, with
  // the failure recorded.
  const auto must = [](auto&& r) { ASSERT_TRUE(r.has_value()); };
  // Real changes are set beside calls that find nothing to do, which must leave the model equal to
  // the file. PROJECTS counts as the existing projects collection, so names are matched without
  // regard to case. The steps use id and must by reference, so both have to outlive this list.
  const std::vector<Case> cases = {
      {"nothing", [](file_io::DatabaseFile&) {}, false, {"/p/one"}},
      {"insert",
       [&](file_io::DatabaseFile& f) {
         must(file_io::insert_documents(f, "projects", {doc({{"Path", "/p/two"}})}));
       },
       true,
       {"/p/one", "/p/two"}},
      {"replace",
       [&](file_io::DatabaseFile& f) {
         must(file_io::update_documents(f, "projects", {doc({{"_id", id(1)}, {"Path", bson::BsonValue("/p/new")}})}));
       },
       true,
       {"/p/new"}},
      {"replace an id not stored",
       [&](file_io::DatabaseFile& f) {
         must(file_io::update_documents(f, "projects", {doc({{"_id", id(9)}, {"Path", bson::BsonValue("/p/new")}})}));
       },
       false,
       {"/p/one"}},
      {"delete", [&](file_io::DatabaseFile& f) { file_io::delete_documents(f, "projects", {id(1)}); }, true, {}},
      {"delete an id not stored",
       [&](file_io::DatabaseFile& f) { file_io::delete_documents(f, "projects", {id(9)}); },
       false,
       {"/p/one"}},
      {"new index",
       [&](file_io::DatabaseFile& f) {
         // The documents stay as they are, yet a new index makes the model differ from the file.
         // The paths alone would not show it.
         must(file_io::ensure_index(f, "projects", "Name", *expression::parse_expression("$.Name"), false));
       },
       true,
       {"/p/one"}},
      {"the Path index again",
       [&](file_io::DatabaseFile& f) {
         // Connecting has already built this index with the same expression, so asking again adds
         // nothing.
         must(file_io::ensure_index(f, "projects", "Path", *expression::parse_expression("$.Path"), false));
       },
       false,
       {"/p/one"}},
      {"new collection",
       [](file_io::DatabaseFile& f) { (void)f.get_or_create_collection("unityVersions"); },
       true,
       {"/p/one"}},
      {"a collection it has",
       [](file_io::DatabaseFile& f) { (void)f.get_or_create_collection("PROJECTS"); },
       false,
       {"/p/one"}},
      {"ordinal collation again",
       [](file_io::DatabaseFile& f) { file_io::ensure_ordinal_collation(f); },
       false,
       {"/p/one"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    outside_write(root.path, "/p/one");
    ConnectOptions cached;
    cached.cache = std::make_shared<DatabaseCache>();
    // Closed unchanged, the first connection gives its model to the cache,
    // which the second takes.
    for (int pass = 0; pass < 2; ++pass) {
      auto db = ProjectDatabase::connect(root.path, cached);
      ASSERT_TRUE(db.has_value()) << db.error().message;
      // Must hold in both passes: for the model loaded from disk and for the one taken over from
      // the cache.
      EXPECT_TRUE(db->file_holds_model());
      if (pass == 0) continue;
      c.step(db->db);
      EXPECT_EQ(db->file_holds_model(), !c.changes);
      if (c.changes) {
        ASSERT_TRUE(db->save().has_value());
        EXPECT_TRUE(db->file_holds_model());
      }
    }
    // Opens a connection of its own, which works because the one in the loop was closed at the end
    // of its pass.
    EXPECT_EQ(paths_on_disk(root.path), c.saved);
    // What the connection saved is what the cache gives the next one.
    auto next = ProjectDatabase::connect(root.path, cached);
    ASSERT_TRUE(next.has_value()) << next.error().message;
    EXPECT_EQ(paths_of(next->db), c.saved);
    EXPECT_TRUE(next->file_holds_model());
  }
}

TEST(ProjectDatabaseCache, LoadingThatSetsTheCollationOrBuildsThePathIndexIsNotTheFile) {
  TempRoot root;
  file_io::DatabaseFile f = file_io::DatabaseFile::new_empty();
  ASSERT_TRUE(file_io::insert_documents(f, "projects", {doc({{"Path", "/p/one"}})}));
  // The file is written with another collation and without a Path index, so connecting has to
  // alter the model before handing it out.
  f.collation = 1033;
  ASSERT_TRUE(file_io::write_atomically(root.path / "zur.liteDb", *f.serialize()).has_value());
  ConnectOptions cached;
  cached.cache = std::make_shared<DatabaseCache>();
  // The second pass shows that a model altered while loading is not mistaken for the file when the
  // cache is in play.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    auto db = ProjectDatabase::connect(root.path, cached);
    ASSERT_TRUE(db.has_value()) << db.error().message;
    EXPECT_FALSE(db->file_holds_model()) << "the file has neither the collation nor the Path index";
  }
  {
    auto db = ProjectDatabase::connect(root.path, cached);
    ASSERT_TRUE(db.has_value());
    // The save writes the new collation and the Path index, after which file and model agree.
    ASSERT_TRUE(db->save().has_value());
  }
  auto db = ProjectDatabase::connect(root.path, cached);
  ASSERT_TRUE(db.has_value());
  EXPECT_TRUE(db->file_holds_model());
  // Neither a new database, which has no file.
  auto fresh = ProjectDatabase::connect(root.path / "other", cached);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_FALSE(fresh->file_holds_model());
}

TEST(ProjectDatabaseCache, AConnectionSeesAnOutsideChangeAndNeverChangesAReadersModel) {
  TempRoot root;
  const fs::path file = root.path / "zur.liteDb";
  ConnectOptions cached;
  cached.cache = std::make_shared<DatabaseCache>();
  outside_write(root.path, "/p/one");
  { ASSERT_TRUE(ProjectDatabase::connect(root.path, cached).has_value()); }

  // Another program's write of the same size and times, after the model went back to the cache.
  const struct stat before = stat_of(file);
  outside_write(root.path, "/p/two");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // Makes sure the size really gives no hint of the change, so the bytes have to be compared.
  ASSERT_EQ(stat_of(file).st_size, before.st_size);
  {
    auto db = ProjectDatabase::connect(root.path, cached);
    ASSERT_TRUE(db.has_value());
    EXPECT_EQ(paths_of(db->db), std::vector<std::string>{"/p/two"});
    EXPECT_TRUE(db->file_holds_model());
  }

  // A reader's model stays as it was read while a connection changes its own.
  auto shared = ProjectDatabase::read(root.path, cached);
  ASSERT_TRUE(shared.has_value());
  {
    auto db = ProjectDatabase::connect(root.path, cached);
    ASSERT_TRUE(db.has_value());
    // The reader still holds its model while this runs, so the connection has to work on one of
    // its own. The change is dropped unsaved.
    ASSERT_TRUE(file_io::insert_documents(db->db, "projects", {doc({{"Path", "/p/three"}})}).has_value());
  }
  // Checks the model the reader already held; the read after it checks what the cache hands out.
  EXPECT_EQ(paths_of(**shared), std::vector<std::string>{"/p/two"});
  auto again = ProjectDatabase::read(root.path, cached);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(paths_of(**again), std::vector<std::string>{"/p/two"}) << "the unsaved change reached the cache";
}

TEST(ProjectDatabaseCache, AChangeThatFailsToBeWrittenIsNotTakenForTheFile) {
  support::testing::SmallDisk disk(96 * 1024);
  // Findings are collected as text and judged once at the end, so one run can report several of
  // them.
  const std::string failures = disk.run([&]() -> std::string {
    const fs::path root = disk.path() / "env";
    outside_write(root, "/p/one");
    // The bytes before the failed save, to be compared with those after it.
    const auto image = file_io::read_whole_file(root / "zur.liteDb").value_or(std::nullopt);
    ConnectOptions cached;
    cached.cache = std::make_shared<DatabaseCache>();
    std::string out;
    {
      auto db = ProjectDatabase::connect(root, cached);
      if (!db) return db.error().message;
      std::vector<bson::BsonDocument> big;
      big.reserve(24);
      for (int i = 0; i < 24; ++i) {
        // 24 notes of 6000 characters come to 144000 bytes, more than the 96 * 1024 = 98304 given
        // for the disk, so the save must run out of room.
        big.push_back(doc({{"Path", bson::BsonValue(fmt::format("/p/{}", i))}, {"Notes", std::string(6000, 'x')}}));
      }
      if (auto r = file_io::insert_documents(db->db, "projects", std::move(big)); !r) return r.error().to_string();
      if (db->save()) out += "the save did not run out of room; ";
      if (db->file_holds_model()) out += "the failed model counts as the file's; ";
    }
    // A save that fails halfway must leave the old file complete, with no part of the new one in
    // it.
    if (file_io::read_whole_file(root / "zur.liteDb").value_or(std::nullopt) != image) out += "the file changed; ";
    auto again = ProjectDatabase::connect(root, cached);
    if (!again) return out + again.error().message;
    // The cache must not pass on the failed model; the next connection has to see what the file
    // holds.
    if (paths_of(again->db) != std::vector<std::string>{"/p/one"}) out += "the unsaved records were kept; ";
    if (!again->file_holds_model()) out += "the file's model is not the file's; ";
    return out;
  });
  EXPECT_EQ(failures, "");
}

TEST(ProjectDatabaseCache, AProcessKilledAfterItsSaveLeavesItsChangeAndOneKilledBeforeLeavesNone) {
  struct Case {
    const char* name;
    bool saves;
    std::vector<std::string> after;
  };
  for (const Case& c : {Case{"killed after the save", true, {"/p/child", "/p/one"}},
                        Case{"killed before the save", false, {"/p/one"}}}) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    outside_write(root.path, "/p/one");
    ConnectOptions cached;
    cached.cache = std::make_shared<DatabaseCache>();
    { ASSERT_TRUE(ProjectDatabase::connect(root.path, cached).has_value()); }
    // The child starts with this process's cache; no other thread runs here.
    const pid_t child = ::fork();
    if (child == 0) {
      auto db = ProjectDatabase::connect(root.path, cached);
      // Exit codes are used because an assertion failing in the child would not reach the parent's
      // test. 2 stands for connecting or inserting, 3 for the save.
      if (!db || !file_io::insert_documents(db->db, "projects", {doc({{"Path", "/p/child"}})})) ::_exit(2);
      if (c.saves && !db->save()) ::_exit(3);
      ::kill(::getpid(), SIGKILL);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must end by the signal. A normal exit means that one of its steps failed, and the
    // message shows which code it gave.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    // This process's cache still holds the model from before the fork, as the child changed only
    // its own copy. The connection must notice the saved file by itself, and the lock must have
    // been freed by the child's death, since SIGKILL runs no destructors.
    auto db = ProjectDatabase::connect(root.path, cached);
    ASSERT_TRUE(db.has_value()) << db.error().message;
    EXPECT_EQ(paths_of(db->db), c.after);
    EXPECT_TRUE(db->file_holds_model());
  }
}

}  // namespace project_database_test
