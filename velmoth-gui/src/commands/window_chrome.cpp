#include <orvandel/commands/window_chrome.hpp>

#include <fmt/format.h>

#include <support/log/log.hpp>

namespace orvandel::commands::window_chrome {

namespace json = support::json;
using shell::WindowOp;

namespace {

CommandResult failed(std::string_view prefix, const shell::ShellError& error) {
  return std::unexpected(CommandError::unrecoverable_message(fmt::format("{}{}", prefix, error.to_string())));
}

bool is_maximized(const shell::Window& window) {
  auto state = window.state();
  return state && state->maximized;
}

CommandResult window_minimize(Invocation& in) {
  if (auto r = in.call.calling_window().apply(WindowOp::Minimize); !r) return failed("failed to minimize: ", r.error());
  support::log::info(window_chrome_target, "window minimized");
  return json::Value();
}

CommandResult window_maximize_toggle(Invocation& in) {
  const auto window = in.call.calling_window();
  const WindowOp op = is_maximized(window) ? WindowOp::ToggleMaximize : WindowOp::Maximize;
  if (auto r = window.apply(op); !r) return failed("failed to toggle maximize: ", r.error());
  return json::Value();
}

CommandResult window_is_maximized(Invocation& in) { return json::Value(is_maximized(in.call.calling_window())); }

CommandResult window_close(Invocation& in) {
  if (auto r = in.call.calling_window().apply(WindowOp::Close); !r) return failed("failed to close: ", r.error());
  return json::Value();
}

CommandResult window_start_drag(Invocation& in) {
  if (auto r = in.call.calling_window().apply(WindowOp::StartDrag); !r) return failed("failed to start drag: ", r.error());
  return json::Value();
}

CommandResult window_reveal(Invocation& in) {
  const auto window = in.call.calling_window();
  if (auto r = window.apply(WindowOp::Show); !r) return failed("failed to show window: ", r.error());
  if (auto r = window.apply(WindowOp::Focus); !r) {
    support::log::warn(window_chrome_target, "failed to focus window after reveal: {}", r.error().to_string());
  }
  if (auto r = window.apply(WindowOp::FocusWebView); !r) {
    support::log::warn(window_chrome_target, "failed to focus webview after reveal: {}", r.error().to_string());
  }
  return json::Value();
}

CommandResult window_toggle_devtools(Invocation&) { return json::Value(); }

}  // namespace

void define_window_chrome_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("window_minimize", window_minimize);
  (void)dispatcher.define("window_maximize_toggle", window_maximize_toggle);
  (void)dispatcher.define("window_is_maximized", window_is_maximized);
  (void)dispatcher.define("window_close", window_close);
  (void)dispatcher.define("window_start_drag", window_start_drag);
  (void)dispatcher.define("window_reveal", window_reveal);
  (void)dispatcher.define("window_toggle_devtools", window_toggle_devtools);
}

}  // namespace orvandel::commands::window_chrome
