#pragma once
// The time written for people in reports (the "Time: " lines of the crash
// and diagnostics reports): RFC 3339 with the local offset, the seconds
// followed by the fewest of 3, 6 or 9 fractional digits that hold the value
// exactly (none when it is a whole second), and the offset always as
// "+hh:mm" or "-hh:mm", never "Z".
//
//   2025-01-31T09:05:07+00:00
//   2025-01-31T09:05:07.120+09:00
//   2025-01-31T09:05:07.000001-05:30

#include <string>

#include <orvandel/logging/logging.hpp>

namespace orvandel::logging {

[[nodiscard]] std::string report_time_text(const LocalTime& time);

}  // namespace orvandel::logging
