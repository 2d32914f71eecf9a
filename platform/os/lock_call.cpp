/*
 * Sends flock calls through a replaceable function pointer and words the errors of refused locks.
 * The pointer is shared by the whole process, so a replacement affects every later caller until it
 * is put back.
 */
#include <platform/os/lock_call.hpp>

#include <sys/file.h>

#include <atomic>
#include <cerrno>

namespace platform::os {

using support::error::ErrorKind;
using support::error::IoError;

namespace {

std::atomic<LockCall>& installed() {
  static std::atomic<LockCall> call{nullptr};
  return call;
}

}  // namespace

int lock_whole_file(int fd, int operation) {
  // Read once, so a swap during the retries does not change the function halfway.
  const LockCall call = installed().load();
  int rc;
  do {
    // A replacement must set errno when it fails, since the loop condition reads it.
    rc = call != nullptr ? call(fd, operation) : ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

LockCall replace_lock_call(LockCall call) { return installed().exchange(call); }

IoError lock_error(int err, const std::filesystem::path& file) {
  const std::string context = "failed to lock " + file.string();
  if (err == ENOLCK) {
    // A bare name such as "app.lock" has no parent path, so the message names ".".
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    return IoError(ErrorKind::Unsupported, "the file system of " + folder.string() + " does not support locks")
        .context(context);
  }
  return IoError::from_errno(err, context);
}

}  // namespace platform::os
