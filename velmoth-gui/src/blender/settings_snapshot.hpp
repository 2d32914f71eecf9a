#pragma once
// The portable settings of one Blender version (its theme, launch arguments
// and startup scripts) as they are exported to a file and read back.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/writer.hpp>

#include <orvandel/config/gui_config.hpp>

namespace orvandel::blender {

struct BlenderVersionSettingsSnapshot {
  /// `themeId`: the version's theme, none when it has none.
  std::optional<std::string> theme_id{};
  /// `launchArgs`.
  std::optional<std::string> launch_args{};
  /// `startupScripts`.
  std::vector<std::string> startup_scripts{};

  /// The three keys in this order, null for an absent text.
  void serialize(support::json::Writer& w) const;
  /// The file form: two-space indentation, every key on a line of its own,
  /// [] for no scripts, no line break at the end.
  [[nodiscard]] std::string to_pretty_text() const;

  friend bool operator==(const BlenderVersionSettingsSnapshot&, const BlenderVersionSettingsSnapshot&) = default;
};

/// The settings `config` holds for the version folder `version`: the theme
/// of the first `blenderVersionThemes` record naming it, the launch
/// arguments and scripts of its `blenderVersionMeta` entry (none and []
/// without one).
[[nodiscard]] BlenderVersionSettingsSnapshot settings_snapshot_of(const config::GuiConfig& config,
                                                                  std::string_view version);

}  // namespace orvandel::blender
