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

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include <support/json/value.hpp>

namespace orvandel::shell {

class App;

// ---- errors ----

/// A failure of the window system or of a request to it.
struct ShellError {
  std::string message;
  [[nodiscard]] const std::string& to_string() const { return message; }
};

/// Why an emit failed.
struct EmitError {
  enum class Kind {
    IllegalEventName,  ///< the name breaks the event-name rule; nothing was delivered
    WebviewNotFound,   ///< the web view the event was meant for is gone
    Delivery,          ///< the backend could not deliver it
  };
  Kind kind = Kind::Delivery;
  std::string message;

  [[nodiscard]] std::string to_string() const;
};

/// The event-name rule: every character is alphanumeric (letters and digits
/// of any script) or one of '-', '/', ':' and '_'. The empty name passes;
/// text that is not UTF-8 does not.
bool is_valid_event_name(std::string_view name);

// ---- managed state ----

/// One value per type for the life of the application. A value is never
/// replaced or removed, so a reference taken from it stays valid while the
/// application lives.
class StateRegistry {
 public:
  /// Registers `value` as the state of type T; refused when T is present.
  template <class T>
  [[nodiscard]] std::expected<void, ShellError> manage(T value) {
    auto held = std::make_shared<T>(std::move(value));
    std::unique_lock lock(mutex_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(held));
    if (!inserted) return std::unexpected(ShellError{"state already managed for this type"});
    return {};
  }
  /// Registers a value built in place (for types that cannot move).
  template <class T, class... A>
  [[nodiscard]] std::expected<void, ShellError> manage_emplace(A&&... args) {
    auto held = std::make_shared<T>(std::forward<A>(args)...);
    std::unique_lock lock(mutex_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(held));
    if (!inserted) return std::unexpected(ShellError{"state already managed for this type"});
    return {};
  }
  /// Registers a value that already lives in a shared allocation (state that
  /// is set up before it is published, and cannot move).
  template <class T>
  [[nodiscard]] std::expected<void, ShellError> manage_shared(std::shared_ptr<T> held) {
    std::unique_lock lock(mutex_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(held)));
    if (!inserted) return std::unexpected(ShellError{"state already managed for this type"});
    return {};
  }
  /// The state of type T, or null while none is registered.
  template <class T>
  [[nodiscard]] T* try_get() const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

// ---- the command bridge ----

/// Which commands a document other than the program's own page may call.
struct PermissionSet {
  std::vector<std::string> commands;
  [[nodiscard]] bool allows(std::string_view command) const;
};

/// Who made a call, as the bridge established it from the token the calling
/// document presented. Nothing the page says about its origin is used.
struct Caller {
  enum class Kind {
    MainPage,         ///< the program's own top-level page
    Document,         ///< a document the program granted a token to
    Unauthenticated,  ///< no token, or one the program never issued
  };
  Kind kind = Kind::Unauthenticated;
  /// The grant of a `Document` caller.
  std::shared_ptr<const PermissionSet> permissions;
};

/// Answers one pending call of the page, once. Copies share the call; the
/// first answer wins and later ones are ignored (they return false).
class Reply {
 public:
  /// Receives the answer: whether it resolves, and the JSON text.
  using Answer = std::function<void(bool ok, std::string json)>;

  Reply() = default;
  explicit Reply(Answer answer);

  bool resolve(const support::json::Value& value);
  bool reject(const support::json::Value& value);
  /// Answers with JSON text that is already written.
  bool answer_json(bool ok, std::string json);
  [[nodiscard]] bool answered() const;

 private:
  struct State {
    std::atomic<bool> answered = false;
    Answer answer;
  };
  std::shared_ptr<State> state_;
};

/// The arguments of a call: a JSON value, or raw bytes.
struct Payload {
  support::json::Value json;
  std::optional<std::string> bytes;
  [[nodiscard]] bool is_bytes() const { return bytes.has_value(); }
};

class Window;

/// One call of the page, owned by whoever handles it.
struct CallRecord {
  std::string command;
  Payload payload;
  /// The label of the calling window (its web view has the same label).
  std::string window;
  Reply reply;
  Caller caller;
  /// The application, for the calling window and the managed state.
  std::shared_ptr<App> app;

  /// The calling window's handle.
  [[nodiscard]] Window calling_window() const;
};

/// The handler of every call: true when it took the call (it answers through
/// the reply), false when it knows no such command.
using CommandHandler = std::function<bool(CallRecord)>;

/// A call as the backend receives it from the page.
struct IncomingCall {
  std::string command;
  Payload payload;
  std::string webview;
  /// The token the calling document presented; none when it presented none.
  std::optional<std::string> token;
  Reply::Answer answer;
};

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

// ---- windows ----

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

/// `size` cut down, side by side, to what fits in `bound`.
[[nodiscard]] constexpr Size fit_within(Size size, Size bound) {
  return Size{std::min(size.width, bound.width), std::min(size.height, bound.height)};
}

/// How a window is created. Sizes are logical pixels.
struct WindowOptions {
  std::string label;
  std::string title;
  /// The page to open (a path of the embedded interface).
  std::string url;
  std::optional<Size> inner_size;
  std::optional<Size> min_inner_size;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool transparent = false;
  std::optional<Rgba> background;
  /// Run in the top frame before the document's own scripts.
  std::string initialization_script;
  /// Whether the top frame may navigate to a URL; empty allows everything.
  /// New windows that pages ask for are never opened.
  std::function<bool(std::string_view url)> allow_navigation;
};

/// `MemoryUsageNormal` and `MemoryUsageLow` set how much memory the window's
/// web view should aim to use (low while the window has lost the focus).
enum class WindowOp {
  Show,
  Hide,
  Focus,
  Unminimize,
  Minimize,
  Maximize,
  ToggleMaximize,
  StartDrag,
  Close,
  ToggleDevtools,
  MemoryUsageNormal,
  MemoryUsageLow,
};

/// What the backend reports of a window. Sizes are physical pixels.
struct WindowState {
  bool visible = false;
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  double scale_factor = 1.0;
  Size inner_size;
  /// The work area (the monitor less panels and docks) of the monitor that
  /// shows the window; none when the backend cannot tell.
  std::optional<Size> work_area;
};

/// Something that happened to a window.
struct WindowEvent {
  struct Focused {
    bool focused = false;
  };
  /// The new inner size in physical pixels.
  struct Resized {
    Size size;
  };
  struct CloseRequested {};
  struct Destroyed {};
  std::variant<Focused, Resized, CloseRequested, Destroyed> event;
};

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

// ---- the backend ----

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

// ---- application-handle slots ----

/// A process-wide, atomically replaceable reference to the application,
/// read without locking. Empty until start-up stores the handle.
class AppHandleSlot {
 public:
  void store(std::shared_ptr<App> app) { slot_.store(std::move(app)); }
  [[nodiscard]] std::shared_ptr<App> load() const { return slot_.load(); }
  void reset() { slot_.store(nullptr); }

 private:
  std::atomic<std::shared_ptr<App>> slot_;
};

}  // namespace orvandel::shell
