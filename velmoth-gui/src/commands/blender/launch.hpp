#pragma once
// Opening an installed Blender version for the user, and the running time of
// the versions it opened:
//
//   blender_version_launch          {folder}  -> null
//   blender_versions_running_batch  {}        -> {folder: still running, ...}
//
// A launch applies the version's chosen theme first (a failed theme run only
// warns), then starts the version's `blender` in a session of its own with
// `BLENDER_USER_EXTENSIONS` set to the version's extensions folder, the
// version's launch arguments and "--python <script>" for each startup script
// that still exists, with the program's standard streams. The process is
// kept in `RunningBlenderState` (a later launch of the folder replaces the
// entry) and the launch time is saved as `lastLaunched`. The batch, which
// the interface polls, probes every kept process without waiting: one still
// running is true; one that ended is false once, is forgotten, and adds the
// whole seconds since its start to its version's `usageSeconds`.
//
//   split_launch_args("--factory-startup -p 0 0 '1920 1080'")
//     -> {"--factory-startup", "-p", "0", "0", "1920 1080"}

#include <string>
#include <string_view>
#include <vector>

#include <platform/process/process.hpp>
#include <support/tasks/clock.hpp>

#include <orvandel/commands/blender/theme_apply.hpp>

namespace support::tasks {
class Pool;
}
namespace orvandel::commands {
class Dispatcher;
}

namespace orvandel::commands::blender {

/// Splits a version's launch-argument text into arguments. White space
/// (the Unicode White_Space set) outside quotes separates arguments; a
/// double or single quote groups what lies up to the same quote again,
/// the other quote included, and is itself dropped. Quotes may open in the
/// middle of a word, an empty pair gives an empty argument, and a quote
/// never closed runs to the end of the text. A backslash is an ordinary
/// character. Bytes that are not UTF-8 are kept as they are.
[[nodiscard]] std::vector<std::string> split_launch_args(std::string_view text);

struct BlenderLaunchOptions {
  /// The monotonic clock the running time is counted on.
  support::tasks::Clock clock{};
  /// The longest a theme run before a launch may take.
  platform::process::Duration theme_limit = theme_run_limit;
};

/// Defines both commands; the theme runs wait on `blocking`, which must
/// outlive every call.
void define_launch_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, BlenderLaunchOptions options);

}  // namespace orvandel::commands::blender
