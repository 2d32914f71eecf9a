/*
 * Fetches the manifest of the chosen channel, compares its release with the running version and
 * decides whether this copy can install it. check_for_update drives the work: download into
 * memory, parse, compare versions, look up the platform's entry, then ask registered_install_kind
 * how the program is installed. Failures come back as an UpdaterError, while an empty optional
 * means that there is nothing newer to offer. The installer is filled in only on the last path,
 * after all other outcomes have returned.
 */
#include <orvandel/updater/check.hpp>

#include <atomic>

#include <fmt/format.h>

#include <support/log/log.hpp>

#include <orvandel/updater/registration.hpp>

namespace orvandel::updater {

namespace http = support::http;

std::string UpdaterError::to_string() const {
  switch (kind) {
    case Kind::Network: return "network error: " + detail;
    case Kind::Signature: return "signature error: " + detail;
    case Kind::SignatureUtf8: return "signature utf8 error: " + detail;
    case Kind::Base64Decode: return "base64 decode error: " + detail;
    case Kind::Io: return "io error: " + detail;
    case Kind::Request: return "http client error: " + detail;
  }
  // Reached only if kind holds a value outside the enumerators; the text then goes out without a
  // prefix.
  return detail;
}

std::string_view updater_status_name(UpdaterStatus status) {
  switch (status) {
    case UpdaterStatus::Updatable: return "Updatable";
    case UpdaterStatus::NoPlatform: return "NoPlatform";
    case UpdaterStatus::NotUpdatable: return "NotUpdatable";
    case UpdaterStatus::UpdaterDisabled: return "UpdaterDisabled";
  }
  return "NotUpdatable";
}

std::uint32_t take_update_data_version() {
  // One counter serves the whole process. Relaxed order is enough because callers need distinct
  // numbers, not ordering of other memory; fetch_add answers the value before the addition, hence
  // 0 first.
  static std::atomic<std::uint32_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

std::optional<UpdateInstallKind> registered_install_kind(const std::optional<std::string>& program_path) {
  const auto program = running_program_path(program_path);
  if (!program) return std::nullopt;
  // The link is resolved before the parent is taken, so a program started through a link in
  // another folder is judged by its target's folder.
  const auto folder = parent_folder(resolve_link_once(*program));
  if (!folder) return std::nullopt;
  // Both registrations are read before either is compared.
  const auto user = installer_app_path(true);
  const auto machine = installer_app_path(false);
  // User is tested first, so it wins when both registrations name this folder; check_for_update
  // would answer NotUpdatable for Machine.
  if (user && paths_equal_by_components(resolve_link_once(*user), *folder)) return UpdateInstallKind::User;
  if (machine && paths_equal_by_components(resolve_link_once(*machine), *folder)) return UpdateInstallKind::Machine;
  return std::nullopt;
}

std::expected<std::optional<UpdateCheckResult>, UpdaterError> check_for_update(
    const std::shared_ptr<const http::Client>& client, const UpdateEndpoints& endpoints, bool stable,
    std::string_view current_version) {
  const std::string address = stable ? endpoints.stable_manifest_url : endpoints.beta_manifest_url();
  support::log::debug(updater_target, "checking for updates: {}", address);
  auto url = support::url::Url::parse(address);
  if (!url || !client) {
    // The client is tested first because url.error() may be read only when parsing failed; with a
    // good address and no client there is no error to format.
    const std::string message = !client ? std::string("no HTTP client") : fmt::format("{}", url.error());
    support::log::warn(updater_target, "failed to check for updates: {}", message);
    return std::unexpected(UpdaterError{UpdaterError::Kind::Request, message});
  }
  const http::Request request{.url = std::move(*url),
                              .headers = {{"Accept", "application/json"},
                                          {"X-Pellix-Version", std::string(current_version)},
                                          {"X-Pellix-OS", update_os_name()},
                                          {"X-Pellix-Arch", update_arch_name()}}};
  std::string body;
  const std::uint64_t limit = client->options().max_body_size;
  auto head = client->get_streaming(
      request, [](const http::ResponseHead& h) { return h.status != 204 && h.status >= 200 && h.status <= 299; },
      [&](std::string_view chunk) -> std::optional<support::error::IoError> {
        // Checked before appending, so body never grows past the limit: with a limit of 10 and 8
        // bytes held, a chunk of 2 fits, while a chunk of 3 ends the download with body still at
        // 8.
        if (body.size() + chunk.size() > limit) {
          return support::error::IoError(support::error::ErrorKind::InvalidData, "the manifest is too large");
        }
        body.append(chunk);
        return std::nullopt;
      });
  if (!head) {
    if (head.error().kind == http::Error::Kind::Body) {
      return std::unexpected(UpdaterError{UpdaterError::Kind::Request, head.error().to_string()});
    }
    support::log::warn(updater_target, "failed to check for updates: {}", head.error().to_string());
    return std::unexpected(UpdaterError{UpdaterError::Kind::Request, head.error().to_string()});
  }
  // Must come before the range check, which 204 would pass, leaving an empty body to be parsed as
  // a manifest.
  if (head->status == 204) {
    support::log::debug(updater_target, "no update available (204 No Content)");
    return std::nullopt;
  }
  if (head->status < 200 || head->status > 299) {
    const std::string status = head->status_text();
    support::log::warn(updater_target, "update endpoint returned {}", status);
    return std::unexpected(UpdaterError{UpdaterError::Kind::Network, "update endpoint returned status " + status});
  }
  auto release = parse_remote_release(body);
  if (!release) {
    return std::unexpected(
        UpdaterError{UpdaterError::Kind::Request, "error decoding response body: " + release.error().to_string()});
  }
  support::log::debug(updater_target, "parsed release version: {}", release->version.to_string());
  auto running = SemVer::parse(current_version);
  // An equal version compares as 0 and is not offered. When current_version does not parse, the
  // comparison is skipped and the release is offered whatever its number.
  if (running && compare_versions(release->version, *running) <= 0) return std::nullopt;

  UpdateCheckResult result{.current_version = running ? running->to_string() : std::string(current_version),
                           .latest_version = release->version.to_string(),
                           .notes = release->notes,
                           .updater_status = UpdaterStatus::NoPlatform,
                           .installer = std::nullopt};
  const ReleaseManifestPlatform* entry = release->platform(endpoints.platform_key);
  if (entry == nullptr) return result;
  const auto kind = registered_install_kind(endpoints.program_path);
  // A machine-wide installation cannot replace itself without elevation, and
  // a build without a key cannot check what it would install.
  if (!kind || *kind == UpdateInstallKind::Machine || endpoints.public_key.empty()) {
    result.updater_status = UpdaterStatus::NotUpdatable;
    return result;
  }
  result.updater_status = UpdaterStatus::Updatable;
  // entry points into the local release, so the platform data is copied to outlive this call;
  // sharing the client keeps it alive for the installation.
  result.installer = UpdateInstaller{.platform = *entry, .client = client, .install_kind = *kind};
  return result;
}

}  // namespace orvandel::updater
