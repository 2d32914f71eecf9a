/*
 * Carries out a command's change of the project list under two locks, the settings writer taken
 * first and the project database second, then saves both stores. The helpers open, read and save
 * the database on the blocking pool and turn its failures into command errors. Changes stay in
 * memory until the saves near the end, so a return before them writes neither store. On success
 * the caller receives the open database and ends its lock by dropping it.
 */
#include <orvandel/commands/environment/projects/registration.hpp>

#include <utility>

#include <velmoth_litedb/file_io/atomic_file.hpp>
#include <velmoth_vpm/environment/project_management.hpp>

namespace orvandel::commands::environment::projects {

namespace env = velmoth_vpm::environment;
using velmoth_litedb::DatabaseError;
using velmoth_litedb::ProjectDatabase;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace {

CommandError database_failure(const DatabaseError& error) { return CommandError::from_chain(ErrorChain{error.message, {}}); }

}  // namespace

std::expected<ProjectDatabase, CommandError> connect_project_database(const ProjectListServices& services,
                                                                      const DefaultEnvironmentIo& io) {
  // Two results are nested: the outer one carries a failure of the pool's task, the inner one a
  // failure of the database. Each is tested before the value is taken.
  auto joined = support::tasks::run_blocking(
      *services.blocking, [&] { return ProjectDatabase::connect(io.root(), services.connect); });
  if (!joined) return std::unexpected(CommandError::from_error(joined.error()));
  if (!*joined) return std::unexpected(database_failure(joined->error()));
  return std::move(**joined);
}

std::expected<std::shared_ptr<const velmoth_litedb::file_io::DatabaseFile>, CommandError> read_project_database(
    const ProjectListServices& services, const DefaultEnvironmentIo& io) {
  auto joined = support::tasks::run_blocking(*services.blocking,
                                             [&] { return ProjectDatabase::read(io.root(), services.connect); });
  if (!joined) return std::unexpected(CommandError::from_error(joined.error()));
  if (!*joined) return std::unexpected(database_failure(joined->error()));
  return std::move(**joined);
}

std::expected<void, CommandError> save_project_database(const ProjectListServices& services,
                                                        const ProjectDatabase& database) {
  auto joined = support::tasks::run_blocking(*services.blocking, [&] { return database.save(); });
  if (!joined) return std::unexpected(CommandError::from_error(joined.error()));
  if (!*joined) return std::unexpected(database_failure(joined->error()));
  return {};
}

std::expected<std::optional<ProjectDatabase>, CommandError> register_projects(const ProjectRegistry& registry,
                                                                              const ProjectChangeFn& change,
                                                                              SettingsSync sync) {
  const ProjectListServices& services = registry.services;
  // Locks in their order: the settings writer, then the database.
  auto guard = support::tasks::run_blocking(*services.blocking, [&] { return registry.settings.load_mut(registry.io); });
  if (!guard) return std::unexpected(CommandError::from_error(guard.error()));

  // Declared after the settings guard, so an early return destroys it first and the locks go in
  // reverse order.
  auto database = connect_project_database(services, registry.io);
  if (!database) return std::unexpected(std::move(database.error()));
  // Another process may have written the settings while this one waited for
  // the database: the settings list is read as it stands under that lock.
  auto refreshed = support::tasks::run_blocking(*services.blocking, [&] { return guard->refresh(); });
  if (!refreshed) return std::unexpected(CommandError::from_error(refreshed.error()));

  // The registry may load folders that the settings list without a record.
  auto migrated = support::tasks::run_blocking(*services.blocking, [&] {
    return env::migrate_projects_from_settings(database->db, guard->settings().vpm);
  });
  if (!migrated) return std::unexpected(CommandError::from_error(migrated.error()));

  // Sees the records just carried over, so a project known only to the settings list can be found
  // here too. Runs on the calling thread, not on the pool.
  auto decided = change(*database);
  if (!decided) return std::unexpected(std::move(decided.error()));
  if (*decided == ProjectChange::Discard) return std::optional<ProjectDatabase>();

  // Exactly one of the two calls below runs, as `sync` says. Without it a removed project would
  // stay in the settings list, and the next run would carry it back.
  const auto mirror = [&] { env::sync_user_projects_to_settings(guard->edit().vpm, database->db); };
  if (sync == SettingsSync::BeforeDatabaseSave) mirror();
  // The list's load, run on every visit of the page, rewrites the database
  // only when its model changed since it was read (the engine keeps count).
  const bool unchanged = sync == SettingsSync::BeforeDatabaseSave && database->file_holds_model();
  // With `AfterDatabaseSave`, `unchanged` is false whatever the model's state, so the save runs.
  // An unchanged list load skips only this save and still writes the settings files.
  if (!unchanged) {
    if (auto saved = registry.save(services, *database); !saved) return std::unexpected(std::move(saved.error()));
  }
  if (sync == SettingsSync::AfterDatabaseSave) mirror();

  // Uses the guard up. The database is still locked here, so no other process changes the records
  // between the two saves.
  auto written = support::tasks::run_blocking(*services.blocking, [&] { return std::move(*guard).save_files(); });
  if (!written) return std::unexpected(CommandError::from_error(written.error()));
  return std::optional<ProjectDatabase>(std::move(*database));
}

}  // namespace orvandel::commands::environment::projects
