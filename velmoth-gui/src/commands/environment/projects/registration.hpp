#pragma once
// The one sequence that every command adding or removing project records
// runs, so that the creator tool's `userProjects` list and the project
// database end every command in step:
//
//   1. take the settings writer            (SettingsState::load_mut)
//   2. open the project database           (its cross-process lock), and
//      read the settings again when another process wrote them meanwhile
//   3. carry `userProjects` into it        (migrate_projects_from_settings)
//   4. the command's own change            (a function given by the caller)
//   5. save the database
//   6. make `userProjects` mirror it       (sync_user_projects_to_settings)
//   7. write the settings files            (releases the settings writer)
//
// and hands the saved database back still open, so the caller can read it
// before closing it (by dropping it). The project list itself runs step 6
// before step 5 (`SettingsSync::BeforeDatabaseSave`); every other caller
// keeps the default.
//
// Any failure ends the sequence: the database is closed unsaved and the
// writable settings are dropped unsaved (which logs "dropped without save"
// when they were changed already). A failure at step 7 comes after the
// database was saved: the database keeps its new records while the settings
// files keep their previous content.
//
//   auto saved = register_projects(registry, [&](velmoth_litedb::ProjectDatabase& db)
//       -> std::expected<ProjectChange, CommandError> {
//     if (already_listed(db.db)) return ProjectChange::Discard;
//     if (auto r = velmoth_vpm::environment::add_project(db.db, project); !r)
//       return std::unexpected(CommandError::from_error(r.error()));
//     return ProjectChange::Save;
//   });
//   if (!saved) return std::unexpected(std::move(saved.error()));
//   if (!*saved) return "AlreadyAdded";      // discarded: nothing was written
//   ...                                      // (*saved)->db is the saved database
//
// Log target of the project list: "orvandel::commands::environment::projects".

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/state/settings_state.hpp>

namespace orvandel::commands::environment::projects {

inline constexpr std::string_view projects_target = "orvandel::commands::environment::projects";

/// Loads a Unity project folder; the program uses `UnityProject::load`.
using ProjectLoader =
    std::function<velmoth_vpm::io::IoResult<velmoth_vpm::unity_project::UnityProject>(std::filesystem::path folder)>;

/// What project-list work runs on, shared by every command of the area. The
/// pools must outlive every task that uses them.
struct ProjectListServices {
  /// File, folder and database work.
  support::tasks::Pool* blocking = nullptr;
  /// Detached background tasks (the real-project refresh).
  support::tasks::Pool* background = nullptr;
  /// The relocation's folder tests, a task per few hundred folders (none:
  /// the blocking pool). They allocate next to nothing, so a list run on
  /// one thread keeps them spread out.
  support::tasks::Pool* folder_tests = nullptr;
  /// The monotonic clock of the refresh interval and of the refresh's pause.
  support::tasks::Clock clock;
  /// How long opening the project database waits for its lock.
  velmoth_litedb::ConnectOptions connect;
  ProjectLoader load_project = [](std::filesystem::path folder) {
    return velmoth_vpm::unity_project::UnityProject::load(std::move(folder));
  };

  /// The program's services: these pools, the real clock, the database's
  /// own wait limit, a cache of the loaded database and the project
  /// engine's loader.
  [[nodiscard]] static ProjectListServices on(support::tasks::Pool& blocking, support::tasks::Pool& background) {
    ProjectListServices services;
    services.blocking = &blocking;
    services.background = &background;
    services.connect.cache = std::make_shared<velmoth_litedb::DatabaseCache>();
    return services;
  }
};

/// Opens the project database of the environment root on the blocking pool.
/// A failure is the `Unrecoverable` error of its text (logged).
[[nodiscard]] std::expected<velmoth_litedb::ProjectDatabase, CommandError> connect_project_database(
    const ProjectListServices& services, const velmoth_vpm::io::DefaultEnvironmentIo& io);

/// The database of the environment root as its file holds it now, read on
/// the blocking pool under its lock and released; for reading only. A
/// failure is the `Unrecoverable` error of its text (logged).
[[nodiscard]] std::expected<std::shared_ptr<const velmoth_litedb::file_io::DatabaseFile>, CommandError>
read_project_database(const ProjectListServices& services, const velmoth_vpm::io::DefaultEnvironmentIo& io);

/// Saves the open database on the blocking pool; the lock stays held. A
/// failure is the `Unrecoverable` error of its text (logged).
[[nodiscard]] std::expected<void, CommandError> save_project_database(const ProjectListServices& services,
                                                                      const velmoth_litedb::ProjectDatabase& database);

/// The database save of step 5, replaceable by tests to make it fail.
using ProjectSaveFn = std::function<std::expected<void, CommandError>(const ProjectListServices&,
                                                                      const velmoth_litedb::ProjectDatabase&)>;

/// What the registering sequence works on; the references must outlive the call.
struct ProjectRegistry {
  state::SettingsState& settings;
  const velmoth_vpm::io::DefaultEnvironmentIo& io;
  const ProjectListServices& services;
  ProjectSaveFn save = save_project_database;
};

/// What the change decided: keep its work (the sequence goes on to save), or
/// drop it (the database is closed unsaved, the settings are released
/// unchanged and nothing is written).
enum class ProjectChange { Save, Discard };

/// The command's own change of the open database (step 4). Its error ends the
/// sequence unsaved.
using ProjectChangeFn = std::function<std::expected<ProjectChange, CommandError>(velmoth_litedb::ProjectDatabase&)>;

/// Where step 6 runs: after the database save (every command that adds or
/// removes records), or before it (the project list's load).
enum class SettingsSync { AfterDatabaseSave, BeforeDatabaseSave };

/// Runs the sequence above. Answers the saved database, still open and
/// locked until dropped, or none when the change discarded its work.
[[nodiscard]] std::expected<std::optional<velmoth_litedb::ProjectDatabase>, CommandError> register_projects(
    const ProjectRegistry& registry, const ProjectChangeFn& change,
    SettingsSync sync = SettingsSync::AfterDatabaseSave);

}  // namespace orvandel::commands::environment::projects
