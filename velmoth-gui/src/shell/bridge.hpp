#pragma once
// The command bridge as the program sees it: who made a call, the call with
// its arguments, and the reply that answers it once.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/value.hpp>

namespace orvandel::shell {

class App;
class Window;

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
  /// The JSON text `json` was read from, when the call came as text: what a
  /// reader that must see every key as written (a repeated one included)
  /// reads.
  std::optional<std::string> text = std::nullopt;
  [[nodiscard]] bool is_bytes() const { return bytes.has_value(); }
};

/// The text of the member `key` of the JSON object `object_text`, exactly as
/// written (the last member of that name, as the parsed object keeps it);
/// none when the text is no well-formed object or has no such member.
[[nodiscard]] std::optional<std::string_view> member_text(std::string_view object_text, std::string_view key);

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

}  // namespace orvandel::shell
