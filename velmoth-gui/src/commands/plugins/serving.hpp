#pragma once
// The fixed form of every answer of the plugin scheme: the script interface
// put into each served HTML page, and the four headers every response
// carries, errors included.

#include <cstdint>
#include <string>
#include <string_view>

#include <orvandel/shell/app.hpp>

namespace orvandel::commands::plugins {

/// The script interface of plugin pages, plain ASCII (built in from
/// assets/plugin-sdk/orvandel-sdk.js).
[[nodiscard]] std::string_view sdk_script();

/// The policy of every plugin response: the page runs its own and inline
/// scripts and styles, shows images and fonts of the plugin scheme and
/// opens no connection, frame, worker or form of its own.
inline constexpr std::string_view plugin_page_policy =
    "default-src 'none'; script-src 'self' 'unsafe-inline' http://orvandel-plugin.localhost "
    "https://orvandel-plugin.localhost orvandel-plugin://localhost; style-src 'self' 'unsafe-inline' "
    "http://orvandel-plugin.localhost https://orvandel-plugin.localhost orvandel-plugin://localhost; img-src 'self' "
    "data: blob: http://orvandel-plugin.localhost https://orvandel-plugin.localhost orvandel-plugin://localhost; "
    "font-src 'self' data: http://orvandel-plugin.localhost https://orvandel-plugin.localhost "
    "orvandel-plugin://localhost; media-src 'self' data: blob:; connect-src 'none'; frame-src 'none'; worker-src "
    "'none'; object-src 'none'; form-action 'none'; base-uri 'none'";

/// `page` with "<script>", the script interface and "</script>" right after
/// its first "<head>" (byte-exact), or in front of everything without one.
[[nodiscard]] std::string inject_sdk(std::string_view page);

/// The response: Content-Type, Content-Security-Policy,
/// X-Content-Type-Options "nosniff" and Cache-Control "no-store", in this
/// order, and the body.
[[nodiscard]] shell::SchemeResponse asset_response(std::uint16_t status, std::string_view content_type,
                                                   std::string body);

}  // namespace orvandel::commands::plugins
