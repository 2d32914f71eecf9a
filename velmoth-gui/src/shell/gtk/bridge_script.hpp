#pragma once
// The page side of the command bridge, in two halves that share only the
// DOM.
//
// The bridge world (a script world of its own, where no page script runs)
// holds the native message handlers and, in the program's own top page, that
// page's token. It takes each request the page world hands it, builds the
// message itself and posts it to the handler; the answer goes back the same
// way. So a page script can neither read the token nor post to a handler.
//
// The page world holds the API the page calls:
//
//   window.__ORVANDEL__.invoke(command, args)   -> Promise (rejects with the error value unchanged)
//   window.__ORVANDEL__.listen(event, handler)  -> Promise of an unlisten function
//   window.__ORVANDEL__.emit(event, payload)    -> Promise
//   window.__ORVANDEL__.convertFileSrc(path, scheme = "asset")
//
// The same object is `window.__orvandelTransport`, the one transport the web
// interface uses in the window (web/src/bridge/transport.ts; outside the
// window it falls back to the test host's HTTP routes).
//
// The protocol, in full (this comment is its one description):
//
//  - Requests and answers travel as JSON text in the `detail` of
//    CustomEvents on the document (`bridge_call_event`,
//    `bridge_answer_event`). A request is
//      {id, kind: "invoke", command, args | bytes (base64)}
//    or
//      {id, kind: "emit", event, payload},
//    plus the document's own token for a framed document. Arguments that are
//    an ArrayBuffer or a typed array travel as `bytes`. The bridge world
//    cancels each request event it takes, so the page knows at once when no
//    bridge listens.
//  - The bridge world posts {kind, command, args | bytes, event, payload,
//    token} to the message handler and hands back {id, reply}, where `reply`
//    is the handler's envelope as JSON text:
//      {"ok": true,  "value": <the command's result>}
//      {"ok": false, "value": <the command's error value>}
//    `value` is any JSON value. invoke resolves with `value` or rejects with
//    it unchanged; a handler that fails to answer gives
//    {"ok": false, "value": "<its message>"}.
//  - Native code hands events to the page by running `dispatch_script`,
//    which calls `window.__orvandelDispatch(name, payload)` in the page world
//    of the top frame; every listener of `name` gets {event, payload}. An
//    emit from the page reaches the native side and, at once, the page's own
//    listeners of that name.

#include <string>
#include <string_view>

namespace orvandel::shell::gtk {

/// The script world of the bridge's native end.
inline constexpr std::string_view bridge_world = "orvandel-bridge";
/// The handler of the program's own top page; messages carry its token.
inline constexpr std::string_view bridge_handler_name = "orvandel";
/// The handler of framed documents: each message carries the token the
/// document presented; the main page's token never counts there.
inline constexpr std::string_view frame_handler_name = "orvandel-frame";

inline constexpr std::string_view bridge_call_event = "orvandel-bridge:call";
inline constexpr std::string_view bridge_answer_event = "orvandel-bridge:answer";

enum class BridgeFrames { TopOnly, AnyFrame };

/// The page-world half for documents of `origin` ("scheme://host[:port]").
/// `document_token` is a framed document's own token, presented with every
/// request; the program's own page passes none (its token stays in the
/// bridge world).
std::string page_bridge_script(std::string_view origin, BridgeFrames frames, std::string_view document_token = {});

/// The bridge-world half for documents of `origin`. With `TopOnly` it serves
/// the top frame alone, posts to `bridge_handler_name` and adds `main_token`
/// to every message; with `AnyFrame` it posts to `frame_handler_name` with
/// the token the document presented, and `main_token` must be empty.
std::string bridge_world_script(std::string_view origin, BridgeFrames frames, std::string_view main_token = {});

/// The script that hands one event to the page's listeners: run in the page
/// world of the top frame, it does nothing unless that document is of
/// `origin`.
std::string dispatch_script(std::string_view origin, std::string_view name, std::string_view payload_json);

}  // namespace orvandel::shell::gtk
