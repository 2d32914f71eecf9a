// The per-user named lock, contended by a second process.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include <platform/os/lock_call.hpp>
#include <platform/os/named_mutex.hpp>
#include <support/testing/temp_dir.hpp>

namespace named_mutex_test {

using platform::os::NamedMutex;
using platform::os::NamedMutexGuard;

// The process id keeps simultaneous runs apart and the counter keeps the tests of one run apart,
// so no test meets another's lock.
std::string unique_name() {
  static std::atomic<int> counter{0};
  return "Global\\test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".Mutex";
}

// Blocks in wait() until the lock is free, so call it only when nobody else will keep holding the
// name. The returned guard owns the lock, which is released when the guard goes away.
NamedMutexGuard take(const std::string& name) {
  auto opened = NamedMutex::open(name);
  EXPECT_TRUE(opened.has_value());
  auto pending = std::move(*opened).lock();
  EXPECT_TRUE(pending.has_value());
  return std::move(pending->wait().value());
}

/// A second process that takes the lock, reports that on `held`, then
/// either waits for a byte on `release` and releases, or dies holding it.
struct Holder {
  pid_t pid = -1;
  // Index 0 is the reading end and index 1 the writing end, as pipe() fills them. The child writes
  // to `held` and reads from `release`.
  int held[2] = {-1, -1};
  int release[2] = {-1, -1};

  Holder(const std::filesystem::path& lock_file, bool die_holding) {
    EXPECT_EQ(::pipe(held), 0);
    EXPECT_EQ(::pipe(release), 0);
    // The child only makes system calls: it holds the same flock lock on
    // the same lock file, without the threads of this process.
    const std::string file = lock_file.string();
    // The path became a string before the fork, so the child allocates no memory; an allocator
    // lock held by another thread at that moment would stay locked in the child for good.
    pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
      // Each failing step has its own exit code (2 for open or lock, 5 for the report, 6 for the
      // release byte), which join() hands to the test.
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
      char c = 'h';
      if (::write(held[1], &c, 1) != 1) ::_exit(5);
      // There is no LOCK_UN here: the kernel drops the flock lock when the dying process's
      // descriptor is closed. _exit also skips the exit handlers and stream flushing inherited
      // from the test process.
      if (die_holding) ::_exit(0);
      if (::read(release[0], &c, 1) != 1) ::_exit(6);
      ::flock(fd, LOCK_UN);
      ::_exit(0);
    }
    // Blocks until the child reports, so once the constructor returns the child has already taken
    // the lock.
    char c;
    EXPECT_EQ(::read(held[0], &c, 1), 1);
  }
  // The single byte ends the child's read, after which it unlocks and exits. It means nothing to a
  // child that was told to die holding the lock.
  void let_go() const {
    char c = 'r';
    EXPECT_EQ(::write(release[1], &c, 1), 1);
  }
  // Waits for the child to end and gives its exit code, or -1 when a signal killed it. A 0 means
  // that every step in the child worked.
  int join() const {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~Holder() {
    for (int fd : {held[0], held[1], release[0], release[1]}) ::close(fd);
  }
};

TEST(NamedMutex, NameChecks) {
  struct Case {
    std::string name;
    std::string error;
  };
  // An empty `error` stands for success. The prefix is compared with its case and its backslash,
  // so "global\abc" and a bare "Global" are refused, while "Global\" with nothing after it passes.
  const std::vector<Case> cases = {
      {"Global\\", ""},
      {"Global\\abc-12.x_Y", ""},
      {"Global", "Global Mutex is only supported"},
      {"Local\\abc", "Global Mutex is only supported"},
      {"global\\abc", "Global Mutex is only supported"},
      {"Global\\a b", "Invalid character in mutex name"},
      {"Global\\a/b", "Invalid character in mutex name"},
  };
  for (const Case& c : cases) {
    auto opened = NamedMutex::open(c.name);
    EXPECT_EQ(opened ? std::string() : opened.error().message, c.error) << c.name;
  }
}

TEST(NamedMutex, AnotherProcessHoldsItThenReleases) {
  const std::string name = unique_name();
  Holder other(NamedMutex::lock_file(name).value(), false);
  auto pending = std::move(*NamedMutex::open(name)).lock();
  ASSERT_TRUE(pending.has_value());
  // The child still holds the lock, so polling must come back empty-handed instead of blocking.
  EXPECT_FALSE(pending->poll().has_value());
  // Must come before wait(), which would otherwise block on a child that is itself waiting for
  // this byte.
  other.let_go();
  auto guard = pending->wait();
  EXPECT_TRUE(guard.has_value());
  EXPECT_EQ(other.join(), 0);
}

TEST(NamedMutex, ALockWhoseHolderDiedIsTakenOver) {
  const std::string name = unique_name();
  Holder other(NamedMutex::lock_file(name).value(), true);
  // Joining first makes sure that the holder is gone, so the lock is taken from a dead process and
  // not from one still exiting.
  EXPECT_EQ(other.join(), 0);
  auto pending = std::move(*NamedMutex::open(name)).lock();
  ASSERT_TRUE(pending.has_value());
  EXPECT_TRUE(pending->wait().has_value());
}

TEST(NamedMutex, TwoLocksInOneProcessExcludeEachOther) {
  const std::string name = unique_name();
  // Kept in an optional so that reset() can release the lock in the middle of the test.
  std::optional<NamedMutexGuard> first(take(name));
  auto second = std::move(*NamedMutex::open(name)).lock();
  ASSERT_TRUE(second.has_value());
  // The lock has to exclude a second handle in the same process too, not only other processes.
  EXPECT_FALSE(second->poll().has_value());
  first.reset();
  EXPECT_TRUE(second->wait().has_value());
}

TEST(NamedMutex, AWaiterThatGaveUpLeavesTheLockFree) {
  const std::string name = unique_name();
  std::optional<NamedMutexGuard> first(take(name));
  {
    // This pending lock is destroyed at the end of the block while `first` still holds the lock,
    // so its wait is abandoned before it could succeed.
    auto gave_up = std::move(*NamedMutex::open(name)).lock();
    ASSERT_TRUE(gave_up.has_value());
    EXPECT_FALSE(gave_up->poll().has_value());
  }
  first.reset();
  // The abandoned holder thread gets the lock and lets it go at once.
  Holder other(NamedMutex::lock_file(name).value(), false);
  other.let_go();
  EXPECT_EQ(other.join(), 0);
  NamedMutexGuard again = take(name);
}

/// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      // The old value is copied because setenv may invalidate the pointer from getenv. A nullopt
      // records that the variable was unset, so the destructor removes it instead of leaving it
      // empty.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(name, value.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

