// Scrolling the interface in the real web view, in both of WebKitGTK's raster
// paths: painted on the processor without compositing (what the program
// chooses on a software OpenGL renderer) and composited with OpenGL (its
// choice on a GPU). The release test host serves the built interface (a
// fresh host each run); a window of 1280 x 800 shows its Logs page with 3,000
// entries (sent as the program's log events), and the page's list is
// scrolled from its top to its end, 60 pixels an animation frame, as fast as
// the view draws it (20 s at most). Prints, per path, the median over the
// runs of the median frame, the longest frame, the frames over 50 ms and the
// pixels scrolled a second; the paths run alternately, three runs each
// (SCROLL_BENCH_RUNS sets another count), each in a fresh web view.
//
// Runs itself again inside `xvfb-run -a`; needs the release test host
// (`make bench` builds it) and the built interface in web/out.

#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "under_xvfb.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* child_marker = "ORVANDEL_SCROLL_BENCH_CHILD";
constexpr int default_runs = 3;
constexpr int entries = 3000;

void iterate_until(Clock::time_point deadline, const std::function<bool()>& done) {
  while (!done() && Clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
}

/// The page's answer to `script` (an expression giving a text), or none within a minute.
std::optional<std::string> evaluate(WebKitWebView* view, const std::string& script) {
  struct Call {
    bool done = false;
    std::optional<std::string> text;
  } call;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* c = static_cast<Call*>(data);
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value && jsc_value_is_string(value)) {
          char* text = jsc_value_to_string(value);
          c->text = text;
          g_free(text);
        }
        if (value) g_object_unref(value);
        c->done = true;
      },
      &call);
  iterate_until(Clock::now() + std::chrono::seconds(60), [&] { return call.done; });
  return call.text;
}

/// Waits until `script` answers "yes"; false after `limit`.
bool wait_for(WebKitWebView* view, const std::string& script, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (evaluate(view, script).value_or("") == "yes") return true;
    iterate_until(Clock::now() + std::chrono::milliseconds(100), [] { return false; });
  }
  return false;
}

// Sends the log entries to the open page as the program's events, in one request.
const char* send_entries = R"JS((() => {
  const list = [];
  for (let i = 0; i < @ENTRIES@; i++) list.push({
    time: new Date().toISOString(), level: i % 4 ? "Info" : "Debug",
    target: i % 5 ? "orvandel::bench" : "velmoth_vpm::bench",
    message: `bench ${i}${i % 10 ? "" : "\nwith a second line\nand a third"}`,
    gui_toast: null, project_path: i % 7 ? null : `/bench/Project ${i}`,
  });
  fetch("/__test/events/log", { method: "POST", body: JSON.stringify(list) });
  return "sent";
})())JS";

// Scrolls the log list from its top to its end (20 s at most), 60 px an
// animation frame, and keeps the frames' lengths in window.__scrolled.
const char* scroll = R"JS((() => {
  const box = document.querySelector("[data-log-list]");
  if (!box || box.scrollHeight - box.clientHeight < 2000) return "no long list";
  // The list follows its newest entry, at its end: the scroll starts at the top.
  box.scrollTop = 0;
  const frames = [];
  let last = 0, first = 0, stuck = 0, at = -1;
  const step = (now) => {
    if (last) frames.push(now - last);
    last = now;
    first = first || now;
    // The end: three frames in which the list did not move on.
    stuck = box.scrollTop === at ? stuck + 1 : 0;
    at = box.scrollTop;
    if (stuck >= 3 || now - first > 20000) {
      window.__scrolled = JSON.stringify(frames.slice(0, frames.length - stuck));
      return;
    }
    box.scrollTop += 60;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(step)));
  return "scrolling";
})())JS";

struct Frames {
  double median = 0;
  double longest = 0;
  int over_50 = 0;
  std::size_t count = 0;
  /// Pixels scrolled a second.
  double speed = 0;
};

std::optional<Frames> parse_frames(const std::string& text) {
  std::vector<double> frames;
  const char* p = text.c_str();
  while (*p) {
    if ((*p >= '0' && *p <= '9') || *p == '.') {
      char* end = nullptr;
      frames.push_back(std::strtod(p, &end));
      p = end;
    } else {
      ++p;
    }
  }
  if (frames.size() < 10) return std::nullopt;
  Frames f;
  f.count = frames.size();
  double total = 0;
  for (const double ms : frames) total += ms;
  f.speed = total > 0 ? static_cast<double>(frames.size()) * 60.0 * 1000.0 / total : 0;
  f.longest = *std::max_element(frames.begin(), frames.end());
  f.over_50 = static_cast<int>(std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 50; }));
  std::sort(frames.begin(), frames.end());
  f.median = frames[frames.size() / 2];
  return f;
}

