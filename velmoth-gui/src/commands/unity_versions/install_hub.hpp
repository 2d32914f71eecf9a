#pragma once
// Installing Unity Hub without Unity Hub: its program downloaded from the
// one Unity Hub installer host over https and put in place.
//
//   "Installing Unity Hub"
//   the downloader's texts and "downloading" progress (version "unity-hub")
//   "Installing Unity Hub…" and the phase "installing"
//   "Unity Hub installed." and the phase "done"
//
// Here Unity Hub is one AppImage program, stored as
// "~/Applications/UnityHub.AppImage" with mode 0755 (where the Unity Hub
// lookup finds it); nothing downloaded is run. The download lives in a
// private folder of its own, removed however the run ends. No registry,
// setting or configuration file of this program changes, and no
// "unity-modules-changed" is sent.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <support/tasks/clock.hpp>
#include <support/url/url.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/unity_versions/install.hpp>

namespace orvandel::commands::unity_versions {

/// The path of the Unity Hub program on its host.
inline constexpr std::string_view UNITY_HUB_INSTALLER_PATH = "/hub/prod/UnityHub.AppImage";

struct HubInstallServices {
  std::shared_ptr<const support::http::Client> client;
  /// The Unity Hub installer host (and port).
  ReleaseServices services;
  support::tasks::Pool* blocking = nullptr;
  support::tasks::Pool* downloads = nullptr;
  support::tasks::Clock clock{};
  std::filesystem::path temporary_folder;
  /// The path on the host: `UNITY_HUB_INSTALLER_PATH`, or the interface
  /// configuration's "unityHubInstallerPath".
  std::string installer_path{UNITY_HUB_INSTALLER_PATH};
  /// Where the program goes: "~/Applications/UnityHub.AppImage".
  std::filesystem::path destination;
};

/// "https://", the host (with the port when one is set) and `path`; parsed,
/// and refused unless it is https on exactly the Unity Hub installer host:
/// "Unity Hub download URL is malformed", "Refusing to download Unity Hub
/// from untrusted host: {}" (the host, or "<none>").
[[nodiscard]] std::expected<support::url::Url, CommandError> unity_hub_installer_url(const ReleaseServices& services,
                                                                                     std::string_view path);

/// The "unityHubInstallerPath" of an interface configuration text, when it is
/// a text that begins with "/"; none otherwise.
[[nodiscard]] std::optional<std::string> hub_installer_path_from_config(std::string_view config_text);

/// The whole run. Throws `support::tasks::Cancelled` once the call is
/// cancelled, after removing its download.
[[nodiscard]] std::expected<std::monostate, CommandError> install_unity_hub(
    const HubInstallServices& services, ProgressContext& context, const UnityInstallProgressReporter& reporter);

}  // namespace orvandel::commands::unity_versions
