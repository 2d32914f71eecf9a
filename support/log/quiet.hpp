#pragma once
// Errors of work no user asked for. Between `begin_quiet_errors` and
// `end_quiet_errors` on a thread (they nest), the Error records written there
// without a `gui_toast` key get `gui_toast` false: they are kept in the log
// and never shown as toasts. A record that sets the key keeps its choice.

namespace support::log {

void begin_quiet_errors();
void end_quiet_errors();
/// Whether the current thread is between the two.
[[nodiscard]] bool quiet_errors();

}  // namespace support::log
