/*
 * Produces the JavaScript that joins a web page to native code. Two script templates carry markers
 * that `fill` replaces with literals, one for each half of the bridge; `dispatch_script` is pieced
 * together directly, since it is made anew for each event. Both halves take the event names from
 * the same constants and test the document's origin before doing anything. They have to be built
 * with the same origin and frame mode, or one half may run in a document where the other has
 * returned early.
 */
#include <orvandel/shell/gtk/bridge_script.hpp>

#include <support/json/value.hpp>
#include <support/json/writer.hpp>

namespace orvandel::shell::gtk {

namespace {

// The page world. Everything it uses is taken before the page's own scripts
// run, and what it builds has no prototype, so a page that changes the
// built-in objects later changes nothing here. It holds no token of the
// program's page.
constexpr std::string_view page_script = R"JS((function () {
  "use strict";
  const origin = __ORIGIN__;
  const token = __TOKEN__;
  if (__TOP_ONLY__ && window !== window.top) return;
  const here = location.protocol + "//" + location.host;
  if (here !== origin || window.__ORVANDEL__) return;
  const create = Object.create;
  const freeze = Object.freeze;
  const define = Object.defineProperty;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const Custom = CustomEvent;
  const PromiseOf = Promise;
  const fromCharCode = String.fromCharCode;
  const encode = btoa;
  const doc = document;
  const dispatchOn = doc.dispatchEvent.bind(doc);
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  doc.addEventListener(__ANSWER__, function (e) {
    if (typeof e.detail !== "string") return;
    let answer;
    try {
      answer = parse(e.detail);
    } catch (_) {
      return;
    }
    const call = answer !== null && typeof answer === "object" ? pending.get(answer.id) : undefined;
    if (!call) return;
    pending.delete(answer.id);
    let envelope;
    try {
      envelope = parse(answer.reply);
    } catch (_) {
      call.reject(new Error("malformed bridge answer"));
      return;
    }
    if (envelope.ok) call.resolve(envelope.value);
    else call.reject(envelope.value);
  });

  function base64(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return encode(text);
  }

  function send(message) {
    const id = nextId++;
    message.id = id;
    if (token !== null) message.token = token;
    return new PromiseOf(function (resolve, reject) {
      let text;
      try {
        text = stringify(message);
      } catch (e) {
        reject(e);
        return;
      }
      const init = create(null);
      init.detail = text;
      init.cancelable = true;
      const call = create(null);
      call.resolve = resolve;
      call.reject = reject;
      pending.set(id, call);
      // The bridge world cancels every request it takes.
      if (dispatchOn(new Custom(__CALL__, init))) {
        pending.delete(id);
        reject(new Error("the command bridge is not available"));
      }
    });
  }

  function dispatch(name, payload) {
    const set = listeners.get(name);
    if (!set) return;
    for (const handler of Array.from(set)) {
      try {
        const event = create(null);
        event.event = name;
        event.payload = payload;
        handler(event);
      } catch (e) {
        console.error(e);
      }
    }
  }

  const api = {
    invoke(command, args) {
      const message = create(null);
      message.kind = "invoke";
      message.command = String(command);
      if (args instanceof ArrayBuffer) message.bytes = base64(new Uint8Array(args));
      else if (ArrayBuffer.isView(args)) message.bytes = base64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      else message.args = args === undefined ? {} : args;
      return send(message);
    },
    listen(name, handler) {
      name = String(name);
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
      return PromiseOf.resolve(function unlisten() {
        const set = listeners.get(name);
        if (set) set.delete(handler);
      });
    },
    emit(name, payload) {
      name = String(name);
      const value = payload === undefined ? null : payload;
      const message = create(null);
      message.kind = "emit";
      message.event = name;
      message.payload = value;
      const sent = send(message);
      dispatch(name, value);
      return sent;
    },
    convertFileSrc(path, scheme) {
      return (scheme || "asset") + "://localhost/" + encodeURIComponent(path);
    },
  };
  const frozen = freeze(api);
  define(window, "__ORVANDEL__", { value: frozen });
  // The interface's transport: the same three operations under its own name.
  define(window, "__orvandelTransport", { value: frozen });
  define(window, "__orvandelDispatch", { value: dispatch });
})();
)JS";

