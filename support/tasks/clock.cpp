#include <support/tasks/clock.hpp>

#include <condition_variable>
#include <mutex>

namespace support::tasks {

namespace detail {

struct ManualClockState {
  std::mutex mutex;
  std::condition_variable_any changed;
  Clock::time_point now{};
  std::size_t sleepers = 0;
};

}  // namespace detail

Clock::time_point Clock::now() const {
  if (!manual_) return std::chrono::steady_clock::now();
  std::lock_guard lock(manual_->mutex);
  return manual_->now;
}

bool Clock::sleep_until(time_point deadline, std::stop_token stop) const {
  if (!manual_) {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    cv.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested() || std::chrono::steady_clock::now() >= deadline;
  }
  auto& m = *manual_;
  std::unique_lock lock(m.mutex);
  ++m.sleepers;
  m.changed.notify_all();
  const bool reached = m.changed.wait(lock, stop, [&] { return m.now >= deadline; });
  --m.sleepers;
  return reached;
}

bool Clock::sleep_for(duration d, std::stop_token stop) const {
  return sleep_until(now() + d, std::move(stop));
}

ManualClock::ManualClock() : state_(std::make_shared<detail::ManualClockState>()) {}

Clock::time_point ManualClock::now() const {
  std::lock_guard lock(state_->mutex);
  return state_->now;
}

void ManualClock::advance(Clock::duration d) {
  {
    std::lock_guard lock(state_->mutex);
    state_->now += d;
  }
  state_->changed.notify_all();
}

void ManualClock::wait_for_sleepers(std::size_t n) const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->sleepers >= n; });
}

}  // namespace support::tasks
