#pragma once
// The update check: is a release newer than this program offered on the
// user's channel, and can this copy install it by itself.
//
// Log target: "orvandel::updater".

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <support/http/client.hpp>

#include <orvandel/updater/endpoints.hpp>
#include <orvandel/updater/manifest.hpp>

namespace orvandel::updater {

inline constexpr std::string_view updater_target = "orvandel::updater";

/// The self-updater's error; each kind renders as its prefix and the carried text.
struct UpdaterError {
  enum class Kind : std::uint8_t { Network, Signature, SignatureUtf8, Base64Decode, Io, Request };
  Kind kind = Kind::Network;
  std::string detail;

  /// "network error: ", "signature error: ", "signature utf8 error: ",
  /// "base64 decode error: ", "io error: " or "http client error: ", then the text.
  [[nodiscard]] std::string to_string() const;
};

enum class UpdaterStatus : std::uint8_t { Updatable, NoPlatform, NotUpdatable, UpdaterDisabled };
[[nodiscard]] std::string_view updater_status_name(UpdaterStatus status);

enum class UpdateInstallKind : std::uint8_t { User, Machine };

/// What installing an `Updatable` release needs.
struct UpdateInstaller {
  ReleaseManifestPlatform platform;
  std::shared_ptr<const support::http::Client> client;
  UpdateInstallKind install_kind = UpdateInstallKind::User;
};

struct UpdateCheckResult {
  std::string current_version;
  std::string latest_version;
  std::optional<std::string> notes;
  UpdaterStatus updater_status = UpdaterStatus::NotUpdatable;
  /// Present exactly for `Updatable`.
  std::optional<UpdateInstaller> installer;
};

/// The next number of `UPDATE_DATA_VERSION` (0 first in a run; after the
/// largest 32-bit number it starts at 0 again).
[[nodiscard]] std::uint32_t take_update_data_version();

/// How a copy that offers this platform's download is installed: `User` or
/// `Machine` when the program's folder is a registered one, none for a
/// portable copy (the program path as `running_program_path` takes it).
[[nodiscard]] std::optional<UpdateInstallKind> registered_install_kind(const std::optional<std::string>& program_path);

/// Asks the channel's manifest (`stable`: the stable one, else beta) and
/// compares it with `current_version`. None when nothing newer is offered.
[[nodiscard]] std::expected<std::optional<UpdateCheckResult>, UpdaterError> check_for_update(
    const std::shared_ptr<const support::http::Client>& client, const UpdateEndpoints& endpoints, bool stable,
    std::string_view current_version);

}  // namespace orvandel::updater
