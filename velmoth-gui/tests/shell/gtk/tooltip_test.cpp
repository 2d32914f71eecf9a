// The real window's tooltips under a virtual X server, with the pointer moved
// and clicked through the X server's test extension as a user's hand moves
// it: a titled button shows its title as a tooltip when hovered, and a click
// made the moment the pointer arrives, before the tooltip shows, opens the
// page's dialog with no tooltip mapped over it then or later. Like
// window_test.cpp, the window half runs in a child under `xvfb-run -a`.
#include <orvandel/shell/gtk/gtk_shell.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <orvandel/context/app_context.hpp>
#include <orvandel/context/shell_commands.hpp>
#include <support/json/value.hpp>

#include "../../support/temp_dir.hpp"
#include "xvfb_rerun.hpp"

// Xlib last: its macros clash with what the others declare.
#include <gdk/gdkx.h>

namespace tooltip_test {

namespace context = orvandel::context;
namespace shell = orvandel::shell;
namespace gtk = orvandel::shell::gtk;
namespace json = support::json;
using Clock = std::chrono::steady_clock;

constexpr const char* child_marker = "ORVANDEL_TOOLTIP_XVFB_CHILD";

// A titled button at a fixed place; its click opens a dialog over the whole page.
const char* page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>tooltips</title>"
    "<script type=\"module\" src=\"/assets/test.js\"></script></head>"
    "<body style=\"margin:0;background:#1d202b;color:#e6e9f0;font:18px sans-serif\">"
    "<button id=\"titled\" title=\"Zip everything in this group\" "
    "style=\"position:fixed;left:100px;top:100px;width:220px;height:60px\">Back up</button>"
    "<div id=\"dialog\" role=\"dialog\" hidden "
    "style=\"position:fixed;inset:0;background:#2a2e3b;padding:40px\">Restore this backup…</div>"
    "</body></html>";

const char* script = R"JS(
const shell = window.__ORVANDEL__;
document.getElementById("titled").addEventListener("click", () => {
  document.getElementById("dialog").hidden = false;
  shell.invoke("test_report", { step: "dialog" });
});
shell.invoke("test_report", { step: "ready" });
)JS";

void iterate_until(Clock::time_point deadline, const std::function<bool()>& done) {
  while (!done() && Clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
}

void pause_for(std::chrono::milliseconds span) {
  iterate_until(Clock::now() + span, [] { return false; });
}

/// Whether a window of this process other than `main` is mapped: a tooltip,
/// since nothing else here opens one.
bool tooltip_mapped(GtkWidget* main) {
  GList* windows = gtk_window_list_toplevels();
  bool mapped = false;
  for (GList* w = windows; w; w = w->next) {
    if (GTK_WIDGET(w->data) != main && gtk_widget_get_mapped(GTK_WIDGET(w->data))) mapped = true;
  }
  g_list_free(windows);
  return mapped;
}

/// The X server's test extension: the pointer moved and pressed as a hand does.
class Hand {
 public:
  explicit Hand(GtkWidget* view) : display_(gdk_x11_display_get_xdisplay(gtk_widget_get_display(view))) {
    library_ = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library_) return;
    motion_ = reinterpret_cast<Motion>(::dlsym(library_, "XTestFakeMotionEvent"));
    button_ = reinterpret_cast<Button>(::dlsym(library_, "XTestFakeButtonEvent"));
    GdkWindow* window = gtk_widget_get_window(view);
    gdk_window_get_origin(window, &origin_x_, &origin_y_);
  }
  // The library stays loaded: the extension's record of the display lives in it.
  ~Hand() = default;
  Hand(const Hand&) = delete;
  Hand& operator=(const Hand&) = delete;
  [[nodiscard]] bool usable() const { return motion_ && button_; }
  /// To (x, y) of the web view.
  void move_to(int x, int y) {
    motion_(display_, -1, origin_x_ + x, origin_y_ + y, 0);
    XFlush(display_);
  }
  /// A press and release of the first button, sent at once.
  void click() {
    button_(display_, 1, True, 0);
    button_(display_, 1, False, 0);
    XFlush(display_);
  }

 private:
  using Motion = int (*)(Display*, int, int, int, unsigned long);
  using Button = int (*)(Display*, unsigned int, int, unsigned long);
  Display* display_;
  void* library_ = nullptr;
  Motion motion_ = nullptr;
  Button button_ = nullptr;
  int origin_x_ = 0;
  int origin_y_ = 0;
};

