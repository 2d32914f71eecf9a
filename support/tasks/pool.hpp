#pragma once
// Thread pools that run tasks, and the handles that wait for them.
//
// A pool starts a thread whenever a task arrives and more tasks wait than it
// has free threads, up to its bound, so a task that blocks (on a lock, a download, a child process)
// never keeps the others from running; idle threads leave after a while.
// Tasks beyond the bound wait in arrival order.
//
// A task always runs on a thread of the pool it was given to: joining waits
// for it and never runs it on the joining thread. A thread counts as free
// again as soon as its task has its result, so work handed over one piece
// after another keeps reusing the same thread. A task that waits for another
// task of its own pool keeps its thread while it waits.
//
// A task's body is a callable taking nothing or a `std::stop_token`; its
// result (or `void`) is what `JoinHandle::join` returns. Cancellation is
// cooperative: `request_stop` raises the task's stop token; a task stopped
// before it started never runs; a body may end itself as cancelled by
// throwing `Cancelled`. An exception escaping a body ends only that task and
// is reported by `join`. Dropping a handle leaves the task running.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <support/error/error.hpp>

namespace support::tasks {

/// The text of every failed join of blocking work.
inline constexpr std::string_view background_task_failed = "background task failed";

/// Why a task ended without a result.
struct JoinError {
  enum class Kind {
    Cancelled,  // stopped before it ran, abandoned by its pool, or ended by `Cancelled`
    Panicked,   // an exception escaped the body
  };
  Kind kind = Kind::Cancelled;
  /// The exception's text, for `Panicked` (empty when it had none).
  std::string message;

  /// "task was cancelled", "task panicked" or "task panicked: " and the message.
  [[nodiscard]] std::string to_string() const;
  /// The I/O error of a failed join of blocking work: kind Other, "background task failed".
  [[nodiscard]] support::error::IoError to_io_error() const;
};

/// Thrown by a body to end its task as cancelled.
struct Cancelled {};

/// Throws `Cancelled` when stop was requested.
inline void throw_if_stop_requested(const std::stop_token& stop) {
  if (stop.stop_requested()) throw Cancelled{};
}

namespace detail {

template <class T>
struct TaskState {
  std::mutex mutex;
  std::condition_variable finished;
  std::optional<std::expected<T, JoinError>> result;
  std::vector<std::function<void()>> listeners;
  std::stop_source stop;

  // The result of a body, held until `publish` hands it to the waiters.
  std::optional<std::expected<T, JoinError>> pending;

  void complete(std::expected<T, JoinError> r) {
    pending.emplace(std::move(r));
    publish();
  }
  void publish() {
    std::vector<std::function<void()>> to_call;
    {
      std::lock_guard lock(mutex);
      result.emplace(std::move(*pending));
      pending.reset();
      to_call.swap(listeners);
    }
    finished.notify_all();
    for (auto& f : to_call) f();
  }
  void wait() {
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return result.has_value(); });
  }
};

/// Queued work: whoever sets `claimed` first runs it (a worker of its pool)
/// or abandons it (the pool shutting down). `run` computes the result and
/// `publish` hands it to the waiters; the worker marks itself free between
/// the two, so that whoever was waiting finds it free.
struct Job {
  std::atomic<bool> claimed = false;
  std::function<void(std::stop_token pool_stop)> run;
  std::function<void()> publish;
  std::function<void()> abandon;
};

template <class F>
decltype(auto) call_body(F& f, const std::stop_token& stop) {
  if constexpr (std::is_invocable_v<F&, std::stop_token>) {
    return f(stop);
  } else {
    return f();
  }
}

template <class F>
using body_result_t =
    std::remove_cvref_t<decltype(call_body(std::declval<F&>(), std::declval<const std::stop_token&>()))>;

