/*
 * Runs a real `App` against an in-memory window system, so that tests can play the page and the
 * user and then read back what the program did. The constructor fills a `Backend` with functions
 * that write to one shared, mutex-guarded record; the accessors and the failure switches work on
 * that same record. Calls go in through the `handle_*` entry points of the application, and their
 * answers come back through a `FakeCall`. Dialogs are answered from queues that the test fills
 * beforehand.
 */
#include <orvandel/shell/fake_backend.hpp>

#include <algorithm>
#include <map>

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>

namespace orvandel::shell {

namespace json = support::json;

namespace {

// Text that does not parse gives a default-constructed value instead of an error, so a test that
// must tell the two apart has to look at the raw text.
json::Value parse_or_null(const std::string& text) {
  auto v = json::parse(text);
  return v ? std::move(*v) : json::Value();
}

}  // namespace

json::Value FakeAnswer::value() const { return parse_or_null(json); }
json::Value DeliveredEvent::payload() const { return parse_or_null(payload_json); }

// Copies of a call share this state, and so does the function that answers it.
FakeCall::FakeCall() : state_(std::make_shared<State>()) {}

// Blocks with no time limit until the first answer is there. The predicate covers an answer that
// came before the wait as well as spurious wake-ups, and since a copy is returned, waiting again
// gives the same answer.
FakeAnswer FakeCall::wait() const {
  std::unique_lock lock(state_->mutex);
  state_->answered.wait(lock, [&] { return state_->answer.has_value(); });
  return *state_->answer;
}

std::optional<FakeAnswer> FakeCall::answer_if_any() const {
  std::lock_guard lock(state_->mutex);
  return state_->answer;
}

int FakeCall::answer_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->count;
}

Reply::Answer FakeCall::answer_function() const {
  // The lambda owns a reference to the state, so an answer may arrive after the test has dropped
  // its `FakeCall`.
  return [state = state_](bool ok, std::string text) {
    {
      std::lock_guard lock(state->mutex);
      // Every answer is counted but only the first is kept, so a test can detect a call that was
      // answered twice.
      ++state->count;
      if (!state->answer) state->answer = FakeAnswer{ok, std::move(text)};
    }
    state->answered.notify_all();
  };
}

void DialogScript::answer(std::vector<PickedEntry> entries) {
  std::lock_guard lock(mutex_);
  picks_.push_back(std::move(entries));
}

void DialogScript::answer_confirm(bool yes) {
  std::lock_guard lock(mutex_);
  confirms_.push_back(yes);
}

std::vector<DialogAsk> DialogScript::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

// Takes the answers in the order they were queued. The question is recorded before the queue is
// looked at, so it shows up in `asked()` even when nothing was scripted; an empty queue acts as a
// cancelled dialog. With two answers queued, a third question gets an empty list.
std::vector<PickedEntry> DialogScript::next_pick(DialogAsk ask) {
  std::lock_guard lock(mutex_);
  asked_.push_back(std::move(ask));
  if (picks_.empty()) return {};
  std::vector<PickedEntry> next = std::move(picks_.front());
  picks_.erase(picks_.begin());
  return next;
}

void DialogScript::record(DialogAsk ask) {
  std::lock_guard lock(mutex_);
  asked_.push_back(std::move(ask));
}

bool DialogScript::next_confirm(DialogAsk ask) {
  std::lock_guard lock(mutex_);
  asked_.push_back(std::move(ask));
  // Without a scripted answer the user is taken to decline.
  if (confirms_.empty()) return false;
  const bool yes = confirms_.front();
  confirms_.erase(confirms_.begin());
  return yes;
}

