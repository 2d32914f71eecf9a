#pragma once
// The start-up timeline: named moments of one start, in milliseconds since
// the process was started, written to the log at debug level under the
// target "velmoth_gui::timeline" (a debug target the process filter lets
// through). The native side marks its steps as they happen; the page sends
// its own `performance` marks once the revealed window has painted, and they
// are written on the same scale, so one log shows where a start spent its
// time:
//
//   2026-...  [DEBUG] velmoth_gui::timeline:    41.3 ms  native: log threads
//   2026-...  [DEBUG] velmoth_gui::timeline:   402.8 ms  page: first route rendered
//
//   timeline::mark("native: context created");
//   timeline::page_marks(payload);        // the page's "startup-timeline" event
//
// The lines go to the standard error stream and the log file only: the log
// thread keeps them out of the ring of recent entries and the "log" event.
//
// A mark made before the logger is installed goes nowhere: the program takes
// the time of its first moments with `now_ms` and writes them with `mark_at`
// once it can.

#include <string_view>

#include <support/json/value.hpp>

namespace orvandel::logging::timeline {

inline constexpr std::string_view timeline_target = "velmoth_gui::timeline";
/// The event the page emits with its marks.
inline constexpr std::string_view page_event = "startup-timeline";

/// Milliseconds from the start of the process to now (from the first call
/// when the system does not tell when the process started).
[[nodiscard]] double now_ms();

/// Writes "{ms} ms  {what}" for now.
void mark(std::string_view what);
/// Writes "{ms} ms  {what}" for a moment measured earlier.
void mark_at(double ms, std::string_view what);

/// Whether the start is still being timed: from the process start until the
/// page's marks arrived, a minute at most (per-request figures are only worth
/// logging then).
[[nodiscard]] bool timing();

/// The page's marks: {"origin": the page's time origin in milliseconds since
/// the Unix epoch, "marks": [{"name", "at": milliseconds since the origin}]}.
/// Each becomes one line on the process's scale, "page: {name}"; what is
/// malformed is skipped. Ends the timing.
void page_marks(const support::json::Value& payload);

/// The page's time scale converted to the process's: `epoch_ms` (wall clock)
/// as milliseconds since the process start, given a wall-clock and a
/// process-scale reading of the same moment.
[[nodiscard]] constexpr double process_ms_of(double epoch_ms, double now_epoch_ms, double now_process_ms) {
  return now_process_ms - (now_epoch_ms - epoch_ms);
}

}  // namespace orvandel::logging::timeline
