#pragma once
// The user's custom theme and the window glass level. The native side stores
// both as given (the glass at most 100) and the interface applies them; each
// setter tells every web view after a successful save.
//
//   environment_get_custom_theme   the theme with its thirteen keys, or null
//   environment_set_custom_theme   theme (a record, an array of 5 to 13
//                                  values, null or absent)    custom_theme
//                                  then "custom-theme-changed" (null)
//   environment_window_glass       the stored level, unchanged
//   environment_set_window_glass   value (u8, stored as at most 100)
//                                  window_glass, then "window-glass-changed"
//                                  (the stored level)

#include <cstdint>
#include <string_view>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::config {

inline constexpr std::string_view custom_theme_changed_event = "custom-theme-changed";
inline constexpr std::string_view window_glass_changed_event = "window-glass-changed";
/// The highest level the setter stores.
inline constexpr std::uint8_t window_glass_most = 100;

void define_theme_glass_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::config
