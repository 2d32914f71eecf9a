/*
 * Connects the program with its pages: it keeps the list of windows, carries events both ways,
 * hands page calls to the command handler and custom scheme requests to their handlers, and leaves
 * the platform work to a Backend. What comes in from outside goes through the handle_ methods,
 * while Window objects are labels that forward to their App. The shared tables are guarded by
 * mutex_. Handlers are copied out under that lock and run after it is released, so that they can
 * call back into the App; new code has to keep to this.
 */
#include <orvandel/shell/app.hpp>

#include <algorithm>
#include <array>
#include <random>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <unicode/uchar.h>

#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/text/utf8.hpp>
#include <support/text/utf8_escape.hpp>

namespace orvandel::shell {

namespace json = support::json;

// What the message holds depends on the kind: the refused name for an illegal event name, the full
// text for a delivery failure. For a webview that isn't found it is left out of the text.
std::string EmitError::to_string() const {
  switch (kind) {
    case Kind::IllegalEventName:
      return fmt::format("illegal event name: only alphanumeric, '-', '/', ':' and '_' are permitted ({})", message);
    case Kind::WebviewNotFound: return "webview not found";
    case Kind::Delivery: return message;
  }
  return message;
}

// Letters and digits of any script pass, not just ASCII ones. So "page:load-1" is accepted, while
// "a b" and "a.b" are refused, as is a name with broken UTF-8. An empty name passes, since the
// loop has nothing to refuse.
bool is_valid_event_name(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const auto c = support::text::decode_utf8(name, i);
    if (!c.valid) return false;
    // The index has to move on before the checks, because they continue the loop early and would
    // otherwise read the same character forever.
    i += c.length;
    const char32_t cp = c.code;
    if (cp == '-' || cp == '/' || cp == ':' || cp == '_') continue;
    const auto u = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) continue;
    const auto category = u_charType(u);
    if (category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER) continue;
    return false;
  }
  return true;
}

// The state sits behind a shared pointer so that copies of a responder share one answered flag.
SchemeResponder::SchemeResponder(Answer answer) : state_(std::make_shared<State>()) {
  state_->answer = std::move(answer);
}

bool SchemeResponder::respond(SchemeResponse response) {
  // The exchange lets just the first call through; later ones get false and their response is
  // dropped. A responder without state, such as one moved from, also gives false.
  if (!state_ || state_->answered.exchange(true)) return false;
  if (state_->answer) state_->answer(std::move(response));
  return true;
}

// ---- Window ----

std::expected<void, ShellError> Window::apply(WindowOp op) const { return app_->window_op(label_, op); }
std::expected<WindowState, ShellError> Window::state() const { return app_->window_state(label_); }
std::expected<void, ShellError> Window::eval(std::string_view script) const { return app_->eval(label_, script); }
// The label isn't used here: the event goes to the pages of all windows, not only to this one.
std::expected<void, EmitError> Window::emit(std::string_view name, const json::Value& payload) const {
  return app_->emit(name, payload);
}
// Passing the label binds the listener to this window, so it hears only events that this window's
// page sends, and it is removed when the window is destroyed.
ListenerId Window::listen(std::string name, EventHandler handler) const {
  return app_->listen(std::move(name), std::move(handler), label_);
}
void Window::unlisten(ListenerId id) const { app_->unlisten(id); }
void Window::on_window_event(std::function<void(const WindowEvent&)> handler) const {
  app_->on_window_event(label_, std::move(handler));
}

// ---- App ----

