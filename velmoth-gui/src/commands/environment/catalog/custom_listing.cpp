#include <orvandel/commands/environment/catalog/custom_listing.hpp>

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include <support/json/reader.hpp>
#include <support/json/value.hpp>
#include <support/url/host.hpp>
#include <support/url/url.hpp>

namespace orvandel::commands::environment::catalog {

namespace {

namespace http = support::http;

/// The bytes of a UTF-8 byte order mark.
constexpr std::string_view listing_bom = "\xEF\xBB\xBF";

/// Reads a whole body into `body`, failing once it would pass `limit` bytes;
/// `too_large` tells that failure from the others.
std::expected<http::ResponseHead, http::Error> read_limited(const http::Client& client, const http::Request& request,
                                                            std::uint64_t limit, std::string& body, bool& too_large,
                                                            const http::Client::HeadSink& on_head) {
  return client.get_streaming(request, on_head, [&](std::string_view chunk) -> std::optional<support::error::IoError> {
    if (body.size() + chunk.size() > limit) {
      too_large = true;
      return support::error::IoError(support::error::ErrorKind::Other, "the body is too large");
    }
    body.append(chunk);
    return std::nullopt;
  });
}

/// The error's text and those of its causes, lower-cased.
std::string lowered_diagnostic(const http::Error& error) {
  std::string text = error.message;
  for (const support::error::IoError* cause = error.io_cause ? &*error.io_cause : nullptr; cause != nullptr;
       cause = cause->cause.get()) {
    text += ": ";
    text += cause->message;
  }
  std::ranges::transform(text, text.begin(),
                         [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

/// Absent: give up; a value: the attempt's result; `retry`: try again.
struct ProbeAttempt {
  bool retry = false;
  std::optional<RepositoryProbe> found;
};

RepositoryProbe read_probe(const support::json::Value& document) {
  RepositoryProbe probe;
  const support::json::Object* object = document.if_object();
  if (object == nullptr) return probe;
  if (const auto* name = object->find("name"); name != nullptr && name->is_string()) {
    probe.title = name->if_string()->str();
  } else if (const auto* display = object->find("displayName"); display != nullptr && display->is_string()) {
    probe.title = display->if_string()->str();
  }
  if (const auto* packages = object->find("packages"); packages != nullptr && packages->is_object()) {
    for (const support::json::Member& member : *packages->if_object()) probe.package_names.push_back(member.key.str());
  }
  return probe;
}

/// Whether `url` is an http or https address whose host is not this machine
/// or a private network.
bool is_public_web_address(const support::url::Url& url) {
  if (url.scheme() != "http" && url.scheme() != "https") return false;
  auto host = url.host();
  return host && !support::url::is_local_or_private(*host);
}

ProbeAttempt probe_once(const http::Client& client, const support::url::Url& url, bool allow_private_hosts) {
  http::Request request{.url = url};
  request.total_timeout = probe_timeout;
  // Every hop and every connected address keeps to public hosts: a remote
  // list must not steer the program to this machine or its network.
  // Through a proxy the connection is the proxy's, which finds the host
  // itself: the name is resolved here instead, before each hop.
  bool refused = false;
  if (!allow_private_hosts) {
    if (client.uses_proxy(url) && client.resolves_to_private(url)) return {};
    request.redirect_check = [&refused, &client](const support::url::Url& next) -> std::optional<std::string> {
      if (is_public_web_address(next) && !(client.uses_proxy(next) && client.resolves_to_private(next))) {
        return std::nullopt;
      }
      refused = true;
      return std::string("refusing a redirect to a local or private address");
    };
    request.address_check = [&refused, &client](const support::url::Url& current,
                                                const support::url::Host& address) -> std::optional<std::string> {
      if (client.uses_proxy(current) || !support::url::is_local_or_private(address)) return std::nullopt;
      refused = true;
      return std::string("refusing a connection to a local or private address");
    };
  }
  std::string body;
  bool too_large = false;
  std::optional<int> status;
  auto head = read_limited(client, request, probe_max_body, body, too_large, [&](const http::ResponseHead& h) {
    status = h.status;
    return h.status >= 200 && h.status <= 299;
  });
  if (status && (*status < 200 || *status > 299)) return {};
  if (!head) {
    if (too_large || refused) return {};
    if (!status) {
      // Nothing answered: a certificate problem will not mend itself.
      if (lowered_diagnostic(head.error()).find("certificate") != std::string::npos) return {};
    }
    return {.retry = true};
  }
  std::string_view text = body;
  if (text.starts_with(listing_bom)) text.remove_prefix(listing_bom.size());
  auto document = support::json::parse(text);
  if (!document) return {};
  return {.found = read_probe(*document)};
}

}  // namespace

std::string masked_listing_url(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t start = scheme_end + 3;
  const std::size_t end = std::min(url.size(), url.find_first_of("/?#\\", start));
  const std::string_view authority = url.substr(start, end - start);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const auto colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos || colon + 1 == at) return std::string(url);
  std::string out(url.substr(0, start + colon + 1));
  out += "***";
  out += url.substr(start + at);
  return out;
}

std::string custom_source_key(const orvandel::config::CustomDatabase& database) { return "custom:" + database.id; }

std::vector<orvandel::config::CustomDatabase> enabled_custom_databases(const state::GuiConfigState& config) {
  const auto snapshot = config.get();
  std::vector<orvandel::config::CustomDatabase> enabled;
  for (const orvandel::config::CustomDatabase& database : snapshot->config.custom_databases) {
    if (database.enabled) enabled.push_back(database);
  }
  return enabled;
}

std::expected<CustomListing, CommandError> fetch_custom_listing(const http::Client& client,
                                                                support::tasks::Pool& blocking,
                                                                const orvandel::config::CustomDatabase& database,
                                                                const CustomListingLimits& limits) {
  const auto fail = [&](std::string message) { return std::unexpected(CommandError::unrecoverable_message(message)); };
  auto url = support::url::Url::parse(database.url);
  if (!url) {
    return fail(
        fmt::format("\"{}\": could not reach {}: {}", database.name, masked_listing_url(database.url), "invalid URL"));
  }
  http::Request request{.url = std::move(*url)};
  request.total_timeout = limits.total_timeout;
  for (const auto& [name, value] : database.headers) request.headers.emplace_back(name, value);

  std::string body;
  bool too_large = false;
  std::optional<int> status;
  auto head = read_limited(client, request, limits.max_body, body, too_large, [&](const http::ResponseHead& h) {
    status = h.status;
    return h.status >= 200 && h.status <= 299;
  });
  if (status && (*status == 401 || *status == 403)) {
    return fail(fmt::format("\"{}\": the server rejected the credentials ({}). Check the API key or header.",
                            database.name, http::status_text(*status)));
  }
  if (status && (*status < 200 || *status > 299)) {
    return fail(fmt::format("\"{}\": the listing returned {}", database.name, http::status_text(*status)));
  }
  if (!head) {
    if (too_large) {
      return fail(fmt::format("\"{}\": reading the listing failed: the body is larger than {} MiB", database.name,
                              limits.max_body >> 20));
    }
    if (!status) {
      return fail(fmt::format("\"{}\": could not reach {}: {}", database.name, masked_listing_url(database.url),
                              head.error().message));
    }
    return fail(fmt::format("\"{}\": reading the listing failed: {}", database.name, head.error().message));
  }

  const std::string source_key = custom_source_key(database);
  auto parsed = blocking
                    .spawn([body = std::move(body), name = database.name, source_key]() mutable {
                      return parse_custom_listing(std::move(body), name, source_key);
                    })
                    .join();
  if (!parsed) return fail(fmt::format("custom database parse task failed: {}", parsed.error().to_string()));
  if (!*parsed) return fail(std::move(parsed->error()));

  CustomListing listing;
  listing.packages = std::move(**parsed);
  listing.repository.url = database.url;
  listing.repository.name = database.name;
  listing.repository.title = database.name;
  listing.repository.package_ids.reserve(listing.packages.size());
  for (const CatalogPackage& package : listing.packages) listing.repository.package_ids.push_back(package.id);
  return listing;
}

std::optional<RepositoryProbe> probe_repository_listing(const http::Client& client, std::string_view url,
                                                        const support::tasks::Clock& clock, bool allow_private_hosts) {
  auto parsed = support::url::Url::parse(url);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return std::nullopt;
  if (!allow_private_hosts && !is_public_web_address(*parsed)) return std::nullopt;
  for (int attempt = 1; attempt <= probe_attempts; ++attempt) {
    if (attempt > 1) (void)clock.sleep_for(probe_pause_step * (attempt - 1));
    ProbeAttempt result = probe_once(client, *parsed, allow_private_hosts);
    if (!result.retry) return std::move(result.found);
  }
  return std::nullopt;
}

std::string repository_label_from_url(std::string_view url) {
  static constexpr std::array<std::string_view, 9> generic_stems = {
      "vpm", "main", "index", "repos", "listing", "packages", "resources", "vpm-repos", "components"};
  std::string_view text = url.substr(0, std::min(url.find('?'), url.find('#')));
  while (text.ends_with('/')) text.remove_suffix(1);
  const auto slash = text.rfind('/');
  const std::string_view segment = slash == std::string_view::npos ? text : text.substr(slash + 1);
  std::string_view label = segment;
  if (segment.ends_with(".json")) {
    const std::string_view stem = segment.substr(0, segment.size() - 5);
    if (std::ranges::find(generic_stems, stem) == generic_stems.end()) label = stem;
  }
  if (!label.empty()) return std::string(label);
  std::string_view rest = text;
  if (const auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    rest.remove_prefix(scheme_end + 3);
    if (const auto again = rest.find("://"); again != std::string_view::npos) rest = rest.substr(0, again);
  }
  return std::string(rest.substr(0, rest.find('/')));
}

}  // namespace orvandel::commands::environment::catalog
