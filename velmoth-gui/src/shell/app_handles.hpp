#pragma once
// The three process-wide application-handle slots, for code that sends events
// outside any command. Start-up fills them once, in this order, when the
// application exists; until then they are empty and such events are not sent.
// Each slot is made on its first use, so none needs constructing before `main`.

#include <atomic>
#include <memory>

namespace orvandel::shell {

class App;

/// A process-wide, atomically replaceable reference to the application,
/// read without locking. Empty until start-up stores the handle.
class AppHandleSlot {
 public:
  void store(std::shared_ptr<App> app) { slot_.store(std::move(app)); }
  [[nodiscard]] std::shared_ptr<App> load() const { return slot_.load(); }
  void reset() { slot_.store(nullptr); }

 private:
  std::atomic<std::shared_ptr<App>> slot_;
};

/// Stores `app` into the three slots in their fixed order.
void store_app_handles(const std::shared_ptr<App>& app);

}  // namespace orvandel::shell

namespace orvandel::deep_link_support {
/// The slot read by the deep-link handling.
[[nodiscard]] shell::AppHandleSlot& app_handle();
}  // namespace orvandel::deep_link_support

namespace orvandel::logging {
/// The slot read by the log thread for the "log" event.
[[nodiscard]] shell::AppHandleSlot& app_handle();
}  // namespace orvandel::logging

namespace orvandel::commands::project_logs {
/// The slot read by the project-log code.
[[nodiscard]] shell::AppHandleSlot& app_handle();
}  // namespace orvandel::commands::project_logs
