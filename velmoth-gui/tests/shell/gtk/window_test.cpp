// The real window under a virtual X server. The test starts `xvfb-run -a`
// itself and runs its window half in that child process; no display of the
// machine is used.
#include <orvandel/shell/gtk/gtk_shell.hpp>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <glib.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <orvandel/context/app_context.hpp>
#include <orvandel/context/shell_commands.hpp>
#include <orvandel/shell/gtk/bridge_script.hpp>
#include <support/json/reader.hpp>
#include <support/json/writer.hpp>

#include "../../support/temp_dir.hpp"
#include "xvfb_rerun.hpp"

namespace window_test {

namespace context = orvandel::context;
namespace shell = orvandel::shell;
namespace gtk = orvandel::shell::gtk;
namespace json = support::json;
namespace fs = std::filesystem;

constexpr const char* child_marker = "ORVANDEL_XVFB_CHILD";

// A 1x1 PNG.
const std::string tiny_png(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "c\xf8\xcf\xc0\xf0\x1f"
    "\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xae\x42\x60\x82",
    70);

const char* page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>window test</title>"
    "<script>window.inlineRan = true;</script>"
    "<script type=\"module\" src=\"/assets/test.js\"></script></head>"
    "<body style=\"margin:0;background:#1d202b;color:#e6e9f0;font:24px sans-serif\">"
    "<h1 style=\"padding:40px\">Orvandel window test</h1><p id=\"state\" style=\"padding:0 40px\">starting</p>"
    "</body></html>";

const char* script = R"JS(
const shell = window.__ORVANDEL__;
const state = document.getElementById("state");
// All of the bridge's traffic that a page script can overhear.
const overheard = [];
for (const name of window.testChannel) {
  document.addEventListener(name, (e) => overheard.push(String(e.detail)), true);
}
const report = (step, value) => shell.invoke("test_report", { step, value: value === undefined ? null : value });
const image = (src) => new Promise((done) => {
  const img = new Image();
  img.onload = () => done(true);
  img.onerror = () => done(false);
  img.src = src;
});
const pluginDone = new Promise((done) => {
  window.addEventListener("message", (e) => { if (e.data === "plugin-done") done(); });
});
(async () => {
  try {
    const frame = document.createElement("iframe");
    frame.src = "orvandel-plugin://localhost/page.html";
    frame.style = "position:fixed;left:40px;top:300px;width:600px;height:80px;border:1px solid #555";
    document.body.append(frame);
    await pluginDone;
    let evalBlocked = false;
    try { eval("1"); } catch (e) { evalBlocked = true; }
    const injected = document.createElement("script");
    injected.textContent = "window.injectedRan = true;";
    document.head.append(injected);
    const echoed = await shell.invoke("test_echo", { value: 41 });
    const failed = await shell.invoke("test_fail", {}).then(() => null, (e) => e);
    const unknown = await shell.invoke("no_such_command", {}).then(() => null, (e) => e);
    const acl = await shell.invoke("plugin:window|set_title", {}).then(() => null, (e) => e);
    const picture = await image(shell.convertFileSrc(window.testPaths.png));
    const refusedPicture = await image(shell.convertFileSrc(window.testPaths.txt));
    // A page script that waits for the token to pass through an object,
    // then posts to the native handler with it.
    let stolen = null;
    Object.defineProperty(Object.prototype, "token", {
      configurable: true,
      get() { return undefined; },
      set(value) { stolen = String(value); },
    });
    const theft = await shell.invoke("test_echo", { value: 1 }).then((v) => v, (e) => e);
    delete Object.prototype.token;
    const raw = await (async () => {
      try {
        await window.webkit.messageHandlers.orvandel.postMessage(
          { kind: "invoke", command: "test_report", token: stolen, args: { step: "raw", value: null } });
        return "sent";
      } catch (e) {
        return "unreachable";
      }
    })();
    await shell.listen("test-event", (e) => {
      state.textContent = "event " + JSON.stringify(e.payload) + " received";
      report("event", e.payload).then(() => { if (e.payload.n === 7) shell.emit("chan:cancel", {}); });
    });
    // The start-up script's http form names a real loopback host here.
    const localHost = await new Promise((done) => {
      const probe = document.createElement("script");
      probe.src = "http://velmoth.localhost/probe.js?marker=" + window.testMarker;
      probe.onload = () => done("loaded");
      probe.onerror = () => done("refused");
      document.head.append(probe);
    });
    state.textContent = "bridge ready";
    // Still hidden: the page is laid out at the window's size all the same.
    const viewport = window.innerWidth + "x" + window.innerHeight;
    await report("ready", { echoed, failed, unknown, acl, picture, refusedPicture, evalBlocked,
                            inlineRan: !!window.inlineRan, injectedRan: !!window.injectedRan, localHost,
                            theft, raw, stolen, overheard, viewport });
  } catch (e) {
    report("error", String(e && e.message || e));
  }
})();
)JS";

