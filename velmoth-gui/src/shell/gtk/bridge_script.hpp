#pragma once
// The page side of the command bridge, injected at document start into the
// top frame of every web view. It arms itself only in a document of the
// given origin, keeps the caller token in its closure and offers
//
//   window.__ORVANDEL__.invoke(command, args)   -> Promise (rejects with the error value unchanged)
//   window.__ORVANDEL__.listen(event, handler)  -> Promise of an unlisten function
//   window.__ORVANDEL__.emit(event, payload)    -> Promise
//   window.__ORVANDEL__.convertFileSrc(path, scheme = "asset")
//
// Arguments that are an ArrayBuffer or a typed array travel as bytes.

#include <string>
#include <string_view>

namespace orvandel::shell::gtk {

/// The name of the script message handler the bridge posts to.
inline constexpr std::string_view bridge_handler_name = "orvandel";

/// The bridge script for documents of `origin` ("scheme://host[:port]")
/// holding `token`.
std::string bridge_script(std::string_view token, std::string_view origin);

/// The script that hands one event to the page's listeners.
std::string dispatch_script(std::string_view name, std::string_view payload_json);

}  // namespace orvandel::shell::gtk