/// Runs the body and keeps its result in `state.pending` (published later).
template <class T, class F>
void run_body(TaskState<T>& state, F& body, const std::stop_token& pool_stop) {
  if (state.stop.stop_requested()) {
    state.pending.emplace(std::unexpected(JoinError{JoinError::Kind::Cancelled, {}}));
    return;
  }
  // Shutting the pool down stops its running tasks.
  std::stop_callback link(pool_stop, [&] { state.stop.request_stop(); });
  std::optional<std::expected<T, JoinError>> r;
  try {
    if constexpr (std::is_void_v<T>) {
      call_body(body, state.stop.get_token());
      r.emplace();
    } else {
      r.emplace(call_body(body, state.stop.get_token()));
    }
  } catch (const Cancelled&) {
    r.emplace(std::unexpected(JoinError{JoinError::Kind::Cancelled, {}}));
  } catch (const std::exception& e) {
    r.emplace(std::unexpected(JoinError{JoinError::Kind::Panicked, e.what()}));
  } catch (...) {
    r.emplace(std::unexpected(JoinError{JoinError::Kind::Panicked, {}}));
  }
  state.pending.emplace(std::move(*r));
}

}  // namespace detail

/// The handle of a spawned task. Move-only; `join` once.
template <class T>
class JoinHandle {
 public:
  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}
  JoinHandle(JoinHandle&&) noexcept = default;
  JoinHandle& operator=(JoinHandle&&) noexcept = default;

  /// Waits for the task and takes its result; the task runs on its pool's
  /// thread, never on the caller's. An empty handle (moved from, or already
  /// joined) gives `Cancelled`.
  [[nodiscard]] std::expected<T, JoinError> join() {
    if (!state_) return std::unexpected(JoinError{JoinError::Kind::Cancelled, {}});
    state_->wait();
    auto r = std::move(*state_->result);
    state_.reset();
    return r;
  }

  [[nodiscard]] bool valid() const { return state_ != nullptr; }

  [[nodiscard]] bool is_finished() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->result.has_value();
  }

  /// Raises the task's stop token.
  void request_stop() {
    if (state_) state_->stop.request_stop();
  }

  [[nodiscard]] std::stop_token stop_token() const {
    return state_ ? state_->stop.get_token() : std::stop_token{};
  }

  /// Calls `f` once the task has its result (at once when it has), on the
  /// thread that finished it. `f` must not block.
  void on_finished(std::function<void()> f) {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->result) {
        state_->listeners.push_back(std::move(f));
        return;
      }
    }
    f();
  }

 private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

struct PoolOptions {
  /// Thread name (at most 15 characters are kept).
  std::string name = "worker";
  /// The most threads the pool runs at once (at least 1).
  std::size_t max_threads = 256;
  /// How long an idle thread waits for work before it ends.
  std::chrono::milliseconds keep_alive{10'000};
};

class Pool {
 public:
  explicit Pool(PoolOptions options = {});
  /// Requests stop of the running tasks, cancels the queued ones and waits
  /// for every thread of the pool. Must not run on one of its own threads.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  template <class F>
  auto spawn(F&& body) -> JoinHandle<detail::body_result_t<std::decay_t<F>>> {
    using Fn = std::decay_t<F>;
    using T = detail::body_result_t<Fn>;
    auto state = std::make_shared<detail::TaskState<T>>();
    auto job = std::make_shared<detail::Job>();
    job->run = [state, fn = Fn(std::forward<F>(body))](std::stop_token pool_stop) mutable {
      detail::run_body<T>(*state, fn, pool_stop);
    };
    job->publish = [state] { state->publish(); };
    job->abandon = [state] { state->complete(std::unexpected(JoinError{JoinError::Kind::Cancelled, {}})); };
    submit(std::move(job));
    return JoinHandle<T>(std::move(state));
  }

  /// The number of threads the pool has now.
  [[nodiscard]] std::size_t thread_count() const;

 private:
  void submit(std::shared_ptr<detail::Job> job);
  void worker_main();
  void join_exited(std::unique_lock<std::mutex>& lock);

  PoolOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::shared_ptr<detail::Job>> queue_;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread> exited_;
  /// Threads running a body; the others are free for queued work.
  std::size_t busy_ = 0;
  bool stopping_ = false;
  std::stop_source stop_;
};

struct RuntimeOptions {
  std::size_t max_workers = 256;
  std::size_t max_blocking = 512;
};

/// The program's task runtime: workers for command bodies and background
/// tasks, and the pool for blocking file, registry, process and hashing work.
class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {})
      : blocking_({.name = "blocking", .max_threads = options.max_blocking}),
        workers_({.name = "worker", .max_threads = options.max_workers}) {}

  Pool& workers() { return workers_; }
  Pool& blocking() { return blocking_; }

  template <class F>
  auto spawn(F&& body) {
    return workers_.spawn(std::forward<F>(body));
  }
  template <class F>
  auto spawn_blocking(F&& body) {
    return blocking_.spawn(std::forward<F>(body));
  }

 private:
  Pool blocking_;  // declared first: it outlives the workers that wait on it
  Pool workers_;
};

