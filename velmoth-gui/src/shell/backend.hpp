#pragma once
// What a window system does for the application: the functions a backend
// (GTK with WebKitGTK, or the fake of the tests) hands to `App::create`.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <orvandel/shell/errors.hpp>
#include <orvandel/shell/window_types.hpp>

namespace orvandel::shell {

/// What a backend does on the program's behalf. Every function is required.
struct Backend {
  std::function<std::expected<void, ShellError>(const WindowOptions&)> create_window;
  std::function<std::expected<void, ShellError>(std::string_view window, WindowOp)> window_op;
  std::function<std::expected<WindowState, ShellError>(std::string_view window)> window_state;
  std::function<std::expected<void, ShellError>(std::string_view webview, std::string_view script)> eval;
  /// Hands an event to a web view's page listeners.
  std::function<std::expected<void, EmitError>(std::string_view webview, std::string_view name,
                                               std::string_view payload_json)>
      deliver_event;
  /// Ends the event loop and the process with `code`.
  std::function<void(int code)> exit;
  /// The web view engine's version text ("2.50.6").
  std::function<std::string()> webview_version;
  /// Optional: the work area of the monitor new windows open on, in logical
  /// pixels. Empty, or none answered: the backend cannot tell.
  std::function<std::optional<Size>()> work_area;
};

}  // namespace orvandel::shell
