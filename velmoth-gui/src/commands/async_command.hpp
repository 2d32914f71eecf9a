#pragma once
// The channel protocol of long-running commands. The interface picks a
// channel name and passes it as the "channel" argument; the command runs a
// preparation step and answers at once:
//
//   {"type":"Result","value":R}   the preparation finished the command
//   {"type":"Started"}            the rest runs as a task, reporting through
//     channel + ":progress"   P, zero or more times
//     channel + ":finished"   {"type":"Success","value":R} or {"type":"Failed","value":CommandError}
//     channel + ":cancelled"  null, once per cancel request while the task runs
//   and the page cancels it by emitting channel + ":cancel". No progress goes
//   out after ":cancelled".
//
// The work is stopped cooperatively: it checks `AsyncCommandContext::stop`
// (or calls `check_stop`, which ends it as stopped); a stopped work sends no
// finished event. A work that throws ends with a "Failed" finished event,
// "internal error: " and the exception's text. The cancel listener is
// registered before the work can send its first event, so a page that
// cancels on the first progress it hears is always heard, and it is removed
// once the task has ended, so a late cancel does nothing.
//
//   return run_async_command<FileProgress64, std::string>(pool, channel, window,
//       [&]() -> std::expected<AsyncStart<FileProgress64, std::string>, CommandError> {
//         ... check arguments, load the project ...
//         return AsyncStart<FileProgress64, std::string>::next(
//             [=](AsyncCommandContext<FileProgress64>& ctx) -> std::expected<std::string, CommandError> {
//               ctx.emit_progress({total, done, path});
//               return new_path;
//             });
//       });

#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <support/json/value.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/shell/app.hpp>

namespace orvandel::commands {

inline constexpr std::string_view async_command_target = "orvandel::commands::async_command";

/// The text of a caught exception: its `what()`, a thrown text as it
/// stands, "unknown panic" for anything else.
std::string panic_payload_message(std::exception_ptr payload);

/// The JSON of a result or progress value: null for `std::monostate`, the
/// value's own `to_json()`, or the JSON value it converts to.
template <class T>
support::json::Value value_json(const T& v) {
  if constexpr (std::is_same_v<T, std::monostate>) {
    return support::json::Value();
  } else if constexpr (requires { v.to_json(); }) {
    return v.to_json();
  } else {
    return support::json::Value(v);
  }
}

/// {"type":"Started"} or {"type":"Result","value":...}.
support::json::Value async_started_json();
support::json::Value async_result_json(support::json::Value value);
/// {"type":"Success","value":...} or {"type":"Failed","value":error}.
support::json::Value async_success_json(support::json::Value value);
support::json::Value async_failed_json(const CommandError& error);

/// Lets progress out until it is closed (a call's own gate closes when the
/// page cancels the call). A closed gate drops what is sent, and a close waits
/// for a send in flight, so that nothing goes out after the close has
/// returned. The sending thread may close it itself (a listener that cancels
/// on hearing a progress event runs within the send).
class ProgressGate {
 public:
  /// Runs `send` unless the gate is closed; false when it was.
  template <class F>
  bool pass(F&& send) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    std::forward<F>(send)();
    return true;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

 private:
  std::recursive_mutex mutex_;
  bool closed_ = false;
};

/// Sends one payload as a call's progress event, through its gate.
using ProgressSender = std::function<std::expected<void, shell::EmitError>(const support::json::Value& payload)>;

/// What the work of a call is given.
template <class P>
class AsyncCommandContext {
 public:
  AsyncCommandContext(shell::Window window, std::string progress_event, std::stop_token stop,
                      std::shared_ptr<ProgressGate> gate = std::make_shared<ProgressGate>())
      : window_(std::move(window)),
        progress_event_(std::move(progress_event)),
        stop_(std::move(stop)),
        gate_(std::move(gate)) {}

  /// Emits channel + ":progress" with `progress`; the outcome is the work's
  /// to judge. Once the page has cancelled, nothing is sent (and nothing fails).
  [[nodiscard]] std::expected<void, shell::EmitError> emit_progress(const P& progress) const {
    return send_progress(value_json(progress));
  }
  /// The same with a payload already in JSON form.
  [[nodiscard]] std::expected<void, shell::EmitError> send_progress(const support::json::Value& payload) const {
    std::expected<void, shell::EmitError> sent;
    (void)gate_->pass([&] { sent = window_.emit(progress_event_, payload); });
    return sent;
  }
  /// `send_progress` as a value, for helpers on other threads; it may outlive the context.
  [[nodiscard]] ProgressSender progress_sender() const {
    return [window = window_, event = progress_event_, gate = gate_](const support::json::Value& payload) {
      std::expected<void, shell::EmitError> sent;
      (void)gate->pass([&] { sent = window.emit(event, payload); });
      return sent;
    };
  }
  [[nodiscard]] const shell::Window& window() const { return window_; }
  [[nodiscard]] const std::string& progress_event() const { return progress_event_; }
  /// Raised when the page cancelled the call.
  [[nodiscard]] const std::stop_token& stop() const { return stop_; }
  /// Ends the work as stopped when the page cancelled the call.
  void check_stop() const { support::tasks::throw_if_stop_requested(stop_); }

