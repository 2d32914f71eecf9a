#pragma once
// Applying the plan of package changes that the interface last showed, as a
// long-running command, and the migrations of a project, as plain ones:
//
//   project_apply_pending_changes {channel, projectPath, changesVersion}
//     -> {"type":"Started"} once the plan is applied, or the failure
//     channel:progress  {"total","proceed","last_proceed"}: "Backing up the
//                       project first" (with the automatic backup), then "",
//                       then "name@version" after each installed package
//     channel:finished  {"type":"Success","value":null}, right after the answer
//   project_migrate_project_to_2022 {projectPath} -> null      (migrate.hpp)
//   project_migrate_project_to_6000 {projectPath} -> null
//   project_migrate_project_to_vpm  {projectPath} -> null
//
// The apply does all its work before it answers, so that a failure is the
// call's own: the plan is taken out of `ChangesState` (whatever happens next,
// the state is empty afterwards) and must carry `changesVersion` and have
// been made for `projectPath`; the optional backup (auto_backup.hpp) may fail
// without stopping it; the project is loaded and the plan applied; then the
// project's database record is stamped and one activity line per installed
// or removed package goes to the project's log. A cancel is only listened
// for once the work is done, so it never stops an apply.
//
// Managed state by parameter: "changes" (ChangesState), "settings"
// (SettingsState), "io" (DefaultEnvironmentIo), "http" (SharedHttpClient),
// "config" (GuiConfigState); the migrations take "settings", "packages"
// (PackagesState), "io" and "http".

#include <chrono>
#include <functional>
#include <string_view>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/helpers.hpp>

namespace orvandel::commands::project {

/// Connects to the creator tool's project database under an environment root.
[[nodiscard]] ConnectProjectDatabase project_database_connector();

/// What the apply and the migrations use besides their managed state.
struct ProjectApplyServices {
  /// The clock of the automatic backup's name.
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  /// The database whose project record is stamped after a change.
  ConnectProjectDatabase connect_database = project_database_connector();
  /// Where a failed stamp is reported; standard error when empty.
  std::function<void(std::string_view)> write_stderr;
};

/// Gives the apply and the three migration commands their arms. File, archive
/// and package work runs on `blocking`, which must outlive the dispatcher's
/// tasks.
void define_project_apply_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                               ProjectApplyServices services = {});

}  // namespace orvandel::commands::project
