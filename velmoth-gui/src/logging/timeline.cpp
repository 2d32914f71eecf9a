#include <orvandel/logging/timeline.hpp>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <support/log/log.hpp>

namespace orvandel::logging::timeline {

namespace json = support::json;
using Clock = std::chrono::steady_clock;

namespace {

/// How long ago the process started, as the kernel tells it: its start time
/// in clock ticks since boot against the boot-time clock now. None when it
/// cannot be read.
std::optional<double> process_age_ms() {
  std::FILE* file = std::fopen("/proc/self/stat", "r");
  if (!file) return std::nullopt;
  char text[1024];
  const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[n] = '\0';
  // The name in parentheses may hold blanks; the fields after it are plain.
  const char* p = std::strrchr(text, ')');
  if (!p) return std::nullopt;
  ++p;
  // After the name: state (field 3) ... starttime (field 22).
  for (int field = 3; field < 22; ++field) {
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
  }
  char* end = nullptr;
  const unsigned long long ticks = std::strtoull(p, &end, 10);
  if (end == p) return std::nullopt;
  const long per_second = ::sysconf(_SC_CLK_TCK);
  timespec boot{};
  if (per_second <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return std::nullopt;
  const double now = static_cast<double>(boot.tv_sec) * 1000.0 + static_cast<double>(boot.tv_nsec) / 1e6;
  const double age = now - static_cast<double>(ticks) * 1000.0 / static_cast<double>(per_second);
  // A figure outside a minute is not a start-up's.
  if (age < 0 || age > 60'000) return std::nullopt;
  return age;
}

Clock::time_point origin() {
  static const Clock::time_point at = [] {
    const auto now = Clock::now();
    const auto age = process_age_ms().value_or(0.0);
    return now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(age));
  }();
  return at;
}

std::atomic<bool> page_reported = false;

}  // namespace

double now_ms() { return std::chrono::duration<double, std::milli>(Clock::now() - origin()).count(); }

void mark_at(double ms, std::string_view what) { support::log::debug(timeline_target, "{:8.1f} ms  {}", ms, what); }

void mark(std::string_view what) { mark_at(now_ms(), what); }

bool timing() {
  // A page that never reports ends the timing after a minute all the same.
  return !page_reported.load(std::memory_order_relaxed) && now_ms() < 60'000;
}

void page_marks(const json::Value& payload) {
  const double process_now = now_ms();
  const double epoch_now =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  const json::Object* object = payload.if_object();
  const json::Value* origin_value = object ? object->find("origin") : nullptr;
  const auto page_origin = origin_value ? origin_value->as_f64() : std::nullopt;
  if (!page_origin) return;
  page_reported = true;
  const auto on_scale = [&](double at) { return process_ms_of(*page_origin + at, epoch_now, process_now); };
  if (const json::Value* list = object->find("marks"); list && list->is_array()) {
    for (const auto& item : *list->if_array()) {
      const json::Object* m = item.if_object();
      const json::Value* name = m ? m->find("name") : nullptr;
      const json::Value* at = m ? m->find("at") : nullptr;
      if (!name || !name->is_string() || !at || !at->as_f64()) continue;
      mark_at(on_scale(*at->as_f64()), fmt::format("page: {}", name->if_string()->view()));
    }
  }
}

}  // namespace orvandel::logging::timeline
