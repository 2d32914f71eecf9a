/*
 * Fetches one web address for a plugin and returns the body as text. The grant is checked first,
 * then the address against the manifest's host list, and the same list rule is applied again to
 * each redirect through a callback. Keeping host names away from local addresses is split in two:
 * for a direct connection the address being connected to is examined, while for a proxied one the
 * name is resolved here beforehand.
 */
#include <orvandel/commands/plugins/network.hpp>

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <support/http/client.hpp>
#include <support/json/json.hpp>
#include <support/url/host.hpp>
#include <support/url/percent_encoding.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/plugins/access.hpp>
#include <orvandel/state/http_client.hpp>

namespace orvandel::commands::plugins {

namespace json = support::json;
namespace url = support::url;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace network_steps {

// The letters A to Z differ from a to z in one bit: 'A' is 0x41, and 0x41 | 0x20 is 0x61, 'a'.
// Other bytes, those of UTF-8 text included, pass unchanged.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

// True for an IPv4 or IPv6 address written in the URL itself. An address without a host gives
// false.
bool is_literal_address(const url::Url& address) {
  const std::optional<url::Host> host = address.host();
  return host && (std::holds_alternative<url::Ipv4Address>(*host) || std::holds_alternative<url::Ipv6Address>(*host));
}

std::string local_address_refusal(const url::Url& address) {
  return fmt::format("{} resolves to a local network address", plugin_text(lower_ascii(address.hostname())));
}

/// For a fetch whose connection for `address` is a proxy's: a refusal when
/// its host name is local or resolves here to a local address. A name that
/// does not resolve here is left to the proxy.
std::optional<std::string> resolved_refusal(const support::http::Client& client, const url::Url& address) {
  // The order saves lookups: the name is resolved only when it isn't a literal address and the
  // connection goes through a proxy. Direct connections are left to the address check in http_get.
  if (is_literal_address(address) || !client.uses_proxy(address) || !client.resolves_to_private(address)) {
    return std::nullopt;
  }
  return local_address_refusal(address);
}

CommandResult http_get(Invocation& in) {
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto text = in.args.required_string("url");
  if (!text) return std::unexpected(std::move(text.error()));
  // Comes before the URL is parsed, so a plugin without the grant gets the permission error even
  // for a malformed address.
  auto plugin = require_permission(**io, *id, "network");
  if (!plugin) return std::unexpected(std::move(plugin.error()));
  std::vector<std::string> network;
  // Without a manifest the list stays empty, and an empty list refuses every host.
  if (const auto& manifest = plugin->manifest; manifest) network = manifest->network;
  auto address = url::Url::parse(*text);
  if (!address) {
    return std::unexpected(CommandError::unrecoverable_message(fmt::format("bad URL: {}", address.error())));
  }
  if (auto refused = plugin_fetch_refusal(*address, network)) {
    return std::unexpected(CommandError::unrecoverable_message(std::move(*refused)));
  }
  auto http = managed_state<state::SharedHttpClient>(in, "http_client");
  if (!http) return std::unexpected(std::move(http.error()));

  // Through a proxy the sockets are the proxy's: the names are resolved here
  // instead, before each hop.
  const support::http::Client& client = *(*http)->client;
  // Adds the "request failed: " prefix. Refusals by the scheme or host list are returned without
  // it.
  const auto failed = [](std::string_view why) {
    return std::unexpected(CommandError::unrecoverable_message(fmt::format("request failed: {}", why)));
  };
  if (auto refused = resolved_refusal(client, *address)) return failed(*refused);
  // A refused redirect ends the fetch with the refusal a first address gets.
  std::optional<std::string> redirect_refused;
  support::http::Request request{.url = *address};
  request.max_body_size = largest_plugin_fetch;
  request.redirects = support::http::RedirectPolicy::HttpsOnly;
  // Returning a text stops the redirect. The same text is kept in redirect_refused, because it is
  // what the plugin should be told. The local address case gets its prefix here, since the kept
  // text is later returned as it is.
  request.redirect_check = [&](const url::Url& next) -> std::optional<std::string> {
    std::optional<std::string> refused = plugin_fetch_refusal(next, network);
    if (!refused) {
      if (auto local = resolved_refusal(client, next)) refused = fmt::format("request failed: {}", *local);
    }
    if (refused) redirect_refused = refused;
    return refused;
  };
  // Skipped for a proxied connection, where the address being connected to is the proxy's: a proxy
  // on the private network would otherwise be refused itself. Those names went through
  // resolved_refusal instead.
  request.address_check = [&client](const url::Url& current,
                                    const url::Host& connecting) -> std::optional<std::string> {
    if (client.uses_proxy(current) || is_literal_address(current) || !url::is_local_or_private(connecting)) {
      return std::nullopt;
    }
    return local_address_refusal(current);
  };
  auto response = client.get(request);
  if (!response) {
    // Tested first, so that the plugin sees the refusal's own words rather than the client's
    // account of the failed request.
    if (redirect_refused) return std::unexpected(CommandError::unrecoverable_message(std::move(*redirect_refused)));
    if (response.error().body_too_large) {
      return std::unexpected(CommandError::unrecoverable_message("response is larger than 4 MB"));
    }
    return failed(response.error().to_string());
  }
  // Applies the limit to the finished body as well. A body of exactly 4194304 bytes passes; one
  // byte more is refused.
  if (response->body.size() > largest_plugin_fetch) {
    return std::unexpected(CommandError::unrecoverable_message("response is larger than 4 MB"));
  }
  // JSON text must be valid Unicode, so bytes that aren't valid UTF-8 are replaced and binary
  // content doesn't come through unchanged.
  return json::Value(url::utf8_lossy(response->body));
}

}  // namespace network_steps

// The whole host name must match, without letter case: a listed "Example.com" admits "example.com"
// but not "api.example.com". The scheme is judged first, so an http address to a listed host is
// still refused.
std::optional<std::string> plugin_fetch_refusal(const url::Url& url, const std::vector<std::string>& network) {
  if (url.scheme() != "https") return std::string("plugins can only use https URLs");
  const std::string host = network_steps::lower_ascii(url.hostname());
  for (const std::string& listed : network) {
    if (network_steps::lower_ascii(listed) == host) return std::nullopt;
  }
  return fmt::format("\"{}\" isn't in this plugin's network list", plugin_text(host));
}

void define_network_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("plugin_http_get", network_steps::http_get);
}

}  // namespace orvandel::commands::plugins