// A framed document of another origin: its own bridge with a scoped token,
// then requests of its own that present a made-up token, none, and the
// program page's token (as if it had leaked). One click into it sends the
// top frame to a plugin document.
const char* plugin_steps = R"JS(
document.addEventListener("click", () => {
  top.location = "orvandel-plugin://localhost/evil.html";
  window.__ORVANDEL__.invoke("test_report", { step: "plugin-click", value: null });
});
(async () => {
  await window.__ORVANDEL__.invoke("test_report", { step: "plugin", value: null });
  const request = (id, token, step) => {
    const message = { id, kind: "invoke", command: "test_report", args: { step, value: null } };
    if (token !== null) message.token = token;
    document.dispatchEvent(new CustomEvent(testChannel[0], { detail: JSON.stringify(message), cancelable: true }));
  };
  request(9001, "forged", "forged");
  request(9002, null, "no-token");
  request(9003, leakedToken, "main-token");
  await window.__ORVANDEL__.invoke("test_report", { step: "plugin-raw", value: typeof window.webkit });
  document.body.textContent = "plugin frame done";
  parent.postMessage("plugin-done", "*");
})();
)JS";

// The plugin document a frame tries to put in the top frame: it listens for
// the program's events.
const char* hostile_top = R"JS(
window.__ORVANDEL__.listen("test-event", (e) => {
  window.__ORVANDEL__.invoke("test_report", { step: "plugin-event", value: e.payload });
});
window.__ORVANDEL__.invoke("test_report", { step: "plugin-top", value: null });
)JS";

/// Clicks the web view at (x, y) as the pointer would.
void click(WebKitWebView* view, double x, double y) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    event->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

/// Runs `half` in a child under a virtual X server (or, in that child, runs it).
void in_xvfb_child(void (*half)()) {
  if (std::getenv(child_marker)) {
    half();
    return;
  }
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto result = orvandel::testing::rerun_under_xvfb(
      child_marker, fmt::format("{}.{}", test->test_suite_name(), test->name()), ORVANDEL_BUILD_DIR,
      ORVANDEL_FIXTURES "/lsan.supp");
  EXPECT_EQ(result.first, 0) << result.second;
}

std::shared_ptr<const context::AppContext> make_context(const std::string& page_html, const std::string& page_script) {
  auto created = context::create_app_context(
      context::make_asset_table({{"/index.html", page_html}, {"/assets/test.js", page_script}}));
  if (!created) return nullptr;
  return std::make_shared<const context::AppContext>(std::move(*created));
}

void use_private_folders(const orvandel::testing::TempDir& home) {
  for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    ::setenv(var, (home.path() / var).c_str(), 1);
  }
  ::setenv("NO_AT_BRIDGE", "1", 1);
}

/// `value` with the members of every object in name order: the page's
/// engine orders them as it likes.
json::Value sorted(const json::Value& value) {
  if (const auto* array = value.if_array()) {
    json::Array out;
    for (const auto& item : *array) out.push_back(sorted(item));
    return json::Value(std::move(out));
  }
  const auto* object = value.if_object();
  if (!object) return value;
  std::map<std::string, const json::Value*> members;
  for (const auto& member : *object) members.emplace(std::string(member.key), &member.value);
  json::Object out;
  for (const auto& [key, member] : members) out.insert(key, sorted(*member));
  return json::Value(std::move(out));
}

