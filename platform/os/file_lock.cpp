#include <platform/os/file_lock.hpp>

#include <platform/os/lock_call.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::os {

using support::error::IoError;

std::expected<bool, IoError> is_file_locked(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno, "failed to open " + path.string()));
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close_fd{fd};

  // A byte-range lock: ask whether an exclusive lock of the whole file would
  // conflict. A query from a new open file description also sees the
  // traditional locks of this very process.
  struct flock probe{};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) {
    if (errno != EINVAL) return std::unexpected(IoError::from_errno(errno, "failed to query locks of " + path.string()));
    // A kernel without open-file-description locks: the traditional query.
    probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &probe) != 0) {
      return std::unexpected(IoError::from_errno(errno, "failed to query locks of " + path.string()));
    }
  }
  if (probe.l_type != F_UNLCK) return true;

  // A whole-file lock: try to take it without waiting, and let it go at once.
  if (lock_whole_file(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return true;
    return std::unexpected(lock_error(errno, path));
  }
  if (lock_whole_file(fd, LOCK_UN) != 0) {
    return std::unexpected(IoError::from_errno(errno, "failed to unlock " + path.string()));
  }
  return false;
}

}  // namespace platform::os
