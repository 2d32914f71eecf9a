#pragma once
// Another process on a store's lock, for the tests of the stores that a
// second copy of the program may write too: a forked child that holds the
// lock file until it is let go, then replaces the store and exits.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <orvandel/state/shared_store.hpp>

namespace orvandel::testing {

namespace fs = std::filesystem;

/// Whether a process waits for the flock lock of the file with inode `inode`.
inline bool lock_waited_for(ino_t inode) {
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string suffix = ":" + std::to_string(inode) + " ";
  while (std::getline(locks, line)) {
    if (line.find("->") != std::string::npos && line.find(suffix) != std::string::npos) return true;
  }
  return false;
}

/// A forked child that holds the store's lock file until it is let go, then
/// replaces the store with `bytes` and exits, which frees the lock. It makes
/// system calls only.
class LockHolder {
 public:
  LockHolder(const fs::path& store, const std::string& bytes, const fs::path& lock_of) {
    EXPECT_EQ(::pipe(held_), 0);
    EXPECT_EQ(::pipe(release_), 0);
    const std::string lock = orvandel::state::store_lock_file(lock_of).string();
    const std::string target = store.string();
    const std::string temporary = target + ".child";
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
      char c = 'h';
      if (::write(held_[1], &c, 1) != 1) ::_exit(3);
      if (::read(release_[0], &c, 1) != 1) ::_exit(4);
      const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0) ::_exit(5);
      if (::write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ::_exit(6);
      ::close(out);
      if (::rename(temporary.c_str(), target.c_str()) != 0) ::_exit(7);
      ::_exit(0);
    }
    char c;
    EXPECT_EQ(::read(held_[0], &c, 1), 1);
    struct stat st {};
    EXPECT_EQ(::stat(lock.c_str(), &st), 0);
    inode_ = st.st_ino;
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() {
    for (int fd : {held_[0], held_[1], release_[0], release_[1]}) ::close(fd);
  }
  [[nodiscard]] ino_t inode() const { return inode_; }
  void let_go() const {
    char c = 'r';
    EXPECT_EQ(::write(release_[1], &c, 1), 1);
  }
  int join() const {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int held_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  ino_t inode_ = 0;
};

}  // namespace orvandel::testing
