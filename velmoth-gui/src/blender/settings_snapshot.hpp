#pragma once
// The portable settings of one Blender version (its theme, launch arguments
// and startup scripts) as they are exported to a file and read back.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/error.hpp>
#include <support/json/reader.hpp>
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

/// A snapshot read strictly at the reader's value: an object whose
/// `startupScripts` (an array of strings) is required and whose `themeId`
/// and `launchArgs` (strings) may be missing or null, other keys passed
/// over and a repeated key refused; or an array of the three values in that
/// order.
[[nodiscard]] support::json::Result<BlenderVersionSettingsSnapshot> read_settings_snapshot_value(
    support::json::Reader& r);

/// A whole settings file: one snapshot with only blanks, tabs, carriage
/// returns and line feeds around it (a byte order mark is refused). The
/// error carries its line and column.
[[nodiscard]] std::expected<BlenderVersionSettingsSnapshot, support::json::Error> read_settings_snapshot(
    std::string_view text);

/// The settings `config` holds for the version folder `version`: the theme
/// of the first `blenderVersionThemes` record naming it, the launch
/// arguments and scripts of its `blenderVersionMeta` entry (none and []
/// without one).
[[nodiscard]] BlenderVersionSettingsSnapshot settings_snapshot_of(const config::GuiConfig& config,
                                                                  std::string_view version);

}  // namespace orvandel::blender
