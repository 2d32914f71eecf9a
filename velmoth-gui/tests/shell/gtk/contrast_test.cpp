// The interface's native controls as the real web view draws them, under a
// virtual X server: the test host serves the built interface on a fresh data
// folder, a WebKitGTK window shows the setup's language, backup and system
// setting pages, a project's package table and a hovered sidebar icon, and in
// the window's pictures the text of every select, the box of every check box,
// the tick of a ticked one and the text of the icon's tooltip stand out from
// what lies behind them. In the same window, a titled button hovered until the
// toolkit shows its title as a tooltip window, then clicked through the X
// server, opens its dialog with no tooltip window left mapped over it.
// (Headless Chromium draws these controls in the page's colours; WebKitGTK
// draws them in its own look unless the page styles them.) The test starts
// `xvfb-run -a` itself; it is skipped when xvfb-run or the built interface is
// missing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <cairo.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <support/json/value.hpp>
#include <support/json/writer.hpp>

#include "../../support/temp_dir.hpp"
#include "../../support/test_host_child.hpp"
#include "xvfb_rerun.hpp"

// Xlib last: its macros clash with what the others declare.
#include <dlfcn.h>
#include <gdk/gdkx.h>

namespace contrast_test {

namespace fs = std::filesystem;
namespace json = support::json;
using Clock = std::chrono::steady_clock;

constexpr const char* child_marker = "ORVANDEL_CONTRAST_XVFB_CHILD";
// WCAG's least contrast for the parts of a control (and for large text).
constexpr double kLeastContrast = 3.0;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator<(const Rgb& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
  bool operator==(const Rgb& o) const = default;
};

double luminance(Rgb c) {
  const auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

double contrast(Rgb a, Rgb b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// A picture of the web view, rows top to bottom.
struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  [[nodiscard]] std::optional<Rgb> at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
};

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

/// The most frequent colour of `pixels`.
Rgb most_frequent(const std::vector<Rgb>& pixels) {
  std::map<Rgb, int> counts;
  for (const Rgb& p : pixels) ++counts[p];
  return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

/// The highest contrast of any pixel of `pixels` against `against`.
double best_contrast(const std::vector<Rgb>& pixels, Rgb against) {
  double best = 1.0;
  for (const Rgb& p : pixels) best = std::max(best, contrast(p, against));
  return best;
}

std::vector<Rgb> inside(const Picture& picture, Box b, int inset_left, int inset_right, int inset_y) {
  std::vector<Rgb> out;
  for (int y = b.y + inset_y; y < b.y + b.h - inset_y; ++y) {
    for (int x = b.x + inset_left; x < b.x + b.w - inset_right; ++x) {
      if (auto p = picture.at(x, y)) out.push_back(*p);
    }
  }
  return out;
}

/// The ring of pixels 2 to 4 pixels outside `b`.
std::vector<Rgb> around(const Picture& picture, Box b) {
  std::vector<Rgb> out;
  for (int y = b.y - 4; y < b.y + b.h + 4; ++y) {
    for (int x = b.x - 4; x < b.x + b.w + 4; ++x) {
      const bool outside = x < b.x - 1 || x >= b.x + b.w + 1 || y < b.y - 1 || y >= b.y + b.h + 1;
      if (outside) {
        if (auto p = picture.at(x, y)) out.push_back(*p);
      }
    }
  }
  return out;
}

/// A Unity project with one installed package, and the settings that list no remote repository.
fs::path write_data(const fs::path& local_app_data) {
  const fs::path data = local_app_data / "ZIZevoDudadirEzevavaru";
  using orvandel::testing::write_file;
  write_file(data / "velmoth/gui-config.json", R"({"language": "en", "skipStartupChecks": true})");
  write_file(data / "velmoth/settings.json", R"({"ignoreOfficialRepository": true, "ignoreCuratedRepository": true})");
  const fs::path project = data / "Projects/Contrast";
  write_file(project / "ProjectSettings/ProjectVersion.txt",
             "m_EditorVersion: 2022.3.22f1\nm_EditorVersionWithRevision: 2022.3.22f1 (0123456789ab)\n");
  write_file(project / "Packages/manifest.json", R"({"dependencies": {}})");
  write_file(project / "Packages/com.example.tool/package.json",
             R"({"name": "com.example.tool", "version": "1.0.0", "displayName": "Example Tool"})");
  write_file(project / "Packages/vpm-manifest.json",
             R"({"dependencies": {"com.example.tool": {"version": "1.0.0"}},)"
             R"( "locked": {"com.example.tool": {"version": "1.0.0", "dependencies": {}}}})");
  return project;
}

// ---- the window ----

/// Runs the main loop until `done` or `deadline`.
void iterate_until(Clock::time_point deadline, const std::function<bool()>& done) {
  while (!done() && Clock::now() < deadline) {
    if (g_main_context_iteration(nullptr, FALSE) == FALSE) g_usleep(5000);
  }
}

/// `text` as a query value: every byte but the unreserved ones percent-encoded.
std::string query_value(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto u = static_cast<unsigned char>(ch);
    if (std::isalnum(u) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out += ch;
    } else {
      out += fmt::format("%{:02X}", u);
    }
  }
  return out;
}

/// A web view as a browser's, but kept off the loopback host velmoth.localhost
/// (which the interface names for its start-up script, and where another
/// test's server may be listening), as the program's own views are.
GtkWidget* bare_view(const fs::path& filter_folder) {
  static constexpr std::string_view rules =
      R"([{"trigger":{"url-filter":"^https?://velmoth\\.localhost[:/]"},"action":{"type":"block"}}])";
  struct Saved {
    bool done = false;
    WebKitUserContentFilter* filter = nullptr;
  } saved;
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(filter_folder.c_str());
  GBytes* bytes = g_bytes_new_static(rules.data(), rules.size());
  webkit_user_content_filter_store_save(
      store, "no-local-host", bytes, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Saved*>(data);
        s->filter =
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, nullptr);
        s->done = true;
      },
      &saved);
  iterate_until(Clock::now() + std::chrono::seconds(30), [&] { return saved.done; });
  g_bytes_unref(bytes);
  g_object_unref(store);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (saved.filter) {
    webkit_user_content_manager_add_filter(content, saved.filter);
    webkit_user_content_filter_unref(saved.filter);
  } else {
    ADD_FAILURE() << "the filter that keeps the view off velmoth.localhost was not made";
  }
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);
  return view;
}

