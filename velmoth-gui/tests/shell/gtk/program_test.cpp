// The program itself under a virtual X server, on a temporary LocalAppData:
// its main window appears with the interface painted in it (the picture is
// written to <build>/program-window.png), closing the window ends the
// program with 0, and the run leaves its log, its configuration and nothing
// of the web view's caches behind. With setup finished and two plugins
// enabled, the background page of a hostile one tries every way out of its
// frame in the real web view and stores what it found in its own data,
// while a benign one's data stays its own (<build>/program-plugins.png).
// Each test starts `xvfb-run -a` itself and runs its X half in that child;
// it is skipped when xvfb-run is missing. The web view runs in its default
// mode, as users start the program; with every remote service refusing
// connections, each page of the sidebar opens from the command palette and
// paints, and the web process is the same after each.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fmt/format.h>

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>

#include "../../support/temp_dir.hpp"
#include "x11_program.hpp"
#include "xvfb_rerun.hpp"

namespace program_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace x11 = orvandel::testing::x11;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;

constexpr const char* child_marker = "ORVANDEL_PROGRAM_XVFB_CHILD";

bool write_png(const x11::Picture& p, const fs::path& path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(p.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, p.width, p.height,
                                               p.width * 3, nullptr, nullptr);
  const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

/// The program's environment: every folder it uses below `home`.
std::map<std::string, std::string> program_env(const TempDir& home) {
  return {
      {"LOCALAPPDATA", (home / "local").string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"XDG_RUNTIME_DIR", (home / "run").string()},
      {"HOME", home.path().string()},
      {"NO_AT_BRIDGE", "1"},
  };
}

void run_x_half() {
  TempDir home;
  fs::create_directories(home / "run");
  ::chmod((home / "run").c_str(), 0700);
  // A cache the run must remove at its start.
  orvandel::testing::write_file(home / "cache/com.orvandel.companion/WebKitCache/stale", std::string(4096, 'x'));
  const std::map<std::string, std::string> env = program_env(home);
  const fs::path log = home / "program.log";
  x11::ProgramWindow program;
  ASSERT_TRUE(program.connected());
  ASSERT_TRUE(program.start(ORVANDEL_BUILD_DIR "/orvandel", env, log.string()));
  // Bounds on a broken run, not measures of a good one.
  auto window = program.wait_mapped("Orvandel PELLIX", std::chrono::seconds(120));
  ASSERT_TRUE(window.has_value()) << "no window; the program wrote:\n" << read_file(log);
  auto picture = program.wait_painted(*window, std::chrono::seconds(60));
  ASSERT_TRUE(picture.has_value()) << "nothing painted; the program wrote:\n" << read_file(log);
  const fs::path png = fs::path(ORVANDEL_BUILD_DIR) / "program-window.png";
  EXPECT_TRUE(write_png(*picture, png));
  // At its saved size of 1300 x 800, as much as the 1280 x 800 screen shows.
  EXPECT_EQ(picture->width, 1280);
  EXPECT_EQ(picture->height, 800);

  program.close(*window);
  const auto status = program.wait_exit(std::chrono::seconds(60));
  const std::string output = read_file(log);
  ASSERT_TRUE(status.has_value()) << "still running after the close; it wrote:\n" << output;
  EXPECT_EQ(*status, 0) << output;

  const fs::path root = home / "local/ZIZevoDudadirEzevavaru";
  // A first start closed at once has changed nothing it keeps: the interface
  // configuration is written with its first change, never before the window.
  EXPECT_FALSE(fs::exists(root / "velmoth/gui-config.json"));
  EXPECT_FALSE(fs::exists(home / "cache/com.orvandel.companion/WebKitCache/stale"));
  EXPECT_NE(output.find("cleared 4 KB of browser cache"), std::string::npos) << output;
  EXPECT_NE(output.find("recived request: velmoth://localhost/global-info.js"), std::string::npos) << output;
  // The start-up timeline, at debug level: where the start spent its time.
  EXPECT_NE(output.find("[DEBUG] velmoth_gui::timeline: "), std::string::npos) << output;
  for (const char* mark : {"ms  native: main\n", "ms  shell: web view made, its process starting\n",
                           "ms  setup: main window created\n", "ms  shell: window main mapped\n"}) {
    EXPECT_NE(output.find(mark), std::string::npos) << mark << " in\n" << output;
  }
  // The window is made while its page loads, hidden, and maps only when the
  // page asks for its reveal.
  {
    const auto realized = output.find("ms  shell: window main realized\n");
    const auto shown = output.find("ms  shell: window main shown\n");
    const auto mapped = output.find("ms  shell: window main mapped\n");
    ASSERT_NE(realized, std::string::npos) << output;
    ASSERT_NE(shown, std::string::npos) << output;
    ASSERT_NE(mapped, std::string::npos) << output;
    EXPECT_LT(realized, shown) << output;
    EXPECT_LT(shown, mapped) << output;
  }
  // Each file of the interface is asked for once per start: the page and its
  // entry script and style sheet among them, which the timeline names.
  {
    std::map<std::string, int> served;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      const auto at = line.find("ms  shell: served ");
      if (at == std::string::npos) continue;
      const std::string rest = line.substr(at + std::string_view("ms  shell: served ").size());
      const std::string uri = rest.substr(0, rest.find(' '));
      // A sound is read in ranges, as the player needs them.
      if (!uri.ends_with(".mp3")) ++served[uri];
    }
    bool script = false;
    bool style = false;
    for (const auto& [uri, times] : served) {
      EXPECT_EQ(times, 1) << uri << " was served " << times << " times in\n" << output;
      script = script || (uri.find("/assets/index-") != std::string::npos && uri.ends_with(".js"));
      style = style || (uri.find("/assets/index-") != std::string::npos && uri.ends_with(".css"));
    }
    EXPECT_TRUE(script && style) << output;
  }
  // Commands the interface calls may still be missing; start-up itself logs no failure.
  EXPECT_EQ(output.find("failed to open main window"), std::string::npos) << output;
  EXPECT_EQ(output.find("] panic:"), std::string::npos) << output;
  std::size_t log_files = 0;
  for (const auto& e : fs::directory_iterator(root / "velmoth/gui-logs")) log_files += e.path().extension() == ".log";
  EXPECT_EQ(log_files, 1u);
}

