// The native end of the command bridge: the script messages of the bridge
// world, turned into calls and page events of the application, and the
// envelope every answer travels in.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>

#include "gtk_shell_impl.hpp"

namespace orvandel::shell::gtk {

namespace json = support::json;

namespace {

std::string envelope(bool ok, std::string_view value_json) {
  return fmt::format("{{\"ok\":{},\"value\":{}}}", ok ? "true" : "false", value_json);
}

/// Answers on the main thread with the envelope of `value_json`. The
/// envelope is made there too: a reply of megabytes copied on the answering
/// worker would leave a block of its size in that worker's allocator arena,
/// one such block per worker that ever answered one.
void answer_script_message(WebKitScriptMessageReply* reply, JSCContext* js, bool ok, std::string value_json) {
  post_to_main([reply, js, ok, value_json = std::move(value_json)]() {
    const std::string text = envelope(ok, value_json);
    JSCValue* value = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  });
}

/// One message of the bridge world. `framed`: it came through the handler of
/// framed documents, where the token is whatever the document presented.
gboolean on_bridge_message(WindowData* window, JSCValue* value, WebKitScriptMessageReply* reply, bool framed) {
  auto impl = window->shell.lock();
  JSCContext* js = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)));
  webkit_script_message_reply_ref(reply);
  auto fail = [&](std::string_view text) {
    answer_script_message(reply, js, false, json::to_compact(json::Value(text)));
    return TRUE;
  };
  if (!impl) return fail("the shell has ended");
  gchar* text = jsc_value_to_json(value, 0);
  const std::string message_text = text ? std::string(text) : std::string("null");
  g_free(text);
  auto message = json::parse(message_text);
  if (!message || !message->is_object()) return fail("malformed bridge message");
  const auto& object = *message->if_object();
  auto string_of = [&](std::string_view key) -> std::optional<std::string> {
    const json::Value* v = object.find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return *v->if_string();
  };
  const auto kind = string_of("kind");
  auto token = string_of("token");
  // The main page's token counts only where the bridge world adds it itself.
  if (framed && impl->app->resolve_caller(token).kind == Caller::Kind::MainPage) token.reset();
  if (kind == "invoke") {
    auto command = string_of("command");
    if (!command) return fail("malformed bridge message");
    Payload payload;
    if (auto bytes = string_of("bytes")) {
      gsize size = 0;
      guchar* decoded = g_base64_decode(bytes->c_str(), &size);
      payload.bytes = std::string(reinterpret_cast<const char*>(decoded), size);
      g_free(decoded);
    } else if (const json::Value* args = object.find("args")) {
      payload.json = *args;
      if (auto args_text = member_text(message_text, "args")) payload.text = std::string(*args_text);
    }
    impl->app->handle_call(IncomingCall{
        std::move(*command), std::move(payload), window->label, token,
        [reply, js](bool ok, std::string answer) { answer_script_message(reply, js, ok, std::move(answer)); }});
    return TRUE;
  }
  if (kind == "emit") {
    auto name = string_of("event");
    if (!name) return fail("malformed bridge message");
    if (impl->app->resolve_caller(token).kind == Caller::Kind::Unauthenticated) {
      return fail("event refused: the calling document presented no valid caller token");
    }
    const json::Value* payload = object.find("payload");
    auto emitted = impl->app->handle_page_emit(window->label, *name, payload ? json::to_compact(*payload) : "null");
    if (!emitted) return fail(emitted.error().to_string());
    answer_script_message(reply, js, true, "null");
    return TRUE;
  }
  return fail("malformed bridge message");
}

}  // namespace

namespace detail {

gboolean on_page_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  return on_bridge_message(static_cast<WindowData*>(data), value, reply, false);
}

gboolean on_frame_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  return on_bridge_message(static_cast<WindowData*>(data), value, reply, true);
}

}  // namespace detail

}  // namespace orvandel::shell::gtk
