#pragma once
// Another running copy of the program, for the tests of what a start sweeps:
// a forked child that holds folders and files the way a running install,
// update or backup does, until it is told to end.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include <platform/unity_installer/unity_installer.hpp>

namespace orvandel::testing {

namespace fs = std::filesystem;

/// A child process that holds the given folders (their folder lock) and
/// files (an flock) until it is told to end.
class FolderHolder {
 public:
  FolderHolder(const std::vector<fs::path>& folders, const std::vector<fs::path>& files) {
    EXPECT_EQ(::pipe(ready_), 0);
    EXPECT_EQ(::pipe(done_), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<platform::unity_installer::FolderHold> holds;
      bool held = true;
      for (const fs::path& folder : folders) {
        auto hold = platform::unity_installer::FolderHold::take(folder, false);
        held = held && hold.has_value();
        if (hold) holds.push_back(std::move(*hold));
      }
      for (const fs::path& file : files) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        held = held && fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      }
      const char byte = held ? 'y' : 'n';
      (void)!::write(ready_[1], &byte, 1);
      char wait = 0;
      (void)!::read(done_[0], &wait, 1);
      ::_exit(0);
    }
    char byte = 0;
    EXPECT_EQ(::read(ready_[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y') << "the child could not take its locks";
  }
  FolderHolder(const FolderHolder&) = delete;
  FolderHolder& operator=(const FolderHolder&) = delete;
  ~FolderHolder() { end(); }

  void end() {
    if (pid_ <= 0) return;
    (void)!::write(done_[1], "x", 1);
    int status = 0;
    (void)::waitpid(pid_, &status, 0);
    pid_ = -1;
    for (const int fd : {ready_[0], ready_[1], done_[0], done_[1]}) ::close(fd);
  }

 private:
  int ready_[2] = {-1, -1};
  int done_[2] = {-1, -1};
  pid_t pid_ = -1;
};

}  // namespace orvandel::testing
