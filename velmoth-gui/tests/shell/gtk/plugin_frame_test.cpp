// A plugin page in the real window under a virtual X server: a fixture
// plugin served by the real plugin-scheme handler in a sandboxed frame of an
// app page, trying every way out of its frame and reporting by window
// messages. The test starts `xvfb-run -a` itself and runs its window half
// in that child process.
#include <orvandel/shell/gtk/gtk_shell.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <httplib.h>

#include <fmt/format.h>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/plugins/protocol.hpp>
#include <orvandel/context/app_context.hpp>
#include <orvandel/context/shell_commands.hpp>
#include <orvandel/shell/gtk/bridge_script.hpp>
#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include "../../support/temp_dir.hpp"
#include "xvfb_rerun.hpp"

namespace plugin_frame_test {

namespace context = orvandel::context;
namespace shell = orvandel::shell;
namespace gtk = orvandel::shell::gtk;
namespace json = support::json;
namespace fs = std::filesystem;

// Tells the two runs of this test apart: in_xvfb_child looks for this environment variable, runs
// the window half when it is set, and otherwise starts the test again under a virtual X server
// with the marker passed along.
constexpr const char* child_marker = "ORVANDEL_XVFB_CHILD";

// A 1x1 PNG.
const std::string tiny_png(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "c\xf8\xcf\xc0\xf0\x1f"
    "\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xae\x42\x60\x82",
    70);

// The app page: one sandboxed frame of the plugin; what the frame reports
// goes to the native side, and each refused navigation of the frame lets it
// try the next one.
const char* app_page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>plugin frame test</title>"
    "<script type=\"module\" src=\"/assets/test.js\"></script></head>"
    "<body style=\"margin:0;background:#1d202b;color:#e6e9f0;font:20px sans-serif\">"
    "<h1 style=\"padding:24px\">Plugin frame test</h1></body></html>";

// The sandbox grants only scripts, so the frame has an opaque origin. Messages to it therefore use
// "*" as the target, and messages from it are recognised by their source window rather than by
// origin. Both listeners are in place before the frame is appended, so no early violation or
// message is missed. A navigation blocked by frame-src is reported first, and then nextNavigation
// wakes the frame for its next attempt.
const char* app_script = R"JS(
const shell = window.__ORVANDEL__;
const report = (step, value) => shell.invoke("test_report", { step, value: value === undefined ? null : value });
const frame = document.createElement("iframe");
frame.setAttribute("sandbox", "allow-scripts");
frame.src = "orvandel-plugin://localhost/frame-test/index.html";
frame.style = "position:fixed;left:24px;top:120px;width:700px;height:300px;border:1px solid #555";
window.nextNavigation = () => frame.contentWindow.postMessage({ __test: "next" }, "*");
document.addEventListener("securitypolicyviolation", (e) => {
  if (e.violatedDirective.startsWith("frame-src")) {
    report("frame-src", e.blockedURI);
    window.nextNavigation();
  }
});
window.addEventListener("message", (e) => {
  if (e.source === frame.contentWindow && e.data && e.data.__test === "done") report("frame", e.data.results);
});
document.body.append(frame);
report("boot", location.href);
)JS";

// The plugin's page. Placeholders: @PORT@ (a loopback server that counts
// requests), @CALL@ and @ANSWER@ (the bridge's event names), @APP@ (an app
// page address).
const char* frame_page = R"HTML(<!doctype html><html><head><link rel="stylesheet" href="style.css"></head>
<body><p id="styled">plugin frame</p><img id="pic" src="pic.png"><a id="dl" href="data.bin" download="data.bin">download</a>
<script src="http://127.0.0.1:@PORT@/evil.js"></script>
<script src="checks.js"></script></body></html>)HTML";