/// The page's answer to `script` (an expression giving a text), or none within `limit`.
std::optional<std::string> evaluate(WebKitWebView* view, const std::string& script, std::chrono::seconds limit) {
  struct Call {
    bool done = false;
    std::optional<std::string> text;
  } call;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* c = static_cast<Call*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value && jsc_value_is_string(value)) {
          char* text = jsc_value_to_string(value);
          c->text = text;
          g_free(text);
        }
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        c->done = true;
      },
      &call);
  iterate_until(Clock::now() + limit, [&] { return call.done; });
  return call.text;
}

std::optional<Picture> snapshot(WebKitWebView* view) {
  struct Call {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } call;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* c = static_cast<Call*>(data);
        c->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        c->done = true;
      },
      &call);
  iterate_until(Clock::now() + std::chrono::seconds(30), [&] { return call.done; });
  if (!call.surface) return std::nullopt;
  cairo_surface_flush(call.surface);
  Picture p;
  p.width = cairo_image_surface_get_width(call.surface);
  p.height = cairo_image_surface_get_height(call.surface);
  const int stride = cairo_image_surface_get_stride(call.surface);
  const unsigned char* data = cairo_image_surface_get_data(call.surface);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const auto px = *reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride + 4 * x);
      p.pixels.push_back(
          Rgb{static_cast<int>((px >> 16) & 0xff), static_cast<int>((px >> 8) & 0xff), static_cast<int>(px & 0xff)});
    }
  }
  const fs::path png = fs::path(ORVANDEL_BUILD_DIR) / "contrast-last.png";
  cairo_surface_write_to_png(call.surface, png.c_str());
  cairo_surface_destroy(call.surface);
  return p;
}

