#pragma once
// A version's portable settings (theme, launch arguments, startup scripts)
// put onto a version as a whole:
//
//   blender_version_import_settings {folder} -> bool (false: no file chosen
//       or the user declined)
//   blender_version_copy_settings {from, to} -> null
//   blender_templates_apply {id, folder} -> null
//
// The three settings are written into the configuration (the version's
// metadata entry made when missing, its first theme record changed or one
// appended) and saved; then, with the configuration released, a theme the
// version lacks is installed. A failed install does not fail the command;
// the user is told through a "blender-activity" event. An imported file
// that carries launch arguments or startup scripts is shown to the user for
// confirmation before anything is written.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <orvandel/blender/settings_snapshot.hpp>
#include <orvandel/commands/blender/extension_install.hpp>
#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace support::tasks {
class Pool;
}

namespace orvandel::commands::blender {

/// The largest settings file read.
inline constexpr std::uint64_t max_settings_file_size = std::uint64_t{4} << 20;

/// Writes `snapshot` as the settings of the version key `version` and saves;
/// then installs its theme into the version when the manifest is missing.
/// Fails only when the save fails (nothing is installed then).
[[nodiscard]] std::expected<void, CommandError> apply_settings_snapshot(
    orvandel::blender::BlenderVersionSettingsSnapshot snapshot, const std::string& version,
    state::GuiConfigState& config, const ExtensionInstallContext& install);

/// The question an import asks before it applies launch arguments or
/// startup scripts to the version key `version`.
[[nodiscard]] std::string import_confirmation_text(const orvandel::blender::BlenderVersionSettingsSnapshot& snapshot,
                                                   std::string_view version);

/// Defines the three commands; installs use `cache` for the listing.
void define_settings_transfer_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                                   std::shared_ptr<ExtensionsMemoryCache> cache);

}  // namespace orvandel::commands::blender
