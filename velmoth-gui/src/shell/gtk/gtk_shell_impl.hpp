#pragma once
// The GTK backend's own parts, shared by its sources and by nothing else:
// what the backend keeps for one window, the shell's state, and what each
// source offers the others.
//
//   gtk_bridge.cpp    the bridge world's script messages and their envelope
//   gtk_schemes.cpp   serving the URI schemes, and the local-host filter
//   gtk_window.cpp    web views, windows, their signals, operations and state
//   gtk_shell.cpp     main-thread posting and the wiring of the backend
//
// Everything here runs on the main thread.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <orvandel/context/app_context.hpp>
#include <orvandel/shell/file_drop.hpp>
#include <orvandel/shell/gtk/gtk_shell.hpp>

namespace orvandel::shell::gtk {

/// The origin of plugin pages, which load in frames inside the app's page.
inline constexpr std::string_view plugin_origin = "orvandel-plugin://localhost";

struct WindowData {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  GdkEvent* last_press = nullptr;
  Size last_size;
  bool minimized = false;
  bool devtools_open = false;
  /// The frames drawn since the window first showed, while the timeline counts them.
  int frames_drawn = 0;
  std::function<bool(std::string_view url)> allow_navigation;
  std::weak_ptr<GtkShell::Impl> shell;
  /// The page the window opens on, until it is requested.
  std::string first_page;
  /// Where the outside drop whose URI list was asked for landed, until the list arrives.
  std::optional<DropPosition> pending_drop;
  /// The page the window opened on, loaded again when its web process ends off a page of its own.
  std::string home_page;
  /// When the window's web process last ended.
  std::optional<std::chrono::steady_clock::time_point> process_ended;
  /// The message shown after a second end within a minute, while it is open.
  GtkWidget* ended_message = nullptr;
  /// The web view's tooltips are held from a button press until the pointer
  /// moves away from where it was pressed (root coordinates).
  std::optional<std::pair<double, double>> tooltip_held_at;
};

struct GtkShell::Impl : std::enable_shared_from_this<GtkShell::Impl> {
  std::shared_ptr<const context::AppContext> context;
  GtkShellOptions options;
  std::shared_ptr<App> app;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentFilter* local_host_filter = nullptr;
  /// The filter's compilation has ended (with or without a filter).
  bool filter_ready = false;
  /// Whether the web views paint on the processor, without compositing:
  /// chosen from the OpenGL renderer once the first window is realized.
  std::optional<bool> cpu_raster;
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
  /// Chooses the web views' raster path from the renderer of `realized`'s
  /// display (once) and gives it to every web view.
  void choose_raster(GtkWidget* realized);
  /// Gives the chosen raster path to one web view (nothing while none is chosen).
  void apply_raster(WebKitWebView* view) const;
  std::expected<void, ShellError> create_window(const WindowOptions& options);
  std::expected<void, ShellError> window_op(std::string_view label, WindowOp op);
  std::expected<WindowState, ShellError> window_state(std::string_view label);
  void quit(int code) {
    exit_code = code;
    quit_requested = true;
    if (running) gtk_main_quit();
  }
};

namespace detail {

// gtk_bridge.cpp

/// The handler of the bridge world's messages from the app's own top frame.
gboolean on_page_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data);
/// The handler of messages from framed documents, whose token is whatever
/// the document presented.
gboolean on_frame_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data);

// gtk_schemes.cpp

/// Hands a request of one of the registered schemes to the application
/// (`data` is the shell's `Impl`); unhandled ones get 404.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
/// The app scheme: the interface from the context's asset table.
SchemeResponse serve_app_request(const context::AppContext& context, const SchemeRequest& request);
/// "asset://localhost/<path>": local pictures within the asset scope.
SchemeResponse serve_asset_scheme(const SchemeRequest& request);
/// Compiles the filter that keeps the pages off the loopback host into
/// `folder` and hands it to `done` on the main thread (null, with a warning,
/// when it cannot be made).
void compile_local_host_filter(const std::filesystem::path& folder,
                               std::function<void(WebKitUserContentFilter*)> done);

// gtk_window.cpp

/// Whether `uri` is a document of the app's own origin.
bool is_app_page(std::string_view uri);
/// The work area of the monitor that shows `window` (none: the monitor new
/// windows open on), in logical pixels.
std::optional<Size> work_area_of(GdkWindow* window);
/// Whether an OpenGL renderer's name is that of a software rasterizer (an
/// empty name: no OpenGL at all).
bool is_software_renderer(std::string_view renderer);
/// Hides the tooltip of `window`'s web view and holds it until the pointer
/// moves (a native dialog opens over it).
void hold_tooltip(GtkWindow* window);

}  // namespace detail

}  // namespace orvandel::shell::gtk
