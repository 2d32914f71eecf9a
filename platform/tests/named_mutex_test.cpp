// The per-user named lock, contended by a second process.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include <platform/os/named_mutex.hpp>
#include <support/testing/temp_dir.hpp>

namespace named_mutex_test {

using platform::os::NamedMutex;
using platform::os::NamedMutexGuard;

std::string unique_name() {
  static std::atomic<int> counter{0};
  return "Global\\test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".Mutex";
}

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
  int held[2] = {-1, -1};
  int release[2] = {-1, -1};

  Holder(const std::filesystem::path& lock_file, bool die_holding) {
    EXPECT_EQ(::pipe(held), 0);
    EXPECT_EQ(::pipe(release), 0);
    // The child only makes system calls: it holds the same flock lock on
    // the same lock file, without the threads of this process.
    const std::string file = lock_file.string();
    pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
      char c = 'h';
      if (::write(held[1], &c, 1) != 1) ::_exit(5);
      if (die_holding) ::_exit(0);
      if (::read(release[0], &c, 1) != 1) ::_exit(6);
      ::flock(fd, LOCK_UN);
      ::_exit(0);
    }
    char c;
    EXPECT_EQ(::read(held[0], &c, 1), 1);
  }
  void let_go() const {
    char c = 'r';
    EXPECT_EQ(::write(release[1], &c, 1), 1);
  }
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
  EXPECT_FALSE(pending->poll().has_value());
  other.let_go();
  auto guard = pending->wait();
  EXPECT_TRUE(guard.has_value());
  EXPECT_EQ(other.join(), 0);
}

TEST(NamedMutex, ALockWhoseHolderDiedIsTakenOver) {
  const std::string name = unique_name();
  Holder other(NamedMutex::lock_file(name).value(), true);
  EXPECT_EQ(other.join(), 0);
  auto pending = std::move(*NamedMutex::open(name)).lock();
  ASSERT_TRUE(pending.has_value());
  EXPECT_TRUE(pending->wait().has_value());
}

TEST(NamedMutex, TwoLocksInOneProcessExcludeEachOther) {
  const std::string name = unique_name();
  std::optional<NamedMutexGuard> first(take(name));
  auto second = std::move(*NamedMutex::open(name)).lock();
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->poll().has_value());
  first.reset();
  EXPECT_TRUE(second->wait().has_value());
}

TEST(NamedMutex, AWaiterThatGaveUpLeavesTheLockFree) {
  const std::string name = unique_name();
  std::optional<NamedMutexGuard> first(take(name));
  {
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
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(NamedMutex, EveryEnvironmentFindsTheSameLockFile) {
  const std::string name = unique_name();
  const auto here = NamedMutex::lock_file(name);
  ASSERT_TRUE(here.has_value()) << here.error().to_string();
  support::testing::TempDir other;
  std::filesystem::create_directories(other / "runtime");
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
    EXPECT_EQ(*there, *here);
    EXPECT_TRUE(NamedMutex::open(name).has_value());
  }
}

TEST(NamedMutex, ALockFileGivenByItsPathExcludesAnotherProcess) {
  support::testing::TempDir dir;
  const std::filesystem::path file = dir / "zur.liteDb.lock";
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
  for (const char* name : {"fifo", "folder", "missing-folder/lock"}) {
    auto opened = NamedMutex::open_file(dir / name);
    EXPECT_FALSE(opened.has_value()) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));
}

}  // namespace
