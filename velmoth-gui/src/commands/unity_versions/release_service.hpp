#pragma once
// The client of Unity's editor release service: pages of a release stream,
// the release of one editor version, and the installer download of a
// version. Every request is a GET of the releases resource with a query
// built as text, its keys in a fixed order; the stream, the version and the
// platform are percent-encoded as query values (RFC 3986: everything but
// letters, digits and "-._~"), so that no text from outside can add or change
// a key. The HTTP status is not looked at: the body is parsed either way, and
// an error page simply lacks "results". Nothing is retried, cached or logged
// here (the installer lookup's failures are logged as `CommandError`s).
//
//   list page:  ?limit=25&offset={offset}&platform={platform}&architecture=X86_64&stream={stream}&order=RELEASE_DATE_DESC
//   version:    ?limit=1&offset=0&platform={platform}&architecture=X86_64&version={version}
//
// The requests block; `fetch_stream_releases` runs up to 8 pages at once on a
// pool.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/value.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/unity_versions/release_records.hpp>

namespace support::http {
class Client;
}
namespace support::tasks {
class Pool;
}

namespace orvandel::commands::unity_versions {

inline constexpr std::string_view RELEASES_PATH = "/unity/editor/release/v1/releases";
inline constexpr std::uint32_t RELEASE_PAGE_SIZE = 25;
/// The most list pages of one stream requested at once.
inline constexpr std::size_t MAX_PAGES_IN_FLIGHT = 8;
/// The most pages read of one stream, whatever total the service states
/// (a total near 2^32 would plan millions), and so the most releases.
inline constexpr std::uint32_t MAX_STREAM_PAGES = 40;
inline constexpr std::size_t MAX_STREAM_RELEASES = std::size_t{MAX_STREAM_PAGES} * RELEASE_PAGE_SIZE;

/// Where the release service is. The program uses the default; tests and the
/// interface's test host manage one of their own (on 127.0.0.1) as state.
struct ReleaseServices {
  /// The releases resource: Unity's release service host over https and
  /// `RELEASES_PATH`.
  std::string releases_endpoint = "https://services.api.unity.com/unity/editor/release/v1/releases";
  /// The one host editor and module installers are downloaded from (https only).
  std::string unity_download_host = "download.unity3d.com";
  /// The one host of the Unity Hub installer (https only), and a port for it
  /// (tests; none: https's own).
  std::string unity_hub_installer_host = "public-cdn.cloud.unity3d.com";
  std::optional<std::uint16_t> unity_hub_installer_port = std::nullopt;

  /// The releases resource below `origin` ("http://127.0.0.1:8080").
  [[nodiscard]] static ReleaseServices at(std::string_view origin);
};

/// What every request needs: the shared HTTP client, the service, and the
/// platform whose editors are asked for.
struct ReleaseContext {
  std::shared_ptr<const support::http::Client> client;
  ReleaseServices services;
  InstallerPlatform platform = InstallerPlatform::for_build();
};

/// One page of a stream.
struct ReleasePage {
  /// The releases of "results" in order, those the reader refuses left out.
  std::vector<UnityRelease> releases;
  /// "total" when it is a non-negative integer that fits in 32 bits.
  std::optional<std::uint32_t> total;
};

/// RFC 3986 percent-encoding of a query value.
[[nodiscard]] std::string encode_query_value(std::string_view value);

/// One list page of `stream` at `offset`; a failed request or an answer that
/// is no JSON gives an empty page without total.
[[nodiscard]] ReleasePage fetch_unity_releases(const ReleaseContext& context, std::string_view stream,
                                               std::uint32_t offset);

/// The release of `version`; none on any failure and when the service lists
/// nothing for it.
[[nodiscard]] std::optional<UnityRelease> fetch_unity_release(const ReleaseContext& context,
                                                              std::string_view version);

/// A copy of the installer download of `version` (see
/// `find_installer_download`), for its "url", "integrity" and "modules".
/// Fails, logged, with the HTTP client's error and its causes when the request
/// or the answer's JSON fails, and with "Unity {} has no Windows installer
/// listed" ("Linux" on a Linux build) when the first release of the answer
/// has no such download.
[[nodiscard]] std::expected<support::json::Value, CommandError> fetch_windows_download(const ReleaseContext& context,
                                                                                       std::string_view version);

/// Every release of `stream`: the page at offset 0; then, when it reports a
/// total T (lowered to `cap` when given) above 25, the pages at 25, 50, ...
/// below T, at most `MAX_PAGES_IN_FLIGHT` at once on `pool`, appended in the
/// order they arrive. At most `MAX_STREAM_PAGES` pages are read, and none is
/// started once a page was answered without releases (the stream has
/// ended, whatever its total said). A failed page contributes nothing; never fails.
[[nodiscard]] std::vector<UnityRelease> fetch_stream_releases(const ReleaseContext& context, support::tasks::Pool& pool,
                                                              std::string_view stream,
                                                              std::optional<std::uint32_t> cap);

}  // namespace orvandel::commands::unity_versions
