#pragma once
// Whether the remote services the program depends on can be reached from
// here: `util_check_connectivity` probes every one at once and answers one
// row each (the package repositories together in the row "Repos", then the
// ten fixed rows), `util_recheck_connectivity_target` probes one row again
// by its name. A probe is one GET through the shared HTTP client, judged by
// the status of its final answer alone; its body is never read, and it sends
// no header of its own (a user repository's headers, often credentials, stay
// at home). A failed probe is a row, not an error. Nothing is kept between
// calls.
//
// The commands take the managed `SharedHttpClient`, `SettingsState` and
// `DefaultEnvironmentIo`; the addresses come from the features' managed
// endpoints (`UpdateEndpoints`, `CatalogEndpoints`, `ReleaseServices`,
// `BlenderEndpoints`) and the managed `BuiltinRepositoryUrls`, each the
// built-in one when none is managed.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <support/error/error.hpp>
#include <support/http/client.hpp>
#include <support/json/value.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/environment/builtin_repositories.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/blender/remote_endpoints.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/catalog/endpoints.hpp>
#include <orvandel/commands/unity_versions/release_service.hpp>
#include <orvandel/state/settings_state.hpp>
#include <orvandel/updater/endpoints.hpp>

namespace orvandel::commands::util {

/// The name and category of the row of all package repositories.
inline constexpr std::string_view repositories_row_name = "Repos";

/// One fixed row: its service family, its name (unique among all rows; the
/// key of a recheck) and the address requested.
struct ConnectivityTarget {
  std::string category;
  std::string name;
  std::string url;

  friend bool operator==(const ConnectivityTarget&, const ConnectivityTarget&) = default;
};

/// The services' addresses the fixed rows are built from.
struct ConnectivityEndpoints {
  orvandel::updater::UpdateEndpoints update;
  environment::catalog::CatalogEndpoints catalog;
  unity_versions::ReleaseServices unity;
  orvandel::blender::BlenderEndpoints blender;
};

/// The ten fixed rows in their order: the update host's stable manifest,
/// the two package indexes, Unity's release service and Hub download host,
/// Blender's release index, builder and extensions API, and the
/// code-hosting service's web site and API.
[[nodiscard]] std::vector<ConnectivityTarget> connectivity_targets(const ConnectivityEndpoints& endpoints);

/// What one probe yields. `error` is absent exactly when `ok`; `status` is
/// that of the final answer, absent when none arrived.
struct ConnectivityCheckOutcome {
  bool ok = false;
  std::optional<std::uint16_t> status;
  std::optional<std::string> error;
  std::uint64_t elapsed_ms = 0;

  friend bool operator==(const ConnectivityCheckOutcome&, const ConnectivityCheckOutcome&) = default;
};

/// One row of an answer.
struct ConnectivityCheckResult {
  std::string category;
  std::string name;
  std::string url;
  ConnectivityCheckOutcome outcome;

  /// {"category", "name", "url", "ok", "status", "error", "elapsed_ms"}.
  [[nodiscard]] support::json::Value to_json() const;
};

/// One package repository to probe: the label the "Repos" row names it by
/// when it fails, and its address.
struct RepositoryTarget {
  std::string label;
  std::string url;

  friend bool operator==(const RepositoryTarget&, const RepositoryTarget&) = default;
};

/// The outcome of a probe that ended with `result` after `elapsed`: ok for
/// 200 to 299 and 304, else "Server responded with 404 Not Found"; a failure
/// without answer reads "Timed out waiting for a response.", "Couldn't
/// connect -- ..." or the client's kind of failure and the address.
[[nodiscard]] ConnectivityCheckOutcome probe_outcome(
    const std::expected<support::http::ResponseHead, support::http::Error>& result,
    support::tasks::Clock::duration elapsed);

/// Probes every address at once on the calling thread; the outcomes in the
/// order of `urls`. An address that does not parse fails its probe alone.
[[nodiscard]] std::vector<ConnectivityCheckOutcome> check_target_urls(const support::http::Client& client,
                                                                      std::span<const std::string> urls,
                                                                      const support::tasks::Clock& clock = {});
/// One probe.
[[nodiscard]] ConnectivityCheckOutcome check_target_url(const support::http::Client& client, std::string_view url,
                                                        const support::tasks::Clock& clock = {});
/// The row of one fixed target.
[[nodiscard]] ConnectivityCheckResult check_fixed_target(const support::http::Client& client,
                                                         const ConnectivityTarget& target,
                                                         const support::tasks::Clock& clock = {});

/// The repositories to probe: the official and curated ones (even when the
/// settings ignore them), then each user repository with an address, in the
/// settings' order, labelled by its name, else its id, else its address.
/// Fails with the error of loading the settings.
[[nodiscard]] std::expected<std::vector<RepositoryTarget>, support::error::IoError> repository_check_targets(
    state::SettingsState& settings, const velmoth_vpm::io::DefaultEnvironmentIo& io,
    const velmoth_vpm::environment::BuiltinRepositoryUrls& builtin = {});

/// The "Repos" row of the repositories' outcomes (in target order): ok when
/// all are (an empty list too), else "Issue with: " and the failed labels;
/// the longest probe's time; never a status.
[[nodiscard]] ConnectivityCheckResult repositories_row(std::span<const RepositoryTarget> targets,
                                                       std::span<const ConnectivityCheckOutcome> outcomes);
/// Probes the repositories at once and gives their row.
[[nodiscard]] ConnectivityCheckResult check_repositories(const support::http::Client& client,
                                                         std::span<const RepositoryTarget> targets,
                                                         const support::tasks::Clock& clock = {});

/// Every row: the repositories' row, then the fixed rows in order, all
/// probes at once.
[[nodiscard]] std::vector<ConnectivityCheckResult> check_connectivity(const support::http::Client& client,
                                                                      std::span<const ConnectivityTarget> fixed,
                                                                      std::span<const RepositoryTarget> repositories,
                                                                      const support::tasks::Clock& clock = {});

struct ConnectivityServices {
  /// Times the probes.
  support::tasks::Clock clock;
};

/// The settings are read on `blocking`.
void define_connectivity_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                              ConnectivityServices services = {});

}  // namespace orvandel::commands::util
