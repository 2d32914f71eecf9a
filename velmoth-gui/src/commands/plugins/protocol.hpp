#pragma once
// The plugin scheme "orvandel-plugin": serves the files of installed,
// enabled plugins to their frames.
//
//   orvandel-plugin://localhost/<plugin id>/<file path>
//
// Only the path of the address counts (the web view's http and https forms
// of the scheme are answered alike). The plugin must be installed, enabled
// and valid; the file path must be plain names, and the file, with links
// resolved, must lie inside the plugin's folder. "_background.html" is made
// from the manifest's `background`. HTML pages get the script interface;
// every answer carries the fixed plugin headers. Nothing is cached, written
// or logged. A plugin document is never given a caller token: it reaches the
// program only by window messages to the interface's plugin host.

#include <string>
#include <string_view>

#include <orvandel/shell/app.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}

namespace orvandel::commands::plugins {

/// The path of an address, cut from its text: after the scheme's authority
/// (the whole text when it has no "://"), before any "?" or "#"; "/" when
/// empty. No dot segment is resolved.
[[nodiscard]] std::string_view request_path(std::string_view address);

/// The content type for a file name by its extension, in any letter case.
[[nodiscard]] std::string_view plugin_content_type(std::string_view file_name);

/// The answer to one request for `address`. Blocking (reads the plugin
/// list, the state file and the file).
[[nodiscard]] shell::SchemeResponse serve_plugin_request(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                         std::string_view address);

/// The scheme's handler: answers once, on the calling thread.
void plugin_asset_protocol(shell::App& app, shell::SchemeRequest request, shell::SchemeResponder responder);

}  // namespace orvandel::commands::plugins