 private:
  shell::Window window_;
  std::string progress_event_;
  std::stop_token stop_;
  std::shared_ptr<ProgressGate> gate_;
};

/// The outcome of a preparation: the command's result, or the rest of the work.
template <class P, class R>
struct AsyncStart {
  using Work = std::function<std::expected<R, CommandError>(AsyncCommandContext<P>&)>;
  std::variant<R, Work> start;

  static AsyncStart finished(R value) { return AsyncStart{std::variant<R, Work>(std::in_place_index<0>, std::move(value))}; }
  static AsyncStart next(Work work) { return AsyncStart{std::variant<R, Work>(std::in_place_index<1>, std::move(work))}; }
};

namespace detail {

/// Whether `channel` makes valid event names (it is checked once for all four).
bool valid_channel(std::string_view channel);

/// The state shared by a call's task and its cancel listener. The listener
/// exists before the task does: a cancel heard before the task is attached
/// is kept and stops the task as soon as it is.
struct AsyncCall {
  std::mutex mutex;
  std::optional<shell::ListenerId> listener;
  std::function<void()> request_stop;  // set by `attach_task`
  bool cancel_requested = false;
  bool ended = false;
  /// Closed by a cancel before ":cancelled" goes out.
  std::shared_ptr<ProgressGate> gate = std::make_shared<ProgressGate>();
};

/// Emits the finished event, logging a failure other than a missing web view.
void emit_finished(const shell::Window& window, const std::string& name, const support::json::Value& payload);
/// Marks the call ended and removes its cancel listener.
void end_call(const shell::Window& window, AsyncCall& call);
/// Registers the cancel listener: each cancel closes the call's progress,
/// emits channel + ":cancelled", then stops the task (or has it stopped once
/// it is attached).
void listen_for_cancel(const shell::Window& window, const std::string& channel, const std::shared_ptr<AsyncCall>& call);
/// Hands the call the way to stop its task; stops it at once when a cancel
/// came first.
void attach_task(AsyncCall& call, std::function<void()> request_stop);

}  // namespace detail

/// Whether a long-running command heeds the page's cancel requests. Work
/// that cannot be stopped once under way (an elevated deletion) ignores
/// them: no listener is registered, no ":cancelled" is sent, and the work
/// always ends with its finished event.
enum class CancelPolicy { Listen, Ignore };

/// Runs a long-running command: the preparation on the calling task, then,
/// when it hands over work, that work as a task of `pool` under the channel
/// protocol. Answers the `AsyncCallResult` JSON, or the preparation's error.
template <class P, class R, class Prepare>
[[nodiscard]] std::expected<support::json::Value, CommandError> run_async_command(support::tasks::Pool& pool,
                                                                                  const std::string& channel,
                                                                                  const shell::Window& window,
                                                                                  CancelPolicy policy,
                                                                                  Prepare&& prepare) {
  if (!detail::valid_channel(channel)) {
    return std::unexpected(CommandError::unrecoverable_message(fmt::format("invalid channel name: {}", channel)));
  }
  std::expected<AsyncStart<P, R>, CommandError> start = std::forward<Prepare>(prepare)();
  if (!start) return std::unexpected(std::move(start.error()));
  if (start->start.index() == 0) return async_result_json(value_json(std::get<0>(start->start)));

  auto work = std::move(std::get<1>(start->start));
  auto call = std::make_shared<detail::AsyncCall>();
  // Listening first: the work may send progress (and the page answer it
  // with a cancel) before this thread runs again.
  if (policy == CancelPolicy::Listen) detail::listen_for_cancel(window, channel, call);
  const std::string finished_event = channel + ":finished";
  auto task = pool.spawn([window, channel, finished_event, call, work = std::move(work)](std::stop_token stop) mutable {
    AsyncCommandContext<P> context(window, channel + ":progress", stop, call->gate);
    support::json::Value payload;
    try {
      std::expected<R, CommandError> outcome = work(context);
      payload = outcome ? async_success_json(value_json(*outcome)) : async_failed_json(outcome.error());
    } catch (const support::tasks::Cancelled&) {
      detail::end_call(window, *call);  // stopped: no finished event
      return;
    } catch (...) {
      const std::string text = panic_payload_message(std::current_exception());
      support::log::error(async_command_target, "async command task panicked: {}", text);
      payload = async_failed_json(CommandError::unrecoverable_message("internal error: " + text));
    }
    detail::emit_finished(window, finished_event, payload);
    detail::end_call(window, *call);
  });
  auto handle = std::make_shared<decltype(task)>(std::move(task));
  // A stop before the task ran: the pool never runs it; end the call here.
  handle->on_finished([window, call] { detail::end_call(window, *call); });
  detail::attach_task(*call, [handle] { handle->request_stop(); });
  return async_started_json();
}

/// `run_async_command` with the page's cancel requests heard.
template <class P, class R, class Prepare>
[[nodiscard]] std::expected<support::json::Value, CommandError> run_async_command(support::tasks::Pool& pool,
                                                                                  const std::string& channel,
                                                                                  const shell::Window& window,
                                                                                  Prepare&& prepare) {
  return run_async_command<P, R>(pool, channel, window, CancelPolicy::Listen, std::forward<Prepare>(prepare));
}

}  // namespace orvandel::commands