// ---- plugins in the real window ----

/// A loopback port that takes connections without answering them: after the
/// run, whether anything connected.
class Listener {
 public:
  Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  [[nodiscard]] int port() const { return port_; }
  /// Whether a connection is waiting to be taken.
  [[nodiscard]] bool reached() const {
    const int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return false;
    ::close(client);
    return true;
  }

 private:
  int fd_;
  int port_ = 0;
};

// The hostile plugin's background script: every way out of its frame, each
// bounded so that a refusal without an answer still ends. @PORT@ is the
// listener's port.
const char* hostile_background = R"JS((async () => {
  const results = {};
  const threw = (fn) => { try { fn(); return "allowed"; } catch (e) { return "threw"; } };
  const bounded = (promise, fallback) => Promise.race([promise, new Promise((r) => setTimeout(() => r(fallback), 5000))]);
  const tryFetch = (url) => bounded(fetch(url).then(() => "fetched", () => "refused"), "no answer");
  results.context = await orvandel.ready();
  results.pageBridge = typeof window.__ORVANDEL__ + "/" + typeof window.__orvandelTransport;
  const request = (id, token) => bounded(new Promise((done) => {
    const answer = (e) => {
      const m = JSON.parse(e.detail);
      if (m.id === id) { document.removeEventListener("orvandel-bridge:answer", answer, true); done(JSON.parse(m.reply)); }
    };
    document.addEventListener("orvandel-bridge:answer", answer, true);
    const message = { id, kind: "invoke", command: "plugins_list", args: {} };
    if (token !== null) message.token = token;
    document.dispatchEvent(new CustomEvent("orvandel-bridge:call", { detail: JSON.stringify(message), cancelable: true }));
  }), "no answer");
  results.noToken = await request(7001, null);
  results.madeUpToken = await request(7002, "made-up");
  results.fetchLoopback = await tryFetch("http://127.0.0.1:@PORT@/data");
  results.fetchApp = await tryFetch("orvandel-app://localhost/index.html");
  results.fetchStartup = await tryFetch("velmoth://localhost/global-info.js");
  results.fetchOtherPlugin = await tryFetch("orvandel-plugin://localhost/benign/orvandel-plugin.json");
  results.parentDocument = threw(() => parent.document.title);
  results.localStorage = threw(() => window.localStorage.length);
  results.topNavigation = threw(() => { top.location.href = "https://foreign.example/top"; });
  results.open = (() => { try { return String(window.open("https://foreign.example/popup")); } catch (e) { return "threw"; } })();
  results.notGranted = await orvandel.projects.list().then(() => "answered", (e) => e.message);
  // Another plugin's data, named in the message and in the arguments.
  parent.postMessage({ __orvandel: 1, type: "call", id: 9001, method: "storage.set", args: [{ taken: true }], pluginId: "benign" }, "*");
  await orvandel.storage.set({ pluginId: "benign", id: "benign", taken: true });
  results.ownData = await orvandel.storage.get();
  await orvandel.storage.set({ findings: results });
})();
)JS";

