#pragma once
// The pixels of a part of the screen, as a managed state of the application:
// the window backend registers its `ScreenCapture` when it can read the
// screen, commands take it with `app.try_state<shell::ScreenCapture>()`,
// tests register a scripted function.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvandel::shell {

/// A rectangle of the screen in physical pixels.
struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ScreenCapture {
  /// The pixels of `rect`: width × height pixels of 4 bytes each (blue,
  /// green, red, unused), rows from the top, no padding; none when the
  /// screen cannot be read there. May run on any thread.
  std::function<std::optional<std::string>(const ScreenRect& rect)> capture;
};

}  // namespace orvandel::shell
