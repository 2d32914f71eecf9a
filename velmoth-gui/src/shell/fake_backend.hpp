#pragma once
// The in-process backend: no display, no event loop of its own. It records
// the windows the program creates, the events delivered to each web view,
// the scripts it ran and the process end it asked for; a test drives it by
// calling commands as the page would, emitting page events and firing
// window events.
//
//   shell::FakeShell shell;
//   auto window = shell.open_window("main");
//   auto call = shell.call("util_get_version", json::Object{});
//   auto answer = call.wait();            // {ok, value}
//   shell.delivered("main");              // events the page received

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <orvandel/shell/app.hpp>
#include <orvandel/shell/dialogs.hpp>

namespace orvandel::shell {

/// An answer the page received for a call.
struct FakeAnswer {
  bool ok = false;
  std::string json;
  /// The answer parsed.
  [[nodiscard]] support::json::Value value() const;
};

/// A call made through the fake; its answer may come from another thread.
class FakeCall {
 public:
  FakeCall();
  /// Blocks until the call is answered.
  [[nodiscard]] FakeAnswer wait() const;
  [[nodiscard]] std::optional<FakeAnswer> answer_if_any() const;
  /// How many times the page was answered (the bridge answers once).
  [[nodiscard]] int answer_count() const;
  [[nodiscard]] Reply::Answer answer_function() const;

 private:
  struct State {
    mutable std::mutex mutex;
    mutable std::condition_variable answered;
    std::optional<FakeAnswer> answer;
    int count = 0;
  };
  std::shared_ptr<State> state_;
};

/// An event a web view received.
struct DeliveredEvent {
  std::string name;
  std::string payload_json;
  [[nodiscard]] support::json::Value payload() const;
};

/// One question put to scripted dialogs.
struct DialogAsk {
  /// "pick_files", "pick_folder", "pick_folders", "save_file", "message" or "confirm".
  std::string kind;
  std::string window;
  FileDialogOptions options;
  /// The title and text of a message or confirmation.
  std::string title;
  std::string text;
};

/// Dialogs that answer from a script: each picker call, of whatever kind,
/// takes the next queued answer, and one with nothing queued answers as
/// cancelled; a confirmation takes the next queued yes or no (no when none
/// is queued). Every call is recorded. Safe to use from any thread.
class DialogScript {
 public:
  /// The next picker answers these entries (none: cancelled). A picker of
  /// one path takes the first entry, a URL as its text.
  void answer(std::vector<PickedEntry> entries);
  void answer_confirm(bool yes);
  [[nodiscard]] std::vector<DialogAsk> asked() const;
  /// The dialog functions bound to the script (they keep it alive).
  [[nodiscard]] static Dialogs dialogs(const std::shared_ptr<DialogScript>& script);

 private:
  std::vector<PickedEntry> next_pick(DialogAsk ask);
  void record(DialogAsk ask);
  bool next_confirm(DialogAsk ask);
  mutable std::mutex mutex_;
  std::vector<std::vector<PickedEntry>> picks_;
  std::vector<bool> confirms_;
  std::vector<DialogAsk> asked_;
};

class FakeShell {
 public:
  FakeShell();
  FakeShell(const FakeShell&) = delete;
  FakeShell& operator=(const FakeShell&) = delete;

  [[nodiscard]] const std::shared_ptr<App>& app() const { return app_; }

  /// Creates a plain window (and its web view) through the application.
  Window open_window(std::string label);

  /// Calls a command as the program's own page of `webview` does (with the
  /// main page's token), or with the token given (none: no token at all).
  FakeCall call(std::string command, support::json::Value args, std::string webview = "main");
  FakeCall call_with_token(std::string command, support::json::Value args, std::optional<std::string> token,
                           std::string webview = "main");
  FakeCall call_bytes(std::string command, std::string bytes, std::string webview = "main");
  /// A call whose arguments come as JSON text, as the page's bridge and the
  /// test host get them: the command sees the text too.
  FakeCall call_text(std::string command, std::string args_text, std::string webview = "main");

  /// The page of `webview` emits an event.
  [[nodiscard]] std::expected<void, EmitError> page_emit(std::string_view webview, std::string_view name,
                                                         const support::json::Value& payload);
  void window_event(std::string_view window, WindowEvent event);
  /// A scheme request; the response, or none when no handler answered.
  std::optional<SchemeResponse> request(SchemeRequest request);

  // Records.
  [[nodiscard]] std::vector<WindowOptions> created_windows() const;
  [[nodiscard]] std::vector<DeliveredEvent> delivered(std::string_view webview) const;
  [[nodiscard]] std::vector<std::pair<std::string, WindowOp>> window_ops() const;
  [[nodiscard]] std::vector<std::string> scripts(std::string_view webview) const;
  [[nodiscard]] std::optional<int> exit_code() const;
  [[nodiscard]] WindowState window_state(std::string_view window) const;
  void clear_delivered();

  /// Manages dialogs answered by the returned script (made and managed at the
  /// first call; a test that manages `Dialogs` of its own does not call it).
  DialogScript& script_dialogs();

  // Knobs.
  /// Makes deliveries to `webview` fail with a delivery error.
  void fail_deliveries(std::string webview, bool fail);
  void set_window_state(std::string window, WindowState state);
  /// Makes every request of `op` fail with `error` (none: succeed again);
  /// a failed request is recorded too and changes no state.
  void fail_window_op(WindowOp op, std::optional<std::string> error);
  /// Makes the state query of every window fail with `error` (none: answer again).
  void fail_window_state(std::optional<std::string> error);
  /// The work area the backend reports (logical pixels, scale factor 1),
  /// also in the state of windows created from then on; none by default.
  void set_work_area(std::optional<Size> work_area);

 private:
  struct Records;
  std::shared_ptr<Records> records_;
  std::shared_ptr<DialogScript> dialog_script_;
  std::shared_ptr<App> app_;
};

}  // namespace orvandel::shell
