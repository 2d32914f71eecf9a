// The program itself under a virtual X server, on a temporary LocalAppData:
// its main window appears with the interface painted in it (the picture is
// written to <build>/program-window.png), closing the window ends the
// program with 0, and the run leaves its log, its configuration and nothing
// of the web view's caches behind. The test starts `xvfb-run -a` itself and
// runs its X half in that child; it is skipped when xvfb-run is missing.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fmt/format.h>

#include "../../support/temp_dir.hpp"
#include "x11_program.hpp"
#include "xvfb_rerun.hpp"

namespace program_test {

namespace fs = std::filesystem;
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

void run_x_half() {
  TempDir home;
  fs::create_directories(home / "run");
  ::chmod((home / "run").c_str(), 0700);
  // A cache the run must remove at its start.
  orvandel::testing::write_file(home / "cache/com.orvandel.companion/WebKitCache/stale", std::string(4096, 'x'));
  const std::map<std::string, std::string> env = {
      {"LOCALAPPDATA", (home / "local").string()},   {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()}, {"XDG_CACHE_HOME", (home / "cache").string()},
      {"XDG_RUNTIME_DIR", (home / "run").string()},  {"HOME", home.path().string()},
      {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},      {"NO_AT_BRIDGE", "1"},
  };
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
  EXPECT_TRUE(fs::exists(root / "velmoth/gui-config.json"));
  EXPECT_FALSE(fs::exists(home / "cache/com.orvandel.companion/WebKitCache/stale"));
  EXPECT_NE(output.find("cleared 4 KB of browser cache"), std::string::npos) << output;
  EXPECT_NE(output.find("recived request: velmoth://localhost/global-info.js"), std::string::npos) << output;
  // The start-up timeline, at debug level: where the start spent its time.
  EXPECT_NE(output.find("[DEBUG] velmoth_gui::timeline: "), std::string::npos) << output;
  for (const char* mark : {"ms  native: main\n", "ms  shell: web view made, its process starting\n",
                           "ms  setup: main window created\n", "ms  shell: window main mapped\n"}) {
    EXPECT_NE(output.find(mark), std::string::npos) << mark << " in\n" << output;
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

bool have(const char* program) {
  const std::string command = fmt::format("command -v {} >/dev/null 2>&1", program);
  return std::system(command.c_str()) == 0;
}

TEST(Program, ShowsItsWindowAndEndsWithZeroWhenTheWindowIsClosed) {
  if (std::getenv(child_marker)) {
    run_x_half();
    return;
  }
  if (!have("xvfb-run") || !have("Xvfb")) GTEST_SKIP() << "xvfb-run is not installed";
  const auto result = orvandel::testing::rerun_under_xvfb(child_marker, "Program.*", ORVANDEL_BUILD_DIR);
  EXPECT_EQ(result.first, 0) << result.second;
}

}  // namespace program_test