struct Seen {
  bool ready = false;
  bool dialog = false;
};

void run_tooltip_half() {
  orvandel::testing::TempDir home;
  for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    ::setenv(var, (home.path() / var).c_str(), 1);
  }
  ::setenv("NO_AT_BRIDGE", "1", 1);
  auto created =
      context::create_app_context(context::make_asset_table({{"/index.html", page}, {"/assets/test.js", script}}));
  ASSERT_TRUE(created.has_value());
  gtk::GtkShellOptions options;
  options.data_dir = home / "data";
  options.cache_dir = home / "cache";
  auto made = gtk::GtkShell::create(std::make_shared<const context::AppContext>(std::move(*created)), options);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  auto& gtk_shell = **made;
  auto app = gtk_shell.app();
  Seen seen;
  auto program = [&seen](shell::CallRecord call) -> bool {
    if (call.command != "test_report") return false;
    const std::string step = *call.payload.json.if_object()->find("step")->if_string();
    (step == "ready" ? seen.ready : seen.dialog) = true;
    call.reply.resolve(json::Value());
    return true;
  };
  app->set_command_handler(context::with_shell_commands(
      {"Orvandel", "1.2.3", "com.orvandel.companion", gtk::GtkShell::web_view_version(), nullptr}, program));
  app->set_setup_hook([](shell::App& a) {
    shell::WindowOptions w;
    w.label = "main";
    w.title = "Orvandel";
    w.inner_size = shell::Size{800, 500};
    w.decorations = false;
    auto window = a.create_window(w);
    ASSERT_TRUE(window.has_value()) << window.error().message;
  });
  // The checks run once the page is up, from the loop's first turn.
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* shell = static_cast<gtk::GtkShell*>(p);
        shell->app()->exit(0);
        return G_SOURCE_REMOVE;
      },
      &gtk_shell);
  ASSERT_EQ(gtk_shell.run(), 0);

  GtkWidget* window = GTK_WIDGET(gtk_shell.gtk_window("main"));
  GtkWidget* view = GTK_WIDGET(gtk_shell.web_view("main"));
  ASSERT_TRUE(window && view);
  // Bounds on a broken run, not measures of a good one.
  iterate_until(Clock::now() + std::chrono::seconds(60), [&] { return seen.ready && gtk_widget_get_mapped(view); });
  ASSERT_TRUE(seen.ready) << "the page did not load";
  pause_for(std::chrono::milliseconds(300));
  Hand hand(view);
  ASSERT_TRUE(hand.usable()) << "no X test extension library";

  // Hovered, the button shows its title as a tooltip of the toolkit's own.
  hand.move_to(400, 400);
  pause_for(std::chrono::milliseconds(300));
  hand.move_to(200, 130);
  iterate_until(Clock::now() + std::chrono::seconds(20), [&] { return tooltip_mapped(window); });
  ASSERT_TRUE(tooltip_mapped(window)) << "the hovered button showed no tooltip";
  // Away from it, past the toolkit's quick showing of the next tooltip.
  hand.move_to(400, 400);
  iterate_until(Clock::now() + std::chrono::seconds(10), [&] { return !tooltip_mapped(window); });
  ASSERT_FALSE(tooltip_mapped(window));
  pause_for(std::chrono::milliseconds(1500));

  // Clicked the moment the pointer arrives, before its tooltip shows.
  hand.move_to(210, 125);
  hand.click();
  iterate_until(Clock::now() + std::chrono::seconds(20), [&] { return seen.dialog; });
  ASSERT_TRUE(seen.dialog) << "the click opened no dialog";
  // Several times the toolkit's tooltip delay.
  pause_for(std::chrono::seconds(2));
  EXPECT_FALSE(tooltip_mapped(window)) << "the button's tooltip shows over the dialog its click opened";
}

TEST(RealWindowTooltips, AClickBeforeTheTooltipShowsLeavesNoneOverTheDialog) {
  if (std::getenv(child_marker)) {
    run_tooltip_half();
    return;
  }
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const auto result = orvandel::testing::rerun_under_xvfb(child_marker, "RealWindowTooltips.*", ORVANDEL_BUILD_DIR,
                                                          ORVANDEL_FIXTURES "/lsan.supp");
  EXPECT_EQ(result.first, 0) << result.second;
}

}  // namespace tooltip_test