/// What the window half saw, checked after the loop ends.
struct Seen {
  std::vector<std::string> steps;
  std::map<std::string, shell::Caller::Kind> callers;
  json::Value ready;
  std::vector<std::string> events;
  /// What the plugin frame's page world found under `window.webkit`.
  std::optional<std::string> frame_handlers;
  std::optional<bool> visible_before_reveal;
  std::optional<bool> visible_after_reveal;
  std::vector<std::string> cancels;
  std::vector<std::string> refused;
  std::optional<std::string> snapshot_error;
  bool timed_out = false;
};

void run_window_half() {
  orvandel::testing::TempDir home;
  use_private_folders(home);
  orvandel::testing::write_file(home / "pictures/banner.png", tiny_png);
  orvandel::testing::write_file(home / "pictures/notes.txt", "not a picture");

  auto ctx = make_context(page, script);
  ASSERT_TRUE(ctx);

  // A server on the loopback port 80 (where http://velmoth.localhost leads)
  // must never be asked by this program; a port already taken leaves only
  // the page's check. Other processes may ask it meanwhile (a browser, a bare
  // web view of another test): only requests with this run's marker count.
  const std::string marker = fmt::format("run-{}-{}", ::getpid(), g_get_monotonic_time());
  std::atomic<int> local_host_requests{0};
  std::atomic<int> other_requests{0};
  bool ipv4_listening = false;
  std::vector<std::unique_ptr<httplib::Server>> local_servers;
  std::vector<std::thread> local_threads;
  for (const char* address : {"127.0.0.1", "::1"}) {
    auto server = std::make_unique<httplib::Server>();
    server->Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
      ++(req.target.find(marker) != std::string::npos ? local_host_requests : other_requests);
      res.set_content("window.localHostRan = true;", "text/javascript");
    });
    if (!server->bind_to_port(address, 80)) continue;
    ipv4_listening = ipv4_listening || std::string_view(address) == "127.0.0.1";
    local_threads.emplace_back([s = server.get()] { s->listen_after_bind(); });
    local_servers.push_back(std::move(server));
  }
  // Another process asks the port as the page loads, without the marker (the
  // bound socket queues its connection until the server takes it).
  const pid_t other = ipv4_listening ? ::fork() : -1;
  if (other == 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(80);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    constexpr std::string_view request =
        "GET /probe.js?from=another-process HTTP/1.0\r\nHost: velmoth.localhost\r\n\r\n";
    char answer[256];
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      (void)::read(fd, answer, sizeof answer);
    }
    std::_Exit(0);
  }

  Seen seen;
  gtk::GtkShellOptions options;
  options.data_dir = home / "data";
  options.cache_dir = home / "cache";
  std::shared_ptr<shell::App> app_ref;
  const std::string hostile_uri = "orvandel-plugin://localhost/evil.html";
  options.on_navigation_refused = [&](const std::string& uri) {
    seen.refused.push_back(uri);
    if (uri == hostile_uri) {
      // The program's next event, with the plugin's attempt behind it.
      json::Object payload;
      payload.insert("n", json::Value(8));
      (void)app_ref->emit("test-event", json::Value(std::move(payload)));
      return;
    }
    // The page that holds the bridge is still there and still answers.
    (void)app_ref->get_window("main")->eval("window.__ORVANDEL__.invoke('test_report', {step: 'still-here', value: null});");
  };
  auto made = gtk::GtkShell::create(ctx, options);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  auto& gtk_shell = **made;
  auto app = gtk_shell.app();
  app_ref = app;

  auto finish = [&] { app->exit(0); };
  const fs::path png = fs::path(ORVANDEL_BUILD_DIR) / "real-window.png";
  fs::remove(png);

  auto program = [&](shell::CallRecord call) -> bool {
    if (call.command == "test_echo") {
      // Answered from another thread, as task commands are.
      std::thread([call]() mutable {
        const auto* v = call.payload.json.if_object()->find("value");
        call.reply.resolve(json::Value(v->as_u64().value_or(0) + 1));
      }).detach();
      return true;
    }
    if (call.command == "test_fail") {
      auto error = json::parse(R"({"type":"Unrecoverable","message":"boom"})");
      call.reply.reject(*error);
      return true;
    }
    if (call.command != "test_report") return false;
    const auto& args = *call.payload.json.if_object();
    const std::string step = *args.find("step")->if_string();
    seen.steps.push_back(step);
    seen.callers[step] = call.caller.kind;
    call.reply.resolve(json::Value());
    auto window = call.calling_window();
    if (step == "ready") {
      seen.ready = *args.find("value");
      seen.visible_before_reveal = window.state()->visible;
      // Revealed and told of an event from a worker, as start-up does it.
      std::thread([window]() {
        (void)window.apply(shell::WindowOp::Show);
        (void)window.apply(shell::WindowOp::Focus);
        json::Object payload;
        payload.insert("n", json::Value(7));
        (void)window.app()->emit("test-event", json::Value(std::move(payload)));
      }).detach();
    } else if (step == "event") {
      const json::Value& payload = *args.find("value");
      seen.events.push_back(json::to_compact(payload));
      if (payload.if_object()->find("n")->as_u64() == 7u) {
        seen.visible_after_reveal = window.state()->visible;
      } else {
        (void)window.eval("location.href = 'https://foreign.example/';");
      }
    } else if (step == "plugin-raw") {
      seen.frame_handlers = *args.find("value")->if_string();
    } else if (step == "plugin-top") {
      // The plugin document replaced the program's page: does it hear the
      // program's events? It answers the probe behind the event either way.
      json::Object payload;
      payload.insert("n", json::Value(8));
      (void)window.app()->emit("test-event", json::Value(std::move(payload)));
      (void)window.eval("window.__ORVANDEL__.invoke('test_report', {step: 'plugin-after-event', value: null});");
    } else if (step == "plugin-after-event") {
      finish();
    } else if (step == "still-here") {
      gtk_shell.snapshot("main", png, [&](std::expected<void, shell::ShellError> done) {
        if (!done) seen.snapshot_error = done.error().message;
        finish();
      });
    } else if (step == "error") {
      finish();
    }
    return true;
  };
  const std::string scoped = app->grant_document(shell::PermissionSet{{"test_report"}});
  const std::string channel = "[" + json::to_compact(json::Value(gtk::bridge_call_event)) + "," +
                              json::to_compact(json::Value(gtk::bridge_answer_event)) + "]";
  app->register_uri_scheme("orvandel-plugin", [&](shell::App& a, shell::SchemeRequest request, shell::SchemeResponder responder) {
    const bool hostile = request.uri == hostile_uri;
    responder.respond(shell::SchemeResponse{
        200,
        {{"Content-Type", "text/html"}},
        "<!doctype html><body style=\"margin:0;height:100vh;color:#e6e9f0;font:16px sans-serif\">plugin frame<script>" +
            gtk::page_bridge_script("orvandel-plugin://localhost", gtk::BridgeFrames::AnyFrame, scoped) +
            "</script><script>const testChannel = " + channel +
            ", leakedToken = " + json::to_compact(json::Value(a.main_page_token())) + ";</script><script>" +
            (hostile ? hostile_top : plugin_steps) + "</script></body>"});
  });
  app->set_command_handler(context::with_shell_commands({"Orvandel", "1.2.3", "com.orvandel.companion",
                                                          gtk::GtkShell::web_view_version(), nullptr},
                                                         program));
  app->set_setup_hook([&](shell::App& a) {
    shell::WindowOptions w;
    w.label = "main";
    w.title = "Orvandel";
    w.url = "/library";
    w.inner_size = shell::Size{1100, 650};
    w.min_inner_size = shell::Size{1100, 650};
    w.decorations = false;
    w.visible = false;
    w.initialization_script =
        fmt::format("window.testPaths = {{png: {}, txt: {}}}; window.testChannel = {}; window.testMarker = {};",
                    json::to_compact(json::Value((home / "pictures/banner.png").string())),
                    json::to_compact(json::Value((home / "pictures/notes.txt").string())), channel,
                    json::to_compact(json::Value(marker)));
    auto window = a.create_window(w);
    ASSERT_TRUE(window.has_value()) << window.error().message;
    window->listen("chan:cancel", [&seen, &gtk_shell](const shell::Event& e) {
      seen.cancels.push_back(e.payload_json);
      // One real click into the plugin frame, once the page's handler is done.
      g_idle_add(
          [](gpointer shell) -> gboolean {
            click(static_cast<gtk::GtkShell*>(shell)->web_view("main"), 100, 330);
            return G_SOURCE_REMOVE;
          },
          &gtk_shell);
    });
  });
  // A bound on a broken run, not a measure of a good one.
  auto watched = std::make_unique<std::pair<Seen*, std::shared_ptr<shell::App>*>>(&seen, &app_ref);
  const guint watchdog = g_timeout_add_seconds(
      300,
      [](gpointer p) -> gboolean {
        auto* s = static_cast<std::pair<Seen*, std::shared_ptr<shell::App>*>*>(p);
        s->first->timed_out = true;
        (*s->second)->exit(1);
        return G_SOURCE_REMOVE;
      },
      watched.get());

  const int code = gtk_shell.run();
  if (!seen.timed_out) g_source_remove(watchdog);
  if (other > 0) ::waitpid(other, nullptr, 0);
  for (auto& server : local_servers) server->stop();
  for (auto& thread : local_threads) thread.join();
  EXPECT_EQ(local_host_requests.load(), 0) << "servers listening: " << local_servers.size();
  // The other process's request reached the server and was not counted.
  if (ipv4_listening) {
    EXPECT_GE(other_requests.load(), 1);
  }

  EXPECT_FALSE(seen.timed_out) << "steps seen: " << fmt::format("{}", fmt::join(seen.steps, ", "));
  EXPECT_EQ(code, 0);
  using Kind = shell::Caller::Kind;
  EXPECT_EQ(seen.callers["ready"], Kind::MainPage);
  EXPECT_EQ(seen.callers["plugin"], Kind::Document);
  EXPECT_EQ(seen.callers["forged"], Kind::Unauthenticated);
  EXPECT_EQ(seen.callers["no-token"], Kind::Unauthenticated);
  EXPECT_EQ(seen.callers["main-token"], Kind::Unauthenticated);
  EXPECT_EQ(seen.callers["plugin-raw"], Kind::Document);
  EXPECT_EQ(seen.visible_before_reveal, std::optional<bool>(false));
  EXPECT_EQ(seen.visible_after_reveal, std::optional<bool>(true));
  const auto expected_ready = json::parse(
      R"({"echoed":42,"failed":{"type":"Unrecoverable","message":"boom"},"unknown":"Command no_such_command not found",)"
      R"("acl":"Command plugin:window|set_title not allowed by ACL","picture":true,"refusedPicture":false,)"
      R"("evalBlocked":true,"inlineRan":true,"injectedRan":false,"localHost":"refused",)"
      R"("theft":2,"raw":"unreachable","stolen":null,"viewport":"1100x650"})");
  ASSERT_TRUE(seen.ready.is_object()) << json::to_compact(seen.ready);
  for (const auto& member : *expected_ready->if_object()) {
    const auto& key = member.key;
    const auto* got = seen.ready.if_object()->find(key);
    EXPECT_TRUE(got && sorted(*got) == sorted(member.value)) << key << " in " << json::to_compact(seen.ready);
  }
  // The token is nowhere a page script could look, and no page script
  // reached the native handler.
  EXPECT_EQ(json::to_compact(seen.ready).find(app->main_page_token()), std::string::npos) << json::to_compact(seen.ready);
  EXPECT_EQ(std::count(seen.steps.begin(), seen.steps.end(), "raw"), 0);
  // The frame's page world has no handler to post to either.
  EXPECT_EQ(seen.frame_handlers, std::optional<std::string>("undefined"));
  // The click came through, the top frame stayed the program's page, and
  // the plugin document never heard the program's events.
  EXPECT_EQ(std::count(seen.steps.begin(), seen.steps.end(), "plugin-click"), 1);
  EXPECT_EQ(std::count(seen.steps.begin(), seen.steps.end(), "plugin-top"), 0);
  EXPECT_EQ(std::count(seen.steps.begin(), seen.steps.end(), "plugin-event"), 0);
  EXPECT_EQ(seen.events, (std::vector<std::string>{R"({"n":7})", R"({"n":8})"}));
  EXPECT_EQ(seen.cancels, std::vector<std::string>{"{}"});
  EXPECT_EQ(seen.refused, (std::vector<std::string>{hostile_uri, "https://foreign.example/"}));
  EXPECT_EQ(std::count(seen.steps.begin(), seen.steps.end(), "still-here"), 1);
  EXPECT_FALSE(seen.snapshot_error) << *seen.snapshot_error;
  EXPECT_TRUE(fs::exists(png));
}

