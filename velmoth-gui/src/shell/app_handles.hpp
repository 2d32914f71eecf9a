#pragma once
// The three process-wide application-handle slots, for code that sends events
// outside any command. Start-up fills them once, in this order, when the
// application exists; until then they are empty and such events are not sent.

#include <memory>

#include <orvandel/shell/app.hpp>

namespace orvandel::deep_link_support {
/// Read by the deep-link handling.
extern shell::AppHandleSlot APP_HANDLE;
}  // namespace orvandel::deep_link_support

namespace orvandel::logging {
/// Read by the log thread for the "log" event.
extern shell::AppHandleSlot APP_HANDLE;
}  // namespace orvandel::logging

namespace orvandel::commands::project_logs {
/// Read by the project-log code.
extern shell::AppHandleSlot APP_HANDLE;
}  // namespace orvandel::commands::project_logs

namespace orvandel::shell {
/// Stores `app` into the three slots in their fixed order.
void store_app_handles(const std::shared_ptr<App>& app);
}  // namespace orvandel::shell
