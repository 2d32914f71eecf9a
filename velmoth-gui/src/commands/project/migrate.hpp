#pragma once
// The migrations of one project, each run at once on a freshly loaded
// project (no plan is shown or kept):
//
//   project_migrate_project_to_2022 {projectPath} -> null   a Unity 2019 project for Unity 2022
//   project_migrate_project_to_6000 {projectPath} -> null   a Unity 2022 project for Unity 6000
//   project_migrate_project_to_vpm  {projectPath} -> null   a legacy SDK project to VPM packages
//
// The settings and the package collection come from `SettingsState` and
// `PackagesState` (a failure answers its text and causes); the project's
// load error is answered as it is; a migration error answers its text and
// causes, or, when dependencies are missing, the `Handleable` error naming
// them. Only after a migration succeeded is the project's database record
// stamped. The move to VPM admits prereleases exactly when the settings'
// `showPrereleasePackages` is on.

#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/project/apply.hpp>

namespace orvandel::commands::project {

enum class Migration { Unity2022, Unity6000, Vpm };

/// The arm of the migration command `migration`.
[[nodiscard]] CommandResult migrate_project(support::tasks::Pool& blocking, const ProjectApplyServices& services,
                                            Migration migration, Invocation& in);

}  // namespace orvandel::commands::project
