#pragma once
// The gathering step of a catalog build: the five sources downloaded side by
// side, each ending with its value or its error, none stopping another.
//
//   1 the catalog index      {catalog_index_base}/index.json, shared client,
//                            three attempts after connection failures and
//                            time-outs (pauses 500 ms, 1000 ms), phase 0 in 2 % steps
//   2 the VPMM index         {vpmm_base}/index.json, the VPMM client, no permit, phase 1
//   3 the repository list    one address a line; every repository not known
//                            already is probed, at most 24 at once, phase 2
//   4 the custom databases   every enabled one at once, kept in list order
//   5 the VPMM summaries     the refresh, phase 3
//
// The two indexes are read up to 256 MiB each and the list up to 4 MiB. The
// list counts only when it comes with a status from 200 to 299 and is a list:
// not an HTML page, no NUL byte, and (when it has lines) at least one line an
// http or https address; the build also refuses an empty list when the stored
// catalog had repositories from one. A repository
// is probed only at an http or https address whose host is not this machine
// or a private network (unless the endpoints allow them); any other entry
// stays in the list under its label with no package ids. A listed repository
// whose probe gives nothing keeps the title and package ids the stored
// catalog had for it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/http/client.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/environment/catalog/custom_listing.hpp>
#include <orvandel/commands/environment/catalog/endpoints.hpp>
#include <orvandel/commands/environment/catalog/progress.hpp>
#include <orvandel/commands/environment/catalog/records.hpp>
#include <orvandel/commands/environment/catalog/source_index.hpp>
#include <orvandel/commands/environment/vpmm/refresh.hpp>
#include <orvandel/commands/feature_helpers.hpp>
#include <orvandel/config/databases.hpp>

namespace orvandel::commands::environment::catalog {

inline constexpr std::uint64_t catalog_index_max_body = std::uint64_t{256} << 20;
inline constexpr std::uint64_t repository_list_max_body = std::uint64_t{4} << 20;
inline constexpr std::uint32_t catalog_index_attempts = 3;
inline constexpr std::chrono::milliseconds catalog_index_pause_step{500};
inline constexpr std::size_t max_probes_in_flight = 24;

/// Stored repositories by `repository_key`.
using KnownRepositories = std::map<std::string, CatalogRepo>;

/// What the step runs on.
struct CatalogSourcesContext {
  /// The shared client: the catalog index, the list, the probes, the custom listings.
  const support::http::Client* http = nullptr;
  /// The VPMM client; null when it could not be made (`vpmm_client_error` says why).
  const support::http::Client* vpmm = nullptr;
  std::string vpmm_client_error;
  CatalogEndpoints endpoints;
  support::tasks::Pool* workers = nullptr;
  support::tasks::Pool* blocking = nullptr;
  /// The pauses between attempts and probes.
  support::tasks::Clock clock;
  /// The VPMM refresh's wall clock.
  WallClock now = [] { return std::chrono::system_clock::now(); };
};

/// The five results, in source order.
struct CatalogSources {
  std::expected<PackageMap, CommandError> catalog_index;
  std::expected<PackageMap, CommandError> vpmm_index;
  std::expected<std::vector<CatalogRepo>, CommandError> repositories;
  /// One per enabled database, in list order.
  std::vector<std::expected<CustomListing, CommandError>> custom_listings;
  vpmm::VpmmResults vpmm_results;
  /// Listed repositories whose probe gave nothing and that kept their stored record.
  std::size_t silent_repositories = 0;
};

/// The progress steps of the catalog index body: after each chunk, the
/// fraction to report when the body's 2 % step changed (none without an
/// announced length).
class CatalogIndexSteps {
 public:
  explicit CatalogIndexSteps(std::optional<std::uint64_t> announced) : announced_(announced) {}
  [[nodiscard]] std::optional<float> on_chunk(std::size_t bytes);

 private:
  std::optional<std::uint64_t> announced_;
  std::uint64_t received_ = 0;
  std::uint32_t last_step_ = 0;
};

/// The comparison key of a repository address: host and path without its
/// trailing "/", the query without "download" pairs, lower-cased; text that
/// is no URL lower-cased without its trailing "/".
[[nodiscard]] std::string repository_key(std::string_view url);

/// Whether a repository at `url` may be probed: an http or https address whose
/// host is not this machine or a private network, unless `allow_private`.
[[nodiscard]] bool may_probe_repository(std::string_view url, bool allow_private);

/// Probes `urls` (those `may_probe_repository` allows; the others give
/// nothing), started in order, at most 24 in flight, on the worker pool;
/// `on_done` is called after each one (one at a time). The results by position.
[[nodiscard]] std::vector<std::optional<RepositoryProbe>> probe_repositories(const CatalogSourcesContext& context,
                                                                             const std::vector<std::string>& urls,
                                                                             const std::function<void()>& on_done = {});

/// Source 1 (blocking).
[[nodiscard]] std::expected<PackageMap, CommandError> fetch_catalog_index(const CatalogSourcesContext& context,
                                                                          CatalogSyncProgress& progress);
/// Source 2 (blocking).
[[nodiscard]] std::expected<PackageMap, CommandError> fetch_vpmm_index(const CatalogSourcesContext& context,
                                                                       CatalogSyncProgress& progress);
/// Source 3 (blocking). An entry whose probe gives nothing takes its record
/// in `stored` (by key) when there is one, counted in `silent`.
[[nodiscard]] std::expected<std::vector<CatalogRepo>, CommandError> check_catalog_repositories(
    const CatalogSourcesContext& context, CatalogSyncProgress& progress, const KnownRepositories& known,
    const KnownRepositories& stored = {}, std::size_t* silent = nullptr);

/// All five, as tasks of the worker pool, joined (blocking); `stored` as for
/// `check_catalog_repositories`.
[[nodiscard]] CatalogSources fetch_catalog_sources(const CatalogSourcesContext& context, CatalogSyncProgress& progress,
                                                   const KnownRepositories& known,
                                                   const std::vector<orvandel::config::CustomDatabase>& databases,
                                                   const KnownRepositories& stored = {});

}  // namespace orvandel::commands::environment::catalog