// The visible, enabled selects and check boxes of the page once `ready`
// matches, with their boxes in view pixels: "kind x y w h label" lines;
// "" while the page is not there yet. Transitions and animations are
// switched off first, so that the picture shows the controls at rest.
std::string controls_script(const std::string& ready) {
  return fmt::format(R"JS((() => {{
  if (!document.getElementById('contrast-still')) {{
    const s = document.createElement('style');
    s.id = 'contrast-still';
    s.textContent = '*, *::before, *::after {{ transition: none !important; animation: none !important; }} .Toastify {{ display: none !important; }}';
    document.head.append(s);
  }}
  // A package table shows its rows once their section is open.
  for (const b of document.querySelectorAll('[data-section-header] button[aria-expanded=false]')) b.click();
  if (!document.querySelector({})) return '';
  const lines = [];
  for (const el of document.querySelectorAll('select, input[type=checkbox]')) {{
    const r = el.getBoundingClientRect();
    if (el.disabled || r.width < 4 || r.height < 4 || r.bottom > innerHeight || r.right > innerWidth) continue;
    const label = (el.getAttribute('aria-label') || el.id || el.name || '').replace(/\s+/g, '_') || '-';
    const kind = el.tagName === 'SELECT' ? 'select' : el.checked ? 'ticked' : 'checkbox';
    lines.push([kind, Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height), label].join(' '));
  }}
  return lines.join('\n') || '';
}})())JS",
                     json::to_compact(json::Value(ready)));
}

struct Control {
  std::string kind, label;
  Box box;
};

std::vector<Control> parse_controls(const std::string& text) {
  std::vector<Control> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Control c;
    fields >> c.kind >> c.box.x >> c.box.y >> c.box.w >> c.box.h >> c.label;
    if (fields) out.push_back(c);
  }
  return out;
}

/// Loads `url`, waits for `ready` and `expected` controls, and checks each control's contrast.
void check_page(WebKitWebView* view, const std::string& url, const std::string& ready, std::size_t expected) {
  SCOPED_TRACE(url);
  webkit_web_view_load_uri(view, url.c_str());
  std::vector<Control> controls;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    controls = parse_controls(evaluate(view, controls_script(ready), std::chrono::seconds(10)).value_or(""));
    if (controls.size() >= expected) break;
    iterate_until(Clock::now() + std::chrono::milliseconds(200), [] { return false; });
  }
  ASSERT_GE(controls.size(), expected) << "the page's controls did not appear";
  // Two frames for the styles just added.
  iterate_until(Clock::now() + std::chrono::milliseconds(300), [] { return false; });
  const auto picture = snapshot(view);
  if (!picture) {
    ADD_FAILURE() << "no picture of the page";
    return;
  }
  const Picture& shown = *picture;
  for (const Control& c : controls) {
    if (c.kind == "select") {
      // The text against the select's own background; the border and the arrow's corner left out.
      const auto pixels = inside(shown, c.box, 4, 24, 4);
      ASSERT_FALSE(pixels.empty()) << c.label;
      const Rgb background = most_frequent(pixels);
      EXPECT_GE(best_contrast(pixels, background), kLeastContrast)
          << "the text of the select " << c.label << " does not stand out from its background";
    } else {
      // The box (its border, or its fill when ticked) against the page around it.
      const auto ring = around(shown, c.box);
      ASSERT_FALSE(ring.empty()) << c.label;
      const Rgb page = most_frequent(ring);
      EXPECT_GE(best_contrast(inside(shown, c.box, 0, 0, 0), page), kLeastContrast)
          << "the check box " << c.label << " does not stand out from the page";
      if (c.kind == "ticked") {
        // The tick against the box's fill, the border and the rounded corners left out.
        const auto fill = inside(shown, c.box, 3, 3, 3);
        ASSERT_FALSE(fill.empty()) << c.label;
        EXPECT_GE(best_contrast(fill, most_frequent(fill)), kLeastContrast)
            << "the tick of the check box " << c.label << " does not stand out from its fill";
      }
    }
  }
}

// The box of the first element `selector` matches, in view pixels ("x y w h"),
// or "" while there is none in view.
std::string box_script(const std::string& selector) {
  return fmt::format(R"JS((() => {{
  const el = document.querySelector({});
  if (!el) return '';
  const r = el.getBoundingClientRect();
  if (r.width < 2 || r.height < 2) return '';
  return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)].join(' ');
}})())JS",
                     json::to_compact(json::Value(selector)));
}

/// The box of `selector` once it is in view, within `limit`.
std::optional<Box> wait_for_box(WebKitWebView* view, const std::string& selector, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    std::istringstream fields(evaluate(view, box_script(selector), std::chrono::seconds(10)).value_or(""));
    Box b;
    if (fields >> b.x >> b.y >> b.w >> b.h) return b;
    iterate_until(Clock::now() + std::chrono::milliseconds(100), [] { return false; });
  }
  return std::nullopt;
}