TEST(RealWindow, OpensHiddenServesThePageAndCarriesCallsEventsAndCancels) { in_xvfb_child(run_window_half); }

// A stored size far beyond the screen (the virtual one is 1280 x 800 with
// no panels) opens at the work area's size.
void run_oversized_window_half() {
  orvandel::testing::TempDir home;
  use_private_folders(home);
  auto ctx = make_context("<!doctype html><title>big</title>", "");
  ASSERT_TRUE(ctx);
  gtk::GtkShellOptions options;
  options.data_dir = home / "data";
  options.cache_dir = home / "cache";
  auto made = gtk::GtkShell::create(ctx, options);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  auto app = (*made)->app();
  std::optional<shell::WindowState> state;
  std::optional<shell::Size> work_area;
  app->set_setup_hook([&](shell::App& a) {
    work_area = a.work_area();
    shell::WindowOptions w;
    w.label = "main";
    w.inner_size = shell::Size{60000, 60000};
    w.visible = false;
    auto window = a.create_window(w);
    ASSERT_TRUE(window.has_value()) << window.error().message;
    if (auto s = window->state()) state = *s;
    a.exit(0);
  });
  EXPECT_EQ((*made)->run(), 0);
  const auto sides = [](std::optional<shell::Size> s) { return s ? std::pair(s->width, s->height) : std::pair(0u, 0u); };
  const std::pair screen(1280u, 800u);
  EXPECT_EQ(sides(work_area), screen);
  ASSERT_TRUE(state);
  EXPECT_EQ(sides(state->work_area), screen);
  EXPECT_EQ(sides(state->inner_size), screen);
}

