#include <orvandel/shell/app_handles.hpp>

namespace orvandel::deep_link_support {
shell::AppHandleSlot APP_HANDLE;
}

namespace orvandel::logging {
shell::AppHandleSlot APP_HANDLE;
}

namespace orvandel::commands::project_logs {
shell::AppHandleSlot APP_HANDLE;
}

namespace orvandel::shell {

void store_app_handles(const std::shared_ptr<App>& app) {
  deep_link_support::APP_HANDLE.store(app);
  logging::APP_HANDLE.store(app);
  commands::project_logs::APP_HANDLE.store(app);
}

}  // namespace orvandel::shell
