#include <orvandel/commands/util/version.hpp>

#include <orvandel/context/app_context.hpp>

namespace orvandel::commands::util {

void define_version_arm(Dispatcher& dispatcher) {
  (void)dispatcher.define("util_get_version", [](Invocation&) -> CommandResult {
    return support::json::Value(context::version_text);
  });
}

}  // namespace orvandel::commands::util
