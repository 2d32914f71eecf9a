/*
 * Connects four page commands to state that the deep link code fills elsewhere: a list of pending
 * repository requests, a counter of imports and the registration of the zur protocol. The handlers
 * take no arguments and keep nothing themselves; define_deep_link_arms puts them into the
 * dispatcher.
 */
#include <orvandel/commands/deep_link.hpp>

#include <orvandel/deep_link_support/deep_link_support.hpp>
#include <orvandel/deep_link_support/zur_protocol.hpp>

namespace orvandel::commands {

namespace json = support::json;

namespace {

CommandResult deep_link_has_add_repository(Invocation&) {
  return json::Value(!deep_link_support::PENDING_ADD_REPOSITORIES.empty());
}

// Taking removes the request, so each one is handed out once. An empty list is a normal answer,
// even right after deep_link_has_add_repository said true, as another call may have taken it.
CommandResult deep_link_take_add_repository(Invocation&) {
  auto request = deep_link_support::PENDING_ADD_REPOSITORIES.take_last();
  return request ? request->to_json() : json::Value();
}

// Reading and zeroing are one exchange, so an import counted meanwhile appears in this answer or
// the next.
CommandResult deep_link_imported_clear_non_toasted_count(Invocation&) {
  return json::Value(deep_link_support::IMPORTED_NON_TOASTED_COUNT.exchange(0));
}

// A failed registration is answered as one (its error line is logged already),
// so that the page does not tell the user it worked.
CommandResult deep_link_install_zur(Invocation&) {
  if (auto done = deep_link_support::try_install_zur_protocol(); !done) {
    return std::unexpected(CommandError::quiet_message("Failed to install zur deep link: " + done.error().to_string()));
  }
  return json::Value();
}

}  // namespace

// Names must match the command table exactly: define changes nothing for an unknown one, and the
// intended command would keep answering "not implemented".
void define_deep_link_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("deep_link_has_add_repository", deep_link_has_add_repository);
  (void)dispatcher.define("deep_link_take_add_repository", deep_link_take_add_repository);
  (void)dispatcher.define("deep_link_imported_clear_non_toasted_count", deep_link_imported_clear_non_toasted_count);
  (void)dispatcher.define("deep_link_install_zur", deep_link_install_zur);
}

}  // namespace orvandel::commands
