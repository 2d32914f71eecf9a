#pragma once
// The glass backdrop: `capture_glass_backdrop` {force?} answers a picture of
// the screen under the main window's client area, shrunk to a third in each
// direction, as a PNG in Base64; "" when the screen shows what the last
// capture showed, and on every failure (no main window, an area below 16
// pixels either way, no screen to read). `force` starts afresh, so that the
// next capture counts as changed.

#include <atomic>
#include <cstdint>
#include <string>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/shell/screen_capture.hpp>

namespace orvandel::commands::glass {

/// The fingerprint of the last capture of the process; 0 before the first.
inline std::atomic<std::uint64_t> last_backdrop_fingerprint{0};

/// The smallest client area captured, either way.
inline constexpr std::uint32_t smallest_backdrop_side = 16;

/// Copies `rect` through `screen`, then answers the PNG of its shrunk
/// picture, or "" when its fingerprint equals the last one or anything
/// fails. The fingerprint is stored before the shrink and the encoding.
[[nodiscard]] std::string capture_backdrop_png(const shell::ScreenCapture& screen, const shell::ScreenRect& rect);

/// Gives `capture_glass_backdrop` its arm; the capture runs on `blocking`.
void define_glass_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::glass
