#pragma once
// The utility commands, defined at once: opening paths and links, the folder
// picker, the cache folder and the background priority, crash reports, the
// diagnostics report, the connection checks, the system description, the
// version and the changelog.
// Start-up and the interface's test host call this. The commands take the managed `Opener` ("opener"), `Dialogs`
// ("dialogs") and `platform::os::PriorityLayer` ("priority").
//
// Log target: "orvandel::commands::util".

#include <functional>
#include <string>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/util/connectivity.hpp>
#include <orvandel/commands/util/diagnostics.hpp>
#include <orvandel/commands/util/update_install.hpp>

namespace orvandel::commands::util {

struct UtilServices {
  /// The system description of `util_os_info` and the crash reports;
  /// `os_info_text` when empty.
  std::function<std::string()> os_info_text;
  /// What installing an update may be given in place of the system's own.
  UpdateInstallOptions update_install;
  /// The log ring and health check of the diagnostics report.
  DiagnosticsServices diagnostics;
  /// The clock of the connection checks.
  ConnectivityServices connectivity;
};

/// File work runs on `blocking`.
void define_util_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, UtilServices services = {});

}  // namespace orvandel::commands::util
