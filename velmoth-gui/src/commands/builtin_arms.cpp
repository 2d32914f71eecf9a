// The arms the command layer builds itself: the log ring, the toast
// write-back and the deep-link commands.

#include <orvandel/commands/dispatcher.hpp>

#include <support/json/value_reader.hpp>
#include <support/log/log.hpp>

#include <orvandel/commands/deep_link.hpp>
#include <orvandel/logging/logging.hpp>

namespace orvandel::commands {

namespace json = support::json;

namespace {

constexpr std::string_view toast_target = "orvandel::toast";
/// The target of the interface's own records that are no toast (a stall report, say).
constexpr std::string_view interface_target = "orvandel::interface";

CommandResult util_get_log_entries(Invocation&) { return logging::to_json(logging::recent_log_entries()); }

CommandResult util_log_toast(Invocation& in) {
  auto level = in.args.required_string("level");
  if (!level) return std::unexpected(std::move(level.error()));
  auto message = in.args.required_string("message");
  if (!message) return std::unexpected(std::move(message.error()));
  // `notToast`: the page's record of its own that it showed as no toast.
  auto not_toast = in.args.optional("notToast", [](const json::Value& v) { return json::expect_bool(v); });
  if (!not_toast) return std::unexpected(std::move(not_toast.error()));
  const auto log_level = *level == "error"  ? support::log::Level::Error
                         : *level == "warn" ? support::log::Level::Warn
                                            : support::log::Level::Info;
  support::log::log(log_level, not_toast->value_or(false) ? interface_target : toast_target, "{}", *message);
  return json::Value();
}

}  // namespace

void define_builtin_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("util_get_log_entries", util_get_log_entries);
  (void)dispatcher.define("util_log_toast", util_log_toast);
  define_deep_link_arms(dispatcher);
}

}  // namespace orvandel::commands
