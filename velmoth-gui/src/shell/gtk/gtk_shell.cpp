#include <orvandel/shell/gtk/gtk_shell.hpp>

#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <platform/known_folder/known_folder.hpp>
#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/url/percent_encoding.hpp>
#include <support/url/url.hpp>

#include <orvandel/context/asset_scope.hpp>
#include <orvandel/context/assets.hpp>
#include <orvandel/context/shell_commands.hpp>
#include <orvandel/logging/timeline.hpp>
#include <orvandel/shell/dialogs.hpp>
#include <orvandel/shell/gtk/bridge_script.hpp>

namespace orvandel::shell::gtk {

namespace json = support::json;
namespace timeline = logging::timeline;

Dialogs make_gtk_dialogs(std::function<GtkWindow*(std::string_view)> window_of, std::thread::id main);

namespace {

std::thread::id main_thread;

/// Work that runs once on the main thread.
struct Posted {
  std::function<void()> work;
};

gboolean run_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  posted->work();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<Posted*>(data); }

/// Runs `work` on the main thread and waits for its answer.
template <class T>
T call_on_main(std::function<T()> work) {
  if (std::this_thread::get_id() == main_thread) return work();
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  post_to_main([promise, work = std::move(work)]() { promise->set_value(work()); });
  return future.get();
}

std::filesystem::path default_cache_base() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".cache";
  return std::filesystem::temp_directory_path();
}

/// scheme, host and port of an address; none when it does not parse.
struct Origin {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  friend bool operator==(const Origin&, const Origin&) = default;
};

std::optional<Origin> origin_of(std::string_view uri) {
  auto url = support::url::Url::parse(uri);
  if (!url) return std::nullopt;
  return Origin{std::string(url->scheme()), url->hostname(), url->port()};
}

// The interface also names http(s)://velmoth.localhost for its start-up
// script, the form under which another system maps the program's own scheme.
// Here that name is a real loopback address (GIO resolves every *.localhost
// name there), where any local server could answer with script that would run
// in the page that holds the command bridge. The web views refuse every
// request to that host; the program serves the script on velmoth:// only.
constexpr std::string_view local_host_rules =
    R"([{"trigger":{"url-filter":"^https?://velmoth\\.localhost[:/]"},"action":{"type":"block"}}])";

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

constexpr std::string_view plugin_origin = "orvandel-plugin://localhost";

/// The work area of the monitor that shows `window` (none: the monitor new
/// windows open on), in logical pixels.
std::optional<Size> work_area_of(GdkWindow* window) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = window ? gdk_display_get_monitor_at_window(display, window) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return Size{static_cast<std::uint32_t>(area.width), static_cast<std::uint32_t>(area.height)};
}

struct WindowData {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  GdkEvent* last_press = nullptr;
  Size last_size;
  bool minimized = false;
  bool devtools_open = false;
  std::function<bool(std::string_view url)> allow_navigation;
  std::weak_ptr<GtkShell::Impl> shell;
  /// The page the window opens on, until it is requested.
  std::string first_page;
};

/// Adds a script that runs at document start in the pages matching `pages`
/// (documents of other origins never receive it), in `world` or the page's own.
void add_user_script(WebKitUserContentManager* content, const std::string& source,
                     WebKitUserContentInjectedFrames frames, const std::string& pages, const char* world) {
  const gchar* allow[] = {pages.c_str(), nullptr};
  constexpr auto start = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), frames, start, world, allow, nullptr)
            : webkit_user_script_new(source.c_str(), frames, start, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

struct GtkShell::Impl : std::enable_shared_from_this<GtkShell::Impl> {
  std::shared_ptr<const context::AppContext> context;
  GtkShellOptions options;
  std::shared_ptr<App> app;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentFilter* local_host_filter = nullptr;
  /// The filter's compilation has ended (with or without a filter).
  bool filter_ready = false;
  /// A web view made before any window asked for one (`warm_up`).
  std::unique_ptr<WindowData> spare;
  std::map<std::string, std::unique_ptr<WindowData>, std::less<>> windows;
  int exit_code = 0;
  bool running = false;
  bool quit_requested = false;

  ~Impl() {
    for (auto& [label, w] : windows) {
      if (w->last_press) gdk_event_free(w->last_press);
      if (w->window) gtk_widget_destroy(w->window);
    }
    if (spare) {
      gtk_widget_destroy(GTK_WIDGET(spare->view));
      g_object_unref(spare->view);
    }
    if (web_context) g_object_unref(web_context);
    if (local_host_filter) webkit_user_content_filter_unref(local_host_filter);
  }

  WindowData* find(std::string_view label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  /// A web view with the bridge, not yet in a window.
  std::unique_ptr<WindowData> prepare_view();
  /// Makes the spare web view and starts its web process.
  void warm_up();
  /// Requests the window's first page once the local host filter is ready.
  void load_first_page(WindowData* w);
  /// Sizes a hidden window's web view to what the window will show.
  void presize(WindowData* w, Size size);
  void filter_compiled(WebKitUserContentFilter* filter);
  std::expected<void, ShellError> create_window(const WindowOptions& options);
  std::expected<void, ShellError> window_op(std::string_view label, WindowOp op);
  std::expected<WindowState, ShellError> window_state(std::string_view label);
  void quit(int code) {
    exit_code = code;
    quit_requested = true;
    if (running) gtk_main_quit();
  }
};

// ---- main-thread posting ----

void post_to_main(std::function<void()> work) {
  if (std::this_thread::get_id() == main_thread) {
    work();
    return;
  }
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(work)}, free_posted);
}

