#pragma once
// The release manifest the update host serves for a channel.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <support/json/error.hpp>

#include <orvandel/updater/semver.hpp>

namespace orvandel::updater {

/// One download of a manifest: {"url", "signature", "args"?, "sha256"?}.
struct ReleaseManifestPlatform {
  std::string url;
  std::string signature;
  std::vector<std::string> args;
  /// The download's SHA-256 in hexadecimal; every Linux download names one.
  std::optional<std::string> sha256;

  friend bool operator==(const ReleaseManifestPlatform&, const ReleaseManifestPlatform&) = default;
};

/// {"version" (or "name"), "notes"?, "platforms"}.
struct RemoteRelease {
  SemVer version;
  std::optional<std::string> notes;
  /// Platform key and download, each key once (a later entry replaced an earlier one).
  std::vector<std::pair<std::string, ReleaseManifestPlatform>> platforms;

  [[nodiscard]] const ReleaseManifestPlatform* platform(std::string_view key) const;
};

/// A whole manifest document (white space around it allowed).
[[nodiscard]] std::expected<RemoteRelease, support::json::Error> parse_remote_release(std::string_view bytes);

}  // namespace orvandel::updater
