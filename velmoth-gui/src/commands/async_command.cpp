#include <orvandel/commands/async_command.hpp>

#include <orvandel/utils/json_object.hpp>

namespace orvandel::commands {

namespace json = support::json;

std::string panic_payload_message(std::exception_ptr payload) {
  if (!payload) return "unknown panic";
  try {
    std::rethrow_exception(payload);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s ? std::string(s) : std::string("unknown panic");
  } catch (...) {
    return "unknown panic";
  }
}

json::Value async_started_json() { return utils::json_object({{"type", json::Value("Started")}}); }

json::Value async_result_json(json::Value value) {
  return utils::json_object({{"type", json::Value("Result")}, {"value", std::move(value)}});
}

json::Value async_success_json(json::Value value) {
  return utils::json_object({{"type", json::Value("Success")}, {"value", std::move(value)}});
}

json::Value async_failed_json(const CommandError& error) {
  return utils::json_object({{"type", json::Value("Failed")}, {"value", error.to_json()}});
}

namespace detail {

bool valid_channel(std::string_view channel) { return shell::is_valid_event_name(channel); }

void emit_finished(const shell::Window& window, const std::string& name, const json::Value& payload) {
  auto emitted = window.emit(name, payload);
  if (!emitted && emitted.error().kind != shell::EmitError::Kind::WebviewNotFound) {
    support::log::error(async_command_target, "failed to emit finished event {}: {}", name, emitted.error().to_string());
  }
}

void end_call(const shell::Window& window, AsyncCall& call) {
  std::optional<shell::ListenerId> listener;
  std::function<void()> request_stop;
  {
    std::lock_guard lock(call.mutex);
    call.ended = true;
    listener.swap(call.listener);
    request_stop.swap(call.request_stop);  // lets the task's handle go
  }
  if (listener) window.unlisten(*listener);
}

namespace {

/// Stops the attached task, or keeps the request for `attach_task`.
void request_cancel(AsyncCall& call) {
  std::function<void()> request_stop;
  {
    std::lock_guard lock(call.mutex);
    if (call.ended) return;
    if (!call.request_stop) {
      call.cancel_requested = true;
      return;
    }
    request_stop = call.request_stop;
  }
  request_stop();
}

}  // namespace

void listen_for_cancel(const shell::Window& window, const std::string& channel, const std::shared_ptr<AsyncCall>& call) {
  const std::string cancelled = channel + ":cancelled";
  const std::weak_ptr<AsyncCall> weak = call;
  const auto id = window.listen(channel + ":cancel", [window, cancelled, weak, gate = call->gate](const shell::Event&) {
    // Progress stops first, so none follows the cancelled event; that goes
    // out before the task is stopped, so it always precedes the task's end.
    gate->close();
    (void)window.emit(cancelled, json::Value());
    if (auto call = weak.lock()) request_cancel(*call);
  });
  std::lock_guard lock(call->mutex);
  call->listener = id;
}

void attach_task(AsyncCall& call, std::function<void()> request_stop) {
  bool stop_now = false;
  {
    std::lock_guard lock(call.mutex);
    if (call.ended) return;
    call.request_stop = request_stop;
    stop_now = call.cancel_requested;
  }
  if (stop_now) request_stop();
}

}  // namespace detail

}  // namespace orvandel::commands