namespace {

// ---- schemes ----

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

// ---- the bridge ----

std::string envelope(bool ok, std::string_view value_json) {
  return fmt::format("{{\"ok\":{},\"value\":{}}}", ok ? "true" : "false", value_json);
}

void answer_script_message(WebKitScriptMessageReply* reply, JSCContext* js, std::string text) {
  post_to_main([reply, js, text = std::move(text)]() {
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
    answer_script_message(reply, js, envelope(false, json::to_compact(json::Value(text))));
    return TRUE;
  };
  if (!impl) return fail("the shell has ended");
  gchar* text = jsc_value_to_json(value, 0);
  auto message = json::parse(text ? std::string_view(text) : std::string_view("null"));
  g_free(text);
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
    }
    impl->app->handle_call(IncomingCall{std::move(*command), std::move(payload), window->label, token,
                                        [reply, js](bool ok, std::string answer) {
                                          answer_script_message(reply, js, envelope(ok, answer));
                                        }});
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
    answer_script_message(reply, js, envelope(true, "null"));
    return TRUE;
  }
  return fail("malformed bridge message");
}

gboolean on_page_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  return on_bridge_message(static_cast<WindowData*>(data), value, reply, false);
}

gboolean on_frame_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  return on_bridge_message(static_cast<WindowData*>(data), value, reply, true);
}

// ---- web view signals ----

bool is_app_page(std::string_view uri) {
  static const auto own = origin_of(GtkShell::app_origin() + "/");
  const auto origin = origin_of(uri);
  return origin && origin == own;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* window = static_cast<WindowData*>(data);
  auto impl = window->shell.lock();
  std::string uri;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // A navigation names no frame, so a plugin page passes it whichever
    // frame it is for; its response tells. The top frame holds only the
    // app's own documents: anything else stops here, before it replaces the
    // page that holds the bridge.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
    if (is_app_page(uri)) return FALSE;
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    static const auto plugin = origin_of(std::string(plugin_origin) + "/");
    const auto origin = origin_of(uri);
    // The program's own rule may narrow the app's pages further.
    if (is_app_page(uri) && (!window->allow_navigation || window->allow_navigation(uri))) return FALSE;
    // Plugin pages load in frames inside the app's page, bounded by its page
    // policy; the response check above keeps them out of the top frame.
    if (origin && origin == plugin) return FALSE;
    // Every new frame starts at about:blank (and srcdoc frames at
    // about:srcdoc); these load no bridge, and events are not delivered to
    // a top document of any other origin than the app's.
    if (uri == "about:blank" || uri == "about:srcdoc") return FALSE;
  } else {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    uri = webkit_uri_request_get_uri(
        webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(navigation)));
  }
  support::log::warn(gtk_target, "refused navigation to {}", uri);
  webkit_policy_decision_ignore(decision);
  if (impl && impl->options.on_navigation_refused) impl->options.on_navigation_refused(uri);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  support::log::warn(gtk_target, "refused a new window for {}",
                     webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  const bool extras = webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view));
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* i = items; i; i = i->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(i->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_UNICODE: break;
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        if (extras) break;
        [[fallthrough]];
      default: webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* box = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_DIALOG_MODAL,
                                          type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                          type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL,
                                          "%s", webkit_script_dialog_get_message(dialog));
  const int answer = gtk_dialog_run(GTK_DIALOG(box));
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, answer == GTK_RESPONSE_OK);
  gtk_widget_destroy(box);
  return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* window = static_cast<WindowData*>(data);
  support::log::error(gtk_target, "the web process of window {} ended ({})", window->label,
                      reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory or ended");
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* window = static_cast<WindowData*>(data);
  if (window->last_press) gdk_event_free(window->last_press);
  window->last_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  return FALSE;
}

