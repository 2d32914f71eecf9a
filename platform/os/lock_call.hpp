#pragma once
// The one way the program's whole-file locks (flock) reach the system, so
// that a test can play a file system that refuses them, and the one text of
// a lock that the system refused.

#include <filesystem>

#include <support/error/error.hpp>

namespace platform::os {

/// flock(2) on `fd` with `operation`, tried again while a signal interrupts
/// it: 0, or -1 with errno set.
[[nodiscard]] int lock_whole_file(int fd, int operation);

/// What `lock_whole_file` calls; the system's flock unless a test put
/// another in its place.
using LockCall = int (*)(int fd, int operation);

/// Puts `call` in the system's place (null puts the system's back) and
/// answers the one it replaced. For tests.
LockCall replace_lock_call(LockCall call);

/// The error of a lock of `file` that failed with `err`: "failed to lock
/// {file}" with the cause, which for a file system without locks (ENOLCK)
/// says "the file system of {folder} does not support locks".
[[nodiscard]] support::error::IoError lock_error(int err, const std::filesystem::path& file);

}  // namespace platform::os
