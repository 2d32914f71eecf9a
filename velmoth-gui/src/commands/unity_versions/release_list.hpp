#pragma once
// The release list of the Installs page and the modules of one release.
//
// A refresh asks for seven things at once: the streams "LTS" and "SUPPORTED"
// whole, "BETA" and "ALPHA" up to 50 releases, and the three creator-tool
// editor versions one by one. The stream lists are joined in that order, a
// looked-up version is appended only when no stream delivered it, and the
// whole list is sorted by release date, newest first, stably (a release
// without a date counts as 0, so it comes last; equal dates keep the joined
// order).
//
// The list is kept for ten minutes on the monotonic clock: a call answers
// from it while fewer than 600 whole seconds have passed, unless it forces a
// refresh. One lock is held from the freshness check until the new list is
// stored, so calls during a refresh wait and then answer from its list. A
// refresh that brought nothing at all (the service unreachable) is not kept:
// the next call asks again instead of showing "no releases" for ten minutes.

#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <support/tasks/clock.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/unity_versions/release_records.hpp>

namespace support::tasks {
class Pool;
}

namespace orvandel::commands::unity_versions {

struct ReleaseContext;

/// The most releases taken from the "BETA" and "ALPHA" streams.
inline constexpr std::uint32_t PRERELEASE_STREAM_CAP = 50;
/// How long a stored list answers calls.
inline constexpr std::chrono::seconds RELEASE_LIST_FRESH_FOR{600};

/// The release list as last replied, and when it was stored.
class ReleaseListCache {
 public:
  explicit ReleaseListCache(support::tasks::Clock clock = {}) : clock_(std::move(clock)) {}
  ReleaseListCache(const ReleaseListCache&) = delete;
  ReleaseListCache& operator=(const ReleaseListCache&) = delete;

  /// A copy of the stored list when it is fresh and `force` is false; else
  /// the list `refresh` makes, stored unless it is empty (an empty refresh
  /// drops an earlier list too).
  [[nodiscard]] std::vector<UnityRelease> get_or_refresh(bool force,
                                                         const std::function<std::vector<UnityRelease>()>& refresh);

 private:
  std::mutex mutex_;
  support::tasks::Clock clock_;
  std::optional<std::pair<support::tasks::Clock::time_point, std::vector<UnityRelease>>> stored_;
};

/// One refresh: the seven fetches on `pool`, joined, deduplicated and sorted.
[[nodiscard]] std::vector<UnityRelease> fetch_release_list(const ReleaseContext& context, support::tasks::Pool& pool);

/// The body of `unity_versions_available`.
[[nodiscard]] std::vector<UnityRelease> unity_versions_available(ReleaseListCache& cache, bool force,
                                                                 const std::function<ReleaseContext()>& context,
                                                                 support::tasks::Pool& pool);

/// The body of `unity_modules_for_version`: the modules of the version's
/// installer download, or the lookup's error.
[[nodiscard]] std::expected<std::vector<UnityModule>, CommandError> unity_modules_for_version(
    const ReleaseContext& context, std::string_view version);

/// The build's platform with the overrides of the interface configuration's
/// text: "unityReleasePlatform" (a text) and "unityInstallerTypes" (a list of
/// texts). A key that is absent or of another shape, or a text that is no
/// JSON object, leaves the build's value.
[[nodiscard]] InstallerPlatform installer_platform_from_config(std::string_view config_text);

}  // namespace orvandel::commands::unity_versions
