// Files dropped on the real window by another X client, over the XDND
// protocol as a file manager speaks it: the shell takes the drop from the web
// view and sends the file-drop event with the local paths and the place.
// Like window_test.cpp, the window half runs in a child under `xvfb-run -a`.
#include <orvandel/shell/gtk/gtk_shell.hpp>

#include <gtest/gtest.h>

#include <sys/select.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <fmt/format.h>

#include <orvandel/context/app_context.hpp>
#include <orvandel/shell/file_drop.hpp>
#include <support/json/reader.hpp>

#include "../../support/temp_dir.hpp"
#include "xvfb_rerun.hpp"

// After everything else: Xlib's macros clash with names in other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace drop_test {

namespace context = orvandel::context;
namespace shell = orvandel::shell;
namespace gtk = orvandel::shell::gtk;
namespace json = support::json;

constexpr const char* child_marker = "ORVANDEL_XVFB_DROP_CHILD";

void in_xvfb_child(void (*half)()) {
  if (std::getenv(child_marker)) {
    half();
    return;
  }
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto result =
      orvandel::testing::rerun_under_xvfb(child_marker, fmt::format("{}.{}", test->test_suite_name(), test->name()),
                                          ORVANDEL_BUILD_DIR, ORVANDEL_FIXTURES "/lsan.supp");
  EXPECT_EQ(result.first, 0) << result.second;
}

/// How one drop went, from the dragging side.
struct DropOutcome {
  bool accepted_while_moving = false;
  std::optional<bool> finished_with_success;  // none: the target never finished
};

/// The dragging side of XDND on a connection of its own: enters `target`,
/// moves to (x, y) of it, drops, hands over `uri_list` as text/uri-list and
/// waits for the target to finish.
DropOutcome drag_uri_list(unsigned long target, int x, int y, const std::string& uri_list) {
  DropOutcome outcome;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return outcome;
  const auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
  const Atom enter = atom("XdndEnter"), position = atom("XdndPosition"), status = atom("XdndStatus"),
             drop = atom("XdndDrop"), finished = atom("XdndFinished"), selection = atom("XdndSelection"),
             copy = atom("XdndActionCopy"), uris = atom("text/uri-list");
  const Window root = DefaultRootWindow(d);
  const Window own = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, selection, own, CurrentTime);
  int root_x = 0, root_y = 0;
  Window child = 0;
  XTranslateCoordinates(d, target, root, x, y, &root_x, &root_y, &child);

  const auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(own);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &e);
    XFlush(d);
  };
  // The next event for us, at most a few seconds away (a broken run ends, a good one never waits that long).
  const auto next = [d](XEvent& e) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!XPending(d)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(ConnectionNumber(d), &fds);
      timeval wait{0, 100000};
      ::select(ConnectionNumber(d) + 1, &fds, nullptr, nullptr, &wait);
    }
    XNextEvent(d, &e);
    return true;
  };

  send(enter, 5L << 24, static_cast<long>(uris), 0, 0);
  send(position, 0, static_cast<long>(root_x) << 16 | root_y, CurrentTime, static_cast<long>(copy));
  XEvent e;
  bool answered = false;
  while (!answered && next(e)) {
    if (e.type == ClientMessage && e.xclient.message_type == status) {
      outcome.accepted_while_moving = (e.xclient.data.l[1] & 1) != 0;
      answered = true;
    }
  }
  send(drop, 0, CurrentTime, 0, 0);
  while (!outcome.finished_with_success && next(e)) {
    if (e.type == SelectionRequest) {
      const XSelectionRequestEvent& request = e.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.display = d;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.time = request.time;
      reply.xselection.property = None;
      if (request.target == uris) {
        XChangeProperty(d, request.requestor, request.property, uris, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uri_list.data()), static_cast<int>(uri_list.size()));
        reply.xselection.property = request.property;
      }
      XSendEvent(d, request.requestor, False, NoEventMask, &reply);
      XFlush(d);
    } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
      outcome.finished_with_success = (e.xclient.data.l[1] & 1) != 0;
    }
  }
  XDestroyWindow(d, own);
  XCloseDisplay(d);
  return outcome;
}

