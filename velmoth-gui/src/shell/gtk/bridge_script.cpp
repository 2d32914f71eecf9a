#include <orvandel/shell/gtk/bridge_script.hpp>

#include <support/json/value.hpp>
#include <support/json/writer.hpp>

namespace orvandel::shell::gtk {

namespace {

constexpr std::string_view script = R"JS((function () {
  "use strict";
  const token = __TOKEN__;
  const origin = __ORIGIN__;
  if (__TOP_ONLY__ && window !== window.top) return;
  const here = location.protocol + "//" + location.host;
  if (here !== origin || window.__ORVANDEL__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.orvandel;
  if (!port) return;
  const post = port.postMessage.bind(port);
  const parse = JSON.parse;
  const listeners = new Map();

  function base64(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  async function send(message) {
    message.token = token;
    const envelope = parse(await post(message));
    if (envelope.ok) return envelope.value;
    throw envelope.value;
  }

  function dispatch(name, payload) {
    const set = listeners.get(name);
    if (!set) return;
    for (const handler of Array.from(set)) {
      try {
        handler({ event: name, payload: payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  const api = {
    invoke(command, args) {
      const message = { kind: "invoke", command: String(command) };
      if (args instanceof ArrayBuffer) message.bytes = base64(new Uint8Array(args));
      else if (ArrayBuffer.isView(args)) message.bytes = base64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      else message.args = args === undefined ? {} : args;
      return send(message);
    },
    listen(name, handler) {
      name = String(name);
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
      return Promise.resolve(function unlisten() {
        const set = listeners.get(name);
        if (set) set.delete(handler);
      });
    },
    emit(name, payload) {
      name = String(name);
      const sent = send({ kind: "emit", event: name, payload: payload === undefined ? null : payload });
      dispatch(name, payload === undefined ? null : payload);
      return sent;
    },
    convertFileSrc(path, scheme) {
      return (scheme || "asset") + "://localhost/" + encodeURIComponent(path);
    },
  };
  const frozen = Object.freeze(api);
  Object.defineProperty(window, "__ORVANDEL__", { value: frozen });
  // The interface's transport: the same three operations under its own name.
  Object.defineProperty(window, "__orvandelTransport", { value: frozen });
  Object.defineProperty(window, "__orvandelDispatch", { value: dispatch });
})();
)JS";

std::string quote(std::string_view text) { return support::json::to_compact(support::json::Value(text)); }

void replace(std::string& text, std::string_view what, std::string_view with) {
  const auto at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
}

}  // namespace

std::string bridge_script(std::string_view token, std::string_view origin, BridgeFrames frames) {
  std::string out(script);
  replace(out, "__TOP_ONLY__", frames == BridgeFrames::TopOnly ? "true" : "false");
  replace(out, "__TOKEN__", quote(token));
  replace(out, "__ORIGIN__", quote(origin));
  return out;
}

std::string dispatch_script(std::string_view name, std::string_view payload_json) {
  std::string out = "window.__orvandelDispatch && window.__orvandelDispatch(";
  out += quote(name);
  out += ", ";
  out += payload_json;
  out += ");";
  return out;
}

}  // namespace orvandel::shell::gtk