// ---- window signals ----

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (!timeline::timing()) return;
  // A load that has just started still shows the previous address.
  if (event == WEBKIT_LOAD_STARTED) return timeline::mark("shell: a load started");
  const char* what = event == WEBKIT_LOAD_COMMITTED  ? "committed"
                     : event == WEBKIT_LOAD_FINISHED ? "finished"
                                                     : "redirected";
  const char* uri = webkit_web_view_get_uri(view);
  timeline::mark(fmt::format("shell: load of {} {}", uri ? uri : "", what));
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  if (timeline::timing()) timeline::mark(fmt::format("shell: window {} mapped", static_cast<WindowData*>(data)->label));
  return FALSE;
}

void tell(WindowData* window, WindowEvent event) {
  if (auto impl = window->shell.lock()) impl->app->handle_window_event(window->label, event);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  tell(static_cast<WindowData*>(data), WindowEvent{WindowEvent::Focused{true}});
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  tell(static_cast<WindowData*>(data), WindowEvent{WindowEvent::Focused{false}});
  return FALSE;
}

void on_size_allocate(GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
  auto* window = static_cast<WindowData*>(data);
  const int scale = gtk_widget_get_scale_factor(widget);
  const Size size{static_cast<std::uint32_t>(allocation->width * scale),
                  static_cast<std::uint32_t>(allocation->height * scale)};
  if (size == window->last_size) return;
  window->last_size = size;
  tell(window, WindowEvent{WindowEvent::Resized{size}});
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<WindowData*>(data)->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  tell(static_cast<WindowData*>(data), WindowEvent{WindowEvent::CloseRequested{}});
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<WindowData*>(data);
  auto impl = window->shell.lock();
  if (!impl) return;
  const std::string label = window->label;
  window->window = nullptr;
  window->view = nullptr;
  impl->app->handle_window_event(label, WindowEvent{WindowEvent::Destroyed{}});
  // The data is freed later: signal handlers of the dying widgets may still run.
  auto it = impl->windows.find(label);
  if (it == impl->windows.end()) return;
  auto* owned = it->second.release();
  impl->windows.erase(it);
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer p) -> gboolean {
        auto* w = static_cast<WindowData*>(p);
        if (w->last_press) gdk_event_free(w->last_press);
        delete w;
        return G_SOURCE_REMOVE;
      },
      owned, nullptr);
}

}  // namespace

// ---- windows ----

std::unique_ptr<WindowData> GtkShell::Impl::prepare_view() {
  auto data = std::make_unique<WindowData>();
  WindowData* w = data.get();
  w->shell = weak_from_this();

  w->content = webkit_user_content_manager_new();
  const std::string world(bridge_world);
  const std::string own_pages = GtkShell::app_origin() + "/*";
  // The token and the handlers live in the bridge world, out of every page
  // script's reach; the page world gets the API that talks to it.
  add_user_script(w->content,
                  bridge_world_script(GtkShell::app_origin(), BridgeFrames::TopOnly, app->main_page_token()),
                  WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, own_pages, world.c_str());
  add_user_script(w->content, bridge_world_script(std::string(plugin_origin), BridgeFrames::AnyFrame),
                  WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, std::string(plugin_origin) + "/*", world.c_str());
  add_user_script(w->content, page_bridge_script(GtkShell::app_origin(), BridgeFrames::TopOnly),
                  WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, own_pages, nullptr);
  for (auto [name, callback] : {std::pair{bridge_handler_name, G_CALLBACK(on_page_message)},
                                std::pair{frame_handler_name, G_CALLBACK(on_frame_message)}}) {
    const std::string handler(name);
    webkit_user_content_manager_register_script_message_handler_with_reply(w->content, handler.c_str(), world.c_str());
    g_signal_connect(w->content, ("script-message-with-reply-received::" + handler).c_str(), callback, w);
  }

  w->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", w->content, nullptr));
  g_object_ref_sink(w->view);  // ours until a window holds it
  g_object_unref(w->content);  // the view holds it
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_enable_developer_extras(settings, this->options.developer_extras);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (std::getenv("ORVANDEL_WEBVIEW_CONSOLE"))
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(w->view, "create", G_CALLBACK(on_create), w);
  g_signal_connect(w->view, "context-menu", G_CALLBACK(on_context_menu), w);
  g_signal_connect(w->view, "script-dialog", G_CALLBACK(on_script_dialog), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_button_press), w);
  g_signal_connect(w->view, "size-allocate", G_CALLBACK(on_size_allocate), w);
  if (timeline::timing()) g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
  return data;
}

