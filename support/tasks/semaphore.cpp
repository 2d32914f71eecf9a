/*
 * Free permits live in one counter guarded by the mutex, and a `Permit` carries its share until it
 * hands it back through `Semaphore::release`. A caller that can't be served at once queues a
 * pointer to a `Waiter` on its own stack and sleeps. Whoever returns permits deducts them for the
 * waiters at the front, then wakes all sleepers to check their own flags.
 */
#include <support/tasks/semaphore.hpp>

#include <utility>

namespace support::tasks {

std::string AcquireError::to_string() const {
  return kind == Kind::Closed ? "semaphore closed" : "acquire cancelled";
}

Permit::Permit(Permit&& other) noexcept
    : semaphore_(std::exchange(other.semaphore_, nullptr)), count_(std::exchange(other.count_, 0)) {}

Permit& Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    semaphore_ = std::exchange(other.semaphore_, nullptr);
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

Permit::~Permit() { release(); }

void Permit::release() {
  if (semaphore_ != nullptr) semaphore_->release(count_);
  semaphore_ = nullptr;
  count_ = 0;
}

void Permit::shrink_to(std::size_t n) {
  // The second test also keeps the subtraction from wrapping: holding 5, `shrink_to(2)` returns 3.
  if (semaphore_ == nullptr || n >= count_) return;
  semaphore_->release(count_ - n);
  count_ = n;
}

void Semaphore::grant_locked() {
  // With 3 free and requests for 2, 2 and 1 queued, only the first is granted; the last waits
  // although it would fit.
  while (!queue_.empty() && queue_.front()->n <= available_) {
    available_ -= queue_.front()->n;
    queue_.front()->granted = true;
    queue_.pop_front();
  }
}

std::expected<Permit, AcquireError> Semaphore::acquire(std::size_t n, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (closed_) return std::unexpected(AcquireError{AcquireError::Kind::Closed});
  if (queue_.empty() && available_ >= n) {
    available_ -= n;
    return Permit(this, n);
  }
  if (stop.stop_requested()) return std::unexpected(AcquireError{AcquireError::Kind::Cancelled});
  Waiter waiter{n};
  const auto place = queue_.insert(queue_.end(), &waiter);
  changed_.wait(lock, stop, [&] { return waiter.granted || closed_; });
  // A grant wins over a simultaneous stop or close: its permits are already deducted and `place`
  // is already popped, so failing here would lose them.
  if (waiter.granted) return Permit(this, n);
  queue_.erase(place);
  // Leaving the front of the queue may let the next waiters through.
  grant_locked();
  const auto kind = closed_ ? AcquireError::Kind::Closed : AcquireError::Kind::Cancelled;
  lock.unlock();
  changed_.notify_all();
  return std::unexpected(AcquireError{kind});
}

std::optional<Permit> Semaphore::try_acquire(std::size_t n) {
  std::lock_guard lock(mutex_);
  if (closed_ || !queue_.empty() || available_ < n) return std::nullopt;
  available_ -= n;
  return Permit(this, n);
}

void Semaphore::add_permits(std::size_t n) { release(n); }

void Semaphore::release(std::size_t n) {
  {
    std::lock_guard lock(mutex_);
    available_ += n;
    grant_locked();
  }
  // One condition variable serves all waiters, so waking just one could pick a waiter that wasn't
  // granted.
  changed_.notify_all();
}

void Semaphore::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

std::size_t Semaphore::available() const {
  std::lock_guard lock(mutex_);
  return available_;
}

std::size_t Semaphore::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace support::tasks
