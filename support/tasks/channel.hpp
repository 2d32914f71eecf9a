#pragma once
// An unbounded channel with many senders and one receiver. Sending never
// waits; receiving waits for the next value and ends once the queue is
// empty and every sender is gone. Values arrive in the order they were sent
// (per sender; between senders, in the order their sends took the lock).
//
//   auto [tx, rx] = make_channel<Item>();
//   pool.spawn([tx] { (void)tx.send(Item{...}); });   // each copy is a sender
//   tx = {};                                            // drop this one
//   while (auto item = rx.receive()) { ... }            // until all senders are gone
//
// Dropping the receiver destroys what is still queued and makes every later
// send fail, handing the value back to the sender.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace support::tasks {

namespace detail {

template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(const Sender& other) {
    if (this != &other) *this = Sender(other);
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { reset(); }

  /// Queues `value`; hands it back when the receiver is gone (or this sender
  /// is empty).
  [[nodiscard]] std::expected<void, T> send(T value) const {
    if (!state_) return std::unexpected(std::move(value));
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return std::unexpected(std::move(value));
      state_->queue.push_back(std::move(value));
    }
    state_->changed.notify_one();
    return {};
  }

  /// Drops this sender (the receiver ends once every sender is dropped).
  void reset() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->changed.notify_all();
    state_.reset();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  /// The next value; waits while the queue is empty and a sender exists.
  /// None once the queue is empty and every sender is gone.
  [[nodiscard]] std::optional<T> receive() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (state_->queue.empty()) return std::nullopt;
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

  /// Drops the receiver: what is queued is destroyed, later sends fail.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
    // `dropped` is destroyed here, outside the lock: a value's destructor may
    // do work of its own (give permits back, close a file).
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace support::tasks
