#include <orvandel/logging/report_time.hpp>

#include <chrono>

#include <fmt/format.h>

namespace orvandel::logging {

std::string report_time_text(const LocalTime& time) {
  const auto since = time.time.time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         since - std::chrono::floor<std::chrono::seconds>(since))
                         .count();
  std::string text = time.format("%Y-%m-%dT%H:%M:%S");
  if (nanos % 1'000'000 == 0) {
    if (nanos != 0) text += fmt::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    text += fmt::format(".{:06}", nanos / 1'000);
  } else {
    text += fmt::format(".{:09}", nanos);
  }
  const std::int32_t minutes = time.offset_seconds / 60;
  const std::int32_t magnitude = minutes < 0 ? -minutes : minutes;
  text += fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

}  // namespace orvandel::logging
