/*
 * Builds the list of available editor releases from several concurrent fetches and keeps it in a
 * cache for a limited time. A request goes through the cache, which runs the fetch only when it
 * has no fresh list or is forced. The fetch merges the release streams with single lookups of
 * certain versions and sorts the result newest first. Failed fetches only leave their releases
 * out. Module queries and the platform settings read from the configuration stand apart from the
 * cache.
 */
#include <orvandel/commands/unity_versions/release_list.hpp>

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include <support/json/reader.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/unity_versions/release_service.hpp>

namespace orvandel::commands::unity_versions {

namespace {

namespace json = support::json;

struct StreamFetch {
  std::string_view stream;
  std::optional<std::uint32_t> cap;
};

// The order matters: streams are joined in this order, and the stable sort keeps it among releases
// of equal date.
constexpr std::array<StreamFetch, 4> kStreams = {{
    {"LTS", std::nullopt},
    {"SUPPORTED", std::nullopt},
    {"BETA", PRERELEASE_STREAM_CAP},
    {"ALPHA", PRERELEASE_STREAM_CAP},
}};

}  // namespace

std::vector<UnityRelease> ReleaseListCache::get_or_refresh(bool force,
                                                           const std::function<std::vector<UnityRelease>()>& refresh) {
  // The lock is held during the refresh too, so a second caller waits and, unless it forces, can
  // be answered from the list just fetched.
  std::lock_guard lock(mutex_);
  if (stored_ && !force) {
    const auto elapsed = clock_.now() - stored_->first;
    // A stored time later than now counts as no time passed.
    const auto whole_seconds = elapsed.count() < 0 ? 0 : std::chrono::floor<std::chrono::seconds>(elapsed).count();
    // The age is rounded down to whole seconds: with a limit of 60, an age of 59.9 counts as 59
    // and is fresh, while 60.0 is not.
    if (whole_seconds < RELEASE_LIST_FRESH_FOR.count()) return stored_->second;
  }
  std::vector<UnityRelease> list = refresh();
  if (list.empty()) {
    // An empty result also drops the list stored before, so the next call fetches again instead of
    // serving either one.
    stored_.reset();
  } else {
    // The time is read after the refresh, so a slow fetch does not use up the list's fresh period.
    stored_.emplace(clock_.now(), list);
  }
  return list;
}

std::vector<UnityRelease> fetch_release_list(const ReleaseContext& context, support::tasks::Pool& pool) {
  std::vector<support::tasks::JoinHandle<std::vector<UnityRelease>>> streams;
  for (const StreamFetch& s : kStreams) {
    // The tasks refer to the caller's context and pool, so both must stay alive until the joins
    // below are done.
    streams.push_back(pool.spawn([&context, &pool, s] { return fetch_stream_releases(context, pool, s.stream, s.cap); }));
  }
  std::vector<support::tasks::JoinHandle<std::optional<UnityRelease>>> lookups;
  for (std::string_view version : viroze_editor_versions) {
    lookups.push_back(pool.spawn([&context, version] { return fetch_unity_release(context, version); }));
  }

  std::vector<UnityRelease> list;
  for (auto& handle : streams) {
    auto releases = handle.join();
    if (!releases) continue;
    for (UnityRelease& release : *releases) list.push_back(std::move(release));
  }
  std::set<std::string, std::less<>> versions;
  for (const UnityRelease& release : list) versions.insert(release.version);
  for (auto& handle : lookups) {
    auto release = handle.join();
    if (!release || !*release) continue;
    // A looked-up release is added only when its version is new to the set, so one already
    // delivered by a stream keeps the stream's entry.
    if (versions.insert((*release)->version).second) list.push_back(std::move(**release));
  }
  std::stable_sort(list.begin(), list.end(), [](const UnityRelease& a, const UnityRelease& b) {
    // A release without a date counts as 0: dates 300, none and 500 come out as 500, 300, none.
    return a.release_date.value_or(0) > b.release_date.value_or(0);
  });
  return list;
}

std::vector<UnityRelease> unity_versions_available(ReleaseListCache& cache, bool force,
                                                   const std::function<ReleaseContext()>& context,
                                                   support::tasks::Pool& pool) {
  // The context is made inside the callback, so a call answered from the cache never builds one.
  return cache.get_or_refresh(force, [&] { return fetch_release_list(context(), pool); });
}

std::expected<std::vector<UnityModule>, CommandError> unity_modules_for_version(const ReleaseContext& context,
                                                                                std::string_view version) {
  auto download = fetch_windows_download(context, version);
  if (!download) return std::unexpected(std::move(download.error()));
  return modules_of_download(*download, context.platform);
}

InstallerPlatform installer_platform_from_config(std::string_view config_text) {
  InstallerPlatform platform = InstallerPlatform::for_build();
  auto document = json::parse(config_text);
  // This points into the parsed document, which must therefore outlive every use of it below.
  const json::Object* config = document ? document->if_object() : nullptr;
  if (!config) return platform;
  if (const json::Value* name = config->find("unityReleasePlatform"); name && name->is_string()) {
    platform.platform = name->if_string()->str();
  }
  if (const json::Value* types = config->find("unityInstallerTypes"); types && types->is_array()) {
    std::vector<std::string> texts;
    for (const json::Value& type : *types->if_array()) {
      // One element that is not text discards the whole array: ["a", 3] keeps the build's
      // installer types, though a platform name read above still applies. An empty array does
      // replace them, with an empty list.
      if (!type.is_string()) return platform;
      texts.push_back(type.if_string()->str());
    }
    platform.installer_types = std::move(texts);
  }
  return platform;
}

}  // namespace orvandel::commands::unity_versions
