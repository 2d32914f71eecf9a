// The backend's windows: each one's web view with the bridge, the signals of
// both, and the window operations and state the application asks for.

#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/url/url.hpp>

#include <orvandel/logging/timeline.hpp>
#include <orvandel/shell/gtk/bridge_script.hpp>

#include "gtk_shell_impl.hpp"

namespace orvandel::shell::gtk {

namespace timeline = logging::timeline;

namespace {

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

namespace detail {

bool is_software_renderer(std::string_view renderer) {
  if (renderer.empty()) return true;
  for (std::string_view software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader"}) {
    if (renderer.find(software) != std::string_view::npos) return true;
  }
  return false;
}

void hold_tooltip(GtkWindow* window) {
  auto* w = window ? static_cast<WindowData*>(g_object_get_data(G_OBJECT(window), "orvandel-window")) : nullptr;
  if (!w || !w->view) return;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->view));
  double x = 0, y = 0;
  if (GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr) {
    int px = 0, py = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &px, &py);
    x = px;
    y = py;
  }
  w->tooltip_held_at = std::pair{x, y};
  gtk_widget_trigger_tooltip_query(GTK_WIDGET(w->view));
}

bool is_app_page(std::string_view uri) {
  static const auto own = origin_of(GtkShell::app_origin() + "/");
  const auto origin = origin_of(uri);
  return origin && origin == own;
}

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

}  // namespace detail

namespace {

// ---- web view signals ----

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
    if (detail::is_app_page(uri)) return FALSE;
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    static const auto plugin = origin_of(std::string(plugin_origin) + "/");
    const auto origin = origin_of(uri);
    // The program's own rule may narrow the app's pages further.
    if (detail::is_app_page(uri) && (!window->allow_navigation || window->allow_navigation(uri))) return FALSE;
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

// No page is granted a device, location or notification permission.
gboolean deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(top)) detail::hold_tooltip(GTK_WINDOW(top));
  GtkWidget* box = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_DIALOG_MODAL,
                                          type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                          type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL,
                                          "%s", webkit_script_dialog_get_message(dialog));
  const int answer = gtk_dialog_run(GTK_DIALOG(box));
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, answer == GTK_RESPONSE_OK);
  gtk_widget_destroy(box);
  return TRUE;
}

// ---- a web process that ends ----
//
// Everything the page shows lives on the native side, so a window whose web
// process ends (a crash, its memory) loads its page again at the route it
// showed, in a new process, and the page asks for what it shows again (a job
// running natively goes on meanwhile). An end again within a minute
// does not go round in circles: a native message says what happened and
// offers Reload and Quit. Plugin frames live in the page's process and come
// back with the page.

constexpr auto ends_apart = std::chrono::minutes(1);
constexpr int reload_response = 1;
constexpr int quit_response = 2;

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it ran out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: break;
  }
  return "it was ended";
}

/// Loads the window's page again: the address it showed when it is one of
/// the app's, else the page it opened on.
void reload_page(WindowData* w) {
  // A first page not yet requested waits for the local host filter, and loads then.
  if (!w->view || !w->first_page.empty()) return;
  const char* shown = webkit_web_view_get_uri(w->view);
  const std::string page = shown && detail::is_app_page(shown) ? std::string(shown) : w->home_page;
  // The warmed-up view of no window yet loads its window's page when it gets one.
  if (page.empty()) return;
  webkit_web_view_load_uri(w->view, page.c_str());
}

void on_ended_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* w = static_cast<WindowData*>(data);
  w->ended_message = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (response == quit_response) {
    if (auto impl = w->shell.lock()) impl->app->exit(0);
    return;
  }
  // Closed any other way, the window is left as it is: its page is gone.
  if (response == reload_response) reload_page(w);
}

void show_ended_message(WindowData* w, const char* reason) {
  if (w->ended_message || !w->window) return;
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(w->window), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_NONE, "The window's page stopped again");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(box),
      "The web view that draws this window ended twice within a minute (%s). Your data and the tasks running in the "
      "background are not affected. Reload the page, or quit and start the program again.",
      reason);
  gtk_dialog_add_buttons(GTK_DIALOG(box), "_Quit", quit_response, "_Reload", reload_response, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(box), reload_response);
  gtk_window_set_title(GTK_WINDOW(box), "Page stopped");
  g_signal_connect(box, "response", G_CALLBACK(on_ended_message_response), w);
  w->ended_message = box;
  gtk_widget_show(box);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* window = static_cast<WindowData*>(data);
  const char* why = termination_reason(reason);
  // Ended by the program itself: nothing to bring back.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    support::log::info(gtk_target, "the web process of window {} ended ({})", window->label, why);
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  const bool again = window->process_ended && now - *window->process_ended < ends_apart;
  window->process_ended = now;
  if (again) {
    support::log::error(gtk_target,
                        "the web process of window {} ended again within a minute ({}); asking whether to reload",
                        window->label, why);
    show_ended_message(window, why);
    return;
  }
  support::log::error(gtk_target, "the web process of window {} ended ({}); loading its page again", window->label,
                      why);
  reload_page(window);
}