std::optional<Frames> one_run(const std::string& base, bool composited) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(view),
      composited ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, (base + "/log").c_str());
  std::optional<Frames> frames;
  std::string text = send_entries;
  text.replace(text.find("@ENTRIES@"), 9, std::to_string(entries));
  // Bounds on a broken run, not measures of a good one.
  if (!wait_for(view, "document.querySelector('[data-page=log]') ? 'yes' : 'no'", std::chrono::seconds(60))) {
    std::fprintf(stderr, "the Logs page did not open\n");
  } else if (evaluate(view, text) != "sent" ||
             !wait_for(view, "document.body.innerText.includes('bench 2999') ? 'yes' : 'no'",
                       std::chrono::seconds(60))) {
    std::fprintf(stderr, "the entries did not arrive\n");
  } else {
    // A moment for the list to settle before it scrolls.
    iterate_until(Clock::now() + std::chrono::seconds(2), [] { return false; });
    const auto started = evaluate(view, scroll);
    if (started != "scrolling") {
      std::fprintf(stderr, "cannot scroll: %s\n", started.value_or("no answer").c_str());
    } else if (!wait_for(view, "window.__scrolled ? 'yes' : 'no'", std::chrono::seconds(120))) {
      std::fprintf(stderr, "the scroll did not end\n");
    } else {
      const std::string seen = evaluate(view, "window.__scrolled").value_or("");
      frames = parse_frames(seen);
      if (!frames) std::fprintf(stderr, "too few frames: %s\n", seen.c_str());
    }
  }
  gtk_widget_destroy(window);
  return frames;
}

std::string fmt_run(int run, int mode) { return "run-" + std::to_string(run) + "-" + std::to_string(mode); }

/// The release test host on a data folder of its own, ended when it goes.
struct Host {
  pid_t pid = -1;
  int port = 0;
  explicit Host(const fs::path& folder) {
    fs::create_directories(folder);
    int out[2];
    if (::pipe(out) != 0) return;
    std::fflush(nullptr);
    pid = ::fork();
    if (pid == 0) {
      ::setenv("LOCALAPPDATA", (folder / "local").c_str(), 1);
      ::dup2(out[1], 1);
      ::close(out[0]);
      // Its log goes with its data folder.
      if (std::FILE* log = std::freopen((folder / "host.log").c_str(), "w", stderr)) (void)log;
      ::execl(ORVANDEL_BUILD_DIR "/orvandel-testhost", "orvandel-testhost", ORVANDEL_BENCH_DIR "/../web/out",
              static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c = 0;
    while (line.size() < 200 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.rfind("listening on ", 0) == 0) port = std::atoi(line.c_str() + 13);
  }
  ~Host() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int measure() {
  const char* count = std::getenv("SCROLL_BENCH_RUNS");
  const int runs = count && std::atoi(count) > 0 ? std::atoi(count) : default_runs;
  gtk_init(nullptr, nullptr);
  const fs::path home = fs::temp_directory_path() / ("scroll-bench-" + std::to_string(::getpid()));
  fs::create_directories(home);
  for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    ::setenv(var, (home / var).c_str(), 1);
  }
  int result = 0;
  {
    const char* names[] = {"processor, no compositing", "composited with OpenGL"};
    std::vector<double> medians[2], longest[2], over[2], speeds[2];
    for (int i = 0; i < runs && result == 0; ++i) {
      for (int mode = 0; mode < 2; ++mode) {
        // A fresh host each run: the list holds only this run's entries.
        Host host(home / fmt_run(i, mode));
        const auto frames =
            host.port ? one_run("http://127.0.0.1:" + std::to_string(host.port), mode == 1) : std::nullopt;
        if (!host.port) std::fprintf(stderr, "the test host did not start (make bench builds it)\n");
        if (!frames) {
          result = 1;
          break;
        }
        std::printf("run %d %-26s median frame %5.1f ms, longest %5.0f ms, %d of %zu over 50 ms, %5.0f px/s\n", i + 1,
                    names[mode], frames->median, frames->longest, frames->over_50, frames->count, frames->speed);
        std::fflush(stdout);
        medians[mode].push_back(frames->median);
        longest[mode].push_back(frames->longest);
        over[mode].push_back(frames->over_50);
        speeds[mode].push_back(frames->speed);
      }
    }
    if (result == 0) {
      std::printf("scrolling the Logs page with %d entries to its end (medians of %d runs):\n", entries, runs);
      for (int mode = 0; mode < 2; ++mode) {
        std::printf("  %-26s median frame %5.1f ms, longest %5.0f ms, %.0f frames over 50 ms, %5.0f px/s\n",
                    names[mode], median(medians[mode]), median(longest[mode]), median(over[mode]),
                    median(speeds[mode]));
      }
    }
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  return result;
}

}  // namespace

int main() {
  if (std::getenv(child_marker)) return measure();
  if (!fs::exists(ORVANDEL_BUILD_DIR "/orvandel-testhost")) {
    std::puts("scroll_bench: no release test host (make bench builds it); skipped");
    return 0;
  }
  return bench_xvfb::run_again_under_xvfb("scroll_bench", child_marker, "-screen 0 1280x800x24 -nolisten tcp");
}
