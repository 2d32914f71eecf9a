/*
 * Launches the Unity editor on a project and tells which projects the editor holds open. A launch
 * keeps a fixed order: the editor path is checked and the project probed, the database record is
 * stamped, the launch time is saved in the configuration, the activity log gets its entry, and
 * last a pool task nobody waits for starts the process. The steps that can refuse return before
 * that task is made. The batch probe remembers run starts in one mutex-guarded map shared by its
 * calls, and turns ended runs into usage seconds in the same configuration. Database work runs on
 * the pool, and `joined` folds its two layers of failure into one.
 */
#include <orvandel/commands/project/open_unity.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/value.hpp>
#include <support/log/log.hpp>
#include <support/text/debug.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/project_management.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/environment/projects/list.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/project/unity_probe.hpp>
#include <orvandel/commands/project_logs/store.hpp>
#include <orvandel/os/cmd_line.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::project {

namespace fs = std::filesystem;
namespace json = support::json;
namespace env = velmoth_vpm::environment;
using support::error::ErrorKind;
using support::error::IoError;
using support::tasks::Clock;
using support::tasks::Pool;
using velmoth_litedb::DatabaseError;
using velmoth_litedb::ProjectDatabase;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace {

// ---- shared steps ----

CommandError database_failure(const DatabaseError& error) {
  // Just the message is passed on, so the answer lists no causes.
  return CommandError::from_chain(ErrorChain{error.message, {}});
}

/// The outcome of blocking work that answers a command error of its own.
template <class T>
std::expected<T, CommandError> joined(std::expected<std::expected<T, CommandError>, IoError> outcome) {
  // The outer error comes from running the work on the pool and is converted here; the inner one
  // is already a command error and passes through unchanged.
  if (!outcome) return std::unexpected(CommandError::from_error(outcome.error()));
  return std::move(*outcome);
}

/// A failed load or save of the interface configuration.
CommandError config_failure(const IoError& error) { return CommandError::from_error(error); }

// ---- opening ----

/// What a launch takes from the project's record.
struct LaunchRecord {
  // The key for the configuration's extras, so it keeps the record's own spelling; the requested
  // path stands in when the record's path is no text.
  std::string stored_path;
  // No value lets the configured defaults apply, while an empty list means no arguments and shuts
  // the defaults out.
  std::optional<std::vector<std::string>> custom_args;
  // The text as stored, not yet the editor's name for it; see `editor_build_target`.
  std::optional<std::string> build_target;
};

/// Refuses an editor path that names no executable regular file.
std::expected<void, IoError> check_editor(const std::string& unity_path) {
  struct stat st {};
  // `stat` follows symbolic links, so a link to an executable file is accepted.
  if (::stat(unity_path.c_str(), &st) != 0) {
    return std::unexpected(IoError::from_errno(errno, fmt::format("Unity editor not found: {}", unity_path)));
  }
  // Both tests are needed: folders normally carry the execute permission too, so `access` alone
  // would let a directory through.
  if (!S_ISREG(st.st_mode) || ::access(unity_path.c_str(), X_OK) != 0) {
    return std::unexpected(
        IoError(ErrorKind::PermissionDenied, fmt::format("Unity editor is not an executable file: {}", unity_path)));
  }
  return {};
}

/// Reads what the launch needs of the record, stamps its `LastModified` and
/// saves; the database closes (and its lock goes) on return. None without a
/// record, which leaves the database as it was.
std::expected<std::optional<LaunchRecord>, CommandError> stamp_record(const fs::path& root,
                                                                      const std::string& project_path) {
  auto database = ProjectDatabase::connect(root);
  if (!database) return std::unexpected(database_failure(database.error()));
  // Two layers: the outer one is a failed lookup, the inner one is empty when no record has this
  // path. The empty case returns before the stamp and the save.
  auto found = env::find_project_by_path(database->db, project_path);
  if (!found) return std::unexpected(CommandError::from_error(found.error()));
  if (!*found) return std::optional<LaunchRecord>();
  const env::ProjectRecord& record = **found;
  // The values are gathered into a struct of their own because `record` refers into `found`, which
  // ends with this function.
  LaunchRecord launch{std::string(record.path_str().value_or(project_path)), record.custom_unity_args(),
                      record.build_target() ? std::optional<std::string>(*record.build_target()) : std::nullopt};
  // A failed stamp returns before `save`, so this function writes nothing in that case.
  if (auto stamped = env::update_project_last_modified(database->db, project_path); !stamped) {
    return std::unexpected(CommandError::from_error(stamped.error()));
  }
  if (auto saved = database->save(); !saved) return std::unexpected(database_failure(saved.error()));
  return launch;
}

/// The editor's name of a stored build target; "win64" when none is stored.
std::optional<std::string_view> editor_build_target(const std::optional<std::string>& stored) {
  // The comparison is exact, letter case included: "Android" gives "android", but a stored
  // "android" gives no value and so no build target argument. The views returned point at literals
  // and stay valid.
  if (!stored || *stored == "Windows") return "win64";
  if (*stored == "Android") return "android";
  if (*stored == "iOS") return "ios";
  return std::nullopt;
}

// Custom arguments replace the defaults and are never merged with them. A record with custom
// arguments ["-x"] and target "Android" gives ["-x", "-buildTarget", "android"]; an empty custom
// list and no target give ["-buildTarget", "win64"], whatever the defaults are.
std::vector<std::string> launch_arguments(const std::optional<LaunchRecord>& record,
                                          const std::optional<std::vector<std::string>>& defaults) {
  std::vector<std::string> args;
  if (record && record->custom_args) {
    args = *record->custom_args;
  } else if (defaults) {
    args = *defaults;
  }
  const auto target = editor_build_target(record ? record->build_target : std::nullopt);
  // A "-buildTarget" given by the user wins, and its value is not looked at. The flag and its
  // value are two separate items, as the editor expects them.
  if (target && std::find(args.begin(), args.end(), "-buildTarget") == args.end()) {
    args.emplace_back("-buildTarget");
    args.emplace_back(*target);
  }
  return args;
}

// Wall clock time, because `last_launched` is stored and must mean the same after a restart. The
// batch probe measures durations with the monotonic `Clock` instead.
std::int64_t now_unix_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

/// Starts the editor on `blocking` without waiting for it; the outcome is
/// only logged.
void launch_detached(Pool& blocking, std::string unity_path, std::string project_path, std::vector<std::string> args) {
  (void)blocking.spawn(
      [unity_path = std::move(unity_path), project_path = std::move(project_path), args = std::move(args)] {
        // The closure owns its strings, since the task may run after the command has answered. The
        // project path goes in front of the launch arguments.
        std::vector<std::string> items = {"-projectPath", project_path};
        items.insert(items.end(), args.begin(), args.end());
        support::log::debug(unity_probe_target, "Unity full args: {}", support::text::debug(items));
        // The command may already have answered true, so a failed start can no longer reach the
        // caller and goes to the log.
        if (auto started = os::start_command("Unity", unity_path, items); !started) {
          support::log::error(unity_probe_target, {.project_path = project_path}, "Launching Unity {} for {}: {}",
                              unity_path, project_path, started.error().to_string());
          return;
        }
        support::log::info(unity_probe_target, {.project_path = project_path}, "Unity launch command issued for {}",
                           project_path);
      });
}

// States and arguments are resolved before any work, so a malformed call touches neither the
// database nor the configuration.
CommandResult open_unity(Pool& blocking, Invocation& in) {
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto project_path = in.args.required_string("projectPath");
  if (!project_path) return std::unexpected(std::move(project_path.error()));
  auto unity_path = in.args.required_string("unityPath");
  if (!unity_path) return std::unexpected(std::move(unity_path.error()));
  const fs::path root = (*io)->root();

  // The lambda may capture by reference because the call hands back the work's result, so the
  // locals outlive the work.
  auto held = joined(support::tasks::run_blocking(blocking, [&]() -> std::expected<bool, CommandError> {
    // The editor is checked before the probe: a bad editor path is an error even when the project
    // is already open.
    if (auto editor = check_editor(*unity_path); !editor)
      return std::unexpected(CommandError::from_error(editor.error()));
    return is_unity_running(*project_path);
  }));
  if (!held) return std::unexpected(std::move(held.error()));
  // An open project is a normal answer, not an error, and leaves the record, the configuration and
  // the activity log untouched.
  if (*held) {
    support::log::debug(unity_probe_target, {.project_path = *project_path},
                        "Unity already running for {}, skipping open", *project_path);
    return json::Value(false);
  }

  // This must stay after the probe, or a skipped open would still change `LastModified`. The
  // record also supplies the arguments and the key used below.
  auto record = joined(support::tasks::run_blocking(blocking, [&] { return stamp_record(root, *project_path); }));
  if (!record) return std::unexpected(std::move(record.error()));

  std::vector<std::string> args = launch_arguments(*record, (*config)->get()->config.default_unity_arguments);
  support::log::info(unity_probe_target, {.project_path = *project_path}, "Opening Unity {} for project {}",
                     *unity_path, *project_path);
  support::log::debug(unity_probe_target, "Unity args: {}", support::text::debug(args));

  {
    // The block limits the guard's life to this one change, so it is gone before the log entry and
    // the launch.
    state::GuiConfigMutGuard guard = (*config)->load_mut();
    // `is_unity_launching_batch` credits usage under the stored path, so using the same key here
    // keeps both values of a project in one entry.
    const std::string& key = *record ? (*record)->stored_path : *project_path;
    guard.config.project_extras[key].last_launched = now_unix_millis();
    // Saving consumes the guard. A failure returns here, and the editor is not started.
    if (auto saved = std::move(guard).save(); !saved) return std::unexpected(config_failure(saved.error()));
  }

  // This has to come before the next call, which moves `project_path` away.
  project_logs::append_auto_activity(blocking, root, *project_path, launch_activity_kind, "Launched Unity");
  launch_detached(blocking, std::move(*unity_path), std::move(*project_path), std::move(args));
  // True says that the launch was handed to the pool, not that the editor came up.
  return json::Value(true);
}

// ---- telling what is open ----

/// When the batch probe first found each project held by the editor, by its
/// stored path; one record for the program's run.
struct UnityRunStarts {
  // Guards `starts`; `probe_all` holds it for a whole pass.
  std::mutex mutex;
  // Holds an entry only between the pass that first saw a project held and the pass that sees it
  // free. The time is that of the first sighting, not of the editor's real start.
  std::map<std::string, Clock::time_point, std::less<>> starts;
};

// Probes on the calling thread and leaves `UnityRunStarts` alone, so asking about one project
// neither starts nor ends a counted run.
CommandResult is_unity_launching(Invocation& in) {
  auto project_path = in.args.required_string("projectPath");
  if (!project_path) return std::unexpected(std::move(project_path.error()));
  return json::Value(is_unity_running(*project_path));
}

/// The stored paths of every record whose `Path` is a text, in record order.
std::expected<std::vector<std::string>, CommandError> stored_paths(const fs::path& root,
                                                                   const velmoth_litedb::ConnectOptions& options) {
  auto database = ProjectDatabase::read(root, options);
  if (!database) return std::unexpected(database_failure(database.error()));
  std::vector<std::string> paths;
  for (const env::ProjectRecord& record : env::get_projects(**database)) {
    // A record without a text path cannot be probed or keyed, so it is left out of the reply.
    if (const auto path = record.path_str()) paths.emplace_back(*path);
  }
  return paths;
}

// What one pass brings back from the pool, so that the configuration is changed after the lock on
// the run starts is released.
struct Probed {
  json::Object reply;
  /// Runs seen ending in this pass: the stored path and the whole seconds.
  std::vector<std::pair<std::string, std::uint64_t>> ended;
};

Probed probe_all(UnityRunStarts& runs, const Clock& clock, const std::vector<std::string>& paths) {
  Probed out;
  // Held over the whole pass: two overlapping calls cannot both see the same run end and credit it
  // twice.
  std::lock_guard lock(runs.mutex);
  for (const std::string& path : paths) {
    const bool running = is_unity_running(path);
    const Clock::time_point now = clock.now();
    auto seen = runs.starts.find(path);
    // Only changes of state act. A project found held at 10 s and 40 s and free at 70.9 s keeps 10
    // s as its start and ends with 60 whole seconds.
    if (running && seen == runs.starts.end()) {
      runs.starts.emplace(path, now);
    } else if (!running && seen != runs.starts.end()) {
      // Clamped at zero, because a negative count would turn into a huge unsigned number of
      // seconds.
      const auto elapsed = now > seen->second ? now - seen->second : Clock::duration::zero();
      out.ended.emplace_back(path, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
      // Erasing lets the next run start afresh, and a path listed twice is credited once.
      runs.starts.erase(seen);
    }
    (void)out.reply.insert(path, json::Value(running));
  }
  return out;
}

CommandResult is_unity_launching_batch(Pool& blocking, UnityRunStarts& runs, const Clock& clock, Invocation& in) {
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  const fs::path root = (*io)->root();
  // The project list's database options, its cache of loaded files included.
  velmoth_litedb::ConnectOptions connect;
  // The project list state is optional here: without it the default options apply and the command
  // still works.
  if (auto list = managed_state<environment::projects::ProjectListState>(in, "project_list")) {
    connect = (*list)->services().connect;
  }

  // The paths are copied out and the database is closed before the probing starts.
  auto paths = joined(support::tasks::run_blocking(blocking, [&] { return stored_paths(root, connect); }));
  if (!paths) return std::unexpected(std::move(paths.error()));
  auto probed = support::tasks::run_blocking(blocking, [&] { return probe_all(runs, clock, *paths); });
  if (!probed) return std::unexpected(CommandError::from_error(probed.error()));

  // The configuration is opened and saved only when a run has ended, so an ordinary poll writes
  // nothing.
  if (!probed->ended.empty()) {
    state::GuiConfigMutGuard guard = (*config)->load_mut();
    for (const auto& [path, seconds] : probed->ended) {
      guard.config.project_extras[path].usage_seconds += seconds;  // wraps at 64 bits
    }
    if (auto saved = std::move(guard).save(); !saved) return std::unexpected(config_failure(saved.error()));
  }
  return json::Value(std::move(probed->reply));
}

/// The editor path stored for every record that has one, from one read of
/// the database.
std::expected<json::Object, CommandError> stored_editors(const fs::path& root,
                                                         const velmoth_litedb::ConnectOptions& options) {
  auto database = ProjectDatabase::read(root, options);
  if (!database) return std::unexpected(database_failure(database.error()));
  json::Object out;
  for (const env::ProjectRecord& record : env::get_projects(**database)) {
    const auto path = record.path_str();
    const auto editor = record.unity_path();
    // Both values are needed, since the path is the key and the editor its value.
    if (path && editor) (void)out.insert(std::string(*path), json::Value(std::string(*editor)));
  }
  return out;
}

CommandResult unity_path_batch(Pool& blocking, Invocation& in) {
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  const fs::path root = (*io)->root();
  velmoth_litedb::ConnectOptions connect;
  // Takes the same options as the batch probe, and the defaults when no project list is managed.
  if (auto list = managed_state<environment::projects::ProjectListState>(in, "project_list")) {
    connect = (*list)->services().connect;
  }
  auto editors = joined(support::tasks::run_blocking(blocking, [&] { return stored_editors(root, connect); }));
  if (!editors) return std::unexpected(std::move(editors.error()));
  return json::Value(std::move(*editors));
}

}  // namespace

void define_project_launch_arms(Dispatcher& dispatcher, Pool& blocking, LaunchOptions options) {
  Pool* pool = &blocking;
  // Shared ownership keeps one map for the life of the handler, and copies of the closure still
  // refer to that same map.
  auto runs = std::make_shared<UnityRunStarts>();
  (void)dispatcher.define("project_open_unity", [pool](Invocation& in) { return open_unity(*pool, in); });
  (void)dispatcher.define("project_is_unity_launching", is_unity_launching);
  (void)dispatcher.define("project_is_unity_launching_batch", [pool, runs, clock = options.clock](Invocation& in) {
    return is_unity_launching_batch(*pool, *runs, clock, in);
  });
  (void)dispatcher.define("project_get_unity_path_batch",
                          [pool](Invocation& in) { return unity_path_batch(*pool, in); });
  (void)dispatcher.define("project_call_unity_for_migration", [pool, limits = options.batch](Invocation& in) {
    return call_unity_for_migration(*pool, limits, in);
  });
}

}  // namespace orvandel::commands::project
