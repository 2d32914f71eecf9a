/*
 * Registers the commands that apply a stored package plan and migrate projects, and supplies the
 * database connector they stamp records through. An apply reads its states and arguments first,
 * then does the whole work inside the start step of the async command, passing the loading,
 * applying and stamping to the pool. The plan is used up on the way: the install total and the
 * activity entries are derived from it before it is moved into the apply, and the entries are
 * written out only after that succeeded.
 */
#include <orvandel/commands/project/apply.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <support/log/log.hpp>
#include <support/text/debug.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/project_management.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/unity_project/apply_pending_changes.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>

#include <orvandel/commands/async_command.hpp>
#include <orvandel/commands/project/auto_backup.hpp>
#include <orvandel/commands/project/migrate.hpp>
#include <orvandel/commands/project/planning.hpp>
#include <orvandel/commands/project_logs/package_entries.hpp>
#include <orvandel/commands/project_logs/store.hpp>
#include <orvandel/commands/records.hpp>
#include <orvandel/config/gui_config.hpp>
#include <orvandel/state/changes.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>
#include <orvandel/state/settings_state.hpp>

namespace orvandel::commands::project {

namespace fs = std::filesystem;
namespace up = velmoth_vpm::unity_project;
using support::error::ErrorKind;
using support::error::IoError;
using support::tasks::Pool;
using velmoth_litedb::DatabaseError;
using velmoth_litedb::ProjectDatabase;
using velmoth_vpm::io::DefaultEnvironmentIo;

// The returned function opens a new connection at each call. Opening and saving fail with a
// `DatabaseError`, which `as_io` turns into an `IoError` with the same message; the update of the
// record answers an `IoError` by itself and needs no mapping.
ConnectProjectDatabase project_database_connector() {
  return [](const fs::path& root) -> std::expected<ProjectDatabaseConnection, IoError> {
    auto as_io = [](const DatabaseError& e) {
      switch (e.kind) {
        case DatabaseError::Kind::NotFound: return IoError(ErrorKind::NotFound, e.message);
        case DatabaseError::Kind::InvalidInput: return IoError(ErrorKind::InvalidInput, e.message);
        case DatabaseError::Kind::InvalidData: return IoError(ErrorKind::InvalidData, e.message);
        // Every kind without a counterpart above ends up as `Other`, so a caller can tell it apart
        // only by its message.
        default: return IoError(ErrorKind::Other, e.message);
      }
    };
    auto connected = ProjectDatabase::connect(root);
    if (!connected) return std::unexpected(as_io(connected.error()));
    // Shared by both operations; the lock goes with the last of them.
    auto database = std::make_shared<ProjectDatabase>(std::move(*connected));
    return ProjectDatabaseConnection{
        .update_project_last_modified = [database](const fs::path& project) -> std::expected<void, IoError> {
          return velmoth_vpm::environment::update_project_last_modified(database->db, project.string());
        },
        .save = [database, as_io]() -> std::expected<void, IoError> {
          if (auto saved = database->save(); !saved) return std::unexpected(as_io(saved.error()));
          return {};
        },
    };
  };
}

namespace {

/// The number of changes of `plan` that install a package version (changes
/// that only add a dependency range and removals are not counted).
std::uint32_t install_count(const up::PendingProjectChanges& plan) {
  // A plan with two versions to install, one change that only adds a range and one removal counts
  // 2. This is the total that the progress events report against.
  return static_cast<std::uint32_t>(
      std::count_if(plan.package_changes.begin(), plan.package_changes.end(), [](const auto& entry) {
        const up::PackageChange::InstallNew* install = entry.second.if_install();
        return install != nullptr && install->package.has_value();
      }));
}

/// How many packages are fetched and extracted at once: `maxConcurrentDownloads`, at least 1.
std::size_t download_parallelism(const config::GuiConfig& config) {
  // A setting of 0 becomes 1, since an installer allowed no downloads at once could not proceed; 4
  // stays 4.
  return static_cast<std::size_t>(std::max<std::uint64_t>(config.max_concurrent_downloads, 1));
}

using Context = AsyncCommandContext<FileProgress32>;
using Start = AsyncStart<FileProgress32, std::monostate>;

template <class T>
using Decoded = std::expected<T, ArgumentError>;

// Borrowed pointers to the managed states; nothing here owns them. `apply_states` fills the fields
// by position, so their order and the order of its returned list must change together.
struct ApplyStates {
  state::ChangesState* changes = nullptr;
  state::SettingsState* settings = nullptr;
  DefaultEnvironmentIo* io = nullptr;
  state::SharedHttpClient* http = nullptr;
  state::GuiConfigState* config = nullptr;
};

/// The states in parameter order.
Decoded<ApplyStates> apply_states(const Invocation& in) {
  // The first state that cannot be had ends the decoding and its error is the answer, so the order
  // of these lookups decides which failure the caller sees.
  auto changes = managed_state<state::ChangesState>(in, "changes");
  if (!changes) return std::unexpected(std::move(changes.error()));
  auto settings = managed_state<state::SettingsState>(in, "settings");
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto http = managed_state<state::SharedHttpClient>(in, "http");
  if (!http) return std::unexpected(std::move(http.error()));
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  return ApplyStates{*changes, *settings, *io, *http, *config};
}

/// The activity lines of the plan against the versions installed before, in
/// the walk's order. A change that installs no version writes none: nothing
/// was installed for it.
std::vector<project_logs::PackageChangeLogEntry> activity_entries(
    const up::PendingProjectChanges& plan, const std::unordered_map<std::string, std::string>& installed_before) {
  std::vector<project_logs::PackageChangeLogEntry> out;
  project_logs::PackageChangeLogWalk walk(plan, installed_before);
  while (auto entry = project_logs::package_change_log_entry_next(walk)) {
    // The walk has already moved past the entry it just returned, so that entry's change sits one
    // before `next`: with `next` at 3 it is `changes[2]`. This holds only inside the loop, after
    // an entry came back.
    const up::PackageChange& change = walk.changes[walk.next - 1]->second;
    // `if_install` is null for a removal, which therefore keeps its line; only an install change
    // without a package is dropped.
    if (const auto* install = change.if_install(); install != nullptr && !install->package) continue;
    out.push_back(std::move(*entry));
  }
  return out;
}

/// The work of one apply, all of it before the call is answered.
std::expected<void, CommandError> apply_changes(Pool& blocking, const ProjectApplyServices& services,
                                                const ApplyStates& s, const Context& context,
                                                const std::string& project_path, std::uint32_t version) {
  // Taken whatever follows: a stale or foreign plan is dropped, not put back.
  const std::shared_ptr<state::StoredChanges> stored = s.changes->take();
  // An empty state answers the same mismatch as a wrong version. The version is compared before
  // the project, so a plan that fails both tests reports the version.
  if (!stored || stored->version != version) {
    return std::unexpected(CommandError::unrecoverable_message("changes version mismatch"));
  }
  if (!stored->made_for(project_path)) {
    return std::unexpected(CommandError::unrecoverable_message("pending changes belong to another project"));
  }

  // One snapshot serves the whole apply, so the backup and the download limit follow the same
  // settings even if the configuration is replaced meanwhile.
  const std::shared_ptr<const state::GuiConfigSnapshot> config = s.config->get();
  // Counted now because the changes are moved out of `stored` further down; counting after that
  // would read a moved-from plan.
  const std::uint32_t total = install_count(stored->changes);

  if (config->config.auto_backup_before_install) {
    (void)context.emit_progress({total, 0, "Backing up the project first"});
    auto archive =
        backup_project_before_apply(blocking, *s.settings, *s.io, config->config, project_path, services.now());
    if (!archive) {
      // A failed backup is only logged, and the apply goes on to change the project without a
      // fresh archive.
      support::log::warn(project_target, "auto-backup before install failed: {}",
                         support::text::debug_string(archive.error()));
    }
  }
  (void)context.emit_progress({total, 0, ""});

  auto project = load_project(
      [&](fs::path folder) {
        return support::tasks::run_blocking(blocking, [folder = std::move(folder)] { return up::UnityProject::load(folder); });
      },
      fs::path(project_path));
  if (!project) return std::unexpected(std::move(project.error()));

  std::unordered_map<std::string, std::string> installed_before;
  // The versions are copied as text before the apply, because the activity lines compare the plan
  // with what was installed until now.
  for (const auto& [name, manifest] : project->installed_packages) installed_before.emplace(name, manifest.version.to_string());
  // Built this early since it needs the plan, which the apply consumes; the finished entries wait
  // here until the outcome is known.
  std::vector<project_logs::PackageChangeLogEntry> entries = activity_entries(stored->changes, installed_before);

  // The progress callback holds its own sender instead of referring to `context`. A failed send is
  // ignored, so a listener that is gone does not stop the installation.
  const up::PackageInstaller installer = up::progress_package_installer(
      velmoth_vpm::environment::InstallerContext{s.io, s.http->client.get(), &blocking, 1},
      download_parallelism(config->config), total,
      [send = context.progress_sender()](const up::InstallProgress& p) {
        (void)send(FileProgress32{p.total, p.proceed, p.last_proceed}.to_json());
      });
  // `stored` keeps the collection that the plan's packages point into.
  up::ApplyOptions options;
  options.pool = &blocking;
  // The closure refers to locals of this function, which is sound because `run_blocking` hands
  // back the result of the work and so returns only after it has ended.
  auto applied = support::tasks::run_blocking(
      blocking, [&] { return up::apply_pending_changes(*project, installer, std::move(stored->changes), options); });
  // Leaving here skips the stamp and the activity lines, so a failed apply is not logged as done.
  // The plan is gone by now, and a retry needs a new one.
  if (!applied) return std::unexpected(CommandError::from_error(applied.error()));

  support::log::info(project_target, "Applied pending changes to {}", project_path);
  const fs::path root = s.io->root();
  const fs::path folder = project->io.root();
  (void)support::tasks::run_blocking(blocking, [&] {
    // The outcome of the stamp does not reach the answer: the packages are already in place, so
    // the command still succeeds when the record could not be updated.
    update_project_updated_at(services.connect_database, root, folder, services.write_stderr);
  });
  for (auto& entry : entries) {
    project_logs::append_auto_activity(blocking, root, project_path, entry.kind, std::move(entry.message));
  }
  return {};
}

// The states and arguments are all decoded before the plan is taken, so a call with a missing or
// malformed argument fails and leaves the stored plan available.
CommandResult apply_pending_changes(Pool& blocking, const ProjectApplyServices& services, Invocation& in) {
  auto states = apply_states(in);
  if (!states) return std::unexpected(std::move(states.error()));
  const shell::Window window = in.call.calling_window();
  auto channel = in.args.required_string("channel");
  if (!channel) return std::unexpected(std::move(channel.error()));
  auto project_path = in.args.required_string("projectPath");
  if (!project_path) return std::unexpected(std::move(project_path.error()));
  auto version = in.args.required_u32("changesVersion");
  if (!version) return std::unexpected(std::move(version.error()));

  auto answer = run_async_command<FileProgress32, std::monostate>(
      in.workers, *channel, window, [&]() -> std::expected<Start, CommandError> {
        // The work reports through a context of its own: the call's task
        // only starts once the work is done.
        const Context context(window, *channel + ":progress", std::stop_token());
        // An error returned from this start step becomes the answer of the call itself, not an
        // event on the channel.
        auto done = apply_changes(blocking, services, *states, context, *project_path, *version);
        if (!done) return std::unexpected(std::move(done.error()));
        // Nothing is left for the task to do; it exists to deliver the finished event with its
        // empty value.
        return Start::next([](Context&) -> std::expected<std::monostate, CommandError> { return std::monostate{}; });
      });
  if (!answer) return std::unexpected(CommandFailure(std::move(answer.error())));
  return std::move(*answer);
}

}  // namespace

void define_project_apply_arms(Dispatcher& dispatcher, Pool& blocking, ProjectApplyServices services) {
  // Each arm copies this pointer, so the services live as long as the last arm that uses them,
  // well after this function has returned. The pool is held by plain address and gets no such
  // extension.
  auto shared = std::make_shared<const ProjectApplyServices>(std::move(services));
  Pool* pool = &blocking;
  (void)dispatcher.define("project_apply_pending_changes",
                          [pool, shared](Invocation& in) { return apply_pending_changes(*pool, *shared, in); });
  const std::pair<std::string_view, Migration> migrations[] = {
      {"project_migrate_project_to_2022", Migration::Unity2022},
      {"project_migrate_project_to_6000", Migration::Unity6000},
      {"project_migrate_project_to_vpm", Migration::Vpm},
  };
  // The arms run long after the loop, so each keeps its own copy of `migration`; a reference would
  // point into the local table, which is gone by then.
  for (const auto& [name, migration] : migrations) {
    (void)dispatcher.define(name, [pool, shared, migration](Invocation& in) {
      return migrate_project(*pool, *shared, migration, in);
    });
  }
}

}  // namespace orvandel::commands::project
