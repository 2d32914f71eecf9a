#pragma once
// Running the Unity editor once in batch mode on a project, after a
// migration changed it, as a long-running command:
//
//   project_call_unity_for_migration {channel, projectPath, unityPath}
//     -> {"type":"Started"}, or the project's load error
//     channel:progress  each line the editor writes (standard output and
//                       standard error), trimmed, as a JSON text
//     channel:finished  {"type":"Success","value":{"type":"FinishedSuccessfully"}}
//                       {"type":"Success","value":{"type":"ExistsWithNonZero","status":"exit code: 1"}}
//                       {"type":"Failed","value":CommandError} (the editor could not be started)
//
// The editor runs as `unityPath -quit -batchmode -ignorecompilererrors
// -logFile - -projectPath <folder>` with no shell, standard input on the null
// device, in a process group of its own. The finished event comes after the
// last line: once the editor has exited, its output is awaited until both
// pipes close (at most `output_drain`). A cancel ends the run: no more lines
// go out after ":cancelled", the editor and its group are asked to end and
// killed after `terminate_grace`, and no finished event follows.

#include <filesystem>
#include <string>
#include <vector>

#include <platform/process/process.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::project {

struct UnityBatchLimits {
  /// How long a cancelled editor has between SIGTERM and SIGKILL.
  platform::process::Duration terminate_grace = std::chrono::seconds(10);
  /// How long the output may go on after the editor has exited.
  platform::process::Duration output_drain = std::chrono::seconds(5);
};

/// The editor's arguments for a batch run on the project folder `project`.
[[nodiscard]] std::vector<std::string> unity_batch_arguments(const std::filesystem::path& project);

/// The arm of `project_call_unity_for_migration`: the project is loaded on
/// `blocking`, the run is a task of the dispatcher's workers, and the output
/// is read on `blocking`.
[[nodiscard]] CommandResult call_unity_for_migration(support::tasks::Pool& blocking, const UnityBatchLimits& limits,
                                                     Invocation& in);

}  // namespace orvandel::commands::project
