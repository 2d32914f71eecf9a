#include <orvandel/commands/util/arms.hpp>

#include <utility>

#include <orvandel/commands/util/backups.hpp>
#include <orvandel/commands/util/cache_priority.hpp>
#include <orvandel/commands/util/connectivity.hpp>
#include <orvandel/commands/util/crash_report.hpp>
#include <orvandel/commands/util/diagnostics.hpp>
#include <orvandel/commands/util/dir_size.hpp>
#include <orvandel/commands/util/open.hpp>
#include <orvandel/commands/util/os_info.hpp>
#include <orvandel/commands/util/pick_directory.hpp>
#include <orvandel/commands/util/storage.hpp>
#include <orvandel/commands/util/update_install.hpp>
#include <orvandel/commands/util/update_status.hpp>
#include <orvandel/commands/util/version.hpp>
#include <orvandel/commands/versions/changelog.hpp>

namespace orvandel::commands::util {

void define_util_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, UtilServices services) {
  std::function<std::string()> os_text = services.os_info_text;
  if (!os_text) os_text = [] { return os_info_text(); };
  define_open_arms(dispatcher, blocking);
  define_pick_directory_arm(dispatcher);
  define_cache_priority_arms(dispatcher);
  define_crash_report_arm(dispatcher, blocking, os_text);
  define_os_info_arm(dispatcher, blocking, os_text);
  define_diagnostics_arm(dispatcher, blocking, os_text, std::move(services.diagnostics));
  define_connectivity_arms(dispatcher, blocking, std::move(services.connectivity));
  define_version_arm(dispatcher);
  versions::define_versions_arms(dispatcher);
  define_backup_listing_arms(dispatcher, blocking);
  define_dir_size_arms(dispatcher, blocking);
  define_storage_arms(dispatcher, blocking);
  define_update_status_arms(dispatcher);
  define_update_install_arm(dispatcher, std::move(services.update_install));
}

}  // namespace orvandel::commands::util