namespace {

// Gives 32 random bytes as 64 hex digits. RAND_bytes returns 1 on success; on any other result the
// bytes are drawn from the system's random device instead.
std::string random_token() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// CRYPTO_memcmp takes the same time wherever the texts differ, so timing doesn't show how much of
// a token matched. The sizes are compared first because it reads a.size() bytes from both.
bool same_token(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

App::App(Backend backend) : backend_(std::move(backend)), main_token_(random_token()) {}

// An App has to be owned by a shared pointer: create_window, get_window and handle_call use
// shared_from_this, which throws without such an owner.
std::shared_ptr<App> App::create(Backend backend) { return std::shared_ptr<App>(new App(std::move(backend))); }

void App::set_command_handler(CommandHandler handler) {
  std::lock_guard lock(mutex_);
  command_handler_ = std::move(handler);
}

void App::set_setup_hook(std::function<void(App&)> hook) {
  std::lock_guard lock(mutex_);
  setup_hook_ = std::move(hook);
}

// Registering a scheme a second time replaces its handler.
void App::register_uri_scheme(std::string scheme, SchemeHandler handler) {
  std::lock_guard lock(mutex_);
  schemes_[std::move(scheme)] = std::move(handler);
}

std::expected<void, EmitError> App::emit(std::string_view name, const json::Value& payload) {
  // The name is checked before the payload is turned into text, so a refused event costs no
  // serialising. emit_json checks again because it can also be called directly.
  if (!is_valid_event_name(name)) return std::unexpected(EmitError{EmitError::Kind::IllegalEventName, std::string(name)});
  return emit_json(name, json::to_compact(payload));
}

// A failed delivery doesn't stop the event: the remaining windows and the program's own listeners
// still get it, and the first error is returned at the end.
std::expected<void, EmitError> App::emit_json(std::string_view name, std::string_view payload_text) {
  if (!is_valid_event_name(name)) return std::unexpected(EmitError{EmitError::Kind::IllegalEventName, std::string(name)});
  // The page evaluates the payload as script text: bytes that are not UTF-8
  // (a file name read from disk) go as visible escapes inside their string.
  std::string checked;
  // The view points either at the caller's text or at the repaired copy, which is why that copy is
  // declared outside the if and lives until the listeners have run.
  std::string_view payload_json = payload_text;
  if (!support::text::is_valid_utf8(payload_text)) {
    checked = support::text::escape_invalid_utf8(payload_text, support::text::json_byte_prefix);
    payload_json = checked;
  }
  std::expected<void, EmitError> first_error;
  {
    // Held over the whole round of deliveries, so events emitted from several threads reach all
    // windows in the same order. The list of windows is copied, so mutex_ is free while the
    // backend works.
    std::lock_guard emit_lock(emit_mutex_);
    std::vector<std::string> webviews;
    {
      std::lock_guard lock(mutex_);
      webviews = windows_;
    }
    for (const auto& webview : webviews) {
      auto delivered = backend_.deliver_event(webview, name, payload_json);
      // An expected is true while it holds no error, so this keeps the first failure and ignores
      // later ones.
      if (!delivered && first_error) first_error = std::unexpected(std::move(delivered.error()));
    }
  }
  // Listeners run after the emit lock is released, so they may emit events themselves. The event
  // names no window, so listeners bound to a window don't hear it.
  deliver_to_listeners(Event{std::string(name), std::string(payload_json), {}});
  return first_error;
}

ListenerId App::listen(std::string name, EventHandler handler, std::optional<std::string> window) {
  std::lock_guard lock(mutex_);
  const ListenerId id = next_listener_++;
  listeners_.push_back(
      Listener{id, std::move(name), std::move(window), std::make_shared<EventHandler>(std::move(handler))});
  return id;
}

void App::unlisten(ListenerId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == id; });
}

// Since the handlers are collected first, one that is removed while an event is being delivered
// can still run for that event. The shared pointers keep it alive until then.
void App::deliver_to_listeners(const Event& event) {
  std::vector<std::shared_ptr<EventHandler>> handlers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& l : listeners_) {
      if (l.name != event.name) continue;
      // A listener bound to a window hears only that window's page.
      if (l.window && *l.window != event.window) continue;
      handlers.push_back(l.handler);
    }
  }
  for (const auto& h : handlers) (*h)(event);
}

std::expected<Window, ShellError> App::create_window(WindowOptions options) {
  if (has_window(options.label)) {
    return std::unexpected(ShellError{fmt::format("a window labelled {} already exists", options.label)});
  }
  // The label is recorded only once the backend has made the window, so a failed creation leaves
  // no entry behind.
  if (auto created = backend_.create_window(options); !created) return std::unexpected(created.error());
  {
    std::lock_guard lock(mutex_);
    windows_.push_back(options.label);
  }
  return Window(shared_from_this(), options.label);
}

std::optional<Window> App::get_window(std::string_view label) {
  if (!has_window(label)) return std::nullopt;
  return Window(shared_from_this(), std::string(label));
}

std::vector<std::string> App::window_labels() const {
  std::lock_guard lock(mutex_);
  return windows_;
}

bool App::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return std::find(windows_.begin(), windows_.end(), label) != windows_.end();
}

// The permissions are stored as a shared constant set. A Caller resolved earlier keeps its set
// even after revoke_document has removed the token.
std::string App::grant_document(PermissionSet permissions) {
  auto token = random_token();
  std::lock_guard lock(mutex_);
  documents_[token] = std::make_shared<const PermissionSet>(std::move(permissions));
  return token;
}

void App::revoke_document(std::string_view token) {
  std::lock_guard lock(mutex_);
  if (auto it = documents_.find(token); it != documents_.end()) documents_.erase(it);
}

// A missing, empty or unknown token gives a default Caller. Issued tokens are compared one by one
// with same_token instead of being looked up, since a lookup would compare them in ordinary,
// content-dependent time.
Caller App::resolve_caller(const std::optional<std::string>& token) const {
  if (!token || token->empty()) return Caller{};
  if (same_token(*token, main_token_)) return Caller{Caller::Kind::MainPage, nullptr};
  std::lock_guard lock(mutex_);
  for (const auto& [issued, permissions] : documents_) {
    if (same_token(*token, issued)) return Caller{Caller::Kind::Document, permissions};
  }
  return Caller{};
}

