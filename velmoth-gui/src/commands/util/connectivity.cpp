#include <orvandel/commands/util/connectivity.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <support/json/json.hpp>
#include <support/url/url.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/util/update_status.hpp>
#include <orvandel/state/http_client.hpp>

namespace orvandel::commands::util {

namespace {

namespace http = support::http;
namespace json = support::json;

constexpr std::string_view timed_out_text = "Timed out waiting for a response.";
constexpr std::string_view couldnt_connect_text =
    "Couldn't connect -- check your internet connection, and that no VPN, proxy, firewall, or ad-blocking software is "
    "blocking this host.";

/// "scheme://host[:port]" of an address; the text itself when it does not parse.
std::string origin_of_address(std::string_view address) {
  auto url = support::url::Url::parse(address);
  if (!url || !url->has_host()) return std::string(address);
  std::string out = fmt::format("{}://{}", url->scheme(), url->hostname());
  if (const auto port = url->port()) out += fmt::format(":{}", *port);
  return out;
}

/// The client's own words for a failure, without its causes.
std::string_view failure_kind_text(const http::Error& e) {
  switch (e.kind) {
    case http::Error::Kind::Builder: return "builder error";
    case http::Error::Kind::Redirect: return "error following redirect";
    case http::Error::Kind::Body: return "error decoding response body";
    case http::Error::Kind::Status:
      return e.status && *e.status >= 500 ? "HTTP status server error" : "HTTP status client error";
    case http::Error::Kind::Timeout: return "operation timed out";
    case http::Error::Kind::Connect:
    case http::Error::Kind::Request: break;
  }
  return "error sending request";
}

std::uint64_t whole_milliseconds(support::tasks::Clock::duration elapsed) {
  if (elapsed <= support::tasks::Clock::duration::zero()) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

/// The addresses of the call's program.
ConnectivityEndpoints connectivity_endpoints_of(const Invocation& in) {
  ConnectivityEndpoints endpoints;
  endpoints.update = update_endpoints_of(in);
  endpoints.catalog = environment::catalog::catalog_endpoints_of(in);
  if (const auto* unity = in.call.app ? in.call.app->try_state<unity_versions::ReleaseServices>() : nullptr) {
    endpoints.unity = *unity;
  }
  if (const auto* blender = in.call.app ? in.call.app->try_state<orvandel::blender::BlenderEndpoints>() : nullptr) {
    endpoints.blender = *blender;
  }
  return endpoints;
}

velmoth_vpm::environment::BuiltinRepositoryUrls builtin_repositories_of(const Invocation& in) {
  const auto* managed =
      in.call.app ? in.call.app->try_state<velmoth_vpm::environment::BuiltinRepositoryUrls>() : nullptr;
  return managed ? *managed : velmoth_vpm::environment::BuiltinRepositoryUrls{};
}

json::Value rows_json(const std::vector<ConnectivityCheckResult>& rows) {
  json::Array out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(row.to_json());
  return json::Value(std::move(out));
}

}  // namespace

std::vector<ConnectivityTarget> connectivity_targets(const ConnectivityEndpoints& endpoints) {
  std::string hub = "https://" + endpoints.unity.unity_hub_installer_host;
  if (endpoints.unity.unity_hub_installer_port) hub += fmt::format(":{}", *endpoints.unity.unity_hub_installer_port);
  const auto& blender = endpoints.blender;
  return {
      {"Orvandel", "Orvandel updates", endpoints.update.stable_manifest_url},
      {"VPM Catalog", "VPM Catalog", endpoints.catalog.catalog_index_base + "/index.json"},
      {"VPMM", "VPMM", endpoints.catalog.vpmm_base + "/index.json"},
      {"Unity", "Unity Releases", endpoints.unity.releases_endpoint},
      {"Unity", "Unity Hub / Editor Downloads", std::move(hub)},
      {"Blender", "Blender Releases", blender.release_index},
      {"Blender", "Blender Daily Builds", blender.builder},
      {"Blender", "Blender Extensions", blender.extensions + "/api/v1/extensions/"},
      {"GitHub", "GitHub", blender.code_hosting_site},
      {"GitHub", "GitHub API (Bforartists/UPBGE builds)", origin_of_address(blender.release_api)},
  };
}

json::Value ConnectivityCheckResult::to_json() const {
  json::Object out;
  out.reserve(7);
  out.insert("category", json::Value(category));
  out.insert("name", json::Value(name));
  out.insert("url", json::Value(url));
  out.insert("ok", json::Value(outcome.ok));
  out.insert("status", outcome.status ? json::Value(static_cast<std::uint64_t>(*outcome.status)) : json::Value());
  out.insert("error", outcome.error ? json::Value(*outcome.error) : json::Value());
  out.insert("elapsed_ms", json::Value(outcome.elapsed_ms));
  return json::Value(std::move(out));
}

ConnectivityCheckOutcome probe_outcome(const std::expected<http::ResponseHead, http::Error>& result,
                                       support::tasks::Clock::duration elapsed) {
  ConnectivityCheckOutcome outcome;
  outcome.elapsed_ms = whole_milliseconds(elapsed);
  if (result) {
    const int code = result->status;
    outcome.status = static_cast<std::uint16_t>(std::clamp(code, 0, 0xffff));
    outcome.ok = (code >= 200 && code <= 299) || code == 304;
    if (!outcome.ok) outcome.error = "Server responded with " + http::status_text(code);
    return outcome;
  }
  const http::Error& e = result.error();
  if (e.status) outcome.status = static_cast<std::uint16_t>(std::clamp(*e.status, 0, 0xffff));
  if (e.is_timeout()) {
    outcome.error = std::string(timed_out_text);
  } else if (e.is_connect() || e.secure_connection_failed) {
    outcome.error = std::string(couldnt_connect_text);
  } else {
    std::string text(failure_kind_text(e));
    if (!e.url.empty()) text += fmt::format(" for url ({})", e.url);
    outcome.error = std::move(text);
  }
  return outcome;
}

std::vector<ConnectivityCheckOutcome> check_target_urls(const http::Client& client, std::span<const std::string> urls,
                                                        const support::tasks::Clock& clock) {
  std::vector<ConnectivityCheckOutcome> outcomes(urls.size());
  std::vector<http::Request> requests;
  std::vector<std::size_t> sent;  // the index of each request's address
  requests.reserve(urls.size());
  sent.reserve(urls.size());
  const auto started = clock.now();
  for (std::size_t i = 0; i < urls.size(); ++i) {
    auto url = support::url::Url::parse(urls[i]);
    if (!url) {
      http::Error e;
      e.kind = http::Error::Kind::Builder;
      e.message = std::string(support::url::to_string(url.error()));
      e.url = urls[i];
      outcomes[i] = probe_outcome(std::unexpected(std::move(e)), clock.now() - started);
      continue;
    }
    // No headers, time-out or redirect setting of its own: the client's.
    requests.push_back(http::Request{.url = std::move(*url), .headers = {}});
    sent.push_back(i);
  }
  client.get_heads(requests, [&](std::size_t k, std::expected<http::ResponseHead, http::Error> result) {
    outcomes[sent[k]] = probe_outcome(result, clock.now() - started);
  });
  return outcomes;
}

ConnectivityCheckOutcome check_target_url(const http::Client& client, std::string_view url,
                                          const support::tasks::Clock& clock) {
  const std::string urls[] = {std::string(url)};
  return std::move(check_target_urls(client, urls, clock).front());
}

ConnectivityCheckResult check_fixed_target(const http::Client& client, const ConnectivityTarget& target,
                                           const support::tasks::Clock& clock) {
  return {target.category, target.name, target.url, check_target_url(client, target.url, clock)};
}

std::expected<std::vector<RepositoryTarget>, support::error::IoError> repository_check_targets(
    state::SettingsState& settings, const velmoth_vpm::io::DefaultEnvironmentIo& io,
    const velmoth_vpm::environment::BuiltinRepositoryUrls& builtin) {
  std::vector<RepositoryTarget> targets = {
      {"VIRoze Official Repo", builtin.official.href()},
      {"VIRoze Curated Repo", builtin.curated.href()},
  };
  auto record = settings.get(io);
  if (!record) return std::unexpected(std::move(record.error()));
  for (const auto& repo : (*record)->settings.vpm.as_json.user_repos) {
    if (!repo.url) continue;
    std::string address = repo.url->href();
    std::string label = repo.name ? *repo.name : repo.id ? *repo.id : address;
    targets.push_back({std::move(label), std::move(address)});
  }
  return targets;
}

ConnectivityCheckResult repositories_row(std::span<const RepositoryTarget> targets,
                                         std::span<const ConnectivityCheckOutcome> outcomes) {
  ConnectivityCheckResult row{std::string(repositories_row_name), std::string(repositories_row_name), "", {}};
  std::vector<std::string_view> failed;
  for (std::size_t i = 0; i < targets.size() && i < outcomes.size(); ++i) {
    if (!outcomes[i].ok) failed.push_back(targets[i].label);
    row.outcome.elapsed_ms = std::max(row.outcome.elapsed_ms, outcomes[i].elapsed_ms);
  }
  row.outcome.ok = failed.empty();
  if (!failed.empty()) row.outcome.error = fmt::format("Issue with: {}", fmt::join(failed, ", "));
  return row;
}

ConnectivityCheckResult check_repositories(const http::Client& client, std::span<const RepositoryTarget> targets,
                                           const support::tasks::Clock& clock) {
  std::vector<std::string> urls;
  urls.reserve(targets.size());
  for (const auto& target : targets) urls.push_back(target.url);
  const auto outcomes = check_target_urls(client, urls, clock);
  return repositories_row(targets, outcomes);
}

std::vector<ConnectivityCheckResult> check_connectivity(const http::Client& client,
                                                        std::span<const ConnectivityTarget> fixed,
                                                        std::span<const RepositoryTarget> repositories,
                                                        const support::tasks::Clock& clock) {
  // One batch: the repositories first, then the fixed rows.
  std::vector<std::string> urls;
  urls.reserve(repositories.size() + fixed.size());
  for (const auto& target : repositories) urls.push_back(target.url);
  for (const auto& target : fixed) urls.push_back(target.url);
  auto outcomes = check_target_urls(client, urls, clock);
  std::vector<ConnectivityCheckResult> rows;
  rows.reserve(1 + fixed.size());
  rows.push_back(repositories_row(repositories, std::span(outcomes).first(repositories.size())));
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    const auto& target = fixed[i];
    rows.push_back({target.category, target.name, target.url, std::move(outcomes[repositories.size() + i])});
  }
  return rows;
}

void define_connectivity_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, ConnectivityServices services) {
  auto* pool = &blocking;
  // The targets of the repositories row, the settings read on the blocking pool.
  auto repositories_of = [pool](Invocation& in) -> std::expected<std::vector<RepositoryTarget>, CommandFailure> {
    auto settings = managed_state<state::SettingsState>(in, "settings");
    if (!settings) return std::unexpected(std::move(settings.error()));
    auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(std::move(io.error()));
    const auto builtin = builtin_repositories_of(in);
    auto targets =
        support::tasks::run_blocking(*pool, [&] { return repository_check_targets(**settings, **io, builtin); });
    if (!targets) return std::unexpected(CommandError::from_error(targets.error()));
    return std::move(*targets);
  };

  (void)dispatcher.define("util_check_connectivity", [services, repositories_of](Invocation& in) -> CommandResult {
    auto http = managed_state<state::SharedHttpClient>(in, "http_client");
    if (!http) return std::unexpected(std::move(http.error()));
    auto repositories = repositories_of(in);
    if (!repositories) return std::unexpected(std::move(repositories.error()));
    const auto fixed = connectivity_targets(connectivity_endpoints_of(in));
    return rows_json(check_connectivity(*(*http)->client, fixed, *repositories, services.clock));
  });

  (void)dispatcher.define(
      "util_recheck_connectivity_target", [services, repositories_of](Invocation& in) -> CommandResult {
        auto name = in.args.required_string("name");
        if (!name) return std::unexpected(std::move(name.error()));
        auto http = managed_state<state::SharedHttpClient>(in, "http_client");
        if (!http) return std::unexpected(std::move(http.error()));
        const auto& client = *(*http)->client;
        if (*name == repositories_row_name) {
          auto repositories = repositories_of(in);
          if (!repositories) return std::unexpected(std::move(repositories.error()));
          return check_repositories(client, *repositories, services.clock).to_json();
        }
        for (const auto& target : connectivity_targets(connectivity_endpoints_of(in))) {
          if (target.name == *name) return check_fixed_target(client, target, services.clock).to_json();
        }
        return std::unexpected(
            CommandError::unrecoverable_message(fmt::format("unknown connectivity check target: {}", *name)));
      });
}

}  // namespace orvandel::commands::util