/// Moves the pointer of the X display to the middle of `b` (view pixels), as a user's hand does:
/// the server sends the window the motion, so the page sees a real hover.
void move_pointer_to(GtkWidget* view, Box b) {
  GdkWindow* window = gtk_widget_get_window(view);
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  gdk_device_warp(gdk_seat_get_pointer(seat), gdk_window_get_screen(window), origin_x + b.x + b.w / 2,
                  origin_y + b.y + b.h / 2);
  gdk_display_flush(gdk_window_get_display(window));
}

/// Hovers the first sidebar icon of `url` and checks that its tooltip's text stands out from
/// the tooltip's own background.
void check_sidebar_tooltip(GtkWidget* widget, const std::string& url) {
  SCOPED_TRACE(url);
  auto* view = WEBKIT_WEB_VIEW(widget);
  webkit_web_view_load_uri(view, url.c_str());
  const auto icon = wait_for_box(view, "nav[aria-label=Sidebar] a[data-entry]", std::chrono::seconds(60));
  if (!icon) {
    ADD_FAILURE() << "no sidebar icon";
    return;
  }
  // Off the icon first, so that the move onto it enters it.
  move_pointer_to(widget, Box{icon->x + 400, icon->y + 300, 1, 1});
  iterate_until(Clock::now() + std::chrono::milliseconds(200), [] { return false; });
  // Transitions off and toasts hidden, as for the controls.
  (void)evaluate(view, controls_script("body"), std::chrono::seconds(10));
  move_pointer_to(widget, *icon);
  const auto tip = wait_for_box(view, "[data-radix-popper-content-wrapper] > *", std::chrono::seconds(20));
  if (!tip) {
    ADD_FAILURE() << "the hovered icon showed no tooltip";
    return;
  }
  iterate_until(Clock::now() + std::chrono::milliseconds(300), [] { return false; });
  const auto picture = snapshot(view);
  if (!picture) {
    ADD_FAILURE() << "no picture of the page";
    return;
  }
  // The text against the tooltip's fill, its border left out; text is held to 4.5.
  const auto pixels = inside(*picture, *tip, 2, 2, 2);
  ASSERT_FALSE(pixels.empty());
  EXPECT_GE(best_contrast(pixels, most_frequent(pixels)), 4.5)
      << "the tooltip's text does not stand out from its background";
}

/// The web view's folders moved into `home`, and a test host started on a
/// project written there.
void start_on_own_home(const orvandel::testing::TempDir& home, orvandel::testing::TestHostChild& host,
                       fs::path& project) {
  for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    ::setenv(var, (home.path() / var).c_str(), 1);
  }
  // Pictures: the views paint without compositing, as the program's do on a
  // software renderer (the virtual X server's), so that the controls' pixels
  // in the snapshots are those of one paint path.
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  project = write_data(home / "local");
  ASSERT_TRUE(orvandel::testing::start_test_host(host, home / "local", home / "host.log"))
      << orvandel::testing::read_file(home / "host.log");
}

void run_x_half() {
  orvandel::testing::TempDir home;
  orvandel::testing::TestHostChild host;
  fs::path project;
  ASSERT_NO_FATAL_FAILURE(start_on_own_home(home, host, project));
  httplib::Client client("127.0.0.1", host.port);
  json::Object args;
  args.insert("projectPaths", json::Value(json::Array{json::Value(project.string())}));
  const std::string body = json::to_compact(json::Value(std::move(args)));
  auto added = client.Post("/__ipc/environment_add_detected_projects", body, "application/json");
  ASSERT_TRUE(added && added->status == 200) << (added ? added->body : "no answer");

  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 760);
  GtkWidget* view = bare_view(home / "filters");
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  const std::string base = fmt::format("http://127.0.0.1:{}", host.port);
  auto* web = WEBKIT_WEB_VIEW(view);
  // The language select; the backup format select; the package table's row boxes and the build target.
  check_page(web, base + "/setup/appearance", "[data-page=setupAppearance] select", 1);
  check_page(web, base + "/setup/backups", "[data-page=setupBackups] select", 1);
  check_page(web, base + "/projects/manage?projectPath=" + query_value(project.string()),
             "[data-package-table] [data-select-row]", 1);
  // A ticked box: its tick on its fill.
  auto ticked = client.Post("/__ipc/environment_set_use_pellix_for_zur_protocol",
                            R"({"usePellixForZurProtocol": true})", "application/json");
  ASSERT_TRUE(ticked && ticked->status == 200) << (ticked ? ticked->body : "no answer");
  check_page(web, base + "/setup/system-setting", "[data-page=setupSystemSetting] input:checked", 1);
  // The sidebar's icons are labelled only by their tooltips.
  check_sidebar_tooltip(view, base + "/projects");
  gtk_widget_destroy(window);
}

