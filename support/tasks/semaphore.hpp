#pragma once
// A counting semaphore that serves its waiters strictly in arrival order: a
// request for several permits at the front of the queue is not overtaken by
// later, smaller requests.

#include <condition_variable>
#include <cstddef>
#include <expected>
#include <list>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace support::tasks {

struct AcquireError {
  enum class Kind {
    Closed,     // the semaphore was closed
    Cancelled,  // stop was requested while waiting
  };
  Kind kind = Kind::Closed;
  /// "semaphore closed" or "acquire cancelled".
  [[nodiscard]] std::string to_string() const;
};

class Semaphore;

/// Permits taken from a semaphore; they go back when the permit is destroyed.
/// The semaphore must outlive its permits.
class Permit {
 public:
  Permit() = default;
  Permit(Permit&& other) noexcept;
  Permit& operator=(Permit&& other) noexcept;
  ~Permit();

  [[nodiscard]] std::size_t count() const { return count_; }
  /// Gives the permits back now.
  void release();
  /// Keeps `n` of the permits (all of them when it holds no more) and gives
  /// the rest back now.
  void shrink_to(std::size_t n);

 private:
  friend class Semaphore;
  Permit(Semaphore* semaphore, std::size_t count) : semaphore_(semaphore), count_(count) {}
  Semaphore* semaphore_ = nullptr;
  std::size_t count_ = 0;
};

class Semaphore {
 public:
  explicit Semaphore(std::size_t permits) : available_(permits) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  /// Waits for `n` permits behind every earlier waiter. A request for more
  /// permits than will ever be free waits until closed or stopped.
  [[nodiscard]] std::expected<Permit, AcquireError> acquire(std::size_t n = 1, std::stop_token stop = {});
  /// Takes `n` permits only when nobody waits and they are free now.
  std::optional<Permit> try_acquire(std::size_t n = 1);
  void add_permits(std::size_t n);
  /// Every waiting and later acquire fails with `Closed`; permits already
  /// taken stay valid.
  void close();

  [[nodiscard]] std::size_t available() const;
  /// The number of callers in `acquire` still waiting for their permits.
  [[nodiscard]] std::size_t waiting() const;

 private:
  friend class Permit;
  struct Waiter {
    std::size_t n = 0;
    bool granted = false;
  };
  void release(std::size_t n);
  void grant_locked();

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::size_t available_;
  std::list<Waiter*> queue_;
  bool closed_ = false;
};

}  // namespace support::tasks
