#pragma once
// Asking an editor for its version by running it once:
//
//   Unity -version -batchmode -quit -noUpm -nographics -projectPath <uuid> -logfile
//
// The project path is a fresh random UUID, so it names no existing project.
// The program is started directly (an argument vector, no shell) in this
// process's working folder, with both output streams captured; it gets a
// time limit, after which it is killed (with the process group it leads).

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <platform/process/process.hpp>
#include <support/error/error.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

namespace velmoth_vpm::unity {

/// How long an outside program run for an answer (an editor's version, the
/// list of Unity Hub's editors) may take before it is killed.
inline constexpr std::chrono::seconds PROGRAM_RUN_LIMIT{120};

/// What a finished run of an outside program left: how it ended and its
/// standard output.
struct ProgramOutput {
  platform::process::ExitStatus status;
  std::string stdout_bytes;
};

/// Runs `program` with `args` directly (no shell), in a process group of its
/// own, with both output streams captured, and waits for its end for at most
/// `limit`; then it is killed with its group and the run fails with
/// "{program} did not exit within {limit}; it was killed". Standard error is
/// drained and dropped. Fails with the start error when the program cannot
/// be run. Blocking.
[[nodiscard]] std::expected<ProgramOutput, support::error::IoError> run_for_output(
    const std::filesystem::path& program, std::vector<std::string> args, std::chrono::nanoseconds limit);

/// The arguments of the version run, `project_path` after "-projectPath".
[[nodiscard]] std::vector<std::string> version_run_arguments(std::string_view project_path);

struct VersionRunOptions {
  std::chrono::nanoseconds limit = PROGRAM_RUN_LIMIT;
};

/// The version the editor `unity` reports. Fails with the start error when
/// the program cannot be run; "{program} did not exit within {limit}; it was
/// killed" when it outlives the limit; "Unity exists with non zero value:
/// {status}" ("exit code: N", "signal: N") when it does not end with 0;
/// "invalid version" when its output before the first space is not UTF-8;
/// "invalid version: {text}" when that text, trimmed of Unicode White_Space,
/// is no Unity version. The last three are invalid-input errors. Standard
/// error is drained and never looked at. Blocking.
[[nodiscard]] std::expected<version::UnityVersion, support::error::IoError> call_unity_for_version(
    const std::filesystem::path& unity, const VersionRunOptions& options = {});

}  // namespace velmoth_vpm::unity