 private:
  // The names are kept as bare pointers, so they must outlive this object; string literals do.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(NamedMutex, EveryEnvironmentFindsTheSameLockFile) {
  const std::string name = unique_name();
  const auto here = NamedMutex::lock_file(name);
  ASSERT_TRUE(here.has_value()) << here.error().to_string();
  support::testing::TempDir other;
  std::filesystem::create_directories(other / "runtime");
  // Mode 0700 is what a runtime directory must have, so the folder would be acceptable to code
  // that looked at XDG_RUNTIME_DIR.
  std::filesystem::permissions(other / "runtime", std::filesystem::perms::owner_all);
  const std::vector<std::pair<std::string, std::string>> environments = {
      {(other / "runtime").string(), (other / "tmp").string()},
      {(other / "missing").string(), (other / "missing").string()},  // folders that do not exist
  };
  for (const auto& [runtime, tmp] : environments) {
    SCOPED_TRACE(runtime);
    const ScopedEnv env({{"XDG_RUNTIME_DIR", runtime}, {"TMPDIR", tmp}});
    const auto there = NamedMutex::lock_file(name);
    ASSERT_TRUE(there.has_value()) << there.error().to_string();
    // If the path followed these variables, two processes of one user with different settings
    // would lock different files and both believe they hold the mutex.
    EXPECT_EQ(*there, *here);
    EXPECT_TRUE(NamedMutex::open(name).has_value());
  }
}

TEST(NamedMutex, ALockFileGivenByItsPathExcludesAnotherProcess) {
  support::testing::TempDir dir;
  const std::filesystem::path file = dir / "zur.liteDb.lock";
  // The child creates the file, so open_file() below meets one that exists and is already locked.
  Holder other(file, false);
  auto opened = NamedMutex::open_file(file);
  ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
  auto pending = std::move(*opened).lock();
  ASSERT_TRUE(pending.has_value());
  EXPECT_FALSE(pending->poll().has_value());
  other.let_go();
  EXPECT_TRUE(pending->wait().has_value());
  EXPECT_EQ(other.join(), 0);
}

