#pragma once
// The list of downloadable Blender builds, gathered from five sources at
// once: the official release index ("Stable"), the builder's branches
// "daily" ("Daily") and "patch" ("Experimental"), and the releases of the
// forks Bforartists and UPBGE on the code-hosting service. A failing source
// only contributes fewer builds; nothing here fails or logs.
//
// The parsers take the platform whose archives are offered; the program
// passes the host's. Lengths and positions count bytes of the UTF-8 text,
// and every marker compared is ASCII.
//
// The finished list is kept in memory for 599 whole seconds on the monotonic
// clock. One lock is held across the whole fetch, so a second caller waits
// and then answers from the list just stored unless it forces a refresh; an
// empty or partial list is kept like any other.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <support/http/client.hpp>
#include <support/json/value.hpp>
#include <support/tasks/clock.hpp>

#include <orvandel/blender/remote_endpoints.hpp>
#include <orvandel/commands/dispatcher.hpp>

namespace support::tasks {
class Pool;
}

namespace orvandel::commands::blender {

/// How long a stored list answers calls that do not force a refresh.
inline constexpr std::chrono::seconds BUILD_LIST_FRESH_FOR{599};
/// The most release folders read at once.
inline constexpr std::size_t MAX_RELEASE_FOLDERS_IN_FLIGHT = 8;
/// Releases asked for per page of a fork's list, and the most pages read.
inline constexpr std::size_t FORK_PAGE_SIZE = 100;
inline constexpr std::uint32_t MAX_FORK_PAGES = 20;
/// The user agent sent to the release API in place of the client's own.
inline constexpr std::string_view RELEASE_API_USER_AGENT = "Orvandel";

/// The platform whose builds are offered.
enum class BuildPlatform { Windows, Linux };
/// The host's platform.
[[nodiscard]] BuildPlatform host_build_platform();

/// One downloadable build.
struct BlenderAvailableVersion {
  std::string channel;
  std::string version;
  std::string url;
  std::optional<std::uint64_t> size;
  std::string folder;
  std::optional<std::string> branch;
  /// Seconds since 1970-01-01 00:00 UTC.
  std::optional<std::int64_t> uploaded_at;

  /// The seven keys in order, absent values as null.
  [[nodiscard]] support::json::Value to_json() const;
  friend bool operator==(const BlenderAvailableVersion&, const BlenderAvailableVersion&) = default;
};

/// What a fetch needs: the shared HTTP client, the addresses, the platform
/// and a pool for the concurrent requests.
struct BuildListContext {
  std::shared_ptr<const support::http::Client> client;
  orvandel::blender::BlenderEndpoints endpoints;
  BuildPlatform platform = host_build_platform();
  support::tasks::Pool* pool = nullptr;
};

using PlainVersion = std::array<std::uint32_t, 3>;

/// The values of every `href="..."` in order; single-quoted and unquoted
/// values are not seen, an unclosed last value is dropped, entities are kept
/// as written.
[[nodiscard]] std::vector<std::string> extract_hrefs(std::string_view html);

/// "X.Y.Z": three non-empty runs of ASCII digits, none above 4294967295.
[[nodiscard]] std::optional<PlainVersion> parse_plain_version(std::string_view text);

/// The release folder a link of the release index names ("Blender4.2/" gives
/// "Blender4.2"); none for a link that names no "Blender X.Y" folder.
[[nodiscard]] std::optional<std::string> release_folder_of_link(std::string_view link);

/// The X.Y.Z of a release folder's archive link for `platform`.
[[nodiscard]] std::optional<std::string> release_link_version(std::string_view link, BuildPlatform platform);

/// The text after a link in a listing that its size and date are read from:
/// from `position` to 150 bytes past the link's end, shortened to the end of
/// the body and to a character boundary.
[[nodiscard]] std::string_view listing_window(std::string_view body, std::size_t position, std::size_t link_size);

/// The first "{number}K", "M" or "G" of a listing window, in bytes.
[[nodiscard]] std::optional<std::uint64_t> listing_size(std::string_view window);

/// The first "DD-Mon-YYYY HH:MM" of a listing window, read as UTC.
[[nodiscard]] std::optional<std::int64_t> listing_time(std::string_view window);

/// The "Stable" records of one release folder's listing at `folder_url`.
[[nodiscard]] std::vector<BlenderAvailableVersion> parse_release_folder(std::string_view body,
                                                                        std::string_view folder_url,
                                                                        BuildPlatform platform);

/// The records of one builder page at `page_url`, one per folder; links that
/// begin with "/" get `origin` put in front.
[[nodiscard]] std::vector<BlenderAvailableVersion> parse_builder_page(std::string_view page, std::string_view page_url,
                                                                      std::string_view origin, std::string_view channel,
                                                                      BuildPlatform platform);

/// The records of one page of a fork's release list ("Bforartists" or
/// "UPBGE" naming rules by `channel`).
[[nodiscard]] std::vector<BlenderAvailableVersion> parse_fork_releases(const support::json::Array& releases,
                                                                       std::string_view channel,
                                                                       BuildPlatform platform);

/// The body of one GET as text whatever its status; empty when the request
/// fails.
[[nodiscard]] std::string fetch_page_text(const BuildListContext& context, std::string_view url,
                                          support::http::HeaderList headers = {});

[[nodiscard]] std::vector<BlenderAvailableVersion> fetch_release_folder(const BuildListContext& context,
                                                                        std::string_view folder);
[[nodiscard]] std::vector<BlenderAvailableVersion> fetch_official_releases(const BuildListContext& context);
[[nodiscard]] std::vector<BlenderAvailableVersion> fetch_builder_builds(const BuildListContext& context,
                                                                        std::string_view branch,
                                                                        std::string_view channel);
[[nodiscard]] std::vector<BlenderAvailableVersion> fetch_fork_releases(const BuildListContext& context,
                                                                       std::string_view repository,
                                                                       std::string_view channel);

/// The five sources at once, joined in source order and sorted newest first
/// by the version triple (stably).
[[nodiscard]] std::vector<BlenderAvailableVersion> fetch_all_sources(const BuildListContext& context);

/// The stored list and when it was stored.
class AvailableVersionsCache {
 public:
  explicit AvailableVersionsCache(support::tasks::Clock clock = {}) : clock_(std::move(clock)) {}
  AvailableVersionsCache(const AvailableVersionsCache&) = delete;
  AvailableVersionsCache& operator=(const AvailableVersionsCache&) = delete;

  /// A copy of the stored list when it is at most 599 whole seconds old and
  /// `force` is false; else the list `fetch` makes, stored. The lock is held
  /// while `fetch` runs.
  [[nodiscard]] std::vector<BlenderAvailableVersion> get_or_fetch(
      bool force, const std::function<std::vector<BlenderAvailableVersion>()>& fetch);

 private:
  std::mutex mutex_;
  support::tasks::Clock clock_;
  std::optional<std::pair<support::tasks::Clock::time_point, std::vector<BlenderAvailableVersion>>> stored_;
};

/// The list from `cache`, or fetched and stored; never fails.
[[nodiscard]] std::vector<BlenderAvailableVersion> fetch_available_versions(AvailableVersionsCache& cache,
                                                                            const BuildListContext& context,
                                                                            bool force);

/// The JSON array of the command's answer.
[[nodiscard]] support::json::Value available_versions_json(const std::vector<BlenderAvailableVersion>& versions);

/// Defines `blender_versions_available` on `cache`.
void define_build_list_arms(Dispatcher& dispatcher, std::shared_ptr<AvailableVersionsCache> cache);

}  // namespace orvandel::commands::blender
