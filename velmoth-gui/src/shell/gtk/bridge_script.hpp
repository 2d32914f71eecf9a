#pragma once
// The page side of the command bridge. The shell injects it at document
// start into the top frame of every web view with the main page's token; a
// scheme handler that serves a framed document the program trusts (a plugin
// page) puts it into that document with a scoped token of its own. It arms
// itself only in a document of the given origin, keeps the token in its
// closure and offers
//
//   window.__ORVANDEL__.invoke(command, args)   -> Promise (rejects with the error value unchanged)
//   window.__ORVANDEL__.listen(event, handler)  -> Promise of an unlisten function
//   window.__ORVANDEL__.emit(event, payload)    -> Promise
//   window.__ORVANDEL__.convertFileSrc(path, scheme = "asset")
//
// The same object is `window.__orvandelTransport`, the transport the web
// interface looks for first (invoke, listen, emit).
//
// Arguments that are an ArrayBuffer or a typed array travel as bytes.

#include <string>
#include <string_view>

namespace orvandel::shell::gtk {

/// The name of the script message handler the bridge posts to.
inline constexpr std::string_view bridge_handler_name = "orvandel";

enum class BridgeFrames { TopOnly, AnyFrame };

/// The bridge script for documents of `origin` ("scheme://host[:port]")
/// holding `token`.
std::string bridge_script(std::string_view token, std::string_view origin, BridgeFrames frames);

/// The script that hands one event to the page's listeners.
std::string dispatch_script(std::string_view name, std::string_view payload_json);

}  // namespace orvandel::shell::gtk