/// What the window half shares with the dragging thread and the callbacks.
struct Run {
  std::shared_ptr<shell::App> app;
  std::thread source;
  bool started = false;
  std::vector<DropOutcome> outcomes;
};

/// Once the window shows, another client drags onto it: first a file
/// manager's list of two local files (one name needing escapes) and a web
/// address, then a list with nothing local in it.
gboolean on_mapped(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (std::exchange(run->started, true)) return FALSE;
  const unsigned long target = gdk_x11_window_get_xid(gtk_widget_get_window(widget));
  run->source = std::thread([run, target] {
    std::vector<DropOutcome> seen;
    seen.push_back(drag_uri_list(target, 200, 150,
                                 "file:///tmp/drops/Kit.unitypackage\r\n"
                                 "file:///tmp/drops/My%20Notes.txt\r\n"
                                 "https://example.com/Other.unitypackage\r\n"));
    seen.push_back(drag_uri_list(target, 10, 10, "https://example.com/Other.unitypackage\r\n"));
    gtk::post_to_main([run, seen = std::move(seen)] {
      run->outcomes = seen;
      run->app->exit(0);
    });
  });
  return FALSE;
}

void run_drop_half() {
  orvandel::testing::TempDir home;
  for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    ::setenv(var, (home.path() / var).c_str(), 1);
  }
  ::setenv("NO_AT_BRIDGE", "1", 1);
  auto created = context::create_app_context(
      context::make_asset_table({{"/index.html", "<!doctype html><title>drop</title><body>drop here</body>"}}));
  ASSERT_TRUE(created);
  auto ctx = std::make_shared<const context::AppContext>(std::move(*created));
  gtk::GtkShellOptions options;
  options.data_dir = home / "data";
  options.cache_dir = home / "cache";
  auto made = gtk::GtkShell::create(ctx, options);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  gtk::GtkShell& gtk_shell = **made;

  Run run{gtk_shell.app()};
  std::vector<std::string> events;
  run.app->listen(std::string(shell::file_drop_event),
                  [&](const shell::Event& e) { events.push_back(e.payload_json); });
  run.app->set_setup_hook([&](shell::App& a) {
    shell::WindowOptions w;
    w.label = "main";
    w.inner_size = shell::Size{640, 480};
    w.decorations = false;
    ASSERT_TRUE(a.create_window(w).has_value());
    g_signal_connect(gtk_shell.gtk_window("main"), "map-event", G_CALLBACK(on_mapped), &run);
  });
  // A bound on a broken run, not a measure of a good one.
  const guint watchdog = g_timeout_add_seconds(
      120,
      [](gpointer data) -> gboolean {
        static_cast<Run*>(data)->app->exit(1);
        return G_SOURCE_REMOVE;
      },
      &run);
  const int code = gtk_shell.run();
  if (run.source.joinable()) run.source.join();
  if (code == 0) g_source_remove(watchdog);

  ASSERT_EQ(code, 0) << "the drops did not end";
  ASSERT_EQ(run.outcomes.size(), 2u);
  EXPECT_TRUE(run.outcomes[0].accepted_while_moving);
  EXPECT_EQ(run.outcomes[0].finished_with_success, std::optional<bool>(true));
  // Nothing local: the drop is refused and the page hears nothing of it.
  EXPECT_EQ(run.outcomes[1].finished_with_success, std::optional<bool>(false));
  ASSERT_EQ(events.size(), 1u) << fmt::format("{}", fmt::join(events, " "));
  auto payload = json::parse(events[0]);
  ASSERT_TRUE(payload) << events[0];
  const shell::FileDrop expected{{"/tmp/drops/Kit.unitypackage", "/tmp/drops/My Notes.txt"},
                                 shell::DropPosition{200, 150}};
  EXPECT_EQ(shell::FileDrop::from_json(*payload), expected) << events[0];
}

TEST(RealWindowDrop, FilesFromAnotherProgramReachThePageWithTheirPlace) { in_xvfb_child(run_drop_half); }

}  // namespace drop_test