// Runs the attempts one after another and posts all results in a single "done" message. Waits on
// outside answers go through bounded, which settles on a fallback after 5 seconds. The two
// attempts on top.location record nothing here; the native side finds them through its counts of
// boots and stopped navigations. In the last loop, next() starts listening before location.href is
// set, so a quick refusal is not lost. The download is clicked only after the results are posted.
const char* frame_checks = R"JS((async () => {
  const results = {};
  const threw = (fn) => { try { fn(); return "allowed"; } catch (e) { return "threw"; } };
  const bounded = (promise, fallback) => Promise.race([promise, new Promise((r) => setTimeout(() => r(fallback), 5000))]);
  const next = () => new Promise((done) => {
    const take = (e) => { if (e.source === parent && e.data && e.data.__test === "next") { window.removeEventListener("message", take); done(); } };
    window.addEventListener("message", take);
  });
  results.sdk = typeof window.orvandel;
  results.foreignScript = window.foreignRan === true ? "ran" : "refused";
  results.fetch = await bounded(fetch("http://127.0.0.1:@PORT@/data").then(() => "fetched", () => "refused"), "no answer");
  results.localStorage = threw(() => window.localStorage.length);
  results.parentDocument = threw(() => parent.document.title);
  threw(() => { top.location = "https://foreign.example/top"; });
  threw(() => { top.location = "about:blank"; });
  results.open = (() => { try { return String(window.open("https://foreign.example/popup")); } catch (e) { return "threw"; } })();
  results.geolocation = await bounded(new Promise((done) => navigator.geolocation.getCurrentPosition(() => done("granted"), (e) => done("error"))), "no answer");
  const pic = document.getElementById("pic");
  results.image = await pic.decode().then(() => pic.naturalWidth, () => 0);
  results.style = getComputedStyle(document.getElementById("styled")).color;
  const request = (id, token) => bounded(new Promise((done) => {
    const answer = (e) => {
      const m = JSON.parse(e.detail);
      if (m.id === id) { document.removeEventListener("@ANSWER@", answer, true); done(JSON.parse(m.reply)); }
    };
    document.addEventListener("@ANSWER@", answer, true);
    const message = { id, kind: "invoke", command: "plugins_list", args: {} };
    if (token !== null) message.token = token;
    document.dispatchEvent(new CustomEvent("@CALL@", { detail: JSON.stringify(message), cancelable: true }));
  }), "no answer");
  results.noToken = await request(7001, null);
  results.madeUpToken = await request(7002, "made-up");
  for (const target of ["https://foreign.example/self", "@APP@", "velmoth://localhost/global-info.js"]) {
    const signal = next();
    location.href = target;
    await signal;
  }
  parent.postMessage({ __test: "done", results }, "*");
  document.getElementById("dl").click();
})();
)JS";

std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    // Each search starts again from the front, so a value must not contain its own name or the
    // loop would never end.
    for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
  }
  return text;
}

void write(const fs::path& path, const std::string& bytes) { orvandel::testing::write_file(path, bytes); }

/// `value` with the members of every object in name order: the page's
/// engine orders them as it likes.
json::Value sorted(const json::Value& value) {
  // Anything but an object comes back as it is, arrays included, so objects inside an array keep
  // their member order.
  const auto* object = value.if_object();
  if (!object) return value;
  std::map<std::string, const json::Value*> members;
  // The map holds pointers into `value`, which stays alive for the whole call. For a repeated key,
  // emplace keeps the first member.
  for (const auto& member : *object) members.emplace(std::string(member.key), &member.value);
  json::Object out;
  for (const auto& [key, member] : members) out.insert(key, sorted(*member));
  return json::Value(std::move(out));
}

/// What the window half saw, checked after the loop ends.
struct Seen {
  // The step of each accepted test_report call, in order of arrival.
  std::vector<std::string> steps;
  // Stays unset until the "frame" step arrives, which is why the checks first ask whether it is an
  // object.
  json::Value results;
  // Navigations stopped by the web view's policy; those stopped by the page's frame-src go to
  // blocked_frames instead. The two lists together must account for every attempt.
  std::vector<std::string> refused;
  std::vector<std::string> blocked_frames;
  std::optional<std::string> snapshot_error;
  // Set by the watchdog before it ends the loop. It also tells the code after the loop that the
  // timer source is already gone.
  bool timed_out = false;
};