// Each function holds a shared reference to the script, so the script lives at least as long as
// the `Dialogs` made from it.
Dialogs DialogScript::dialogs(const std::shared_ptr<DialogScript>& script) {
  // For dialogs that can return only paths, the text of a URL entry is used as the path unchanged.
  const auto as_path = [](const PickedEntry& e) {
    if (const auto* url = std::get_if<PickedUrl>(&e)) return std::filesystem::path(url->url);
    return std::get<std::filesystem::path>(e);
  };
  // Builds the dialogs that give a single path. One call uses up one whole queued answer and
  // returns its first entry; any further entries of that answer are dropped.
  const auto one = [script, as_path](std::string kind) {
    return [script, as_path, kind](std::string_view window, const FileDialogOptions& options) {
      auto picked = script->next_pick(DialogAsk{kind, std::string(window), options, {}, {}});
      return picked.empty() ? std::optional<std::filesystem::path>() : as_path(picked.front());
    };
  };
  Dialogs d;
  d.pick_files = [script, as_path](std::string_view window, const FileDialogOptions& options) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : script->next_pick(DialogAsk{"pick_files", std::string(window), options, {}, {}})) {
      out.push_back(as_path(e));
    }
    return out;
  };
  d.pick_folder = one("pick_folder");
  d.save_file = one("save_file");
  d.pick_folders = [script](std::string_view window, const FileDialogOptions& options) {
    auto picked = script->next_pick(DialogAsk{"pick_folders", std::string(window), options, {}, {}});
    // Keeps the promise that at most one folder comes back without `multiple`: three scripted
    // folders are cut to the first.
    if (!options.multiple && picked.size() > 1) picked.resize(1);
    return picked;
  };
  d.message = [script](std::string_view window, MessageKind, std::string_view title, std::string_view text) {
    script->record(DialogAsk{"message", std::string(window), {}, std::string(title), std::string(text)});
  };
  d.confirm = [script](std::string_view window, std::string_view title, std::string_view text) {
    return script->next_confirm(DialogAsk{"confirm", std::string(window), {}, std::string(title), std::string(text)});
  };
  return d;
}

// Owned jointly by the `FakeShell` and the backend functions, so these stay usable while the
// application holds them. Every field is read and written under `mutex`.
struct FakeShell::Records {
  mutable std::mutex mutex;
  std::vector<WindowOptions> windows;
  std::map<std::string, std::vector<DeliveredEvent>, std::less<>> delivered;
  std::map<std::string, std::vector<std::string>, std::less<>> scripts;
  std::map<std::string, WindowState, std::less<>> states;
  std::vector<std::pair<std::string, WindowOp>> ops;
  std::set<std::string, std::less<>> failing;
  std::optional<int> exit_code;
  std::optional<Size> work_area;
  std::map<WindowOp, std::string> failing_ops;
  std::optional<std::string> failing_state;
};

