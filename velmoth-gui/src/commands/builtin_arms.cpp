// The arms the command layer builds itself: the log ring, the toast
// write-back and the deep-link commands.

#include <orvandel/commands/dispatcher.hpp>

#include <support/log/log.hpp>

#include <orvandel/commands/deep_link.hpp>
#include <orvandel/logging/logging.hpp>

namespace orvandel::commands {

namespace json = support::json;

namespace {

constexpr std::string_view toast_target = "orvandel::toast";

CommandResult util_get_log_entries(Invocation&) { return logging::to_json(logging::recent_log_entries()); }

CommandResult util_log_toast(Invocation& in) {
  auto level = in.args.required_string("level");
  if (!level) return std::unexpected(std::move(level.error()));
  auto message = in.args.required_string("message");
  if (!message) return std::unexpected(std::move(message.error()));
  const auto log_level = *level == "error"  ? support::log::Level::Error
                         : *level == "warn" ? support::log::Level::Warn
                                            : support::log::Level::Info;
  support::log::log(log_level, toast_target, "{}", *message);
  return json::Value();
}

}  // namespace

void define_builtin_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("util_get_log_entries", util_get_log_entries);
  (void)dispatcher.define("util_log_toast", util_log_toast);
  define_deep_link_arms(dispatcher);
}

}  // namespace orvandel::commands
