#pragma once
// The project list: `environment_projects` answers one row per record of
// the project database. Every load also carries the creator tool's
// `userProjects` into the database and mirrors it back, re-finds projects
// whose folder was renamed outside the program, saves both, and at most once
// per `projectSyncIntervalSecs` starts the background refresh of the
// projects' real information. The rows are built from the records and the
// interface configuration alone (one folder test each); no Unity project is
// opened.
//
// Locks, in this order: the settings writer (until the settings are saved),
// the project database (until the rows are built), and the interface
// configuration's writer inside a relocation.

#include <chrono>
#include <expected>
#include <memory>
#include <vector>

#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/projects/refresh.hpp>
#include <orvandel/commands/environment/projects/registration.hpp>
#include <orvandel/commands/environment/projects/rows.hpp>
#include <orvandel/shell/app.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/settings_state.hpp>

namespace orvandel::commands::environment::projects {

/// The managed state of the project-list commands: their services, the
/// refresh's start time and the one thread every list call runs on.
class ProjectListState {
 public:
  explicit ProjectListState(ProjectListServices services) : services_(std::move(services)) {}
  ProjectListState(const ProjectListState&) = delete;
  ProjectListState& operator=(const ProjectListState&) = delete;

  [[nodiscard]] const ProjectListServices& services() const { return services_; }
  [[nodiscard]] RealProjectSync& sync() { return sync_; }

  /// The list's own thread. A list of thousands of projects allocates far
  /// more (the database model, the records, the rows, the reply's text)
  /// than it keeps between calls; run on whichever worker or blocking
  /// thread is free, each call left its freed memory in that thread's
  /// allocator arena, and the process grew by one peak per arena. On one
  /// thread every call reuses the memory of the one before, and the list's
  /// file work runs there too (a task joined on its own pool's thread runs
  /// on that thread), as does the writing of the reply's text, which the
  /// call is answered with as it is. No trim after a call: the
  /// next call would fault the same pages in again, and the trim gave back
  /// little of a fragmented arena. Calls wait for each other, as they did
  /// for the settings writer. Its thread stays a minute between calls; a
  /// later thread takes over the arena the last one left.
  [[nodiscard]] support::tasks::Pool& list_thread() { return list_thread_; }

 private:
  ProjectListServices services_;
  RealProjectSync sync_;
  support::tasks::Pool list_thread_{{.name = "project-list", .max_threads = 1, .keep_alive = std::chrono::minutes(1)}};
};

/// The registering sequence's inputs from the managed state ("settings",
/// "io", "project_list"), or the call's "state not managed" rejection.
[[nodiscard]] std::expected<ProjectRegistry, ArgumentError> project_registry(const Invocation& in);

/// The body of `environment_projects`: the registering sequence with the
/// automatic relocation as its change (settings mirrored before the
/// database save), "fetching projects", the records read again, the refresh
/// started when due, and the rows of the records whose `Path` is a text,
/// in `_id` order. The registering sequence and the relocation run their
/// file and database work on `services`' blocking pool (the arm gives the
/// list's own thread); the refresh takes the list's services.
[[nodiscard]] std::expected<std::vector<GuiProject>, CommandError> load_project_list(
    state::SettingsState& settings, const velmoth_vpm::io::DefaultEnvironmentIo& io,
    const std::shared_ptr<shell::App>& app, state::GuiConfigState& config, ProjectListState& list,
    const ProjectListServices& services);

/// Defines `environment_projects`.
void define_project_list_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::projects