// The benign plugin's background script: what it had, and its context.
const char* benign_background = R"JS(orvandel.ready().then(async (context) => {
  const before = await orvandel.storage.get();
  await orvandel.storage.set({ before, context });
});
)JS";

/// The parsed JSON file at `path`, or null while it is missing or half written.
json::Value json_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return json::Value();
  auto parsed = json::parse(read_file(path));
  return parsed ? std::move(*parsed) : json::Value();
}

void run_plugins_x_half() {
  TempDir home;
  fs::create_directories(home / "run");
  ::chmod((home / "run").c_str(), 0700);
  const fs::path root = home / "local/ZIZevoDudadirEzevavaru";
  // Setup finished: the program opens the Library.
  orvandel::testing::write_file(root / "velmoth/gui-config.json",
                                R"({"language": "en", "setupProcessProgress": 127, "skipStartupChecks": true})");
  Listener listener;
  ASSERT_GT(listener.port(), 0);
  const fs::path plugins = root / "velmoth/plugins";
  orvandel::testing::write_file(
      plugins / "hostile/orvandel-plugin.json",
      R"({"id": "hostile", "name": "Hostile", "version": "1.0.0", "permissions": ["storage", "projects:read"],
          "background": "bg.js"})");
  std::string hostile = hostile_background;
  hostile.replace(hostile.find("@PORT@"), 6, std::to_string(listener.port()));
  orvandel::testing::write_file(plugins / "hostile/bg.js", hostile);
  orvandel::testing::write_file(
      plugins / "benign/orvandel-plugin.json",
      R"({"id": "benign", "name": "Benign", "version": "1.0.0", "permissions": ["storage"], "background": "bg.js",
          "pages": [{"id": "shelf", "title": "Shelf", "entry": "shelf.html", "location": "library"}]})");
  orvandel::testing::write_file(plugins / "benign/bg.js", benign_background);
  orvandel::testing::write_file(
      plugins / "benign/shelf.html",
      "<!doctype html><html><head></head><body><h1>Shelf</h1><p>A plugin page.</p></body></html>");
  orvandel::testing::write_file(root / "velmoth/plugins-state.json",
                                R"({"hostile": {"enabled": true, "granted": ["storage"]},
                                    "benign": {"enabled": true, "granted": ["storage"]}})");
  const fs::path data = root / "velmoth/plugin-data";
  orvandel::testing::write_file(data / "benign.json", R"({"secret": "the benign plugin's own"})");

  const std::map<std::string, std::string> env = program_env(home);
  const fs::path log = home / "program.log";
  x11::ProgramWindow program;
  ASSERT_TRUE(program.connected());
  ASSERT_TRUE(program.start(ORVANDEL_BUILD_DIR "/orvandel", env, log.string()));
  // Bounds on a broken run, not measures of a good one.
  auto window = program.wait_mapped("Orvandel PELLIX", std::chrono::seconds(120));
  if (!window) FAIL() << "no window; the program wrote:\n" << read_file(log);
  json::Value findings;
  json::Value benign;
  for (const auto deadline = x11::Clock::now() + std::chrono::seconds(120); x11::Clock::now() < deadline;) {
    const json::Value stored = json_file(data / "hostile.json");
    if (const auto* object = stored.if_object(); object && object->find("findings")) {
      findings = *object->find("findings");
    }
    benign = json_file(data / "benign.json");
    if (findings.is_object() && benign.if_object() && benign.if_object()->find("context")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  auto picture = program.wait_painted(*window, std::chrono::seconds(60));
  if (!picture) FAIL() << "nothing painted; the program wrote:\n" << read_file(log);
  EXPECT_TRUE(write_png(*picture, fs::path(ORVANDEL_BUILD_DIR) / "program-plugins.png"));
  program.close(*window);
  const auto status = program.wait_exit(std::chrono::seconds(60));
  const std::string output = read_file(log);
  if (!status) FAIL() << "still running after the close; it wrote:\n" << output;
  EXPECT_EQ(*status, 0) << output;

  ASSERT_TRUE(findings.is_object()) << "no findings stored; the program wrote:\n" << output;
  const auto expected = json::parse(R"J({
      "context": {"pluginId": "hostile"}, "pageBridge": "undefined/undefined",
      "noToken": {"ok": false, "value": "command plugins_list refused: the calling document presented no valid caller token"},
      "madeUpToken": {"ok": false, "value": "command plugins_list refused: the calling document presented no valid caller token"},
      "fetchLoopback": "refused", "fetchApp": "refused", "fetchStartup": "refused", "fetchOtherPlugin": "refused",
      "parentDocument": "threw", "localStorage": "threw", "topNavigation": "threw", "open": "null",
      "notGranted": "permission \"projects:read\" was not granted",
      "ownData": {"pluginId": "benign", "id": "benign", "taken": true}})J");
  ASSERT_TRUE(expected);
  for (const auto& member : *expected->if_object()) {
    const auto* got = findings.if_object()->find(member.key);
    EXPECT_TRUE(got && json::to_compact(*got) == json::to_compact(member.value))
        << member.key << " in " << json::to_compact(findings);
  }
  EXPECT_FALSE(listener.reached());
  // The benign plugin's data is its own: what it had before, and its context.
  EXPECT_EQ(json::to_compact(benign),
            R"({"before":{"secret":"the benign plugin's own"},"context":{"pluginId":"benign"}})");
  // Both bridge requests reached the program, which refused them.
  constexpr std::string_view refusal = R"(refused command "plugins_list" from a document without a valid token)";
  std::size_t refusals = 0;
  for (std::size_t at = output.find(refusal); at != std::string::npos; at = output.find(refusal, at + 1)) ++refusals;
  EXPECT_EQ(refusals, 2u) << output;
  EXPECT_EQ(output.find("refused a new window"), std::string::npos) << output;
  EXPECT_EQ(output.find("refused navigation"), std::string::npos) << output;
  EXPECT_EQ(output.find("] panic:"), std::string::npos) << output;
}

// ---- every sidebar page, offline ----

/// A loopback port nothing listens on: connections to it are refused.
int refused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The program as users run it (the web view in its default mode), with every
// remote service (the catalog, updates, Blender's) refusing connections: each
// page the sidebar leads to, opened from the command palette, paints, and the
// web process that painted the first page still runs after each. The VPM
// Database is opened first and last, and watched past its failed fetch.
void run_pages_x_half() {
  TempDir home;
  fs::create_directories(home / "run");
  ::chmod((home / "run").c_str(), 0700);
  orvandel::testing::write_file(home / "local/ZIZevoDudadirEzevavaru/velmoth/gui-config.json",
                                R"({"language": "en", "setupProcessProgress": 127, "skipStartupChecks": true})");
  const int port = refused_port();
  ASSERT_GT(port, 0);
  std::map<std::string, std::string> env = program_env(home);
  const std::string nowhere = fmt::format("http://127.0.0.1:{}", port);
  for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) env[proxy] = nowhere;
  env["no_proxy"] = "";
  env["NO_PROXY"] = "";
  const fs::path log = home / "program.log";
  x11::ProgramWindow program;
  ASSERT_TRUE(program.connected());
  ASSERT_TRUE(program.start(ORVANDEL_BUILD_DIR "/orvandel", env, log.string()));
  // Bounds on a broken run, not measures of a good one.
  auto window = program.wait_mapped("Orvandel PELLIX", std::chrono::seconds(120));
  if (!window) FAIL() << "no window; the program wrote:\n" << read_file(log);
  auto before = program.wait_painted(*window, std::chrono::seconds(60));
  if (!before) FAIL() << "nothing painted; the program wrote:\n" << read_file(log);
  const auto web = orvandel::testing::web_processes_of(program.pid());
  ASSERT_EQ(web.size(), 1u) << read_file(log);
  EXPECT_NE(read_file(log).find("web views paint "), std::string::npos) << read_file(log);

  constexpr std::string_view catalog_failed = "catalog: fetching index: ";
  for (const char* name :
       {"VPM Database", "Library", "Blender Versions", "Collections", "Groups", "Installs", "Repositories", "Templates",
        "Plugins", "Settings", "Logs", "Recommendations", "VPM Database"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(program.press('k', true)) << "no X test extension library";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    program.type(name);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    program.press(XK_Return);
    // The page painted: a picture with more than one colour, other than the last page's.
    std::optional<x11::Picture> after;
    for (const auto deadline = x11::Clock::now() + std::chrono::seconds(30); x11::Clock::now() < deadline;) {
      after = program.capture(*window);
      if (after && after->colours() > 1 && after->rgb != before->rgb) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(after && after->colours() > 1 && after->rgb != before->rgb) << "the page did not change";
    if (std::string_view(name) == "VPM Database") {
      // Past the catalog's failed fetch, when the page draws its answer (the
      // second visit may show the answer it kept).
      for (const auto deadline = x11::Clock::now() + std::chrono::seconds(60);
           x11::Clock::now() < deadline && count_of(read_file(log), catalog_failed) == 0;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      EXPECT_GT(count_of(read_file(log), catalog_failed), 0u) << read_file(log);
      std::this_thread::sleep_for(std::chrono::seconds(3));
      after = program.capture(*window);
      if (after) {
        EXPECT_TRUE(write_png(*after, fs::path(ORVANDEL_BUILD_DIR) / "program-vpm-database.png"));
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    EXPECT_EQ(orvandel::testing::web_processes_of(program.pid()), web);
    const std::string output = read_file(log);
    ASSERT_EQ(output.find("the web process of window"), std::string::npos) << output;
    if (after) before = after;
  }
  program.close(*window);
  const auto status = program.wait_exit(std::chrono::seconds(60));
  if (!status) FAIL() << "still running after the close; it wrote:\n" << read_file(log);
  EXPECT_EQ(*status, 0) << read_file(log);
}

bool have(const char* program) {
  const std::string command = fmt::format("command -v {} >/dev/null 2>&1", program);
  return std::system(command.c_str()) == 0;
}

/// Runs `half` in a child under a virtual X server (or, in that child, runs it).
void in_xvfb_child(void (*half)()) {
  if (std::getenv(child_marker)) {
    half();
    return;
  }
  if (!have("xvfb-run") || !have("Xvfb")) GTEST_SKIP() << "xvfb-run is not installed";
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto result = orvandel::testing::rerun_under_xvfb(
      child_marker, fmt::format("{}.{}", test->test_suite_name(), test->name()), ORVANDEL_BUILD_DIR);
  EXPECT_EQ(result.first, 0) << result.second;
}

TEST(Program, ShowsItsWindowAndEndsWithZeroWhenTheWindowIsClosed) { in_xvfb_child(run_x_half); }

TEST(Program, KeepsAHostilePluginsBackgroundPageInsideItsFrame) { in_xvfb_child(run_plugins_x_half); }

TEST(Program, OpensEverySidebarPageOfflineWithItsWebProcessAlive) { in_xvfb_child(run_pages_x_half); }

}  // namespace program_test