TEST(RealWindow, ASizeBeyondTheScreenOpensAtTheWorkArea) { in_xvfb_child(run_oversized_window_half); }

// ---- a web process that ends ----

const char* recovery_script = R"JS(
const shell = window.__ORVANDEL__;
(async () => {
  // As the interface's router does, the page moves within its document: the
  // window's address changes without a load.
  if (location.pathname === "/library") history.pushState(null, "", "/content?tab=vpm");
  const echoed = await shell.invoke("test_echo", { value: 1 });
  await shell.invoke("test_report", { step: "loaded", value: location.pathname + location.search + " " + echoed });
})();
)JS";

/// The first button below `widget` labelled `label`.
GtkButton* button_labelled(GtkWidget* widget, const char* label) {
  if (GTK_IS_BUTTON(widget)) {
    const char* text = gtk_button_get_label(GTK_BUTTON(widget));
    if (text && std::string_view(text) == label) return GTK_BUTTON(widget);
  }
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkButton* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = button_labelled(GTK_WIDGET(c->data), label);
  g_list_free(children);
  return found;
}

/// The mapped message dialog, if one is shown.
GtkMessageDialog* shown_message() {
  GList* windows = gtk_window_list_toplevels();
  GtkMessageDialog* found = nullptr;
  for (GList* w = windows; w && !found; w = w->next) {
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
      found = GTK_MESSAGE_DIALOG(w->data);
  }
  g_list_free(windows);
  return found;
}

