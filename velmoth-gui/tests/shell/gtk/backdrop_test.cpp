// The real window under a virtual X server, watched and moved through Xlib:
// the desktop background that the glass backdrop reads (the pixmap that the
// root window's `_XROOTPMAP_ID` names, set here by the test), and a move of
// the window that changes its inner position but brings no resize, so that
// no window size is saved. The test starts `xvfb-run -a` itself; it is
// skipped when xvfb-run is missing.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <orvandel/context/app_context.hpp>
#include <orvandel/shell/gtk/gtk_shell.hpp>
#include <orvandel/shell/screen_capture.hpp>

#include "../../support/temp_dir.hpp"
#include "xvfb_rerun.hpp"

// Xlib's headers last: their macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace backdrop_test {

namespace context = orvandel::context;
namespace shell = orvandel::shell;
namespace gtk = orvandel::shell::gtk;

constexpr const char* child_marker = "ORVANDEL_XVFB_CHILD";

bool have(const char* program) {
  return std::system(fmt::format("command -v {} >/dev/null 2>&1", program).c_str()) == 0;
}

void in_xvfb_child(void (*half)()) {
  if (std::getenv(child_marker)) {
    half();
    return;
  }
  if (!have("xvfb-run") || !have("Xvfb")) GTEST_SKIP() << "xvfb-run is not installed";
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto result =
      orvandel::testing::rerun_under_xvfb(child_marker, fmt::format("{}.{}", test->test_suite_name(), test->name()),
                                          ORVANDEL_BUILD_DIR, ORVANDEL_FIXTURES "/lsan.supp");
  EXPECT_EQ(result.first, 0) << result.second;
}

/// A shell on private folders with a blank page.
std::unique_ptr<gtk::GtkShell> make_shell(const orvandel::testing::TempDir& home) {
  for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    ::setenv(var, (home.path() / var).c_str(), 1);
  }
  ::setenv("NO_AT_BRIDGE", "1", 1);
  auto created =
      context::create_app_context(context::make_asset_table({{"/index.html", "<!doctype html><title>glass</title>"}}));
  if (!created) return nullptr;
  auto ctx = std::make_shared<const context::AppContext>(std::move(*created));
  gtk::GtkShellOptions options;
  options.data_dir = home / "data";
  options.cache_dir = home / "cache";
  auto made = gtk::GtkShell::create(ctx, options);
  return made ? std::move(*made) : nullptr;
}

/// Runs the main loop for `duration`.
void pump(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

/// Names a one-colour pixmap of the whole screen as the root window's background (none: no property).
void set_root_background(std::optional<unsigned long> colour) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const ::Window root = DefaultRootWindow(display);
  const Atom property = XInternAtom(display, "_XROOTPMAP_ID", False);
  if (!colour) {
    XDeleteProperty(display, root, property);
  } else {
    const int screen = DefaultScreen(display);
    const Pixmap pixmap = XCreatePixmap(display, root, static_cast<unsigned>(DisplayWidth(display, screen)),
                                        static_cast<unsigned>(DisplayHeight(display, screen)),
                                        static_cast<unsigned>(DefaultDepth(display, screen)));
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XSetForeground(display, gc, *colour);
    XFillRectangle(display, pixmap, gc, 0, 0, static_cast<unsigned>(DisplayWidth(display, screen)),
                   static_cast<unsigned>(DisplayHeight(display, screen)));
    XFreeGC(display, gc);
    // The pixmap outlives this connection, as a desktop's background does.
    XSetCloseDownMode(display, RetainPermanent);
    XChangeProperty(display, root, property, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(const_cast<Pixmap*>(&pixmap)), 1);
  }
  XSync(display, False);
  XCloseDisplay(display);
}

void run_background_half() {
  orvandel::testing::TempDir home;
  auto made = make_shell(home);
  ASSERT_TRUE(made);
  auto* screen = made->app()->try_state<shell::ScreenCapture>();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(screen->capture);
  // Part of the rectangle lies left of the screen: that part is black.
  const shell::ScreenRect rect{-2, 10, 20, 16};
  EXPECT_FALSE(screen->capture(rect).has_value()) << "no property: nothing to read";
  set_root_background(0x2a7fd4);
  auto pixels = screen->capture(rect);
  if (!pixels) FAIL() << "nothing read";
  const auto& bytes = *pixels;
  ASSERT_EQ(bytes.size(), 20U * 16U * 4U);
  for (std::size_t y = 0; y < 16; ++y) {
    for (std::size_t x = 0; x < 20; ++x) {
      const auto* px = reinterpret_cast<const unsigned char*>(bytes.data() + (y * 20 + x) * 4);
      const bool outside = x < 2;
      EXPECT_EQ(px[0], outside ? 0 : 0xd4) << x << "," << y;  // blue
      EXPECT_EQ(px[1], outside ? 0 : 0x7f) << x << "," << y;  // green
      EXPECT_EQ(px[2], outside ? 0 : 0x2a) << x << "," << y;  // red
    }
  }
  set_root_background(std::nullopt);
  EXPECT_FALSE(screen->capture(rect).has_value()) << "the property removed";
}

TEST(Backdrop, TheDesktopBackgroundUnderARectangle) { in_xvfb_child(run_background_half); }

void run_move_half() {
  orvandel::testing::TempDir home;
  auto made = make_shell(home);
  ASSERT_TRUE(made);
  auto app = made->app();
  std::vector<shell::Size> resizes;
  std::optional<shell::WindowState> before, after;
  app->set_setup_hook([&](shell::App& a) {
    shell::WindowOptions w;
    w.label = "main";
    w.inner_size = shell::Size{400, 300};
    w.decorations = false;
    auto window = a.create_window(w);
    ASSERT_TRUE(window.has_value()) << window.error().message;
    window->on_window_event([&](const shell::WindowEvent& e) {
      if (const auto* r = std::get_if<shell::WindowEvent::Resized>(&e.event)) resizes.push_back(r->size);
    });
    pump(std::chrono::milliseconds(800));
    before = window->state().value_or(shell::WindowState{});
    resizes.clear();
    GtkWidget* widget = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l != nullptr; l = l->next) {
      if (gtk_widget_get_visible(GTK_WIDGET(l->data))) widget = GTK_WIDGET(l->data);
    }
    g_list_free(toplevels);
    ASSERT_NE(widget, nullptr);
    // Moved from outside, as a window manager would.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XMoveWindow(display, gdk_x11_window_get_xid(gtk_widget_get_window(widget)), 150, 120);
    XSync(display, False);
    XCloseDisplay(display);
    pump(std::chrono::milliseconds(800));
    after = window->state().value_or(shell::WindowState{});
    a.exit(0);
  });
  EXPECT_EQ(made->run(), 0);
  if (!before || !after) FAIL() << "no window state";
  const std::optional<shell::Position> was = before->inner_position;
  const std::optional<shell::Position> now = after->inner_position;
  if (!was || !now) FAIL() << "no position on the screen";
  EXPECT_EQ(now->x, 150);
  EXPECT_EQ(now->y, 120);
  EXPECT_NE(*was, *now);
  EXPECT_EQ(after->inner_size, before->inner_size);
  EXPECT_TRUE(resizes.empty()) << "a move is no resize, so no size is saved";
}

TEST(Backdrop, AMoveChangesThePositionAndBringsNoResize) { in_xvfb_child(run_move_half); }

}  // namespace backdrop_test
