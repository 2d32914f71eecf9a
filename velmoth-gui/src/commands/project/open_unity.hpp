#pragma once
// Opening a project in the Unity editor, and telling which projects the
// editor holds open (judged from its lock file, see `is_unity_running`):
//
//   project_open_unity                {projectPath, unityPath} -> true, or false when the editor holds it already
//   project_is_unity_launching        {projectPath}            -> true | false
//   project_is_unity_launching_batch  {}                       -> {"<stored path>": true | false, ...}
//   project_get_unity_path_batch      {}                       -> {"<stored path>": "<editor path>", ...}
//
// An open starts `unityPath -projectPath <projectPath> <arguments>` detached
// and does not wait for it. The arguments are the record's custom arguments
// when it has a list (even an empty one), else the configuration's
// `defaultUnityArguments` when set, else none; then "-buildTarget" and the
// editor's name of the record's build target ("win64" without one or
// without a record, "android", "ios"; none for any other text), unless an
// argument is exactly "-buildTarget" already. Before the start the record's
// `LastModified` is stamped, the project's `lastLaunched` set and "Launched
// Unity" added to its log. An editor path that is no executable file is
// refused before anything is written.
//
// The batch probe tells for every project of the database whether the
// editor holds it, and credits the time between the first call that found a
// project held and the first that found it free to its `usageSeconds`.
// `lastLaunched` and `usageSeconds` live under the record's stored path (an
// open of a project without a record uses `projectPath` as given).
//
// The editor batch answers, from one read of the database, the editor path
// that each record stores (as `project_get_unity_path` does for one
// project); a record without one has no key. The project list reads the
// editors of all its rows with it.
//
// Log target "orvandel::unity". The commands take the managed
// `GuiConfigState` ("config") and `DefaultEnvironmentIo` ("io").

#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/project/unity_batch.hpp>

namespace orvandel::commands::project {

/// The activity kind of a launch in the project's log.
inline constexpr std::string_view launch_activity_kind = "launch";

struct LaunchOptions {
  /// The monotonic clock of the batch probe's usage time.
  support::tasks::Clock clock{};
  UnityBatchLimits batch{};
};

/// Gives `project_open_unity`, `project_is_unity_launching`,
/// `project_is_unity_launching_batch`, `project_get_unity_path_batch` and
/// `project_call_unity_for_migration` their arms. File, database and process work runs on `blocking`, which
/// must outlive the dispatcher's tasks. Each call makes its own record of
/// open editors for the batch probe: the program calls it once.
void define_project_launch_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, LaunchOptions options = {});

}  // namespace orvandel::commands::project