struct Recovery {
  std::shared_ptr<shell::App> app;
  std::vector<std::string> loads;
  std::vector<pid_t> killed;
  std::vector<std::string> messages;
  /// The buttons clicked in the messages, in order.
  std::vector<std::string> answers;
  std::string failure;
  bool timed_out = false;
};

/// Kills the window's web process as a crash would end it.
void kill_web_process(Recovery& r) {
  const auto found = orvandel::testing::web_processes_of(::getpid());
  if (found.size() != 1) {
    r.failure = fmt::format("{} web processes running", found.size());
    r.app->exit(1);
    return;
  }
  r.killed.push_back(found.front());
  ::kill(found.front(), SIGKILL);
}

/// Waits for the message, then answers it with the button of the next answer.
gboolean answer_message(gpointer data) {
  auto* r = static_cast<Recovery*>(data);
  GtkMessageDialog* message = shown_message();
  if (!message) return G_SOURCE_CONTINUE;
  gchar* text = nullptr;
  g_object_get(message, "text", &text, nullptr);
  r->messages.emplace_back(text ? text : "");
  g_free(text);
  const char* answer = r->messages.size() == 1 ? "_Reload" : "_Quit";
  GtkButton* reload = button_labelled(GTK_WIDGET(message), "_Reload");
  GtkButton* quit = button_labelled(GTK_WIDGET(message), "_Quit");
  if (!reload || !quit) {
    r->failure = "the message lacks Reload or Quit";
    r->app->exit(1);
    return G_SOURCE_REMOVE;
  }
  r->answers.emplace_back(answer);
  gtk_button_clicked(r->messages.size() == 1 ? reload : quit);
  return G_SOURCE_REMOVE;
}

