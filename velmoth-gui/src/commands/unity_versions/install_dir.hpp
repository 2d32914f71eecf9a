#pragma once
// The folder chosen for editor installs: the interface configuration's
// `unityInstallDirOverride`, read by `unity_install_dir_get`, written by
// `unity_set_install_dir`, handed to Unity Hub by `unity_sync_install_dir`.
//
// The location in effect is the stored text trimmed of Unicode White_Space
// (tabs, line breaks, no-break and ideographic spaces count); there is none
// when nothing is stored or nothing remains. The folder is never examined:
// it need not exist, be absolute or be writable.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <orvandel/commands/command_error.hpp>

namespace orvandel::config {
struct GuiConfig;
}
namespace orvandel::state {
class GuiConfigState;
}

namespace orvandel::commands::unity_versions {

/// `text` trimmed at both ends; none when nothing is given or nothing remains.
[[nodiscard]] std::optional<std::string> trimmed_install_dir(const std::optional<std::string>& text);

/// The install location in effect in `config`.
[[nodiscard]] std::optional<std::string> effective_install_dir(const config::GuiConfig& config);

/// Stores the chosen folder (trimmed; none or a blank text clears it) and
/// saves the configuration, every other key as it was. A failed save is the
/// `CommandError` of its text and causes, logged.
[[nodiscard]] std::expected<void, CommandError> set_install_dir(state::GuiConfigState& config,
                                                                const std::optional<std::string>& dir);

}  // namespace orvandel::commands::unity_versions
