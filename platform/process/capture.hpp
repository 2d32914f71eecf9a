#pragma once
// A run of an outside program for what it prints: both output streams
// captured (each up to `MAX_CAPTURED_BYTES`, its head and its tail), and a
// time limit after which the program is killed.
//
//   auto child = process::spawn(process::captured({.program = hub, .args = {...}}));
//   if (!child) return child.error();              // it could not be started
//   auto run = process::capture(*child, 120s);     // {status, out, err}, or killed at the limit

#include <cstddef>
#include <string>
#include <string_view>

#include <platform/process/process.hpp>

namespace platform::process {

/// The most kept of one output stream. A longer stream keeps its first and
/// its last half of this, with a line between them that says how many
/// bytes were left out; the rest is read and dropped.
inline constexpr std::size_t MAX_CAPTURED_BYTES = std::size_t{1} << 20;

/// What a finished captured run left.
struct CapturedRun {
  ExitStatus status;
  std::string out;
  std::string err;
};

/// `command` made ready for a captured run: standard output and error piped
/// (whatever it said for them), in a process group of its own. Start it with
/// `spawn`, which fails with the start error, then `capture` it.
[[nodiscard]] Command captured(Command command);

/// Reads both output streams of `child` (started from `captured`) while it
/// runs and waits for its end, for at most `limit` in all. Reading stops once
/// both streams have ended, or once the program has ended (what a process it
/// left behind still holds open is not waited for). When the limit comes
/// first the program and its group are killed and reaped, and the capture
/// fails with `time_limit_error`. Blocking.
[[nodiscard]] std::expected<CapturedRun, support::error::IoError> capture(Child& child, Duration limit);

/// The failure of a capture of `program` stopped at `limit`: "{program} did
/// not exit within {limit}; it was killed". Callers tell it from the other
/// failures by comparing.
[[nodiscard]] support::error::IoError time_limit_error(std::string_view program, Duration limit);

}  // namespace platform::process
