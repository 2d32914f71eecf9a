#pragma once
// `util_get_version`: the program's version text, answered on the calling
// thread. (The log commands `util_log_toast` and `util_get_log_entries` are
// the dispatcher's own.)

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::util {

void define_version_arm(Dispatcher& dispatcher);

}  // namespace orvandel::commands::util
