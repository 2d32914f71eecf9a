#pragma once
// The colours of a theme's preview swatches:
//
//   blender_theme_sample {themeId} -> {backgroundType, viewportHi, viewportLo, panelHeader, panelBack} | null
//
// The theme's XML file is looked for in the theme library first, then in the
// user_default extensions of each installed version in list order. Its text
// is not parsed as XML: each value is the quoted text after the first
// `name=` anywhere in it. A colour of at least 7 bytes starting with "#"
// keeps its first 7 (the alpha digits go). Runs on the calling thread, reads
// one file and never fails on odd text; a missing, unreadable or non-UTF-8
// file answers null.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <support/json/value.hpp>

namespace orvandel::commands {
class Dispatcher;
}

namespace orvandel::commands::blender {

/// The largest theme file read; a larger one answers null.
inline constexpr std::size_t max_theme_xml_size = std::size_t{16} << 20;

/// The answer's five values.
struct BlenderThemeSample {
  std::string background_type;
  std::string viewport_hi;
  std::string viewport_lo;
  std::string panel_header;
  std::string panel_back;

  [[nodiscard]] support::json::Value to_json() const;
  friend bool operator==(const BlenderThemeSample&, const BlenderThemeSample&) = default;
};

/// The quoted value at the start of `rest` (after white space), trimmed; a
/// "#" colour cut to 7 bytes, or to the last character boundary before them.
[[nodiscard]] std::optional<std::string> theme_xml_value(std::string_view rest);
/// The value after the first `name=` in `text`.
[[nodiscard]] std::optional<std::string> theme_xml_attribute(std::string_view text, std::string_view name);
/// The five values of a theme's text, defaults for the missing ones.
[[nodiscard]] BlenderThemeSample theme_sample_of(std::string_view text);

/// Defines `blender_theme_sample`.
void define_theme_sample_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::blender
