#pragma once
// Where the self-updater asks for releases, which downloads are this
// platform's and the key releases are signed with. Start-up manages the
// build's settings; tests and the interface's test host manage their fakes.

#include <optional>
#include <string>

namespace orvandel::updater {

/// The managed state "UpdateEndpoints".
struct UpdateEndpoints {
  /// The stable channel's manifest (".../latest.json").
  std::string stable_manifest_url;
  /// The key of this platform's downloads in a manifest ("linux-x86_64").
  std::string platform_key;
  /// The Base64 text of the minisign public key file; empty in a build without one.
  std::string public_key;
  /// The running program; `/proc/self/exe` when none is given (tests give one).
  std::optional<std::string> program_path;

  /// The build's settings on this machine.
  [[nodiscard]] static UpdateEndpoints from_build();
  /// The manifests and the history under `origin` ("http://127.0.0.1:8080"),
  /// with this platform's key and no public key.
  [[nodiscard]] static UpdateEndpoints at(std::string_view origin);

  /// The beta channel's manifest: "latest.json" replaced by "beta.json".
  [[nodiscard]] std::string beta_manifest_url() const;
  /// The release history: "latest.json" replaced by "releases.json".
  [[nodiscard]] std::string release_history_url() const;
};

/// The operating-system name sent to the update host ("linux").
[[nodiscard]] std::string update_os_name();
/// The architecture name sent to the update host: the machine name of uname.
[[nodiscard]] std::string update_arch_name();
/// "{os}-{arch}".
[[nodiscard]] std::string update_platform_key();

}  // namespace orvandel::updater