void GtkShell::Impl::warm_up() {
  if (spare) return;
  spare = prepare_view();
  // A blank document starts the view's web process now; the first page of
  // the first window then loads in it without waiting for a process.
  webkit_web_view_load_uri(spare->view, "about:blank");
  timeline::mark("shell: web view made, its process starting");
}

void GtkShell::Impl::presize(WindowData* w, Size size) {
  if (!w->view || gtk_widget_get_mapped(w->window)) return;
  // A hidden window is not laid out, and its web view would lay the page out
  // at 0 x 0 until it shows, then again at its real size before the first
  // paint. Given its size now, the page is laid out once, while hidden.
  GtkRequisition minimum, natural;
  gtk_widget_get_preferred_size(GTK_WIDGET(w->view), &minimum, &natural);
  GtkAllocation allocation{0, 0, static_cast<int>(size.width), static_cast<int>(size.height)};
  gtk_widget_size_allocate(GTK_WIDGET(w->view), &allocation);
  // The window's own first allocation, when it shows, still counts as a resize.
  w->last_size = {};
}

void GtkShell::Impl::load_first_page(WindowData* w) {
  // No page of the app's origin loads before the local host filter is in place.
  if (!filter_ready) return;
  if (local_host_filter) webkit_user_content_manager_add_filter(w->content, local_host_filter);
  const std::string url = std::exchange(w->first_page, {});
  webkit_web_view_load_uri(w->view, url.c_str());
  timeline::mark(fmt::format("shell: window {} page requested", w->label));
}

void GtkShell::Impl::filter_compiled(WebKitUserContentFilter* filter) {
  local_host_filter = filter;
  filter_ready = true;
  timeline::mark("shell: content filter compiled");
  for (auto& [label, w] : windows) {
    if (!w->first_page.empty() && w->view) load_first_page(w.get());
  }
}

std::expected<void, ShellError> GtkShell::Impl::create_window(const WindowOptions& options) {
  if (find(options.label)) return std::unexpected(ShellError{fmt::format("a window labelled {} already exists", options.label)});
  std::unique_ptr<WindowData> data = spare ? std::move(spare) : prepare_view();
  WindowData* w = data.get();
  w->label = options.label;
  w->allow_navigation = options.allow_navigation;

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gw = GTK_WINDOW(w->window);
  gtk_window_set_title(gw, options.title.c_str());
  gtk_window_set_decorated(gw, options.decorations);
  gtk_window_set_resizable(gw, options.resizable);
  std::optional<Size> size = options.inner_size;
  if (size) {
    // Never larger than the screen can show: a bigger window opens as a
    // blank area past the monitor's edges.
    if (auto area = work_area_of(nullptr)) size = fit_within(*size, *area);
    gtk_window_set_default_size(gw, static_cast<int>(size->width), static_cast<int>(size->height));
  }
  if (options.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(options.min_inner_size->width);
    hints.min_height = static_cast<int>(options.min_inner_size->height);
    gtk_window_set_geometry_hints(gw, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  {
    const auto& icon = context->default_window_icon;
    GBytes* pixels = g_bytes_new(icon.data(), icon.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
    gtk_window_set_icon(gw, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(pixels);
  }
  if (options.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window))) {
      gtk_widget_set_visual(w->window, visual);
    }
    gtk_widget_set_app_paintable(w->window, TRUE);
  }

  if (!options.initialization_script.empty()) {
    add_user_script(w->content, options.initialization_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                    GtkShell::app_origin() + "/*", nullptr);
  }
  if (options.transparent || options.background) {
    GdkRGBA rgba{0, 0, 0, 0};
    if (options.background && !options.transparent) {
      rgba = GdkRGBA{options.background->r / 255.0, options.background->g / 255.0, options.background->b / 255.0,
                     options.background->a / 255.0};
    }
    webkit_web_view_set_background_color(w->view, &rgba);
  }
  g_signal_connect(w->window, "focus-in-event", G_CALLBACK(on_focus_in), w);
  g_signal_connect(w->window, "focus-out-event", G_CALLBACK(on_focus_out), w);
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_window_state), w);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
  if (timeline::timing()) g_signal_connect(w->window, "map-event", G_CALLBACK(on_map), w);

  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  g_object_unref(w->view);  // the window holds it now
  gtk_widget_show(GTK_WIDGET(w->view));
  std::string url = options.url.empty() ? "/" : options.url;
  if (!url.starts_with('/')) url.insert(url.begin(), '/');
  w->first_page = GtkShell::app_origin() + url;
  if (size) presize(w, *size);
  windows.emplace(options.label, std::move(data));
  load_first_page(w);
  timeline::mark(fmt::format("shell: window {} created", options.label));
  if (options.visible) gtk_widget_show(w->window);
  return {};
}

