/*
 * Runs one of three migrations on a project. It first gathers what they need, in order: the
 * settings, then the package collection, which is loaded with those settings, then the project
 * itself. Blocking steps run on the pool while this call waits for them, and a failure up to and
 * including the migration ends the command with that error. Only after a success is the project's
 * update time passed on to the database.
 */
#include <orvandel/commands/project/migrate.hpp>

#include <expected>
#include <filesystem>
#include <utility>

#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/unity_project/apply_pending_changes.hpp>
#include <velmoth_vpm/unity_project/migrate_unity_2022.hpp>
#include <velmoth_vpm/unity_project/migrate_vpm.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/state/http_client.hpp>
#include <orvandel/state/packages_state.hpp>
#include <orvandel/state/settings_state.hpp>

namespace orvandel::commands::project {

namespace fs = std::filesystem;
namespace up = velmoth_vpm::unity_project;
using support::tasks::Pool;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace {

/// Runs the migration on the loaded project; its error as the command's.
std::expected<void, CommandError> run_migration(Pool& blocking, Migration migration, up::UnityProject& project,
                                                const velmoth_vpm::environment::PackageCollection& collection,
                                                const up::PackageInstaller& installer, bool show_prereleases) {
  up::ApplyOptions options;
  options.pool = &blocking;
  auto outcome = support::tasks::run_blocking(blocking, [&]() -> std::expected<void, CommandError> {
    switch (migration) {
      case Migration::Unity2022:
        if (auto m = up::migrate_unity_2022(project, collection, installer, options); !m) {
          return std::unexpected(CommandError::from_migration_error(m.error()));
        }
        return {};
      case Migration::Unity6000:
        if (auto m = up::migrate_unity_6000(project, collection, installer, options); !m) {
          return std::unexpected(CommandError::from_migration_error(m.error()));
        }
        return {};
      case Migration::Vpm:
        // Of the three migrations, this is the one that is handed the prerelease setting.
        if (auto m = up::migrate_vpm(project, collection, installer, show_prereleases, options); !m) {
          return std::unexpected(CommandError::from_migration_error(m.error()));
        }
        return {};
    }
    return {};
  });
  if (!outcome) return std::unexpected(CommandError::from_error(outcome.error()));
  return std::move(*outcome);
}

}  // namespace

CommandResult migrate_project(Pool& blocking, const ProjectApplyServices& services, Migration migration,
                              Invocation& in) {
  // State and arguments are checked before any loading, so a bad call fails without touching the
  // project.
  auto settings = managed_state<state::SettingsState>(in, "settings");
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto packages = managed_state<state::PackagesState>(in, "packages");
  if (!packages) return std::unexpected(std::move(packages.error()));
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto http = managed_state<state::SharedHttpClient>(in, "http");
  if (!http) return std::unexpected(std::move(http.error()));
  auto project_path = in.args.required_string("projectPath");
  if (!project_path) return std::unexpected(std::move(project_path.error()));

  // The record is needed twice: the package load takes its settings, and the prerelease flag is
  // read from it further down.
  auto record = support::tasks::run_blocking(blocking, [&] { return (*settings)->get(**io); });
  if (!record) return std::unexpected(CommandError::from_error(record.error()));
  auto loaded = support::tasks::run_blocking(blocking, [&] {
    return (*packages)->get_with_settings(in.call.app, (*record)->settings, **io, (*http)->client);
  });
  if (!loaded) return std::unexpected(CommandError::from_error(loaded.error()));
  // Loaded after the packages, so the migration starts from the project's files as they are once
  // that wait is over.
  auto project = load_project(
      [&](fs::path folder) {
        return support::tasks::run_blocking(blocking, [folder = std::move(folder)] { return up::UnityProject::load(folder); });
      },
      fs::path(*project_path));
  if (!project) return std::unexpected(std::move(project.error()));

  // The installer is given raw pointers to the HTTP client and the pool, so `http` and `blocking`
  // have to stay alive until the migration is over.
  const up::PackageInstaller installer{
      velmoth_vpm::environment::InstallerContext{*io, (*http)->client.get(), &blocking, 1}, 8, {}};
  const bool show_prereleases = (*record)->settings.vpm.as_json.show_prerelease_packages;
  auto migrated = run_migration(blocking, migration, *project, *(*loaded)->collection, installer, show_prereleases);
  // Returning here leaves the recorded update time alone when the migration failed.
  if (!migrated) return std::unexpected(std::move(migrated.error()));

  const fs::path root = (*io)->root();
  const fs::path folder = project->io.root();
  (void)support::tasks::run_blocking(blocking, [&] {
    // The result is discarded: by now the project is migrated, so trouble with the database does
    // not turn the reply into a failure.
    update_project_updated_at(services.connect_database, root, folder, services.write_stderr);
  });
  return support::json::Value();
}

}  // namespace orvandel::commands::project