/// Whether a window of the program's own other than `main` is mapped: a tooltip, since
/// nothing else here opens one.
bool other_window_mapped(GtkWidget* main) {
  GList* windows = gtk_window_list_toplevels();
  bool mapped = false;
  for (GList* w = windows; w; w = w->next) {
    auto* widget = GTK_WIDGET(w->data);
    if (widget != main && gtk_widget_get_mapped(widget)) mapped = true;
  }
  g_list_free(windows);
  return mapped;
}

/// A press and release of the first button where the pointer is, made by the X server's test
/// extension: the window gets them as it gets a user's click. False when the extension's
/// library is missing.
bool click_where_the_pointer_is(GtkWidget* view) {
  void* library = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  using FakeButton = int (*)(Display*, unsigned int, int, unsigned long);
  auto fake_button = reinterpret_cast<FakeButton>(::dlsym(library, "XTestFakeButtonEvent"));
  if (!fake_button) return false;
  Display* display = gdk_x11_display_get_xdisplay(gtk_widget_get_display(view));
  for (const int pressed : {1, 0}) {
    fake_button(display, 1, pressed, 0);
    XFlush(display);
    iterate_until(Clock::now() + std::chrono::milliseconds(50), [] { return false; });
  }
  return true;
}

// A group of one project, on the page of the group: its backup button is titled.
void run_tooltip_half() {
  orvandel::testing::TempDir home;
  orvandel::testing::TestHostChild host;
  fs::path project;
  ASSERT_NO_FATAL_FAILURE(start_on_own_home(home, host, project));
  httplib::Client client("127.0.0.1", host.port);
  json::Object args;
  args.insert("name", json::Value("Titled"));
  args.insert("projectPaths", json::Value(json::Array{json::Value(project.string())}));
  auto created =
      client.Post("/__ipc/collections_create", json::to_compact(json::Value(std::move(args))), "application/json");
  ASSERT_TRUE(created && created->status == 200) << (created ? created->body : "no answer");
  const std::string body = created->body;
  const auto id_at = body.find("\"id\":\"");
  ASSERT_NE(id_at, std::string::npos) << body;
  const std::string id = body.substr(id_at + 6, body.find('"', id_at + 6) - (id_at + 6));

  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 760);
  GtkWidget* widget = bare_view(home / "filters");
  gtk_container_add(GTK_CONTAINER(window), widget);
  gtk_widget_show_all(window);
  auto* view = WEBKIT_WEB_VIEW(widget);
  const std::string url = fmt::format("http://127.0.0.1:{}/collections/groups/{}", host.port, id);
  webkit_web_view_load_uri(view, url.c_str());
  const std::string titled = "[data-projects-section] button[title^='Zip everything']:not([disabled])";
  const auto button = wait_for_box(view, titled, std::chrono::seconds(60));
  if (!button) {
    ADD_FAILURE() << "no titled backup button";
    return;
  }
  (void)evaluate(view, controls_script("body"), std::chrono::seconds(10));

  // Hovered, its title shows as a tooltip window of the toolkit's own.
  move_pointer_to(widget, Box{button->x, button->y + 200, 1, 1});
  iterate_until(Clock::now() + std::chrono::milliseconds(200), [] { return false; });
  move_pointer_to(widget, *button);
  iterate_until(Clock::now() + std::chrono::seconds(20), [&] { return other_window_mapped(window); });
  ASSERT_TRUE(other_window_mapped(window)) << "the hovered button showed no tooltip";

  // Clicked: the dialog opens, and no tooltip is left over it, even after the toolkit's
  // tooltip delay has passed several times over.
  ASSERT_TRUE(click_where_the_pointer_is(widget)) << "no X test extension library";
  const auto dialog = wait_for_box(view, "[role=dialog]", std::chrono::seconds(20));
  if (!dialog) {
    ADD_FAILURE() << "no dialog opened";
    return;
  }
  iterate_until(Clock::now() + std::chrono::seconds(2), [] { return false; });
  EXPECT_FALSE(other_window_mapped(window)) << "a tooltip stays over the dialog";
  // The hand moves on a little, then over to the dialog's Cancel.
  move_pointer_to(widget, Box{button->x + 3, button->y + 2, button->w, button->h});
  iterate_until(Clock::now() + std::chrono::seconds(2), [] { return false; });
  EXPECT_FALSE(other_window_mapped(window)) << "a tooltip comes back over the dialog after a small move";
  const auto cancel = wait_for_box(view, "[role=dialog] button", std::chrono::seconds(5));
  if (!cancel) {
    ADD_FAILURE();
    return;
  }
  const int steps = 8;
  for (int i = 1; i <= steps; ++i) {
    move_pointer_to(widget, Box{button->x + (cancel->x - button->x) * i / steps,
                                button->y + (cancel->y - button->y) * i / steps, button->w, button->h});
    iterate_until(Clock::now() + std::chrono::milliseconds(100), [] { return false; });
  }
  iterate_until(Clock::now() + std::chrono::seconds(2), [] { return false; });
  EXPECT_FALSE(other_window_mapped(window)) << "a tooltip shows over the dialog on the way to its buttons";

  // Closed, then the button clicked at once, before its tooltip showed: none shows later.
  move_pointer_to(widget, *cancel);
  iterate_until(Clock::now() + std::chrono::milliseconds(200), [] { return false; });
  ASSERT_TRUE(click_where_the_pointer_is(widget));
  iterate_until(Clock::now() + std::chrono::seconds(10), [&] {
    return evaluate(view, box_script("[role=dialog]"), std::chrono::seconds(5)).value_or("x").empty();
  });
  move_pointer_to(widget, Box{button->x, button->y + 200, 1, 1});
  iterate_until(Clock::now() + std::chrono::milliseconds(300), [] { return false; });
  move_pointer_to(widget, *button);
  iterate_until(Clock::now() + std::chrono::milliseconds(100), [] { return false; });
  ASSERT_TRUE(click_where_the_pointer_is(widget));
  ASSERT_TRUE(wait_for_box(view, "[role=dialog]", std::chrono::seconds(20))) << "no dialog opened the second time";
  iterate_until(Clock::now() + std::chrono::seconds(2), [] { return false; });
  EXPECT_FALSE(other_window_mapped(window)) << "a tooltip shows over a dialog opened by a quick click";
  gtk_widget_destroy(window);
}

