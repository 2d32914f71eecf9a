/*
 * Implements the answering side of the command bridge: permission lookup by exact command name,
 * extraction of one argument's raw text, and the reply that passes on a single answer. Values are
 * written to compact JSON and then go through `answer_json`, where the answered flag is claimed.
 */
#include <orvandel/shell/bridge.hpp>

#include <algorithm>
#include <utility>

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <support/text/utf8.hpp>
#include <support/text/utf8_escape.hpp>

#include <orvandel/shell/app.hpp>

namespace orvandel::shell {

namespace json = support::json;

bool PermissionSet::allows(std::string_view command) const {
  return std::find(commands.begin(), commands.end(), command) != commands.end();
}

// Scanning goes on after a match, so a repeated key yields its last value and a malformed tail
// yields none: for key `a`, `{"a":1,"a":20}` gives `20`. The result points into `object_text`,
// which must outlive it.
std::optional<std::string_view> member_text(std::string_view object_text, std::string_view key) {
  json::Reader r(object_text);
  std::optional<std::string_view> found;
  if (!r.begin_object()) return std::nullopt;
  for (;;) {
    auto name = r.next_key();
    if (!name) return std::nullopt;
    const std::optional<std::string_view> member = *name;
    if (!member.has_value()) break;
    const bool wanted = member.value() == key;
    if (!r.read_colon()) return std::nullopt;
    r.skip_whitespace();
    const std::size_t start = r.offset();
    if (!r.skip_value()) return std::nullopt;
    if (wanted) found = object_text.substr(start, r.offset() - start);
  }
  if (!r.end_object() || !r.end()) return std::nullopt;
  return found;
}

// ---- Reply ----

Reply::Reply(Answer answer) : state_(std::make_shared<State>()) { state_->answer = std::move(answer); }

bool Reply::answer_json(bool ok, std::string text) {
  // The exchange claims the call atomically: of two racing answers one proceeds. A
  // default-constructed reply has no state and refuses.
  if (!state_ || state_->answered.exchange(true)) return false;
  // An answer is script text for the page: bytes that are not UTF-8 go as
  // visible escapes inside their string.
  if (!support::text::is_valid_utf8(text)) {
    text = support::text::escape_invalid_utf8(text, support::text::json_byte_prefix);
  }
  if (state_->answer) state_->answer(ok, std::move(text));
  return true;
}

bool Reply::resolve(const json::Value& value) {
  // This early check only saves writing the value; `answer_json` still decides a race.
  if (!state_ || state_->answered.load()) return false;
  return answer_json(true, json::to_compact(value));
}

bool Reply::reject(const json::Value& value) {
  if (!state_ || state_->answered.load()) return false;
  return answer_json(false, json::to_compact(value));
}

bool Reply::answered() const { return state_ && state_->answered.load(); }

Window CallRecord::calling_window() const { return Window(app, window); }

}  // namespace orvandel::shell