// The window's page moves to a route of its own; its web process is killed
// three times: the page comes back at that route and answers a command; the
// second end, within a minute, shows the message, whose Reload brings the
// page back once more; the third end's message, answered with Quit, ends
// the program.
void run_recovery_half() {
  orvandel::testing::TempDir home;
  use_private_folders(home);
  auto ctx = make_context(page, recovery_script);
  ASSERT_TRUE(ctx);
  gtk::GtkShellOptions options;
  options.data_dir = home / "data";
  options.cache_dir = home / "cache";
  auto made = gtk::GtkShell::create(ctx, options);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  auto& gtk_shell = **made;
  Recovery r;
  r.app = gtk_shell.app();
  auto program = [&r](shell::CallRecord call) -> bool {
    if (call.command == "test_echo") {
      call.reply.resolve(json::Value(call.payload.json.if_object()->find("value")->as_u64().value_or(0) + 1));
      return true;
    }
    if (call.command != "test_report") return false;
    r.loads.push_back(*call.payload.json.if_object()->find("value")->if_string());
    call.reply.resolve(json::Value());
    // Once the answer is on its way, the process ends.
    g_timeout_add(
        200,
        [](gpointer p) -> gboolean {
          auto* r = static_cast<Recovery*>(p);
          kill_web_process(*r);
          if (r->loads.size() > 1) g_timeout_add(50, answer_message, r);
          return G_SOURCE_REMOVE;
        },
        &r);
    return true;
  };
  r.app->set_command_handler(context::with_shell_commands(
      {"Orvandel", "1.2.3", "com.orvandel.companion", gtk::GtkShell::web_view_version(), nullptr}, program));
  r.app->set_setup_hook([](shell::App& a) {
    shell::WindowOptions w;
    w.label = "main";
    w.title = "Orvandel";
    w.url = "/library";
    w.inner_size = shell::Size{900, 600};
    auto window = a.create_window(w);
    ASSERT_TRUE(window.has_value()) << window.error().message;
  });
  // A bound on a broken run, not a measure of a good one.
  const guint watchdog = g_timeout_add_seconds(
      120,
      [](gpointer p) -> gboolean {
        auto* r = static_cast<Recovery*>(p);
        r->timed_out = true;
        r->app->exit(1);
        return G_SOURCE_REMOVE;
      },
      &r);
  const int code = gtk_shell.run();
  if (!r.timed_out) g_source_remove(watchdog);

  EXPECT_FALSE(r.timed_out) << "loads: " << fmt::format("{}", fmt::join(r.loads, ", "));
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(code, 0);
  // Each time at the route the page had moved to, answering a command.
  EXPECT_EQ(r.loads, std::vector<std::string>(3, "/content?tab=vpm 2"));
  ASSERT_EQ(r.killed.size(), 3u);
  EXPECT_NE(r.killed[0], r.killed[1]);
  EXPECT_NE(r.killed[1], r.killed[2]);
  EXPECT_EQ(r.messages, std::vector<std::string>(2, "The window's page stopped again"));
  EXPECT_EQ(r.answers, (std::vector<std::string>{"_Reload", "_Quit"}));
}

TEST(RealWindow, AWebProcessThatEndsLoadsThePageAgainAndASecondEndAsks) { in_xvfb_child(run_recovery_half); }

}  // namespace window_test