/// Waits for every task; the results are in the order of `handles` (the
/// order the tasks were started in), whatever order they finish in.
template <class T>
std::vector<std::expected<T, JoinError>> join_all(std::vector<JoinHandle<T>> handles) {
  std::vector<std::expected<T, JoinError>> results;
  results.reserve(handles.size());
  for (auto& h : handles) results.push_back(h.join());
  return results;
}

namespace detail {

template <class T>
struct expected_parts;
template <class V, class E>
struct expected_parts<std::expected<V, E>> {
  using value = V;
  using error = E;
};

}  // namespace detail

/// Waits for tasks that return `std::expected<V, E>` as they finish. At the
/// first failure, a task's error or a failed join turned into an `E` by
/// `on_join_error`, it requests stop of the others and returns that error at
/// once, without waiting for them. When all succeed: their values in start
/// order (nothing for `V` = void).
template <class R, class OnJoinError>
[[nodiscard]] auto when_first_error(std::vector<JoinHandle<R>> handles, OnJoinError on_join_error)
    -> std::expected<std::conditional_t<std::is_void_v<typename detail::expected_parts<R>::value>, void,
                                        std::vector<typename detail::expected_parts<R>::value>>,
                     typename detail::expected_parts<R>::error> {
  using V = typename detail::expected_parts<R>::value;
  using E = typename detail::expected_parts<R>::error;
  struct Finished {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::size_t> order;
  };
  auto finished = std::make_shared<Finished>();
  for (std::size_t i = 0; i < handles.size(); ++i) {
    handles[i].on_finished([finished, i] {
      {
        std::lock_guard lock(finished->mutex);
        finished->order.push_back(i);
      }
      finished->cv.notify_one();
    });
  }
  auto fail = [&](E error) {
    for (auto& h : handles) h.request_stop();
    return std::unexpected(std::move(error));
  };
  [[maybe_unused]] std::vector<std::optional<std::conditional_t<std::is_void_v<V>, bool, V>>> values(
      handles.size());
  for (std::size_t remaining = handles.size(); remaining > 0; --remaining) {
    std::size_t i = 0;
    {
      std::unique_lock lock(finished->mutex);
      finished->cv.wait(lock, [&] { return !finished->order.empty(); });
      i = finished->order.front();
      finished->order.pop_front();
    }
    auto joined = handles[i].join();
    if (!joined) return fail(on_join_error(joined.error()));
    if (!*joined) return fail(std::move(joined->error()));
    if constexpr (!std::is_void_v<V>) values[i].emplace(std::move(**joined));
  }
  if constexpr (std::is_void_v<V>) {
    return {};
  } else {
    std::vector<V> out;
    out.reserve(values.size());
    for (auto& v : values) out.push_back(std::move(*v));
    return out;
  }
}

namespace detail {

template <class T>
struct is_io_expected : std::false_type {};
template <class V>
struct is_io_expected<std::expected<V, support::error::IoError>> : std::true_type {};

}  // namespace detail

/// Runs blocking work on a thread of `pool` and waits for it. A body that returns
/// `std::expected<V, IoError>` gives that result; any other result type R
/// gives `std::expected<R, IoError>`. A failed join (the body threw, or the
/// task was cancelled or abandoned) gives the I/O error "background task failed".
template <class F>
[[nodiscard]] auto run_blocking(Pool& pool, F&& body) {
  using T = detail::body_result_t<std::decay_t<F>>;
  auto joined = pool.spawn(std::forward<F>(body)).join();
  if constexpr (detail::is_io_expected<T>::value) {
    if (!joined) return T(std::unexpected(joined.error().to_io_error()));
    return std::move(*joined);
  } else {
    using Out = std::expected<T, support::error::IoError>;
    if (!joined) return Out(std::unexpected(joined.error().to_io_error()));
    if constexpr (std::is_void_v<T>) {
      return Out();
    } else {
      return Out(std::move(*joined));
    }
  }
}

}  // namespace support::tasks
