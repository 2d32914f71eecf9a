#pragma once
// A lock shared by every process of the user: a lock file held with flock,
// either one that the caller names by its path (every process that locks the
// same file excludes the others, whatever its environment) or one under a
// name, in a folder only the user can enter. The lock is taken on
// a holder thread of its own, so the caller may stop waiting at any time;
// a holder thread whose waiter gave up releases the lock as soon as it gets
// it. The kernel drops the lock of a process that dies, so a dead holder's
// lock passes to the next waiter.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <support/error/error.hpp>

namespace platform::os {

struct NamedMutexState;

/// A held lock; destroying it releases the lock and returns once it is free.
class NamedMutexGuard {
 public:
  explicit NamedMutexGuard(std::shared_ptr<NamedMutexState> state) : state_(std::move(state)) {}
  NamedMutexGuard(NamedMutexGuard&&) noexcept = default;
  NamedMutexGuard& operator=(NamedMutexGuard&& other) noexcept;
  NamedMutexGuard(const NamedMutexGuard&) = delete;
  NamedMutexGuard& operator=(const NamedMutexGuard&) = delete;
  ~NamedMutexGuard();

 private:
  void release();
  std::shared_ptr<NamedMutexState> state_;
};

/// A lock that is being waited for. Destroying it gives up waiting.
class PendingLock {
 public:
  explicit PendingLock(std::shared_ptr<NamedMutexState> state) : state_(std::move(state)) {}
  PendingLock(PendingLock&&) noexcept = default;
  PendingLock& operator=(PendingLock&& other) noexcept;
  PendingLock(const PendingLock&) = delete;
  PendingLock& operator=(const PendingLock&) = delete;
  ~PendingLock();

  /// The guard once the lock is held, the failure, or none while another
  /// holder has it. Until the first attempt has been made these wait for it.
  [[nodiscard]] std::optional<std::expected<NamedMutexGuard, support::error::IoError>> poll();
  /// Blocks until the lock is held or has failed, or until `limit` passed.
  [[nodiscard]] std::optional<std::expected<NamedMutexGuard, support::error::IoError>> wait_for(
      std::chrono::milliseconds limit);
  /// Blocks until the lock is held or has failed.
  [[nodiscard]] std::expected<NamedMutexGuard, support::error::IoError> wait();

 private:
  void give_up();
  std::shared_ptr<NamedMutexState> state_;
};

/// One opened lock name.
class NamedMutex {
 public:
  /// Checks the name ("Global\" and then letters, digits, '-', '.', '_')
  /// and opens (creating when needed) its lock file.
  [[nodiscard]] static std::expected<NamedMutex, support::error::IoError> open(std::string_view name);

  /// Opens the lock file at `path`, creating it (empty, owner-only) when
  /// missing; its folder must exist. An existing file that may not be
  /// written is opened for reading (it locks all the same). Anything but a
  /// regular file there is refused, a link too. The file is never written, replaced or removed: a lock on a file
  /// that was replaced would no longer meet the locks on its successor.
  [[nodiscard]] static std::expected<NamedMutex, support::error::IoError> open_file(const std::filesystem::path& path);

  /// Starts the holder thread.
  [[nodiscard]] std::expected<PendingLock, support::error::IoError> lock() &&;

  /// The lock file behind a name: in "/tmp/velmoth-locks-<uid>", the same for
  /// every process of the user whatever its environment says.
  [[nodiscard]] static std::expected<std::filesystem::path, support::error::IoError> lock_file(std::string_view name);

  NamedMutex(NamedMutex&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
  NamedMutex& operator=(NamedMutex&&) = delete;
  NamedMutex(const NamedMutex&) = delete;
  ~NamedMutex();

 private:
  NamedMutex(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  /// The lock file, for the text of a failed lock.
  std::filesystem::path path_;
};

}  // namespace platform::os
