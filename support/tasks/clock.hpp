#pragma once
// Time for timers and timeouts. Code takes a `Clock`; the program passes the
// real one, tests a `ManualClock` that moves only when told to.

#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>

#include <support/tasks/pool.hpp>

namespace support::tasks {

namespace detail {
struct ManualClockState;
}

class Clock {
 public:
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<std::chrono::steady_clock, duration>;

  /// The real monotonic clock.
  Clock() = default;

  [[nodiscard]] time_point now() const;
  /// Waits until `now()` reaches `deadline`. Returns false, early, when stop
  /// is requested first.
  bool sleep_until(time_point deadline, std::stop_token stop = {}) const;
  bool sleep_for(duration d, std::stop_token stop = {}) const;

 private:
  friend class ManualClock;
  explicit Clock(std::shared_ptr<detail::ManualClockState> manual) : manual_(std::move(manual)) {}
  std::shared_ptr<detail::ManualClockState> manual_;
};

/// A clock for tests. It starts at the epoch and moves only by `advance`.
class ManualClock {
 public:
  ManualClock();

  /// The clock to hand to the code under test; it shares this clock's time.
  [[nodiscard]] Clock clock() const { return Clock(state_); }
  [[nodiscard]] Clock::time_point now() const;
  /// Moves the time forward and wakes the sleepers whose deadline passed.
  void advance(Clock::duration d);
  /// Blocks until at least `n` callers are sleeping on this clock, so that a
  /// test advances the time only once the code under test waits.
  void wait_for_sleepers(std::size_t n) const;

 private:
  std::shared_ptr<detail::ManualClockState> state_;
};

/// A timer: runs `body` on `pool` once `delay` has passed on `clock`. When
/// stop is requested first, the body does not run and the join gives `Cancelled`.
template <class F>
auto spawn_after(Pool& pool, Clock clock, Clock::duration delay, F&& body) {
  return pool.spawn([clock, delay, fn = std::decay_t<F>(std::forward<F>(body))](std::stop_token stop) mutable {
    if (!clock.sleep_for(delay, stop)) throw Cancelled{};
    return detail::call_body(fn, stop);
  });
}

}  // namespace support::tasks