TEST(NamedMutex, ALockFileMustBeARegularFile) {
  support::testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  // A dangling link would make the file where it points; a link to a file is no lock file either.
  std::filesystem::create_symlink(dir / "elsewhere/made", dir / "dangling");
  // With this folder in place, opening through the dangling link could really create "made", which
  // gives the last check of this test its force.
  std::filesystem::create_directory(dir / "elsewhere");
  { std::ofstream(dir / "target") << ""; }
  std::filesystem::create_symlink(dir / "target", dir / "link");
  struct Case {
    const char* name;
    const char* error;
  };
  for (const Case& c :
       {Case{"fifo", "lock file is not a regular file: "}, Case{"folder", "failed to open "},
        Case{"dangling", "lock file is a symbolic link: "}, Case{"link", "lock file is a symbolic link: "},
        Case{"missing-folder/lock", "failed to open "}}) {
    auto opened = NamedMutex::open_file(dir / c.name);
    ASSERT_FALSE(opened.has_value()) << c.name;
    // Position 0 means the text starts with the reason and the path; whatever follows is left
    // open.
    EXPECT_EQ(opened.error().to_string().find(std::string(c.error) + (dir / c.name).string()), 0U)
        << opened.error().to_string();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere/made"));
}

/// Runs `body` with the effective ids of "nobody" (the whole process, for
/// as long as it runs), when this process is root; whether it was run.
bool as_nobody(const std::function<void()>& body) {
  if (::geteuid() != 0) return false;
  constexpr uid_t nobody = 65534;
  // The group goes first, because without root's effective user id the process may no longer
  // change it. The way back runs in the opposite order for the same reason.
  if (::setegid(nobody) != 0) return false;
  if (::seteuid(nobody) != 0) {
    (void)::setegid(0);
    return false;
  }
  body();
  EXPECT_EQ(::seteuid(0), 0);
  EXPECT_EQ(::setegid(0), 0);
  return true;
}

TEST(NamedMutex, ALockFileThatMayNotBeWrittenLocksWhenItCanBeRead) {
  support::testing::TempDir dir;
  const std::filesystem::path mine = dir / "mine.lock";
  const std::filesystem::path theirs = dir / "theirs.lock";
  { std::ofstream(mine) << ""; }
  { std::ofstream(theirs) << ""; }
  ASSERT_EQ(::chmod(mine.c_str(), 0400), 0);
  // Gives "held" or the error text of whichever step failed. The guard dies on return, so the lock
  // is free again for the next call.
  const auto locks = [](const std::filesystem::path& file) {
    auto opened = NamedMutex::open_file(file);
    if (!opened) return opened.error().to_string();
    auto pending = std::move(*opened).lock();
    if (!pending) return pending.error().to_string();
    auto held = pending->wait();
    return held ? std::string("held") : held.error().to_string();
  };
  // Handing files to another user needs root, so an ordinary user can check only its own read-only
  // file.
  if (::geteuid() != 0) {
    EXPECT_EQ(locks(mine), "held");
    return;
  }
  // As root every file opens for writing: "nobody" meets the rights.
  ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(mine.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(theirs.c_str(), 0644), 0);  // root's, readable
  const std::filesystem::path hidden = dir / "hidden.lock";
  { std::ofstream(hidden) << ""; }
  ASSERT_EQ(::chmod(hidden.c_str(), 0600), 0);  // root's, as a run as root leaves it
  std::string own;
  std::string root_readable;
  std::string root_private;
  ASSERT_TRUE(as_nobody([&] {
    own = locks(mine);
    root_readable = locks(theirs);
    root_private = locks(hidden);
  }));
  EXPECT_EQ(own, "held");
  EXPECT_EQ(root_readable, "held");
  EXPECT_EQ(root_private, "failed to open " + hidden.string() + ": Permission denied");
}

/// A file system that takes no flock locks.
int refuse_locks(int, int) {
  errno = ENOLCK;
  return -1;
}

TEST(NamedMutex, AFileSystemWithoutLocksIsNamedInTheError) {
  support::testing::TempDir dir;
  const std::filesystem::path file = dir / "store.json.lock";
  auto opened = NamedMutex::open_file(file);
  ASSERT_TRUE(opened.has_value());
  // Swapped after the file was opened, so only the locking step fails. The previous function is
  // kept to be put back after the wait.
  const auto before = platform::os::replace_lock_call(refuse_locks);
  auto pending = std::move(*opened).lock();
  ASSERT_TRUE(pending.has_value());
  // The refusal surfaces here, not in lock(), which still returns a pending lock.
  auto held = pending->wait();
  (void)platform::os::replace_lock_call(before);
  ASSERT_FALSE(held.has_value());
  EXPECT_EQ(held.error().to_string(), "failed to lock " + file.string() + ": the file system of " +
                                          dir.path().string() + " does not support locks");
}

}  // namespace