std::expected<void, ShellError> GtkShell::Impl::window_op(std::string_view label, WindowOp op) {
  WindowData* w = find(label);
  if (!w || !w->window) return std::unexpected(ShellError{"window not found"});
  GtkWindow* gw = GTK_WINDOW(w->window);
  switch (op) {
    case WindowOp::Show: gtk_widget_show(w->window); break;
    case WindowOp::Hide: gtk_widget_hide(w->window); break;
    case WindowOp::Focus: gtk_window_present(gw); break;
    case WindowOp::Unminimize: gtk_window_deiconify(gw); break;
    case WindowOp::Minimize: gtk_window_iconify(gw); break;
    case WindowOp::Maximize:
      gtk_window_maximize(gw);
      if (auto area = work_area_of(nullptr)) presize(w, *area);
      break;
    case WindowOp::ToggleMaximize:
      if (gtk_window_is_maximized(gw)) {
        gtk_window_unmaximize(gw);
      } else {
        gtk_window_maximize(gw);
      }
      break;
    case WindowOp::StartDrag: {
      if (!w->last_press) return std::unexpected(ShellError{"no pointer press to start a drag from"});
      const auto* press = reinterpret_cast<const GdkEventButton*>(w->last_press);
      gtk_window_begin_move_drag(gw, static_cast<int>(press->button), static_cast<int>(press->x_root),
                                 static_cast<int>(press->y_root), press->time);
      break;
    }
    case WindowOp::Close: gtk_window_close(gw); break;
    case WindowOp::ToggleDevtools: {
      webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(w->view), TRUE);
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->view);
      if (w->devtools_open) {
        webkit_web_inspector_close(inspector);
      } else {
        webkit_web_inspector_show(inspector);
      }
      w->devtools_open = !w->devtools_open;
      break;
    }
    // WebKitGTK fixes its memory pressure limits when the web context is
    // made; there is no target to change per view.
    case WindowOp::MemoryUsageNormal:
    case WindowOp::MemoryUsageLow: break;
  }
  return {};
}