FakeShell::FakeShell() : records_(std::make_shared<Records>()) {
  // The functions capture this pointer and not `this`, which leaves them independent of the
  // lifetime of the `FakeShell` object.
  auto r = records_;
  Backend backend;
  backend.create_window = [r](const WindowOptions& options) -> std::expected<void, ShellError> {
    std::lock_guard lock(r->mutex);
    r->windows.push_back(options);
    WindowState state;
    state.visible = options.visible;
    if (options.inner_size) state.inner_size = *options.inner_size;
    // The work area is copied when the window is created; a later `set_work_area` changes new
    // windows and the backend's own answer, not this state.
    state.work_area = r->work_area;
    r->states[options.label] = state;
    return {};
  };
  backend.window_op = [r](std::string_view window, WindowOp op) -> std::expected<void, ShellError> {
    std::lock_guard lock(r->mutex);
    // Recorded before the failure check, so a refused operation is listed too, although it leaves
    // the window state as it was.
    r->ops.emplace_back(std::string(window), op);
    if (auto failing = r->failing_ops.find(op); failing != r->failing_ops.end()) {
      return std::unexpected(ShellError{failing->second});
    }
    // A label not seen before gets a default state here, so operations need no window created
    // first.
    auto& s = r->states[std::string(window)];
    switch (op) {
      case WindowOp::Show: s.visible = true; break;
      case WindowOp::Hide: s.visible = false; break;
      case WindowOp::Focus: s.focused = true; break;
      case WindowOp::FocusWebView: break;
      case WindowOp::Unminimize: s.minimized = false; break;
      case WindowOp::Minimize: s.minimized = true; break;
      case WindowOp::Maximize: s.maximized = true; break;
      case WindowOp::ToggleMaximize: s.maximized = !s.maximized; break;
      // These operations leave no trace in the state; tests find them through `window_ops()`.
      // After `Close` the state of the window can still be read.
      case WindowOp::StartDrag:
      case WindowOp::ToggleDevtools:
      case WindowOp::MemoryUsageNormal:
      case WindowOp::MemoryUsageLow:
      case WindowOp::Close: break;
    }
    return {};
  };
  backend.window_state = [r](std::string_view window) -> std::expected<WindowState, ShellError> {
    std::lock_guard lock(r->mutex);
    // A set failure comes before the lookup and so applies to every label, known or not.
    if (r->failing_state) return std::unexpected(ShellError{*r->failing_state});
    auto it = r->states.find(window);
    if (it == r->states.end()) return std::unexpected(ShellError{"window not found"});
    return it->second;
  };
  backend.eval = [r](std::string_view webview, std::string_view script) -> std::expected<void, ShellError> {
    std::lock_guard lock(r->mutex);
    r->scripts[std::string(webview)].emplace_back(script);
    return {};
  };
  backend.deliver_event = [r](std::string_view webview, std::string_view name,
                              std::string_view payload) -> std::expected<void, EmitError> {
    std::lock_guard lock(r->mutex);
    // Refusal is per web view and leaves no delivered event, so a test can check that the other
    // web views still receive theirs.
    if (r->failing.contains(webview)) {
      return std::unexpected(EmitError{EmitError::Kind::Delivery, "delivery refused by the test"});
    }
    r->delivered[std::string(webview)].push_back(DeliveredEvent{std::string(name), std::string(payload)});
    return {};
  };
  backend.exit = [r](int code) {
    std::lock_guard lock(r->mutex);
    // Only the first code is kept, and the test process goes on: `exit(3)` followed by `exit(0)`
    // reads back as 3.
    if (!r->exit_code) r->exit_code = code;
  };
  backend.webview_version = [] { return std::string("fake"); };
  backend.work_area = [r]() -> std::optional<Size> {
    std::lock_guard lock(r->mutex);
    return r->work_area;
  };
  // Comes last because the finished set of functions is moved into the application.
  app_ = App::create(std::move(backend));
}

Window FakeShell::open_window(std::string label) {
  WindowOptions options;
  options.label = std::move(label);
  // The options are passed as a copy, so the label is still there for the fallback handle returned
  // when creation fails.
  auto window = app_->create_window(options);
  return window ? *window : Window(app_, options.label);
}

FakeCall FakeShell::call(std::string command, json::Value args, std::string webview) {
  // Presents the main page's token; to act as a granted document or an unauthenticated one, use
  // `call_with_token`.
  return call_with_token(std::move(command), std::move(args), app_->main_page_token(), std::move(webview));
}

FakeCall FakeShell::call_with_token(std::string command, json::Value args, std::optional<std::string> token,
                                    std::string webview) {
  FakeCall call;
  app_->handle_call(IncomingCall{std::move(command), Payload{std::move(args), std::nullopt}, std::move(webview),
                                 std::move(token), call.answer_function()});
  return call;
}

FakeCall FakeShell::call_text(std::string command, std::string args_text, std::string webview) {
  FakeCall call;
  // Parsed before the text is moved into the payload. Malformed text still reaches the handler as
  // written, next to a default value.
  auto args = json::parse(args_text);
  app_->handle_call(IncomingCall{std::move(command),
                                 Payload{args ? std::move(*args) : json::Value(), std::nullopt, std::move(args_text)},
                                 std::move(webview), app_->main_page_token(), call.answer_function()});
  return call;
}

FakeCall FakeShell::call_bytes(std::string command, std::string bytes, std::string webview) {
  FakeCall call;
  // Setting `bytes` is what marks the payload as raw, even when the string is empty.
  app_->handle_call(IncomingCall{std::move(command), Payload{json::Value(), std::move(bytes)}, std::move(webview),
                                 app_->main_page_token(), call.answer_function()});
  return call;
}