// The bridge world: no page script runs here, so the token and the handler
// are out of the page's reach. Only the fields of a request are copied into
// the message; the token is this world's own (the program's page) or the one
// the framed document presented.
constexpr std::string_view world_script = R"JS((function () {
  "use strict";
  const origin = __ORIGIN__;
  const mainToken = __TOKEN__;
  if (__TOP_ONLY__ && window !== window.top) return;
  if (location.protocol + "//" + location.host !== origin) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers[__HANDLER__];
  if (!port) return;
  const post = port.postMessage.bind(port);
  const has = Object.prototype.hasOwnProperty;
  const fields = ["kind", "command", "args", "bytes", "event", "payload"];

  function answer(id, reply) {
    const init = Object.create(null);
    init.detail = JSON.stringify({ id: id, reply: reply });
    document.dispatchEvent(new CustomEvent(__ANSWER__, init));
  }

  document.addEventListener(__CALL__, function (e) {
    if (typeof e.detail !== "string") return;
    let request;
    try {
      request = JSON.parse(e.detail);
    } catch (_) {
      return;
    }
    if (request === null || typeof request !== "object" || typeof request.id !== "number") return;
    e.preventDefault();
    const message = Object.create(null);
    for (const key of fields) {
      if (has.call(request, key)) message[key] = request[key];
    }
    if (mainToken !== null) message.token = mainToken;
    else if (typeof request.token === "string") message.token = request.token;
    const id = request.id;
    post(message).then(
      function (reply) { answer(id, String(reply)); },
      function (error) { answer(id, JSON.stringify({ ok: false, value: String((error && error.message) || error) })); });
  });
})();
)JS";

// Relies on a JSON string being a valid JavaScript string literal too: the writer adds the quotes
// and escapes what is inside, so a text such as a"b can't end the literal early and run on as
// code.
std::string quote(std::string_view text) { return support::json::to_compact(support::json::Value(text)); }

// `what` must not be empty: an empty text is found at every position, and the loop would never
// end.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // The search resumes behind the inserted text, so a replacement that itself contains `what` is
  // neither expanded again nor able to loop forever.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// Markers stand in the templates as bare expressions, so each replacement must be a complete
// literal. With `TopOnly` the frame test becomes `if (true && window !== window.top) return;`,
// with `AnyFrame` the `false` switches it off. A marker that a template lacks is passed over, as
// `__HANDLER__` is in the page half.
std::string fill(std::string_view script, std::string_view origin, BridgeFrames frames, std::string_view token) {
  std::string out(script);
  replace_all(out, "__TOP_ONLY__", frames == BridgeFrames::TopOnly ? "true" : "false");
  replace_all(out, "__CALL__", quote(bridge_call_event));
  replace_all(out, "__ANSWER__", quote(bridge_answer_event));
  replace_all(out, "__HANDLER__", quote(frames == BridgeFrames::TopOnly ? bridge_handler_name : frame_handler_name));
  replace_all(out, "__ORIGIN__", quote(origin));
  // Last: a token is the only text from outside that could hold a marker.
  replace_all(out, "__TOKEN__", token.empty() ? std::string("null") : quote(token));
  return out;
}

}  // namespace

// Each request gets an id and waits in `pending`. Say `invoke` sends id 1: the answer {id: 1,
// reply: "{\"ok\":true,\"value\":5}"} is parsed, then its `reply` is parsed again, and the promise
// resolves with 5. The entry is removed first, so a second answer to id 1 is ignored. Event
// dispatch is synchronous, so an uncancelled request means nobody listens and is rejected at once.
// Bytes are encoded in pieces of 32768, since an engine limits the arguments of one call; 70000
// bytes take three.
std::string page_bridge_script(std::string_view origin, BridgeFrames frames, std::string_view document_token) {
  return fill(page_script, origin, frames, document_token);
}

// When a main token is set it wins: "token" is not among the copied fields, so one sent in the
// request is dropped. A rejected post is turned into an envelope with `ok` false, so the page's
// promise settles in that case too.
std::string bridge_world_script(std::string_view origin, BridgeFrames frames, std::string_view main_token) {
  // Blanked for `AnyFrame` even if the caller passed one, so the main page's token never gets into
  // a script that runs in framed documents.
  return fill(world_script, origin, frames, frames == BridgeFrames::TopOnly ? main_token : std::string_view());
}

// `payload_json` is inserted unquoted and must already be one JSON value. The engine reads it as
// an expression, so listeners get an object rather than text: the call comes out like
// d("file-drop", {"paths":[],"position":null}).
std::string dispatch_script(std::string_view origin, std::string_view name, std::string_view payload_json) {
  std::string out = "(function () { if (location.protocol + \"//\" + location.host !== ";
  out += quote(origin);
  // The `typeof` test makes this a no-op where the page half has not been set up; the event is
  // then lost, not queued. The enclosing function keeps `d` from becoming a global of the page.
  out += ") return; var d = window.__orvandelDispatch; if (typeof d === \"function\") d(";
  out += quote(name);
  out += ", ";
  out += payload_json;
  out += "); })();";
  return out;
}

}  // namespace orvandel::shell::gtk