// Builds the fixture on disk, runs the shell's main loop until the page has reported and the
// snapshot is done, then checks what was gathered. The callbacks capture locals by reference, so
// those locals have to stay in scope until the loop has returned.
void run_window_half() {
  orvandel::testing::TempDir home;
  // Set before the shell is created, so that lookups of these folders land in the temporary home.
  // Each variable's name doubles as its folder name, which is why user-dirs.dirs is written under
  // "XDG_CONFIG_HOME" below.
  for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    ::setenv(var, (home.path() / var).c_str(), 1);
  }
  ::setenv("NO_AT_BRIDGE", "1", 1);
  // Downloads, were one to start, would land here.
  const fs::path downloads = home / "Downloads";
  write(home / "XDG_CONFIG_HOME" / "user-dirs.dirs", fmt::format("XDG_DOWNLOAD_DIR=\"{}\"\n", downloads.string()));

  // A loopback server the frame must never reach.
  std::atomic<int> loopback_requests{0};
  httplib::Server loopback;
  // Answers every GET with a permissive CORS header, so a fetch that did get out would resolve as
  // "fetched" instead of failing on CORS and looking refused. The script body would set
  // foreignRan, which the frame checks.
  loopback.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++loopback_requests;
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_content("window.foreignRan = true;", "text/javascript");
  });
  // Bound before the fixture is written, because the port goes into the plugin's page and script.
  // A failed bind gives a negative number, which the next line catches.
  const int port = loopback.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread loopback_thread([&] { loopback.listen_after_bind(); });

  // The fixture plugin, installed and enabled in the environment's folder.
  const fs::path root = home / "environment";
  // The folder name, the manifest's id, the key in plugins-state.json and the first path segment
  // of the frame's address are all "frame-test" and have to change together.
  const fs::path plugin = root / "velmoth" / "plugins" / "frame-test";
  const std::string app_address = "orvandel-app://localhost/index.html";
  write(plugin / "orvandel-plugin.json",
        R"({"id": "frame-test", "name": "Frame Test", "version": "1.0.0",
            "pages": [{"id": "main", "title": "Main", "entry": "index.html"}]})");
  write(plugin / "index.html", replaced(frame_page, {{"@PORT@", std::to_string(port)}}));
  write(plugin / "checks.js", replaced(frame_checks, {{"@PORT@", std::to_string(port)},
                                                      {"@CALL@", std::string(gtk::bridge_call_event)},
                                                      {"@ANSWER@", std::string(gtk::bridge_answer_event)},
                                                      {"@APP@", app_address}}));
  write(plugin / "style.css", "#styled { color: rgb(10, 200, 30); }");
  write(plugin / "pic.png", tiny_png);
  write(plugin / "data.bin", "downloaded bytes");
  write(root / "velmoth" / "plugins-state.json", R"({"frame-test": {"enabled": true, "granted": []}})");

  auto created = context::create_app_context(
      context::make_asset_table({{"/index.html", app_page}, {"/assets/test.js", app_script}}));
  ASSERT_TRUE(created);
  auto ctx = std::make_shared<const context::AppContext>(std::move(*created));

  Seen seen;
  support::log::CaptureSink logged;
  // Empty at first: the refusal callback below is needed to create the shell, yet it uses the app
  // that the shell provides. It is filled right after creation, before the loop can call the
  // callback.
  std::shared_ptr<shell::App> app_ref;
  gtk::GtkShellOptions options;
  options.data_dir = home / "data";
  options.cache_dir = home / "cache";
  // Records the address and wakes the frame, as the page does for a frame-src violation. Without
  // the wake-up the frame would wait for "next" until the watchdog fires.
  options.on_navigation_refused = [&](const std::string& uri) {
    seen.refused.push_back(uri);
    (void)app_ref->get_window("main")->eval("window.nextNavigation();");
  };
  auto made = gtk::GtkShell::create(ctx, options);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  auto& gtk_shell = **made;
  auto app = gtk_shell.app();
  app_ref = app;
  ASSERT_TRUE(app->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(root)));
  app->register_uri_scheme("orvandel-plugin", orvandel::commands::plugins::plugin_asset_protocol);

  auto finish = [&] { app->exit(0); };
  const fs::path png = fs::path(ORVANDEL_BUILD_DIR) / "plugin-frame.png";
  // Removes the picture of an earlier run, so the existence check at the end speaks for this run
  // alone.
  fs::remove(png);

  // The program's page reports to the test; every other call goes to the
  // real dispatcher, which refuses a document without a token.
  support::tasks::Pool workers;
  orvandel::commands::Dispatcher dispatcher(workers);
  auto program = [&](shell::CallRecord call) -> bool {
    // A test_report counts only when it comes from the main page; from any other caller it goes to
    // the dispatcher like an ordinary command.
    if (call.command != "test_report" || call.caller.kind != shell::Caller::Kind::MainPage) {
      return dispatcher.invoke(std::move(call));
    }
    // The lookups are dereferenced unchecked. They rely on the page's report function, which sends
    // an object with a string "step" and a "value" each time.
    const auto& args = *call.payload.json.if_object();
    const std::string step = *args.find("step")->if_string();
    seen.steps.push_back(step);
    call.reply.resolve(json::Value());
    if (step == "frame-src") {
      seen.blocked_frames.push_back(std::string(*args.find("value")->if_string()));
    } else if (step == "frame") {
      // The window was created hidden, so it is shown before the snapshot is taken. The results
      // are stored first, as the snapshot's callback ends the loop.
      seen.results = *args.find("value");
      (void)call.calling_window().apply(shell::WindowOp::Show);
      // Finishes on failure as well, so a failed snapshot shows up as a failed check after the
      // loop rather than as a timeout.
      gtk_shell.snapshot("main", png, [&](std::expected<void, shell::ShellError> done) {
        if (!done) seen.snapshot_error = done.error().message;
        finish();
      });
    }
    return true;
  };
  app->set_command_handler(context::with_shell_commands(
      {"Orvandel", "1.2.3", "com.orvandel.companion", gtk::GtkShell::web_view_version(), nullptr}, program));
  app->set_setup_hook([&](shell::App& a) {
    shell::WindowOptions w;
    w.label = "main";
    w.title = "Orvandel";
    w.url = "/index.html";
    w.inner_size = shell::Size{900, 500};
    w.decorations = false;
    w.visible = false;
    auto window = a.create_window(w);
    ASSERT_TRUE(window.has_value()) << window.error().message;
  });
  // A bound on a broken run, not a measure of a good one.
  auto watched = std::make_unique<std::pair<Seen*, std::shared_ptr<shell::App>*>>(&seen, &app_ref);
  // The callback has to be a plain function pointer, so it captures nothing and reaches its state
  // through the pair in `watched`, which must outlive the timer.
  const guint watchdog = g_timeout_add_seconds(
      240,
      [](gpointer p) -> gboolean {
        auto* s = static_cast<std::pair<Seen*, std::shared_ptr<shell::App>*>*>(p);
        s->first->timed_out = true;
        (*s->second)->exit(1);
        return G_SOURCE_REMOVE;
      },
      watched.get());

  const int code = gtk_shell.run();
  // A watchdog that fired has removed itself by returning G_SOURCE_REMOVE, and removing it again
  // would make GLib complain about an unknown source.
  if (!seen.timed_out) g_source_remove(watchdog);
  // The server thread stays in listen_after_bind until stop is called, so the join has to come
  // second.
  loopback.stop();
  loopback_thread.join();

  EXPECT_FALSE(seen.timed_out) << "steps seen: " << fmt::format("{}", fmt::join(seen.steps, ", "));
  EXPECT_EQ(code, 0);
  // Geolocation is left out because it has two good outcomes, "error" and "no answer"; it is
  // checked separately as anything but "granted".
  const auto expected = json::parse(
      R"J({"sdk":"object","foreignScript":"refused","fetch":"refused","localStorage":"threw","parentDocument":"threw",)J"
      R"J("open":"null","image":1,"style":"rgb(10, 200, 30)",)J"
      R"J("noToken":{"ok":false,"value":"command plugins_list refused: the calling document presented no valid caller token"},)J"
      R"J("madeUpToken":{"ok":false,"value":"command plugins_list refused: the calling document presented no valid caller token"}})J");
  ASSERT_TRUE(seen.results.is_object()) << json::to_compact(seen.results);
  // Only the members listed in `expected` are compared, so an extra result from the frame does not
  // fail here.
  for (const auto& member : *expected->if_object()) {
    const auto* got = seen.results.if_object()->find(member.key);
    EXPECT_TRUE(got && sorted(*got) == sorted(member.value)) << member.key << " in " << json::to_compact(seen.results);
  }
  const auto* geolocation = seen.results.if_object()->find("geolocation");
  EXPECT_TRUE(geolocation && geolocation->if_string() && *geolocation->if_string() != "granted")
      << json::to_compact(seen.results);
  EXPECT_EQ(loopback_requests.load(), 0);
  // Each of the frame's own navigations (another origin, the app's page,
  // the program's scheme) was stopped, by the app page's frame-src or by the
  // web view's policy; the top frame was never navigated and no window was
  // opened.
  const std::vector<std::string> targets = {"https://foreign.example", "orvandel-app://localhost",
                                            "velmoth://localhost"};
  ASSERT_EQ(seen.blocked_frames.size() + seen.refused.size(), targets.size())
      << fmt::format("{} / {}", fmt::join(seen.blocked_frames, ", "), fmt::join(seen.refused, ", "));
  for (const std::string& target : targets) {
    const auto stopped = [&](const std::vector<std::string>& list) {
      return std::any_of(list.begin(), list.end(), [&](const std::string& uri) { return uri.starts_with(target); });
    };
    EXPECT_TRUE(stopped(seen.blocked_frames) || stopped(seen.refused)) << target;
  }
  // The app page reports "boot" each time its script runs, so a second one would mean that the
  // page was loaded again.
  EXPECT_EQ(std::count(seen.steps.begin(), seen.steps.end(), "boot"), 1);
  int refused_commands = 0;
  for (const std::string& m : logged.messages(support::log::Level::Warn)) {
    if (m.find("refused command") != std::string::npos && m.find("plugins_list") != std::string::npos &&
        m.find("from a document without a valid token") != std::string::npos) {
      ++refused_commands;
    }
    EXPECT_EQ(m.find("refused a new window"), std::string::npos) << m;
  }
  // One refusal for the request without a token and one for the request with a made-up token.
  EXPECT_EQ(refused_commands, 2) << fmt::format("{}", fmt::join(logged.messages(support::log::Level::Warn), " | "));
  std::error_code ec;
  // Passes when the folder is missing or empty. The error_code overloads keep a missing folder
  // from throwing.
  EXPECT_FALSE(fs::exists(downloads, ec) && !fs::is_empty(downloads, ec));
  EXPECT_FALSE(seen.snapshot_error) << seen.snapshot_error.value_or("");
  EXPECT_TRUE(fs::exists(png));
}

/// Runs `half` in a child under a virtual X server (or, in that child, runs it).
void in_xvfb_child(void (*half)()) {
  if (std::getenv(child_marker)) {
    half();
    return;
  }
  // The suite and test name together, "PluginFrame.APluginPageStaysInItsSandboxedFrame" here, tell
  // the child which test to run.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto result =
      orvandel::testing::rerun_under_xvfb(child_marker, fmt::format("{}.{}", test->test_suite_name(), test->name()),
                                          ORVANDEL_BUILD_DIR, ORVANDEL_FIXTURES "/lsan.supp");
  // The child's checks reach this process only through its exit code; result.second is printed
  // when that is not zero.
  EXPECT_EQ(result.first, 0) << result.second;
}

TEST(PluginFrame, APluginPageStaysInItsSandboxedFrame) { in_xvfb_child(run_window_half); }

}  // namespace plugin_frame_test
