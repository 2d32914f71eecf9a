#pragma once
// Reading the user's custom package databases and probing repository
// indexes.
//
//   enabled_custom_databases    the enabled entries of `customDatabases`, in order
//   fetch_custom_listing        one database's listing as catalog entries
//   probe_repository_listing    a repository index's title and package names
//   repository_label_from_url   the short label of a repository address
//
// A listing is read with the database's headers, within 30 seconds and up to
// 64 MiB; its failures are `Unrecoverable` errors naming the database, logged
// when made. Header values never reach a log record or an error text, nor
// does the password of a listing's address (shown as "***"). The
// probe tries an address up to three times (pauses of 500 ms, then 1000 ms),
// gives up at once on a certificate problem, an answer outside 2xx or a body
// over 4 MiB, and never logs.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/http/client.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/environment/catalog/records.hpp>
#include <orvandel/commands/environment/catalog/source_index.hpp>
#include <orvandel/config/databases.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::environment::catalog {

inline constexpr std::chrono::milliseconds custom_listing_timeout{30'000};
inline constexpr std::uint64_t custom_listing_max_body = std::uint64_t{64} << 20;
inline constexpr std::chrono::milliseconds probe_timeout{6'000};
inline constexpr std::uint64_t probe_max_body = std::uint64_t{4} << 20;
inline constexpr int probe_attempts = 3;
inline constexpr std::chrono::milliseconds probe_pause_step{500};

/// A custom database's listing: its catalog entries (source "custom:" and the
/// database's id) and the repository record naming them.
struct CustomListing {
  PackageMap packages;
  CatalogRepo repository;
};

/// What a probe found: the index's "name" (or "displayName") and the names of
/// its packages in document order.
struct RepositoryProbe {
  std::string title;
  std::vector<std::string> package_names;

  friend bool operator==(const RepositoryProbe&, const RepositoryProbe&) = default;
};

/// `url` with the password of its user information, when it has one, as "***".
[[nodiscard]] std::string masked_listing_url(std::string_view url);

/// "custom:" and the database's id.
[[nodiscard]] std::string custom_source_key(const orvandel::config::CustomDatabase& database);

/// Copies of the enabled entries of the published configuration, in order.
[[nodiscard]] std::vector<orvandel::config::CustomDatabase> enabled_custom_databases(
    const state::GuiConfigState& config);

/// Limits of one listing read; tests shorten them.
struct CustomListingLimits {
  std::chrono::milliseconds total_timeout = custom_listing_timeout;
  std::uint64_t max_body = custom_listing_max_body;
};

/// Blocking: downloads and parses `database`'s listing (the parse on
/// `blocking`). Does not look at `enabled` or `kind`.
[[nodiscard]] std::expected<CustomListing, CommandError> fetch_custom_listing(
    const support::http::Client& client, support::tasks::Pool& blocking,
    const orvandel::config::CustomDatabase& database, const CustomListingLimits& limits = {});

/// Blocking: probes the index at `url` (http and https only; anything else
/// gives nothing without a request). The pauses between attempts run on `clock`.
/// Unless `allow_private_hosts`, the address, every redirect and every
/// connected address must be public: a local or private one gives nothing,
/// without a request to it and without another attempt.
[[nodiscard]] std::optional<RepositoryProbe> probe_repository_listing(const support::http::Client& client,
                                                                      std::string_view url,
                                                                      const support::tasks::Clock& clock = {},
                                                                      bool allow_private_hosts = false);

/// The last path segment without a ".json" suffix (kept for generic names
/// such as index.json); the host when that leaves nothing.
[[nodiscard]] std::string repository_label_from_url(std::string_view url);

}  // namespace orvandel::commands::environment::catalog