std::expected<void, EmitError> FakeShell::page_emit(std::string_view webview, std::string_view name,
                                                    const json::Value& payload) {
  return app_->handle_page_emit(webview, name, json::to_compact(payload));
}

void FakeShell::window_event(std::string_view window, WindowEvent event) {
  app_->handle_window_event(window, event);
}

std::optional<SchemeResponse> FakeShell::request(SchemeRequest request) {
  // Shared with the responder, so a handler that answers after this function has returned still
  // writes to live memory. Such a late answer is not seen here: the result is none unless the
  // answer came before `handle_scheme_request` returned.
  auto response = std::make_shared<std::optional<SchemeResponse>>();
  app_->handle_scheme_request(std::move(request), SchemeResponder([response](SchemeResponse r) { *response = std::move(r); }));
  return *response;
}

std::vector<WindowOptions> FakeShell::created_windows() const {
  std::lock_guard lock(records_->mutex);
  return records_->windows;
}

std::vector<DeliveredEvent> FakeShell::delivered(std::string_view webview) const {
  std::lock_guard lock(records_->mutex);
  auto it = records_->delivered.find(webview);
  return it == records_->delivered.end() ? std::vector<DeliveredEvent>{} : it->second;
}

std::vector<std::pair<std::string, WindowOp>> FakeShell::window_ops() const {
  std::lock_guard lock(records_->mutex);
  return records_->ops;
}

std::vector<std::string> FakeShell::scripts(std::string_view webview) const {
  std::lock_guard lock(records_->mutex);
  auto it = records_->scripts.find(webview);
  return it == records_->scripts.end() ? std::vector<std::string>{} : it->second;
}

std::optional<int> FakeShell::exit_code() const {
  std::lock_guard lock(records_->mutex);
  return records_->exit_code;
}

// Reads the record directly: an unknown label gives a default state, and a failure set with
// `fail_window_state` has no effect here.
WindowState FakeShell::window_state(std::string_view window) const {
  std::lock_guard lock(records_->mutex);
  auto it = records_->states.find(window);
  return it == records_->states.end() ? WindowState{} : it->second;
}

DialogScript& FakeShell::script_dialogs() {
  // The dialogs are registered on first use only, so an application whose test never asks for the
  // script has none from here. Later calls return the same script with its queues.
  if (!dialog_script_) {
    dialog_script_ = std::make_shared<DialogScript>();
    (void)app_->state().manage(DialogScript::dialogs(dialog_script_));
  }
  return *dialog_script_;
}

void FakeShell::clear_delivered() {
  std::lock_guard lock(records_->mutex);
  records_->delivered.clear();
}

void FakeShell::fail_deliveries(std::string webview, bool fail) {
  std::lock_guard lock(records_->mutex);
  if (fail) {
    records_->failing.insert(std::move(webview));
  } else {
    records_->failing.erase(webview);
  }
}

void FakeShell::set_window_state(std::string window, WindowState state) {
  std::lock_guard lock(records_->mutex);
  // Replaces the whole state, work area included, and makes the label known if it was not.
  records_->states[std::move(window)] = state;
}

// The failure holds for this operation on every window until it is cleared by passing none; a
// second message replaces the first.
void FakeShell::fail_window_op(WindowOp op, std::optional<std::string> error) {
  std::lock_guard lock(records_->mutex);
  if (error) {
    records_->failing_ops.insert_or_assign(op, std::move(*error));
  } else {
    records_->failing_ops.erase(op);
  }
}

void FakeShell::fail_window_state(std::optional<std::string> error) {
  std::lock_guard lock(records_->mutex);
  records_->failing_state = std::move(error);
}

void FakeShell::set_work_area(std::optional<Size> work_area) {
  std::lock_guard lock(records_->mutex);
  records_->work_area = work_area;
}

}  // namespace orvandel::shell