// ---- tooltips ----
//
// A press hides the tooltip and holds it until the pointer moves: the web
// view learns of the element under the pointer a moment after the pointer
// arrives, and a click made before that would otherwise see the element's
// title shown late, over whatever the click opened, until the pointer moved.

gboolean on_query_tooltip(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer data) {
  if (!static_cast<WindowData*>(data)->tooltip_held_at) return FALSE;
  g_signal_stop_emission_by_name(view, "query-tooltip");
  return FALSE;
}

gboolean on_pointer_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* window = static_cast<WindowData*>(data);
  if (window->tooltip_held_at &&
      (event->x_root != window->tooltip_held_at->first || event->y_root != window->tooltip_held_at->second)) {
    window->tooltip_held_at.reset();
  }
  return FALSE;
}

gboolean on_button_press(GtkWidget* view, GdkEventButton* event, gpointer data) {
  auto* window = static_cast<WindowData*>(data);
  if (window->last_press) gdk_event_free(window->last_press);
  window->last_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  window->tooltip_held_at = std::pair{event->x_root, event->y_root};
  gtk_widget_trigger_tooltip_query(view);
  return FALSE;
}

// ---- files dropped from outside ----
//
// A drag that comes from another program and offers a URI list (files from a
// file manager) belongs to the shell: the page sees none of it, so it never
// opens a dropped file in place of the interface, and the drop sends the page
// the file-drop event with the local files' paths. Drags that start in the
// page itself (text, links, rows) and outside drags of other kinds (plain
// text) go to the web view as before.

GdkAtom uri_list_target() {
  static const GdkAtom atom = gdk_atom_intern_static_string("text/uri-list");
  return atom;
}