bool have(const char* program) {
  const std::string command = fmt::format("command -v {} >/dev/null 2>&1", program);
  return std::system(command.c_str()) == 0;
}

/// The whole of a real-window test: its half under Xvfb when this is the
/// child, else this program run again under Xvfb for the tests of `filter`
/// (skipped without Xvfb or a built interface).
void run_in_real_window(void (*half)(), const char* filter) {
  if (std::getenv(child_marker)) {
    half();
    return;
  }
  if (!have("xvfb-run") || !have("Xvfb")) GTEST_SKIP() << "xvfb-run is not installed";
  if (!fs::exists(fs::path(ORVANDEL_TEST_WEB_OUT) / "index.html") ||
      fs::path(ORVANDEL_TEST_WEB_OUT).filename() == "placeholder") {
    GTEST_SKIP() << "no built interface in " << ORVANDEL_TEST_WEB_OUT;
  }
  const auto result =
      orvandel::testing::rerun_under_xvfb(child_marker, filter, ORVANDEL_BUILD_DIR, ORVANDEL_FIXTURES "/lsan.supp");
  EXPECT_EQ(result.first, 0) << result.second;
}

TEST(NativeControls, TheirTextStandsOutInTheRealWebView) { run_in_real_window(run_x_half, "NativeControls.*"); }

}  // namespace contrast_test

namespace contrast_test {

TEST(NativeTooltips, NoneStaysOverADialogOpenedFromATitledButton) {
  run_in_real_window(run_tooltip_half, "NativeTooltips.*");
}

}  // namespace contrast_test
