#pragma once
// A folder where writes run out of room after a few bytes, for tests of what
// code does on a full disk. As root it is a tmpfs of that size mounted for the
// test; elsewhere the body runs in a child process whose file size limit is
// that size, so that writing past it fails (with "File too large" in place of
// "No space left on device").

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <support/testing/temp_dir.hpp>

namespace support::testing {

class SmallDisk {
 public:
  explicit SmallDisk(std::uint64_t bytes) : bytes_(bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }

  [[nodiscard]] const std::filesystem::path& path() const { return dir_.path(); }
  [[nodiscard]] std::filesystem::path operator/(std::string_view rel) const { return dir_ / rel; }
  /// Whether the folder is a real small file system.
  [[nodiscard]] bool mounted() const { return mounted_; }

  /// Runs `body` where writes below the folder run out of room, and gives
  /// its text (at most 64 KiB of it when it ran in a child).
  std::string run(const std::function<std::string()>& body) const {
    if (mounted_) return body();
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    const pid_t child = ::fork();
    if (child < 0) std::abort();
    if (child == 0) {
      ::close(fds[0]);
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{bytes_, bytes_};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
      const std::string text = body();
      for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
        if (n <= 0) ::_exit(3);
        done += static_cast<std::size_t>(n);
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      if (out.size() < (std::size_t{64} << 10)) out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "\n(the child ended abnormally)";
    return out;
  }

 private:
  std::uint64_t bytes_;
  TempDir dir_;
  bool mounted_ = false;
};

}  // namespace support::testing
