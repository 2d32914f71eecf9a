/*
 * Reads and sets the nice values of the process's threads and judges whether a given nice value
 * may be set. Setting walks the thread ids under /proc/self/task, and the permission check tries
 * RLIMIT_NICE before the effective capabilities. system_priority_layer bundles the check and the
 * setter as callables.
 */
#include <platform/os/priority.hpp>

#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::os {

namespace {

// The bit number of CAP_SYS_NICE in the kernel's capability masks.
constexpr int kCapSysNice = 23;

std::optional<pid_t> parse_tid(std::string_view name) {
  pid_t tid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), tid);
  // The whole name must be a positive number, which drops the "." and ".." entries.
  if (ec != std::errc() || end != name.data() + name.size() || tid <= 0) return std::nullopt;
  return tid;
}

}  // namespace

std::vector<pid_t> process_thread_ids() {
  std::vector<pid_t> ids;
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return ids;
  while (dirent* e = ::readdir(dir)) {
    if (auto tid = parse_tid(e->d_name)) ids.push_back(*tid);
  }
  ::closedir(dir);
  return ids;
}

std::size_t set_nice_of_all_threads(int nice) {
  std::size_t set = 0;
  // Linux keeps a nice value per thread, so setting it for one id leaves the others alone. A
  // thread that has ended by now fails and is not counted.
  for (pid_t tid : process_thread_ids()) {
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) ++set;
  }
  return set;
}

std::optional<int> nice_of_thread(pid_t tid) {
  // -1 is also a valid nice value, so only an errno cleared beforehand tells it from a failure.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (nice == -1 && errno != 0) return std::nullopt;
  return nice;
}

bool nice_allowed_by_limit(int nice, std::uint64_t limit) {
  // RLIMIT_NICE counts upwards from nice 19: nice 19 needs a limit of 1, nice 0 needs 20 and nice
  // -5 needs 25.
  const int needed = 20 - nice;
  return needed <= 0 || static_cast<std::uint64_t>(needed) <= limit;
}

bool status_has_sys_nice(std::string_view status_text) {
  constexpr std::string_view key = "CapEff:";
  for (std::size_t pos = 0; pos < status_text.size();) {
    std::size_t end = status_text.find('\n', pos);
    if (end == std::string_view::npos) end = status_text.size();
    std::string_view line = status_text.substr(pos, end - pos);
    // After a last line without a newline this passes the end of the text and stops the loop.
    pos = end + 1;
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    std::uint64_t mask = 0;
    // The mask is hexadecimal without a "0x" prefix; 0000000000800000 has just bit 23 set and
    // gives true.
    auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), mask, 16);
    if (ec != std::errc() || ptr == line.data()) return false;
    return (mask >> kCapSysNice) & 1u;
  }
  return false;
}

bool nice_reachable(int nice) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NICE, &limit) == 0) {
    // An unlimited limit becomes the largest value, so every nice value passes the comparison.
    const std::uint64_t cur = limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(limit.rlim_cur);
    if (nice_allowed_by_limit(nice, cur)) return true;
  }
  std::ifstream in("/proc/self/status");
  std::stringstream text;
  text << in.rdbuf();
  // An unreadable status file leaves the text empty, which counts as lacking the capability.
  return status_has_sys_nice(text.str());
}

PriorityLayer system_priority_layer() {
  return PriorityLayer{
      .reachable = [](int nice) { return nice_reachable(nice); },
      .set_nice = [](int nice) { (void)set_nice_of_all_threads(nice); },
  };
}

}  // namespace platform::os
