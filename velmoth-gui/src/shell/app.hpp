#pragma once
// The program's view of its window system: the application handle, its
// windows with their one web view each, the command bridge, events, URI
// schemes and the managed state. The program talks only to this API; a
// backend (GTK with WebKitGTK, or the in-process fake of the tests) sits
// behind it as a set of functions and calls the `handle_*` entry points when
// something happens on its side.
//
//   app->state().manage(SettingsState{});        // one value per type
//   app->set_command_handler(invoke_command);     // the bridge: every call
//   app->emit("projects-updated", payload);       // to every web view and native listener
//   window.listen("chan:cancel", on_cancel);      // events the page emits
//
// Every method may be called from any thread. The backend marshals what it
// must do on its own main thread.
//
// The parts it is made of have their own headers, included here: the errors
// (errors.hpp), the records of a window (window_types.hpp), the calls of the
// command bridge (bridge.hpp), the managed state (state_registry.hpp) and
// the backend's functions (backend.hpp).

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <support/json/value.hpp>

#include <orvandel/shell/backend.hpp>
#include <orvandel/shell/bridge.hpp>
#include <orvandel/shell/errors.hpp>
#include <orvandel/shell/state_registry.hpp>
#include <orvandel/shell/window_types.hpp>

namespace orvandel::shell {

class App;

/// The event-name rule: every character is alphanumeric (letters and digits
/// of any script) or one of '-', '/', ':' and '_'. The empty name passes;
/// text that is not UTF-8 does not.
bool is_valid_event_name(std::string_view name);

// ---- URI schemes ----

struct SchemeRequest {
  std::string scheme;
  std::string method = "GET";
  std::string uri;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct SchemeResponse {
  std::uint16_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

/// Answers one scheme request, once (later answers are ignored).
class SchemeResponder {
 public:
  using Answer = std::function<void(SchemeResponse)>;
  SchemeResponder() = default;
  explicit SchemeResponder(Answer answer);
  bool respond(SchemeResponse response);

 private:
  struct State {
    std::atomic<bool> answered = false;
    Answer answer;
  };
  std::shared_ptr<State> state_;
};

using SchemeHandler = std::function<void(App& app, SchemeRequest request, SchemeResponder responder)>;

// ---- events and windows ----

/// An event as listeners receive it.
struct Event {
  std::string name;
  /// The payload as JSON text.
  std::string payload_json;
  /// The window whose page emitted it; empty for events of the program.
  std::string window;
};

using ListenerId = std::uint64_t;
using EventHandler = std::function<void(const Event&)>;

/// A handle of one window (and its web view). Cheap to copy; outlives the
/// window harmlessly (operations on a closed window fail).
class Window {
 public:
  Window(std::shared_ptr<App> app, std::string label) : app_(std::move(app)), label_(std::move(label)) {}

  [[nodiscard]] const std::string& label() const { return label_; }
  [[nodiscard]] const std::shared_ptr<App>& app() const { return app_; }

  [[nodiscard]] std::expected<void, ShellError> apply(WindowOp op) const;
  [[nodiscard]] std::expected<WindowState, ShellError> state() const;
  /// Runs a script in the window's web view.
  [[nodiscard]] std::expected<void, ShellError> eval(std::string_view script) const;
  /// Emits to every web view of the application (there are no targeted events).
  [[nodiscard]] std::expected<void, EmitError> emit(std::string_view name, const support::json::Value& payload) const;
  /// Listens for events that this window's page emits under `name`.
  ListenerId listen(std::string name, EventHandler handler) const;
  void unlisten(ListenerId id) const;
  /// Called for every event of this window, on the backend's thread.
  void on_window_event(std::function<void(const WindowEvent&)> handler) const;

 private:
  std::shared_ptr<App> app_;
  std::string label_;
};

// ---- the application ----

class App : public std::enable_shared_from_this<App> {
 public:
  static std::shared_ptr<App> create(Backend backend);

  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Configuration, done before the event loop runs.
  void set_command_handler(CommandHandler handler);
  /// Runs once, when the event loop is ready and before any window exists.
  void set_setup_hook(std::function<void(App&)> hook);
  void register_uri_scheme(std::string scheme, SchemeHandler handler);

  StateRegistry& state() { return state_; }
  template <class T>
  [[nodiscard]] T* try_state() const {
    return state_.try_get<T>();
  }

  // Events.
  /// Checks the name, writes the payload once and delivers it to every web
  /// view, then to the native listeners of that name. Answers the first
  /// delivery failure; the other deliveries still happen.
  [[nodiscard]] std::expected<void, EmitError> emit(std::string_view name, const support::json::Value& payload);
  [[nodiscard]] std::expected<void, EmitError> emit_json(std::string_view name, std::string_view payload_json);
  /// Listens for `name`: events of the program, and events that pages emit
  /// (only those of `window`'s page when a window is given).
  ListenerId listen(std::string name, EventHandler handler, std::optional<std::string> window = std::nullopt);
  void unlisten(ListenerId id);

  // Windows.
  [[nodiscard]] std::expected<Window, ShellError> create_window(WindowOptions options);
  [[nodiscard]] std::optional<Window> get_window(std::string_view label);
  [[nodiscard]] std::vector<std::string> window_labels() const;

  // Caller identity.
  /// The token that only the program's own top-level page holds; the backend
  /// gives it to that page's bridge script and to nothing else.
  [[nodiscard]] const std::string& main_page_token() const { return main_token_; }
  /// Issues a token for another document, allowed what `permissions` names.
  [[nodiscard]] std::string grant_document(PermissionSet permissions);
  void revoke_document(std::string_view token);
  /// The caller that a presented token stands for.
  [[nodiscard]] Caller resolve_caller(const std::optional<std::string>& token) const;

  /// Flushes the log and ends the process with `code`.
  void exit(int code);
  [[nodiscard]] std::string webview_version() const { return backend_.webview_version(); }
  /// The work area of the monitor new windows open on, in logical pixels;
  /// none when the backend cannot tell.
  [[nodiscard]] std::optional<Size> work_area() const {
    return backend_.work_area ? backend_.work_area() : std::nullopt;
  }

  // Backend entry points.
  /// Runs the setup hook unless it already ran; answers whether it ran now.
  bool handle_setup();
  /// A call of a page: unknown commands are rejected with "Command {} not found".
  void handle_call(IncomingCall call);
  /// An event a page emitted: reaches the native listeners of that name.
  [[nodiscard]] std::expected<void, EmitError> handle_page_emit(std::string_view webview, std::string_view name,
                                                                std::string_view payload_json);
  void handle_window_event(std::string_view window, const WindowEvent& event);
  /// A request of a registered scheme; false when no handler is registered.
  bool handle_scheme_request(SchemeRequest request, SchemeResponder responder);

  // Used by `Window`.
  [[nodiscard]] std::expected<void, ShellError> window_op(std::string_view window, WindowOp op);
  [[nodiscard]] std::expected<WindowState, ShellError> window_state(std::string_view window);
  [[nodiscard]] std::expected<void, ShellError> eval(std::string_view webview, std::string_view script);
  void on_window_event(std::string_view window, std::function<void(const WindowEvent&)> handler);

 private:
  explicit App(Backend backend);

  struct Listener {
    ListenerId id;
    std::string name;
    std::optional<std::string> window;
    std::shared_ptr<EventHandler> handler;
  };
  void deliver_to_listeners(const Event& event);
  [[nodiscard]] bool has_window(std::string_view label) const;

  Backend backend_;
  StateRegistry state_;
  std::string main_token_;

  mutable std::mutex mutex_;
  CommandHandler command_handler_;
  std::function<void(App&)> setup_hook_;
  std::atomic<bool> setup_done_ = false;
  std::map<std::string, SchemeHandler, std::less<>> schemes_;
  std::vector<std::string> windows_;  // creation order
  std::multimap<std::string, std::shared_ptr<std::function<void(const WindowEvent&)>>, std::less<>> window_handlers_;
  std::vector<Listener> listeners_;
  ListenerId next_listener_ = 1;
  std::map<std::string, std::shared_ptr<const PermissionSet>, std::less<>> documents_;

  mutable std::mutex emit_mutex_;  // the web view list while an event is delivered
};

}  // namespace orvandel::shell
