#pragma once
// The scheduling priority of the whole program. On Linux the nice value
// belongs to each thread (a new thread takes its creator's), so the program's
// priority is set on every thread listed in /proc/self/task.
//
// Raising the nice value is always allowed; lowering it again (back to 0)
// needs RLIMIT_NICE to reach that value or the CAP_SYS_NICE capability, which
// most users lack. Callers ask `nice_reachable(0)` before moving the program
// into the background, so that it is never left slow for good.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::os {

/// The nice value of a program in the background.
inline constexpr int background_nice = 10;
/// The nice value of a program in the foreground.
inline constexpr int normal_nice = 0;

/// The thread ids of the program (empty when /proc cannot be read).
[[nodiscard]] std::vector<pid_t> process_thread_ids();

/// Gives every thread of the program the nice value; a thread that refuses
/// is passed over. Answers how many threads took it.
std::size_t set_nice_of_all_threads(int nice);

/// A thread's nice value; none when it cannot be read.
[[nodiscard]] std::optional<int> nice_of_thread(pid_t tid);

/// Whether a soft RLIMIT_NICE of `limit` lets a thread lower its nice value
/// to `nice` (the limit is 20 minus the lowest reachable value).
[[nodiscard]] bool nice_allowed_by_limit(int nice, std::uint64_t limit);

/// Whether the "CapEff:" line of a /proc/<pid>/status text holds CAP_SYS_NICE.
[[nodiscard]] bool status_has_sys_nice(std::string_view status_text);

/// Whether the program may give its threads the nice value `nice` even when
/// that lowers it: by its RLIMIT_NICE or its CAP_SYS_NICE capability.
[[nodiscard]] bool nice_reachable(int nice);

/// What the priority command needs of the system; tests hand in their own.
struct PriorityLayer {
  /// `nice_reachable`.
  std::function<bool(int nice)> reachable;
  /// `set_nice_of_all_threads`, its outcome not looked at.
  std::function<void(int nice)> set_nice;
};

/// The layer on this process.
[[nodiscard]] PriorityLayer system_priority_layer();

}  // namespace platform::os