// The log is flushed first so that buffered lines are written before the backend is told to exit.
void App::exit(int code) {
  support::log::flush();
  backend_.exit(code);
}

// Only the first call runs the hook and returns true, even if several arrive at once. The hook
// runs without the lock, so it may create windows and add listeners.
bool App::handle_setup() {
  if (setup_done_.exchange(true)) return false;
  std::function<void(App&)> hook;
  {
    std::lock_guard lock(mutex_);
    hook = setup_hook_;
  }
  if (hook) hook(*this);
  return true;
}

void App::handle_call(IncomingCall call) {
  CommandHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = command_handler_;
  }
  Reply reply(std::move(call.answer));
  // The record gets a copy of the reply, and the local one stays here for the rejection below. The
  // command's name is copied from the record before the record is moved into the handler.
  CallRecord record{std::move(call.command), std::move(call.payload), std::move(call.webview), reply,
                    resolve_caller(call.token), shared_from_this()};
  const std::string name = record.command;
  // No handler at all and a handler that returns false end the same way, in a "not found"
  // rejection. A handler that returns true takes over the duty to answer.
  const bool handled = handler && handler(std::move(record));
  if (!handled) reply.reject(json::Value(fmt::format("Command {} not found", name)));
}

std::expected<void, EmitError> App::handle_page_emit(std::string_view webview, std::string_view name,
                                                     std::string_view payload_json) {
  if (!is_valid_event_name(name)) return std::unexpected(EmitError{EmitError::Kind::IllegalEventName, std::string(name)});
  if (!has_window(webview)) return std::unexpected(EmitError{EmitError::Kind::WebviewNotFound, std::string(webview)});
  // A page's event goes to the program's listeners only and isn't sent to any page. It carries the
  // page's label, which lets listeners bound to that window hear it.
  deliver_to_listeners(Event{std::string(name), std::string(payload_json), std::string(webview)});
  return {};
}

void App::handle_window_event(std::string_view window, const WindowEvent& event) {
  std::vector<std::shared_ptr<std::function<void(const WindowEvent&)>>> handlers;
  {
    std::lock_guard lock(mutex_);
    auto [begin, end] = window_handlers_.equal_range(window);
    for (auto it = begin; it != end; ++it) handlers.push_back(it->second);
  }
  // Handlers also run for the destroyed event before the clean-up below, so at that point the
  // window is still listed and its listeners are still registered.
  for (const auto& h : handlers) (*h)(event);
  if (std::holds_alternative<WindowEvent::Destroyed>(event.event)) {
    bool last = false;
    {
      std::lock_guard lock(mutex_);
      const auto before = windows_.size();
      std::erase(windows_, std::string(window));
      auto [begin, end] = window_handlers_.equal_range(window);
      window_handlers_.erase(begin, end);
      std::erase_if(listeners_, [&](const Listener& l) { return l.window && *l.window == window; });
      // Counting before the erase keeps a repeated destroyed event from ending the program again.
      // With windows main and log, closing log goes from 2 to 1 and nothing follows; closing main
      // goes from 1 to 0 and ends it; another event starts at 0 and does nothing.
      last = before > 0 && windows_.empty();
    }
    // The default end: the last window closed.
    if (last) exit(0);
  }
}

// False means that no handler is registered for the scheme and that nothing was answered here. On
// true the handler owns the responder and may answer later.
bool App::handle_scheme_request(SchemeRequest request, SchemeResponder responder) {
  SchemeHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = schemes_.find(request.scheme);
    if (it == schemes_.end()) return false;
    handler = it->second;
  }
  handler(*this, std::move(request), std::move(responder));
  return true;
}

std::expected<void, ShellError> App::window_op(std::string_view window, WindowOp op) {
  if (!has_window(window)) return std::unexpected(ShellError{"window not found"});
  return backend_.window_op(window, op);
}

std::expected<WindowState, ShellError> App::window_state(std::string_view window) {
  if (!has_window(window)) return std::unexpected(ShellError{"window not found"});
  return backend_.window_state(window);
}

std::expected<void, ShellError> App::eval(std::string_view webview, std::string_view script) {
  if (!has_window(webview)) return std::unexpected(ShellError{"webview not found"});
  return backend_.eval(webview, script);
}

// A window can have several handlers, and they stay until it is destroyed. The label isn't checked
// against the list of windows.
void App::on_window_event(std::string_view window, std::function<void(const WindowEvent&)> handler) {
  std::lock_guard lock(mutex_);
  window_handlers_.emplace(std::string(window),
                           std::make_shared<std::function<void(const WindowEvent&)>>(std::move(handler)));
}

}  // namespace orvandel::shell
