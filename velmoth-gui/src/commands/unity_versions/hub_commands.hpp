#pragma once
// Unity Hub itself: `unity_open_hub` starts it for the user, and
// `unity_sync_install_dir` tells it the install location chosen here
// (Unity Hub's headless "install-path --set").
//
// Both find Unity Hub the same way: with the settings locked, the configured
// `pathToUnityHub` when it names a file, else the first built-in place that
// holds one, which is stored in `pathToUnityHub`. The settings are saved
// (and their lock released) before Unity Hub starts; they are written only
// when the lookup stored a path. Failures, each logged at error level:
//
//   "Unity Hub wasn't found. Set its path in Settings first."   (settings as they were)
//   "failed to launch Unity Hub: {}"                             the system's reason
//   "Unity Hub rejected install location {}: {}{}"               location, its output, its errors
//   "{program} did not exit within {limit}; it was killed"       a hung Unity Hub
//   the settings' load or save error with its causes

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orvandel/commands/command_error.hpp>

namespace support::tasks {
class Pool;
}
namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}
namespace orvandel::state {
class SettingsState;
class GuiConfigState;
}  // namespace orvandel::state

namespace orvandel::commands::unity_versions {

struct HubCommandOptions {
  /// The built-in places of Unity Hub; this machine's
  /// (`unity_hub_candidate_paths`) when none.
  std::optional<std::vector<std::string>> candidates{};
  /// How long Unity Hub may take to set the install location.
  std::chrono::nanoseconds run_limit = std::chrono::seconds(120);
};

/// The Unity Hub executable, found as described above. Blocking work runs on
/// `blocking`.
[[nodiscard]] std::expected<std::filesystem::path, CommandError> locate_unity_hub(
    state::SettingsState& settings, const velmoth_vpm::io::DefaultEnvironmentIo& io, support::tasks::Pool& blocking,
    const HubCommandOptions& options = {});

/// Finds Unity Hub and starts it without arguments, not waited for: it runs
/// on after the call (and is reaped when it ends).
[[nodiscard]] std::expected<void, CommandError> open_unity_hub(state::SettingsState& settings,
                                                              const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                              support::tasks::Pool& blocking,
                                                              const HubCommandOptions& options = {});

/// The arguments that set Unity Hub's install location: "--", "--headless",
/// "install-path", "--set", `location`.
[[nodiscard]] std::vector<std::string> install_path_arguments(std::string_view location);

/// "Unity Hub rejected install location {}: {}{}": the location, then
/// standard output and standard error as they were printed (nothing trimmed,
/// nothing between them), each invalid UTF-8 sequence as U+FFFD; of each
/// stream only the first 2,048 bytes, control characters but tab and line
/// feed escaped (`support::text::excerpt`).
[[nodiscard]] std::string rejected_install_location_message(std::string_view location, std::string_view out,
                                                            std::string_view err);

/// Hands the install location in effect to Unity Hub and waits for it,
/// output captured; done once it ends with exit code 0, whatever it printed.
/// Without a location nothing is read, looked up or run.
[[nodiscard]] std::expected<void, CommandError> sync_install_dir_to_hub(state::SettingsState& settings,
                                                                        const state::GuiConfigState& config,
                                                                        const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                        support::tasks::Pool& blocking,
                                                                        const HubCommandOptions& options = {});

}  // namespace orvandel::commands::unity_versions
