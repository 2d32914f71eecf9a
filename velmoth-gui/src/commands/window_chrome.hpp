#pragma once
// The commands of the interface's own window frame: the main window has no
// system title bar, so the interface draws one and drives the window with
// these. Each acts on the calling window and only forwards requests to the
// window system; none keeps state.
//
//   window_reveal           show, then focus the window and its web view (the window starts hidden)
//   window_minimize         window_maximize_toggle   window_is_maximized
//   window_close            window_start_drag        window_toggle_devtools (no effect)
//
// Log target `orvandel::commands::window_chrome`.

#include <string_view>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::window_chrome {

inline constexpr std::string_view window_chrome_target = "orvandel::commands::window_chrome";

/// Gives the seven commands their arms.
void define_window_chrome_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::window_chrome
