#include <platform/os/named_mutex.hpp>

#include <platform/os/lock_call.hpp>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::os {

using support::error::ErrorKind;
using support::error::IoError;

struct NamedMutexState {
  enum class Phase { Waiting, Held, Failed, Released };
  std::mutex m;
  std::condition_variable cv;
  Phase phase = Phase::Waiting;
  IoError error;
  /// The waiter gave up, or the guard asked for the release.
  bool release_requested = false;
  /// A guard was handed out for the held lock.
  bool taken = false;
  /// The first, non-blocking attempt found the lock held by another.
  bool contended = false;
};

namespace {

constexpr std::string_view PREFIX = "Global\\";

std::expected<std::filesystem::path, IoError> private_folder() {
  // Not from XDG_RUNTIME_DIR or TMPDIR: two processes of the user with
  // different environments must still meet at the same file.
  const std::filesystem::path dir = "/tmp/velmoth-locks-" + std::to_string(::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(IoError::from_errno(errno, "failed to create " + dir.string()));
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(IoError::from_errno(errno, "failed to read " + dir.string()));
  // A folder that someone else owns or can enter is not trusted with the lock.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    return std::unexpected(IoError(ErrorKind::PermissionDenied, "lock folder is not private: " + dir.string()));
  }
  return dir;
}

void holder(std::shared_ptr<NamedMutexState> state, int fd, const std::filesystem::path& path) {
  int rc = lock_whole_file(fd, LOCK_EX | LOCK_NB);
  if (rc != 0 && errno == EWOULDBLOCK) {
    {
      std::lock_guard lock(state->m);
      state->contended = true;
    }
    state->cv.notify_all();
    rc = lock_whole_file(fd, LOCK_EX);
  }
  const int err = errno;
  std::unique_lock lock(state->m);
  if (rc != 0) {
    state->error = lock_error(err, path);
    state->phase = NamedMutexState::Phase::Failed;
    ::close(fd);
    state->cv.notify_all();
    return;
  }
  state->phase = NamedMutexState::Phase::Held;
  state->cv.notify_all();
  state->cv.wait(lock, [&] { return state->release_requested; });
  (void)lock_whole_file(fd, LOCK_UN);
  ::close(fd);
  state->phase = NamedMutexState::Phase::Released;
  state->cv.notify_all();
}

}  // namespace

std::expected<std::filesystem::path, IoError> NamedMutex::lock_file(std::string_view name) {
  if (name.size() < PREFIX.size() || name.substr(0, PREFIX.size()) != PREFIX) {
    return std::unexpected(IoError(ErrorKind::InvalidInput, "Global Mutex is only supported"));
  }
  const std::string_view rest = name.substr(PREFIX.size());
  for (char c : rest) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    if (!ok) return std::unexpected(IoError(ErrorKind::InvalidInput, "Invalid character in mutex name"));
  }
  auto dir = private_folder();
  if (!dir) return std::unexpected(dir.error());
  return *dir / ("mutex-" + std::string(rest));
}

std::expected<NamedMutex, IoError> NamedMutex::open(std::string_view name) {
  auto path = lock_file(name);
  if (!path) return std::unexpected(path.error());
  const int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno, "failed to open " + path->string()));
  return NamedMutex(fd, std::move(*path));
}

std::expected<NamedMutex, IoError> NamedMutex::open_file(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO in the file's place cannot hold the open
  // up; never through a link, which could make the file anywhere.
  constexpr int flags = O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY;
  const auto open_with = [&](int mode) {
    int fd;
    do {
      fd = ::open(path.c_str(), mode | flags, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
  };
  int fd = open_with(O_RDWR | O_CREAT);
  // A lock file that another user (or a run as root) left: flock needs no
  // write access, so the file opened for reading locks as well.
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    const int refused = errno;
    fd = open_with(O_RDONLY);
    if (fd < 0) errno = errno == ENOENT ? refused : errno;
  }
  if (fd < 0) {
    if (errno == ELOOP) {
      return std::unexpected(IoError(ErrorKind::InvalidInput, "lock file is a symbolic link: " + path.string()));
    }
    return std::unexpected(IoError::from_errno(errno, "failed to open " + path.string()));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(IoError::from_errno(err, "failed to read " + path.string()));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(IoError(ErrorKind::InvalidInput, "lock file is not a regular file: " + path.string()));
  }
  return NamedMutex(fd, path);
}

NamedMutex::~NamedMutex() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<PendingLock, IoError> NamedMutex::lock() && {
  auto state = std::make_shared<NamedMutexState>();
  const int fd = fd_;
  fd_ = -1;
  try {
    std::thread(holder, state, fd, std::move(path_)).detach();
  } catch (const std::system_error& e) {
    ::close(fd);
    return std::unexpected(IoError::from_code(e.code(), "failed to start the lock holder"));
  }
  return PendingLock(std::move(state));
}

PendingLock& PendingLock::operator=(PendingLock&& other) noexcept {
  if (this != &other) {
    give_up();
    state_ = std::move(other.state_);
  }
  return *this;
}

PendingLock::~PendingLock() { give_up(); }

void PendingLock::give_up() {
  if (!state_) return;
  std::lock_guard lock(state_->m);
  if (!state_->taken) {
    state_->release_requested = true;
    state_->cv.notify_all();
  }
  state_.reset();
}

std::optional<std::expected<NamedMutexGuard, IoError>> PendingLock::poll() {
  return wait_for(std::chrono::milliseconds(0));
}

std::optional<std::expected<NamedMutexGuard, IoError>> PendingLock::wait_for(std::chrono::milliseconds limit) {
  if (!state_) return std::expected<NamedMutexGuard, IoError>(std::unexpected(IoError(ErrorKind::Other, "lock already taken")));
  std::unique_lock lock(state_->m);
  // Until the first attempt has met another holder the lock is not waited
  // for, so a waiter never gives up on a free lock.
  state_->cv.wait(lock, [&] { return state_->contended || state_->phase != NamedMutexState::Phase::Waiting; });
  const bool done = state_->cv.wait_for(lock, limit, [&] { return state_->phase != NamedMutexState::Phase::Waiting; });
  if (!done) return std::nullopt;
  if (state_->phase == NamedMutexState::Phase::Failed) {
    IoError error = state_->error;
    lock.unlock();
    state_.reset();
    return std::expected<NamedMutexGuard, IoError>(std::unexpected(std::move(error)));
  }
  state_->taken = true;
  lock.unlock();
  return std::expected<NamedMutexGuard, IoError>(NamedMutexGuard(std::move(state_)));
}

std::expected<NamedMutexGuard, IoError> PendingLock::wait() {
  for (;;) {
    if (auto r = wait_for(std::chrono::hours(1))) return std::move(*r);
  }
}

NamedMutexGuard& NamedMutexGuard::operator=(NamedMutexGuard&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

NamedMutexGuard::~NamedMutexGuard() { release(); }

void NamedMutexGuard::release() {
  if (!state_) return;
  std::unique_lock lock(state_->m);
  state_->release_requested = true;
  state_->cv.notify_all();
  state_->cv.wait(lock, [&] { return state_->phase == NamedMutexState::Phase::Released; });
  lock.unlock();
  state_.reset();
}

}  // namespace platform::os
