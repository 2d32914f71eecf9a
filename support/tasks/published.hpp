#pragma once
// One value that many readers share and one writer at a time replaces.
//
// Readers load the published snapshot without waiting and keep it as long as
// they like: a snapshot never changes, a writer replaces it by a new one. A
// writer first takes the one writer permit, which waiting writers get in
// their order of arrival; the permit goes back when the writer publishes,
// releases it or ends.
//
//   Published<Config> config(std::make_shared<const Config>(loaded));
//   std::shared_ptr<const Config> now = config.load();   // never waits
//   auto writer = config.lock();                         // waits for the permit
//   writer.publish(std::make_shared<const Config>(changed));
//
// The wait for the permit blocks the calling thread; the task pool grows past
// a blocked body, so a command body or background task may wait here.

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

#include <support/tasks/semaphore.hpp>

namespace support::tasks {

template <class T>
class Published {
 public:
  using Snapshot = std::shared_ptr<const T>;

  /// The one writer permit of a `Published`. Move-only; the `Published`
  /// must outlive it.
  class Writer {
   public:
    Writer(Writer&&) noexcept = default;
    Writer& operator=(Writer&&) noexcept = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() = default;

    /// Whether this writer still holds the permit.
    [[nodiscard]] bool holds() const { return permit_.count() > 0; }
    /// The snapshot published now.
    [[nodiscard]] Snapshot current() const { return owner_->load(); }
    /// Replaces the published snapshot and keeps the permit.
    void store(Snapshot next) { owner_->store(std::move(next)); }
    /// Replaces the published snapshot and gives the permit back.
    void publish(Snapshot next) {
      owner_->store(std::move(next));
      permit_.release();
    }
    /// Gives the permit back; the published snapshot stays as it is.
    void release() { permit_.release(); }

   private:
    friend class Published;
    Writer(Published* owner, Permit permit) : owner_(owner), permit_(std::move(permit)) {}

    Published* owner_;
    Permit permit_;
  };

  /// Nothing published yet: readers load null.
  Published() = default;
  explicit Published(Snapshot initial) : current_(std::move(initial)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  /// The snapshot published now (null when there is none); never waits.
  [[nodiscard]] Snapshot load() const { return current_.load(); }

  /// Replaces the published snapshot without the permit, for a writer whose
  /// own rule orders it against the permit holders.
  void store(Snapshot next) { current_.store(std::move(next)); }

  /// Waits behind every earlier writer for the permit.
  [[nodiscard]] Writer lock() {
    // The semaphore is never closed and the wait has no stop token: it
    // cannot fail.
    return Writer(this, std::move(*permit_.acquire()));
  }

  /// The writers waiting for the permit now.
  [[nodiscard]] std::size_t waiting() const { return permit_.waiting(); }

 private:
  std::atomic<Snapshot> current_;
  Semaphore permit_{1};
};

}  // namespace support::tasks
