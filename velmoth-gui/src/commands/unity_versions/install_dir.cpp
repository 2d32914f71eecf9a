/*
 * Trims and reads the configured install folder, and writes a new one back to the configuration.
 * Reading and writing share one trim, so blank text means no folder either way.
 */
#include <orvandel/commands/unity_versions/install_dir.hpp>

#include <utility>

#include <support/text/white_space.hpp>

#include <orvandel/config/gui_config.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::unity_versions {

std::optional<std::string> trimmed_install_dir(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = support::text::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> effective_install_dir(const config::GuiConfig& config) {
  return trimmed_install_dir(config.unity_install_dir_override);
}

std::expected<void, CommandError> set_install_dir(state::GuiConfigState& config, const std::optional<std::string>& dir) {
  std::optional<std::string> value = trimmed_install_dir(dir);
  // The text is trimmed before the mutable guard is taken. Saving consumes the guard, so every
  // change to the configuration must come before that call.
  state::GuiConfigMutGuard guard = config.load_mut();
  guard.config.unity_install_dir_override = std::move(value);
  if (auto saved = std::move(guard).save(); !saved) return std::unexpected(CommandError::from_error(saved.error()));
  return {};
}

}  // namespace orvandel::commands::unity_versions
