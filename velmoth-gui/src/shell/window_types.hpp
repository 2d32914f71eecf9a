#pragma once
// The records that describe a window: how one is created, the operations on
// it, what the backend reports of it and the events it sends. Sizes are
// logical pixels where the program asks for them and physical pixels where
// the backend reports them.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvandel::shell {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

/// A point on the screen, in physical pixels.
struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

/// `size` cut down, side by side, to what fits in `bound`.
[[nodiscard]] constexpr Size fit_within(Size size, Size bound) {
  return Size{std::min(size.width, bound.width), std::min(size.height, bound.height)};
}

/// How a window is created. Sizes are logical pixels.
struct WindowOptions {
  std::string label;
  std::string title;
  /// The page to open (a path of the embedded interface).
  std::string url;
  std::optional<Size> inner_size;
  std::optional<Size> min_inner_size;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool transparent = false;
  std::optional<Rgba> background;
  /// Run in the top frame before the document's own scripts.
  std::string initialization_script;
  /// Whether the top frame may navigate to a URL; empty allows everything.
  /// New windows that pages ask for are never opened.
  std::function<bool(std::string_view url)> allow_navigation;
};

/// `Focus` asks for the window's focus, `FocusWebView` for the keyboard focus
/// inside it on its web view. `MemoryUsageNormal` and `MemoryUsageLow` set
/// how much memory the window's web view should aim to use (low while the
/// window has lost the focus).
enum class WindowOp {
  Show,
  Hide,
  Focus,
  FocusWebView,
  Unminimize,
  Minimize,
  Maximize,
  ToggleMaximize,
  StartDrag,
  Close,
  ToggleDevtools,
  MemoryUsageNormal,
  MemoryUsageLow,
};

/// What the backend reports of a window. Sizes are physical pixels.
struct WindowState {
  bool visible = false;
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  double scale_factor = 1.0;
  Size inner_size;
  /// Where the inner (client) area starts on the screen; none when the
  /// backend cannot tell (a window not on screen yet).
  std::optional<Position> inner_position;
  /// The work area (the monitor less panels and docks) of the monitor that
  /// shows the window; none when the backend cannot tell.
  std::optional<Size> work_area;
};

/// Something that happened to a window.
struct WindowEvent {
  struct Focused {
    bool focused = false;
  };
  /// The new inner size in physical pixels.
  struct Resized {
    Size size;
  };
  struct CloseRequested {};
  struct Destroyed {};
  std::variant<Focused, Resized, CloseRequested, Destroyed> event;
};

}  // namespace orvandel::shell
