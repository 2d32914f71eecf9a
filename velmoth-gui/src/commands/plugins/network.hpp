#pragma once
// A plugin's one way to the web: `plugin_http_get` (id, url) fetches an
// https address whose host the plugin's manifest lists under "network" and
// answers the body as text, whatever the status. It requires the "network"
// grant.
//
// Every hop is held to the same rule: a redirect must lead to https and a
// listed host, and a host name must never lead to this machine or a private
// network (a host listed as a literal address is taken as meant). The fetch
// sends nothing of the program's own: no cookie, credential or header.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/url/url.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::plugins {

/// The largest body a plugin fetch returns, in bytes.
inline constexpr std::size_t largest_plugin_fetch = std::size_t{4} * 1024 * 1024;

/// Why a plugin with this `network` list may not fetch `url`: "plugins can
/// only use https URLs", or the lower-cased host in double quotes and " isn't
/// in this plugin's network list"; none when it may.
[[nodiscard]] std::optional<std::string> plugin_fetch_refusal(const support::url::Url& url,
                                                              const std::vector<std::string>& network);

void define_network_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::plugins
