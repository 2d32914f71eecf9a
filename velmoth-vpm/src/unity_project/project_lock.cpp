#include <velmoth_vpm/unity_project/project_lock.hpp>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmoth_vpm::unity_project {

using support::error::ErrorKind;
using support::error::IoError;

namespace {

constexpr std::string_view kStagingRootFolder = "Temp/velmoth";

IoError lock_error(int err) { return IoError::from_errno(err, std::string("failed to lock ") + std::string(kApplyLockPath)); }

}  // namespace

io::IoResult<std::optional<ProjectLock>> ProjectLock::try_lock(const io::ProjectRootIo& io) {
  const std::filesystem::path lock_path{std::string(kApplyLockPath)};
  if (auto made = io.create_dir_all(std::string(kStagingRootFolder)); !made) return std::unexpected(made.error());
  // A holder removes the file before it lets go, so the file opened here may
  // be gone (or replaced) by the time its lock is granted: then try the new one.
  for (int attempt = 0; attempt < 64; ++attempt) {
    auto resolved = io.resolve(lock_path, io::ProjectRootIo::Use::FollowMake);
    if (!resolved) return std::unexpected(resolved.error());
    int fd;
    do {
      fd = ::open(resolved->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(lock_error(errno));
    io::File file(fd);
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      if (errno == EWOULDBLOCK) return std::optional<ProjectLock>{};
      return std::unexpected(lock_error(errno));
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) != 0) return std::unexpected(lock_error(errno));
    if (::lstat(resolved->c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return std::optional<ProjectLock>(ProjectLock(io, std::move(file)));
    }
  }
  return std::unexpected(IoError(ErrorKind::Other, std::string("failed to lock ") + std::string(kApplyLockPath) +
                                                       ": the lock file keeps being replaced"));
}

ProjectLock& ProjectLock::operator=(ProjectLock&& other) noexcept {
  if (this != &other) {
    release();
    io_ = std::exchange(other.io_, std::nullopt);
    file_ = std::move(other.file_);
  }
  return *this;
}

void ProjectLock::release() {
  if (!io_) return;
  // Removed while still held, so that nobody takes a lock on a file that is
  // about to go.
  (void)io_->remove_file(std::string(kApplyLockPath));
  file_ = io::File();
  (void)io_->remove_dir(std::string(kStagingRootFolder));
  (void)io_->remove_dir("Temp");
  io_.reset();
}

}  // namespace velmoth_vpm::unity_project
