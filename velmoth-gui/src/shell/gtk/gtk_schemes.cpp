// Serving the URI schemes the web views load from, and the content filter
// that keeps them off the loopback host.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/url/percent_encoding.hpp>
#include <support/url/url.hpp>

#include <orvandel/context/asset_scope.hpp>
#include <orvandel/context/assets.hpp>
#include <orvandel/logging/timeline.hpp>

#include "gtk_shell_impl.hpp"

namespace orvandel::shell::gtk {

namespace timeline = logging::timeline;

namespace {

// The interface also names http(s)://velmoth.localhost for its start-up
// script, the form under which another system maps the program's own scheme.
// Here that name is a real loopback address (GIO resolves every *.localhost
// name there), where any local server could answer with script that would run
// in the page that holds the command bridge. The web views refuse every
// request to that host; the program serves the script on velmoth:// only.
constexpr std::string_view local_host_rules =
    R"([{"trigger":{"url-filter":"^https?://velmoth\\.localhost[:/]"},"action":{"type":"block"}}])";

void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeResponse& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(answer, response.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

SchemeRequest read_scheme_request(WebKitURISchemeRequest* request) {
  SchemeRequest out;
  out.scheme = webkit_uri_scheme_request_get_scheme(request);
  out.uri = webkit_uri_scheme_request_get_uri(request);
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) out.method = method;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) out.headers.emplace_back(name, value);
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char buffer[16384];
    gssize n = 0;
    while ((n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr)) > 0) {
      out.body.append(buffer, static_cast<std::size_t>(n));
    }
    g_object_unref(body);
  }
  return out;
}

}  // namespace

namespace detail {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  g_object_ref(request);
  // While the start is timed, each answer's size and how long it took.
  std::optional<std::pair<std::string, double>> timed;
  if (timeline::timing()) timed.emplace(webkit_uri_scheme_request_get_uri(request), timeline::now_ms());
  SchemeResponder responder([request, timed = std::move(timed)](SchemeResponse response) {
    if (timed) {
      timeline::mark(fmt::format("shell: served {} ({:.1f} KiB) in {:.1f} ms", timed->first,
                                 static_cast<double>(response.body.size()) / 1024.0,
                                 timeline::now_ms() - timed->second));
    }
    post_to_main([request, response = std::move(response)]() {
      finish_scheme_request(request, response);
      g_object_unref(request);
    });
  });
  auto copy = responder;
  if (!impl->app->handle_scheme_request(read_scheme_request(request), std::move(responder))) {
    copy.respond(SchemeResponse{404, {{"Content-Type", "text/plain"}}, "bad url"});
  }
}

SchemeResponse serve_app_request(const context::AppContext& context, const SchemeRequest& request) {
  auto url = support::url::Url::parse(request.uri);
  if (!url || url->hostname() != "localhost") return SchemeResponse{404, {{"Content-Type", "text/plain"}}, {}};
  auto served = context::serve_asset(context.assets, support::url::percent_decode(url->path()));
  SchemeResponse response{served.status, {{"Content-Type", served.content_type}}, std::move(served.body)};
  for (auto& h : served.headers) response.headers.push_back(std::move(h));
  return response;
}

SchemeResponse serve_asset_scheme(const SchemeRequest& request) {
  auto url = support::url::Url::parse(request.uri);
  if (!url || url->hostname() != "localhost") return SchemeResponse{404, {{"Content-Type", "text/plain"}}, {}};
  auto file = context::serve_asset_file(url->path());
  return SchemeResponse{file.status, {{"Content-Type", file.content_type}}, std::move(file.body)};
}

/// Compiles the filter of `local_host_rules` into `folder` and hands it to
/// `done` on the main thread (null, with a warning, when it cannot be made).
void compile_local_host_filter(const std::filesystem::path& folder,
                               std::function<void(WebKitUserContentFilter*)> done) {
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
  GBytes* rules = g_bytes_new_static(local_host_rules.data(), local_host_rules.size());
  webkit_user_content_filter_store_save(
      store, "local-hosts", rules, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(WebKitUserContentFilter*)>> done(
            static_cast<std::function<void(WebKitUserContentFilter*)>*>(data));
        GError* error = nullptr;
        WebKitUserContentFilter* filter =
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
        if (!filter) {
          support::log::warn(gtk_target, "the local host filter could not be compiled: {}",
                             error ? error->message : "unknown error");
        }
        if (error) g_error_free(error);
        (*done)(filter);
      },
      new std::function<void(WebKitUserContentFilter*)>(std::move(done)));
  g_bytes_unref(rules);
  g_object_unref(store);
}

}  // namespace detail

}  // namespace orvandel::shell::gtk
