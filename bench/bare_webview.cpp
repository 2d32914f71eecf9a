// The floor of a start on this window system: a GTK window holding one
// WebKitGTK web view that paints a one-line page, and nothing else. The web
// view gets what the program's gets (its data and cache folders under
// LocalAppData and the XDG cache folder, the same cache model, background
// colour and settings; the environment is the caller's), so that
// startup_bench can put the program's start next to it.
//
// The page reports its second animation frame through a script message
// handler; the program then writes "second frame {ms}" (milliseconds since
// the process started) to its standard output, after the same kind of line
// for each step of its start (main, display open, web view object made,
// page requested, mapped). Closing the window ends it with 0.
//
//   bare-webview            # window titled "Bare web view"

#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* page =
    "<!doctype html><html><body style=\"margin:0;background:#0a0a0c;color:#e9e9ee;font:16px sans-serif\">"
    "<p>The bare web view has painted.</p><script>requestAnimationFrame(() => requestAnimationFrame(() => "
    "webkit.messageHandlers.bare.postMessage(performance.now())));</script></body></html>";

/// Milliseconds since the process started (the kernel's start time).
double since_start_ms() {
  std::FILE* file = std::fopen("/proc/self/stat", "r");
  if (!file) return -1;
  char text[1024];
  const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[n] = '\0';
  const char* p = std::strrchr(text, ')');
  if (!p) return -1;
  ++p;
  for (int field = 3; field < 22; ++field) {
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
  }
  const double ticks = std::strtod(p, nullptr);
  timespec boot{};
  ::clock_gettime(CLOCK_BOOTTIME, &boot);
  return static_cast<double>(boot.tv_sec) * 1000.0 + static_cast<double>(boot.tv_nsec) / 1e6 -
         ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string folder(const char* variable, const char* fallback_below_home) {
  if (const char* v = std::getenv(variable); v && *v) return v;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "/tmp") + fallback_below_home;
}

/// One step of the start, in milliseconds since the process started, for
/// putting next to the program's own timeline.
void mark(const char* what) {
  std::printf("%s %.1f\n", what, since_start_ms());
  std::fflush(stdout);
}

void on_message(WebKitUserContentManager*, gpointer, gpointer) { mark("second frame"); }

gboolean on_map(GtkWidget*, GdkEvent*, gpointer) {
  mark("mapped");
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  mark("main");
  gtk_init(&argc, &argv);
  mark("display open");
  const std::string identifier = "com.orvandel.companion";
  const std::string data = folder("LOCALAPPDATA", "/.local/share") + "/" + identifier;
  const std::string cache = folder("XDG_CACHE_HOME", "/.cache") + "/" + identifier;
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare web view");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "bare");
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_message), nullptr);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  mark("web view object made");
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  const GdkRGBA background{10 / 255.0, 10 / 255.0, 12 / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &background);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
  webkit_web_view_load_html(view, page, "about:blank");
  mark("page requested");
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
