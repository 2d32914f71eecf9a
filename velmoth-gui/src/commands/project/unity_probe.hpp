#pragma once
// Two services of the commands that start Unity on a project: whether the
// editor holds the project open, and the task that carries the text output
// of a Unity batch run to the log and to the interface.
//
// Log targets: "orvandel::unity" (the probe, debug level),
// "velmoth_gui::unity" (every output line, debug level; the target begins
// with "velmoth", so these records pass the logger's filter) and
// "orvandel::commands::project" (output errors).

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <support/json/value.hpp>

#include <orvandel/commands/project/project_target.hpp>
#include <orvandel/shell/app.hpp>

namespace orvandel::commands::project {

inline constexpr std::string_view unity_probe_target = "orvandel::unity";
inline constexpr std::string_view unity_output_target = "velmoth_gui::unity";
/// The size of the forwarder's read buffer; a line may be longer.
inline constexpr std::size_t unity_output_buffer_size = 8192;

/// Whether another holder has the project's Unity lock file
/// (`os::unity_lockfile`) locked; when that cannot be told (no such file
/// among other reasons), the line `is_unity_running` logs:
/// "is_unity_running: couldn't check lock file at {path}: {error}".
[[nodiscard]] std::expected<bool, std::string> probe_unity_lock(const std::filesystem::path& project);

/// True while Unity has the project open. Never fails: a probe that cannot
/// tell logs its line at debug level and answers false.
[[nodiscard]] bool is_unity_running(const std::filesystem::path& project);

/// Reads the readable file descriptor `fd` (one output pipe of a Unity
/// process) to its end, line by line: a line ends at a line feed, which goes
/// together with one carriage return right before it, and the last line may
/// end at the end of the input. Each line is logged unchanged at debug level
/// and sent, trimmed of Unicode White_Space, as a JSON text in the event
/// `event` through `app` (which must not be null). A failed send logs
/// "error sending stdout: {}" and goes on with the next line; a read error or
/// a line that is not UTF-8 logs "error reading unity output: {}" and ends
/// the reading. Takes `fd` over and closes it before it returns.
///
/// Blocks until the pipe ends: run it as a task of its own on the blocking
/// pool, one per pipe, without waiting for it.
void forward_unity_output(int fd, std::shared_ptr<shell::App> app, std::string event);

/// Sends one line's payload; a failure is logged and the reading goes on.
using UnityOutputSender = std::function<std::expected<void, shell::EmitError>(const support::json::Value& payload)>;

/// The same, each line sent through `send` (for one call's progress, which
/// stops when the call is cancelled).
void forward_unity_output(int fd, const UnityOutputSender& send);

}  // namespace orvandel::commands::project
