/*
 * Holds one function-local static slot per subsystem, built on the first call of its accessor and
 * the same object ever after; start-up fills them together through one function.
 */
#include <orvandel/shell/app_handles.hpp>

namespace orvandel::deep_link_support {
shell::AppHandleSlot& app_handle() {
  static shell::AppHandleSlot slot;
  return slot;
}
}  // namespace orvandel::deep_link_support

namespace orvandel::logging {
shell::AppHandleSlot& app_handle() {
  static shell::AppHandleSlot slot;
  return slot;
}
}  // namespace orvandel::logging

namespace orvandel::commands::project_logs {
shell::AppHandleSlot& app_handle() {
  static shell::AppHandleSlot slot;
  return slot;
}
}  // namespace orvandel::commands::project_logs

namespace orvandel::shell {

// Each slot takes its own shared reference, so the application stays alive until they are reset.
void store_app_handles(const std::shared_ptr<App>& app) {
  deep_link_support::app_handle().store(app);
  logging::app_handle().store(app);
  commands::project_logs::app_handle().store(app);
}

}  // namespace orvandel::shell