std::expected<WindowState, ShellError> GtkShell::Impl::window_state(std::string_view label) {
  WindowData* w = find(label);
  if (!w || !w->window) return std::unexpected(ShellError{"window not found"});
  WindowState state;
  GtkWindow* gw = GTK_WINDOW(w->window);
  state.visible = gtk_widget_get_visible(w->window);
  state.focused = gtk_window_is_active(gw);
  state.maximized = gtk_window_is_maximized(gw);
  state.minimized = w->minimized;
  const int scale = gtk_widget_get_scale_factor(w->window);
  state.scale_factor = scale;
  int width = 0, height = 0;
  gtk_window_get_size(gw, &width, &height);
  state.inner_size = Size{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
  if (auto area = work_area_of(gtk_widget_get_window(w->window))) {
    state.work_area = Size{area->width * static_cast<std::uint32_t>(scale), area->height * static_cast<std::uint32_t>(scale)};
  }
  return state;
}

// ---- GtkShell ----

GtkShell::GtkShell(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
GtkShell::~GtkShell() {
  // Windows still open end here, with the application told, so that what it
  // holds for them (listeners, handlers) goes with them.
  std::vector<GtkWidget*> open;
  for (auto& [label, w] : impl_->windows) {
    if (w->window) open.push_back(w->window);
  }
  for (GtkWidget* widget : open) gtk_widget_destroy(widget);
  // Work posted to the loop after it stopped still runs (and frees what it holds).
  for (int i = 0; i < 10000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

const std::shared_ptr<App>& GtkShell::app() const { return impl_->app; }

std::string GtkShell::app_origin() { return std::string(app_scheme) + "://localhost"; }

std::string GtkShell::web_view_version() {
  return fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version());
}

std::expected<std::unique_ptr<GtkShell>, ShellError> GtkShell::create(std::shared_ptr<const context::AppContext> context,
                                                                       GtkShellOptions options) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(ShellError{"cannot open the display"});
  timeline::mark("shell: display open");
  main_thread = std::this_thread::get_id();
  auto impl = std::make_shared<Impl>();
  impl->context = std::move(context);
  impl->options = std::move(options);

  std::weak_ptr<Impl> weak = impl;
  Backend backend;
  backend.create_window = [weak](const WindowOptions& o) -> std::expected<void, ShellError> {
    return call_on_main<std::expected<void, ShellError>>([weak, o]() -> std::expected<void, ShellError> {
      auto impl = weak.lock();
      if (!impl) return std::unexpected(ShellError{"the shell has ended"});
      return impl->create_window(o);
    });
  };
  backend.window_op = [weak](std::string_view label, WindowOp op) -> std::expected<void, ShellError> {
    return call_on_main<std::expected<void, ShellError>>(
        [weak, label = std::string(label), op]() -> std::expected<void, ShellError> {
          auto impl = weak.lock();
          if (!impl) return std::unexpected(ShellError{"the shell has ended"});
          return impl->window_op(label, op);
        });
  };
  backend.window_state = [weak](std::string_view label) -> std::expected<WindowState, ShellError> {
    return call_on_main<std::expected<WindowState, ShellError>>(
        [weak, label = std::string(label)]() -> std::expected<WindowState, ShellError> {
          auto impl = weak.lock();
          if (!impl) return std::unexpected(ShellError{"the shell has ended"});
          return impl->window_state(label);
        });
  };
  auto run_script = [weak](std::string label, std::string script) {
    post_to_main([weak, label = std::move(label), script = std::move(script)]() {
      auto impl = weak.lock();
      if (!impl) return;
      WindowData* w = impl->find(label);
      if (!w || !w->view) return;
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    });
  };
  backend.eval = [run_script](std::string_view label, std::string_view script) -> std::expected<void, ShellError> {
    run_script(std::string(label), std::string(script));
    return {};
  };
  backend.deliver_event = [weak](std::string_view label, std::string_view name,
                                 std::string_view payload) -> std::expected<void, EmitError> {
    post_to_main([weak, label = std::string(label), script = dispatch_script(GtkShell::app_origin(), name, payload)]() {
      auto impl = weak.lock();
      if (!impl) return;
      WindowData* w = impl->find(label);
      if (!w || !w->view) return;
      // Program events are for the app's own page only; the script checks
      // the document it finds once more.
      const char* shown = webkit_web_view_get_uri(w->view);
      if (!shown || !is_app_page(shown)) return;
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    });
    return {};
  };
  backend.exit = [weak](int code) {
    post_to_main([weak, code]() {
      if (auto impl = weak.lock()) impl->quit(code);
    });
  };
  backend.webview_version = [] { return GtkShell::web_view_version(); };
  backend.work_area = [] { return call_on_main<std::optional<Size>>([] { return work_area_of(nullptr); }); };
  impl->app = App::create(std::move(backend));

  // The web view's data and cache folders.
  std::filesystem::path data_dir = impl->options.data_dir;
  if (data_dir.empty()) {
    auto base = platform::known_folder::local_app_data();
    if (!base) return std::unexpected(ShellError{"cannot find the local application data folder"});
    data_dir = *base / std::string(context::identifier);
  }
  std::filesystem::path cache_dir = impl->options.cache_dir;
  if (cache_dir.empty()) cache_dir = default_cache_base() / std::string(context::identifier);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  impl->web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(impl->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  timeline::mark("shell: web context made");
  // Compiled while the web process starts; the first page waits for it.
  compile_local_host_filter(cache_dir / "content-filters", [weak](WebKitUserContentFilter* filter) {
    if (auto impl = weak.lock()) {
      impl->filter_compiled(filter);
    } else if (filter) {
      webkit_user_content_filter_unref(filter);
    }
  });

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->web_context);
  for (std::string scheme : {std::string(app_scheme), std::string("velmoth"), std::string("orvandel-plugin"),
                             std::string("asset")}) {
    webkit_web_context_register_uri_scheme(impl->web_context, scheme.c_str(), on_scheme_request, impl.get(), nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
  const auto* ctx = impl->context.get();
  impl->app->register_uri_scheme(std::string(app_scheme), [ctx](App&, SchemeRequest request, SchemeResponder responder) {
    responder.respond(serve_app_request(*ctx, request));
  });
  auto dialogs = make_gtk_dialogs(
      [weak](std::string_view label) -> GtkWindow* {
        auto impl = weak.lock();
        WindowData* w = impl ? impl->find(label) : nullptr;
        return w && w->window ? GTK_WINDOW(w->window) : nullptr;
      },
      main_thread);
  (void)impl->app->state().manage(std::move(dialogs));
  impl->app->register_uri_scheme("asset", [](App&, SchemeRequest request, SchemeResponder responder) {
    responder.respond(serve_asset_scheme(request));
  });
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

int GtkShell::run() {
  auto impl = impl_;
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer p) -> gboolean {
        static_cast<Impl*>(p)->app->handle_setup();
        return G_SOURCE_REMOVE;
      },
      impl.get(), nullptr);
  if (!impl->quit_requested) {
    impl->running = true;
    gtk_main();
    impl->running = false;
  }
  return impl->exit_code;
}

void GtkShell::warm_up() { impl_->warm_up(); }

void GtkShell::toggle_devtools(std::string_view window) {
  post_to_main([weak = std::weak_ptr<Impl>(impl_), label = std::string(window)]() {
    if (auto impl = weak.lock()) (void)impl->window_op(label, WindowOp::ToggleDevtools);
  });
}

void GtkShell::snapshot(std::string_view window, std::filesystem::path png,
                        std::function<void(std::expected<void, ShellError>)> done) {
  struct Job {
    std::filesystem::path png;
    std::function<void(std::expected<void, ShellError>)> done;
  };
  post_to_main([weak = std::weak_ptr<Impl>(impl_), label = std::string(window), png = std::move(png),
                done = std::move(done)]() mutable {
    auto impl = weak.lock();
    WindowData* w = impl ? impl->find(label) : nullptr;
    if (!w || !w->view) {
      done(std::unexpected(ShellError{"window not found"}));
      return;
    }
    webkit_web_view_get_snapshot(
        w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer p) {
          std::unique_ptr<Job> job(static_cast<Job*>(p));
          GError* error = nullptr;
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!surface) {
            job->done(std::unexpected(ShellError{fmt::format("snapshot failed: {}", error ? error->message : "unknown")}));
            if (error) g_error_free(error);
            return;
          }
          const auto status = cairo_surface_write_to_png(surface, job->png.c_str());
          cairo_surface_destroy(surface);
          if (status != CAIRO_STATUS_SUCCESS) {
            job->done(std::unexpected(ShellError{fmt::format("cannot write {}", job->png.string())}));
            return;
          }
          job->done({});
        },
        new Job{std::move(png), std::move(done)});
  });
}

WebKitWebView* GtkShell::web_view(std::string_view window) const {
  WindowData* w = impl_->find(window);
  return w ? w->view : nullptr;
}

GtkWindow* GtkShell::gtk_window(std::string_view window) const {
  WindowData* w = impl_->find(window);
  return w && w->window ? GTK_WINDOW(w->window) : nullptr;
}

std::expected<void, ShellError> open_with_default(std::string_view path_or_url) {
  std::string uri;
  auto url = support::url::Url::parse(path_or_url);
  if (url && url->scheme().size() > 1) {
    uri = url->href();
  } else {
    GError* error = nullptr;
    gchar* converted = g_filename_to_uri(std::string(path_or_url).c_str(), nullptr, &error);
    if (!converted) {
      ShellError e{fmt::format("cannot open {}: {}", path_or_url, error ? error->message : "not an absolute path")};
      if (error) g_error_free(error);
      return std::unexpected(std::move(e));
    }
    uri = converted;
    g_free(converted);
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    ShellError e{fmt::format("cannot open {}: {}", path_or_url, error ? error->message : "unknown error")};
    if (error) g_error_free(error);
    return std::unexpected(std::move(e));
  }
  return {};
}

}  // namespace orvandel::shell::gtk