bool is_outside_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_target()) return true;
  }
  return false;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!is_outside_file_drag(context)) return FALSE;
  const GdkDragAction action = (gdk_drag_context_get_actions(context) & GDK_ACTION_COPY) != 0
                                   ? GDK_ACTION_COPY
                                   : gdk_drag_context_get_suggested_action(context);
  gdk_drag_status(context, action, time);
  return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
  if (is_outside_file_drag(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  if (!is_outside_file_drag(context)) return FALSE;
  auto* window = static_cast<WindowData*>(data);
  const int scale = gtk_widget_get_scale_factor(widget);
  window->pending_drop = DropPosition{static_cast<double>(x) * scale, static_cast<double>(y) * scale};
  gtk_drag_get_data(widget, context, uri_list_target(), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                           guint time, gpointer data) {
  auto* window = static_cast<WindowData*>(data);
  // Data the web view asked for itself is the web view's.
  const std::optional<DropPosition> at = std::exchange(window->pending_drop, std::nullopt);
  if (!at || !is_outside_file_drag(context)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  const gint length = gtk_selection_data_get_length(selection);
  if (gtk_selection_data_get_target(selection) == uri_list_target() && length > 0) {
    const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(selection));
    paths = local_paths_of_uri_list(std::string_view(bytes, static_cast<std::size_t>(length)));
  }
  gtk_drag_finish(context, paths.empty() ? FALSE : TRUE, FALSE, time);
  if (paths.empty()) return;
  auto impl = window->shell.lock();
  if (!impl) return;
  if (auto sent = impl->app->emit(file_drop_event, FileDrop{std::move(paths), at}.to_json()); !sent) {
    support::log::warn(gtk_target, "the dropped files could not be handed to the page: {}", sent.error().message);
  }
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

// The timeline's marks of the first frames the web view draws once shown
// (the first of them may still be the bare background); then it stops listening.
gboolean on_first_draws(GtkWidget* view, cairo_t*, gpointer data) {
  constexpr int marked = 3;
  auto* window = static_cast<WindowData*>(data);
  timeline::mark(fmt::format("shell: window {} drew frame {}", window->label, ++window->frames_drawn));
  if (window->frames_drawn >= marked)
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_first_draws), data);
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
  if (timeline::timing())
    timeline::mark(fmt::format("shell: window {} laid out at {} x {}", window->label, size.width, size.height));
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

// ---- the web views' raster path ----
//
// WebKitGTK composites and paints its pages with OpenGL by default. On a
// software renderer (Mesa's llvmpipe, as on a machine or a virtual machine
// without a GPU driver, and under Xvfb) its GPU painting threads end the web
// process now and then inside the driver, and the processor does the GL work
// anyway; there the web views paint on the processor without compositing.
// The renderer is known once a window of the display is realized.

using GlGetString = const unsigned char* (*)(unsigned int);

/// The OpenGL renderer the toolkit gets on `screen` ("llvmpipe (LLVM
/// 15.0.6, 256 bits)"); empty when it gets none. It asks on a window of its
/// own that never shows: a window the toolkit has made a GL context for is
/// painted through OpenGL from then on.
std::string gl_renderer(GdkScreen* screen) {
  GdkWindowAttr attributes{};
  attributes.window_type = GDK_WINDOW_TOPLEVEL;
  attributes.wclass = GDK_INPUT_OUTPUT;
  attributes.width = 1;
  attributes.height = 1;
  attributes.visual = gdk_screen_get_system_visual(screen);
  GdkWindow* window = gdk_window_new(gdk_screen_get_root_window(screen), &attributes, GDK_WA_VISUAL);
  GError* error = nullptr;
  GdkGLContext* context = gdk_window_create_gl_context(window, &error);
  std::string renderer;
  if (context && gdk_gl_context_realize(context, &error)) {
    gdk_gl_context_make_current(context);
    // The toolkit reaches OpenGL through libepoxy, which it has loaded; its
    // entry points are pointers that resolve themselves on their first call.
    if (void* epoxy = ::dlopen("libepoxy.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
      if (auto* entry = static_cast<GlGetString*>(::dlsym(epoxy, "epoxy_glGetString")); entry && *entry) {
        constexpr unsigned int renderer_name = 0x1F01;  // GL_RENDERER
        if (const unsigned char* text = (*entry)(renderer_name)) renderer = reinterpret_cast<const char*>(text);
      }
      ::dlclose(epoxy);
    }
    gdk_gl_context_clear_current();
  }
  if (error) g_error_free(error);
  if (context) g_object_unref(context);
  gdk_window_destroy(window);
  return renderer;
}

void on_window_realize(GtkWidget* widget, gpointer data) {
  if (auto impl = static_cast<WindowData*>(data)->shell.lock()) impl->choose_raster(widget);
}

}  // namespace

void GtkShell::Impl::choose_raster(GtkWidget* realized) {
  if (cpu_raster) return;
  // ORVANDEL_WEBVIEW_ACCELERATION=always|never sets it for measuring both.
  const char* forced = std::getenv("ORVANDEL_WEBVIEW_ACCELERATION");
  const std::string_view force = forced ? forced : "";
  std::string renderer;
  if (force == "always" || force == "never") {
    cpu_raster = force == "never";
    renderer = "set by ORVANDEL_WEBVIEW_ACCELERATION";
  } else {
    renderer = gl_renderer(gtk_widget_get_screen(realized));
    cpu_raster = detail::is_software_renderer(renderer);
  }
  support::log::info(gtk_target, "web views paint {} (OpenGL renderer: {})",
                     *cpu_raster ? "on the processor without compositing" : "with OpenGL",
                     renderer.empty() ? "none" : renderer);
  timeline::mark("shell: raster path chosen");
  for (auto& [label, w] : windows) {
    if (w->view) apply_raster(w->view);
  }
  if (spare) apply_raster(spare->view);
}

void GtkShell::Impl::apply_raster(WebKitWebView* view) const {
  if (!cpu_raster) return;
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  const auto policy =
      *cpu_raster ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  if (webkit_settings_get_hardware_acceleration_policy(settings) != policy)
    webkit_settings_set_hardware_acceleration_policy(settings, policy);
}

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
  for (auto [name, callback] : {std::pair{bridge_handler_name, G_CALLBACK(detail::on_page_message)},
                                std::pair{frame_handler_name, G_CALLBACK(detail::on_frame_message)}}) {
    const std::string handler(name);
    webkit_user_content_manager_register_script_message_handler_with_reply(w->content, handler.c_str(), world.c_str());
    g_signal_connect(w->content, ("script-message-with-reply-received::" + handler).c_str(), callback, w);
  }

  w->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", w->content, nullptr));
  g_object_ref_sink(w->view);  // ours until a window holds it
  timeline::mark("shell: web view object made");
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
  g_signal_connect(w->view, "permission-request", G_CALLBACK(deny_permission), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_button_press), w);
  g_signal_connect(w->view, "motion-notify-event", G_CALLBACK(on_pointer_motion), w);
  g_signal_connect(w->view, "query-tooltip", G_CALLBACK(on_query_tooltip), w);
  g_signal_connect(w->view, "size-allocate", G_CALLBACK(on_size_allocate), w);
  g_signal_connect(w->view, "drag-motion", G_CALLBACK(on_drag_motion), w);
  g_signal_connect(w->view, "drag-leave", G_CALLBACK(on_drag_leave), w);
  g_signal_connect(w->view, "drag-drop", G_CALLBACK(on_drag_drop), w);
  g_signal_connect(w->view, "drag-data-received", G_CALLBACK(on_drag_data_received), w);
  if (timeline::timing()) g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
  apply_raster(w->view);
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
  g_object_set_data(G_OBJECT(w->window), "orvandel-window", w);
  GtkWindow* gw = GTK_WINDOW(w->window);
  gtk_window_set_title(gw, options.title.c_str());
  gtk_window_set_decorated(gw, options.decorations);
  gtk_window_set_resizable(gw, options.resizable);
  std::optional<Size> size = options.inner_size;
  if (size) {
    // Never larger than the screen can show: a bigger window opens as a
    // blank area past the monitor's edges.
    if (auto area = detail::work_area_of(nullptr)) size = fit_within(*size, *area);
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
  g_signal_connect(w->window, "realize", G_CALLBACK(on_window_realize), w);
  if (timeline::timing()) {
    g_signal_connect(w->window, "map-event", G_CALLBACK(on_map), w);
    g_signal_connect_after(w->view, "draw", G_CALLBACK(on_first_draws), w);
  }

  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  g_object_unref(w->view);  // the window holds it now
  gtk_widget_show(GTK_WIDGET(w->view));
  std::string url = options.url.empty() ? "/" : options.url;
  if (!url.starts_with('/')) url.insert(url.begin(), '/');
  w->first_page = GtkShell::app_origin() + url;
  w->home_page = w->first_page;
  if (size) presize(w, *size);
  windows.emplace(options.label, std::move(data));
  load_first_page(w);
  if (!options.visible) {
    // A window that opens hidden gets its window-system window (and the web
    // view its drawing surface) now, while the page loads, so that showing it
    // later only maps it. Realizing it unshown shows nothing.
    gtk_widget_realize(w->window);
    timeline::mark(fmt::format("shell: window {} realized", options.label));
  }
  timeline::mark(fmt::format("shell: window {} created", options.label));
  if (options.visible) gtk_widget_show(w->window);
  return {};
}

std::expected<void, ShellError> GtkShell::Impl::window_op(std::string_view label, WindowOp op) {
  WindowData* w = find(label);
  if (!w || !w->window) return std::unexpected(ShellError{"window not found"});
  GtkWindow* gw = GTK_WINDOW(w->window);
  switch (op) {
    case WindowOp::Show:
      if (timeline::timing() && !gtk_widget_get_visible(w->window))
        timeline::mark(fmt::format("shell: window {} shown", w->label));
      gtk_widget_show(w->window);
      break;
    case WindowOp::Hide: gtk_widget_hide(w->window); break;
    case WindowOp::Focus: gtk_window_present(gw); break;
    case WindowOp::FocusWebView: gtk_widget_grab_focus(GTK_WIDGET(w->view)); break;
    case WindowOp::Unminimize: gtk_window_deiconify(gw); break;
    case WindowOp::Minimize: gtk_window_iconify(gw); break;
    case WindowOp::Maximize:
      gtk_window_maximize(gw);
      if (auto area = detail::work_area_of(nullptr)) presize(w, *area);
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
  if (GdkWindow* shown = gtk_widget_get_window(w->window); shown && gtk_widget_get_realized(w->window)) {
    int x = 0, y = 0;
    gdk_window_get_origin(shown, &x, &y);
    state.inner_position = Position{x * scale, y * scale};
  }
  if (auto area = detail::work_area_of(gtk_widget_get_window(w->window))) {
    state.work_area = Size{area->width * static_cast<std::uint32_t>(scale), area->height * static_cast<std::uint32_t>(scale)};
  }
  return state;
}

}  // namespace orvandel::shell::gtk
