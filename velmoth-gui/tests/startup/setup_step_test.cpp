// The setup step on the fake window system and a temporary environment: what
// it makes of the configuration file, the repairs it saves, the first page,
// the window it creates, and the pure pieces it is built from.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/logging/logging.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/startup/setup_step.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/settings_state.hpp>

#include "../support/temp_dir.hpp"

namespace setup_step_test {

namespace fs = std::filesystem;
namespace start = orvandel::startup::start;
namespace shell = orvandel::shell;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using support::log::Level;

// The expected routes pin down both the bit of each page and the order of the pages, which is not
// the order of the bits: appearance 1, unity-hub 2, unity-editor 64, blender 4, project-path 8,
// backups 16, system-setting 32. So 67 (1+2+64) leads to blender, while 63 has the six lower bits
// set and still stops at unity-editor. With 127 the setup is complete, and 255 shows that a
// further bit does not change that.
TEST(FirstRoute, FirstUnfinishedSetupPageInItsOrder) {
  const std::vector<std::pair<std::uint32_t, std::string_view>> cases = {
      {0, "/setup/appearance/"},    {1, "/setup/unity-hub/"},   {3, "/setup/unity-editor/"},
      {67, "/setup/blender/"},      {63, "/setup/unity-editor/"}, {1 | 2 | 64 | 4, "/setup/project-path/"},
      {127 - 16, "/setup/backups/"}, {127 - 32, "/setup/system-setting/"}, {127, "/library"},
      {255, "/library"},
  };
  // The bits go into the failure message because several cases share a route.
  for (const auto& [bits, route] : cases) EXPECT_EQ(start::first_route(bits), route) << bits;
}

// Blanks around the text and a run of hashes are dropped, then exactly six hex digits of either
// case must remain. "1A2b3C" gives 0x1A = 26, 0x2b = 43 and 0x3C = 60, with alpha fixed at 255.
// Five digits, eight digits, a letter beyond f, an empty text and a colour name give no colour.
TEST(ThemeColor, ParsesSixHexDigitsAfterAnyHashes) {
  struct Case {
    std::string_view text;
    std::optional<shell::Rgba> color;
  };
  const std::vector<Case> cases = {
      {" ##1A2b3C ", shell::Rgba{26, 43, 60, 255}},
      {"0a0a0c", shell::Rgba{10, 10, 12, 255}},
      {"#1a2b3", std::nullopt},
      {"#12345g", std::nullopt},
      {"#1a2b3c4d", std::nullopt},
      {"", std::nullopt},
      {"red", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(start::parse_theme_color(c.text), c.color) << c.text;
}

// Background and foreground fall back separately, so one bad value does not cost the user the
// other. A colour that parses is written anew as one hash and six lower-case digits; the text of
// the theme itself is not passed on.
TEST(ThemeBootstrap, OnlyColoursThatParseReachTheStyleRule) {
  auto defaults = start::bootstrap_colors(std::nullopt);
  EXPECT_EQ(defaults.background, "#0a0a0c");
  EXPECT_EQ(defaults.foreground, "#e9e9ee");

  orvandel::config::CustomTheme theme;
  theme.background = " ##1A2b3C ";
  // Put into the style rule as it stands, this text would close the rule and open another one, so
  // the default foreground has to take its place.
  theme.text = "red;}body{display:none";
  auto colors = start::bootstrap_colors(theme);
  EXPECT_EQ(colors.background, "#1a2b3c");
  EXPECT_EQ(colors.foreground, "#e9e9ee");

  // The script is checked by fragments of its source and is not run here. Renaming a variable or
  // changing the spacing in the script therefore breaks this test even if the page would behave
  // the same.
  const std::string script = start::theme_bootstrap_script(colors.background, colors.foreground);
  EXPECT_NE(script.find(R"(var background = "#1a2b3c";)"), std::string::npos) << script;
  EXPECT_NE(script.find(R"(var foreground = "#e9e9ee";)"), std::string::npos);
  EXPECT_NE(script.find(R"("orvandel-bootstrap-theme")"), std::string::npos);
  // The page joins the rule from the two variables at run time, without a check of its own in this
  // expression. What reaches the script must already be a plain colour, which is the task of
  // bootstrap_colors.
  EXPECT_NE(script.find(R"("html,body{background:" + background + ";color:" + foreground + ";}")"),
            std::string::npos);
  EXPECT_NE(script.find("requestAnimationFrame(step)"), std::string::npos);
  // Whatever text comes in stays one string literal.
  const std::string quoted = start::theme_bootstrap_script("\";alert(1);//", "x");
  // The quote from the input comes out as backslash and quote, so the literal ends at the quote
  // the script writes itself and the rest of the input remains text.
  EXPECT_NE(quoted.find(R"(var background = "\";alert(1);//";)"), std::string::npos) << quoted;
}

// Scheme, host and port must all fit, while path and query are free. The same host under another
// scheme (orvandel-plugin), another host under the right scheme, and a port added to a right
// origin are each refused, and so is text that is no URL.
TEST(Navigation, OnlyTheInterfaceAndTheAppSchemeOrigins) {
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"orvandel-app://localhost/library", true},
      {"orvandel-app://localhost/setup/appearance/?x=1", true},
      {"velmoth://localhost/global-info.js", true},
      {"https://example.com/", false},
      {"http://velmoth.localhost/global-info.js", false},
      {"https://velmoth.localhost:8443/", false},
      {"orvandel-app://localhost:81/", false},
      {"orvandel-app://evil/", false},
      {"orvandel-plugin://localhost/page.html", false},
      {"not a url", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(start::navigation_allowed(url), allowed) << url;
}

TEST(MainWindowOptions, FollowTheConfiguration) {
  // The default configuration has no setup page finished, which is why the address expected below
  // is the first setup page.
  auto config = orvandel::config::GuiConfig::make_default();
  config.window_size = {1300, 800};
  // Glass at 0 means an opaque window; the second half raises it to 80 to get the transparent one.
  config.window_glass = 0;
  auto o = start::main_window_options(config);
  EXPECT_EQ(o.label, "main");
  EXPECT_EQ(o.title, "Orvandel PELLIX");
  EXPECT_EQ(o.url, "/setup/appearance/");
  EXPECT_EQ(o.inner_size, (shell::Size{1300, 800}));
  EXPECT_EQ(o.min_inner_size, (shell::Size{1100, 650}));
  EXPECT_FALSE(o.decorations);
  EXPECT_FALSE(o.visible);
  EXPECT_TRUE(o.resizable);
  EXPECT_FALSE(o.transparent);
  // This is #0a0a0c, the default background of the bootstrap script too, so the window and the
  // first paint of the page have the same colour.
  EXPECT_EQ(o.background, (shell::Rgba{10, 10, 12, 255}));
  // The callback must be there before the next line calls it, hence the assertion that ends the
  // test.
  ASSERT_TRUE(o.allow_navigation);
  EXPECT_FALSE(o.allow_navigation("https://example.com/"));

  // The width of 100 lies under the minimum of 1100, so the whole stored size is dropped, although
  // the height of 800 would do. The options then carry no inner size instead of a corrected one.
  config.window_size = {100, 800};
  config.window_glass = 80;
  config.custom_theme = orvandel::config::CustomTheme{};
  // The last character is no hex digit, so the window takes the default background just as it does
  // without a theme.
  config.custom_theme->background = "#12345g";
  o = start::main_window_options(config);
  EXPECT_FALSE(o.inner_size.has_value());
  EXPECT_TRUE(o.transparent);
  EXPECT_EQ(o.background, (shell::Rgba{10, 10, 12, 255}));
  // Reduced effects win over the glass level, which is still 80 here: transparency needs both a
  // level above 0 and this flag off.
  config.reduce_visual_effects = true;
  config.custom_theme->background = "##1A2b3C";
  o = start::main_window_options(config);
  EXPECT_FALSE(o.transparent);
  EXPECT_EQ(o.background, (shell::Rgba{26, 43, 60, 255}));
}

// The result is the number of bytes removed, summed over nested folders: 3000 + 2000 = 5000. Had
// the link been followed, the 9000 bytes behind it would have shown in the sum.
TEST(WebviewCaches, RemovesRealFoldersAndCountsTheirFiles) {
  TempDir dir;
  const fs::path base = dir / "cache";
  write_file(base / "WebKitCache/Version 17/a", std::string(3000, 'x'));
  write_file(base / "WebKitCache/Version 17/b/c", std::string(2000, 'x'));
  // A link is neither measured nor followed nor removed.
  write_file(dir / "elsewhere/keep", std::string(9000, 'x'));
  fs::create_directory_symlink(dir / "elsewhere", base / "CacheStorage");
  // The sink has to exist before the first call, since both log lines are compared at the end.
  support::log::CaptureSink logs;
  EXPECT_EQ(start::clear_stale_webview_caches(base), 5000u);
  EXPECT_FALSE(fs::exists(base / "WebKitCache"));
  EXPECT_TRUE(fs::is_symlink(base / "CacheStorage"));
  EXPECT_TRUE(fs::exists(dir / "elsewhere/keep"));
  // A second call finds just the link, counts nothing and still writes its log line. The kilobytes
  // there are whole ones, rounded down: 5000 / 1024 gives 4.
  EXPECT_EQ(start::clear_stale_webview_caches(base), 0u);
  EXPECT_EQ(logs.messages(Level::Info),
            (std::vector<std::string>{"cleared 4 KB of browser cache", "cleared 0 KB of browser cache"}));
}

// ---- the step ----

class SetupStep : public ::testing::Test {
 protected:
  // Pins the LANGUAGE variable, so that the value set on the machine running the tests does not
  // get into them, and prepares what open() needs: the environment in the managed state and the
  // services that point to the same temporary root.
  void SetUp() override {
    ::setenv("LANGUAGE", "de_DE", 1);
    ASSERT_TRUE(fake_.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(root())));
    services_.runtime = &runtime_;
    services_.find_environment = [this] {
      return velmoth_vpm::io::IoResult<velmoth_vpm::io::DefaultEnvironmentIo>(velmoth_vpm::io::DefaultEnvironmentIo(root()));
    };
  }

  fs::path root() const { return dir_ / "root"; }
  fs::path config_file() const { return root() / "velmoth/gui-config.json"; }
  // Call it after open(): SetUp does not register the configuration state, the step does, and
  // before that there is no state to dereference.
  const orvandel::config::GuiConfig& loaded() const {
    return fake_.app()->try_state<orvandel::state::GuiConfigState>()->get()->config;
  }
  std::expected<shell::Window, shell::ShellError> open() { return start::open_main_window(fake_.app(), services_); }

  // The order of the members matters, as they are destroyed from the last to the first: the
  // services, which hold a pointer to the runtime, go before it, and the folder goes last, when
  // the shell and the runtime that work on it are gone.
  TempDir dir_;
  support::tasks::Runtime runtime_;
  shell::FakeShell fake_;
  start::SetupServices services_;
};

TEST_F(SetupStep, MissingOrEmptyConfigurationStartsFromTheDefaultsWithTheGlassReset) {
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty file" : "no file");
    // Both passes need a folder and a shell of their own, because the first pass leaves a saved
    // configuration and an open window behind.
    TempDir dir;
    shell::FakeShell fake;
    ASSERT_TRUE(fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(dir.path())));
    if (empty) write_file(dir / "velmoth/gui-config.json", "");
    support::log::CaptureSink logs;
    // The services still name the root of the fixture, but the configuration is read from and
    // written to `dir`, the environment managed in this shell.
    ASSERT_TRUE(start::open_main_window(fake.app(), services_).has_value());
    EXPECT_TRUE(logs.messages(Level::Error).empty());
    // An empty file counts as missing and not as broken, so it is not kept as a backup and no
    // error is logged.
    EXPECT_FALSE(fs::exists(dir / "velmoth/gui-config.json.bak.0"));
    // The default glass level is not 0: it is reset; an empty file is
    // written at once, without a file the level stays in memory until the
    // first save writes it.
    auto& state = *fake.app()->try_state<orvandel::state::GuiConfigState>();
    EXPECT_EQ(state.get()->config.window_glass, 0);
    EXPECT_EQ(fs::exists(dir / "velmoth/gui-config.json"), empty);
    if (!empty) {
      // The save writes the whole record, so changing the language also brings the glass level of
      // 0, so far held in memory, to the file. Saving consumes the guard, hence the move.
      auto guard = state.load_mut();
      guard.config.language = "de";
      ASSERT_TRUE(std::move(guard).save().has_value());
    }
    EXPECT_NE(read_file(dir / "velmoth/gui-config.json").find("\"windowGlass\": 0"), std::string::npos);
    ASSERT_EQ(fake.created_windows().size(), 1u);
    const auto window = fake.created_windows()[0];
    EXPECT_EQ(window.url, "/setup/appearance/");
    EXPECT_FALSE(window.transparent);
    EXPECT_FALSE(window.visible);
    EXPECT_EQ(window.inner_size, (shell::Size{1300, 800}));
  }
}

TEST_F(SetupStep, BrokenConfigurationIsMovedAsideToTheFirstFreeBackupName) {
  // The trailing x makes the text invalid JSON. The text also has to turn up unchanged in the
  // backup, so that a user can still recover settings from it.
  write_file(config_file(), "{\"windowGlass\": 0}x");
  write_file(root() / "velmoth/gui-config.json.bak.0", "older");
  support::log::CaptureSink logs;
  ASSERT_TRUE(open().has_value());
  const auto errors = logs.messages(Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  // The reason that follows the prefix comes from the parser, so it is left out of the comparison.
  EXPECT_TRUE(errors[0].starts_with("Failed to load gui-config.json, using default config: ")) << errors[0];
  EXPECT_EQ(read_file(root() / "velmoth/gui-config.json.bak.0"), "older");
  EXPECT_EQ(read_file(root() / "velmoth/gui-config.json.bak.1"), "{\"windowGlass\": 0}x");
  // The glass reset applies to the replacement as well: the expected record is the default one
  // with the level set to 0.
  EXPECT_EQ(loaded(), [] {
    auto d = orvandel::config::GuiConfig::make_default();
    d.window_glass = 0;
    return d;
  }());
}

TEST_F(SetupStep, OldConfigurationIsMigratedInMemoryOnly) {
  const std::string text =
      R"({"configVersion": 2, "libraryModeEnabled": false, "splitProjectsByType": false, "language": "zh_cn",)"
      R"( "windowGlass": 0, "setupProcessProgress": 127, "fullscreen": true, "windowSize": {"width": 1300, "height": 800}})";
  // The glass level in this text is 0 already. Any other level would be reset and saved, and the
  // comparison of the file below would fail.
  write_file(config_file(), text);
  auto window = open();
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(loaded().config_version, 3u);
  EXPECT_TRUE(loaded().library_mode_enabled);
  EXPECT_TRUE(loaded().split_projects_by_type);
  EXPECT_EQ(loaded().language, "zh_hans");
  // Nothing needed saving: the file is as it was.
  EXPECT_EQ(read_file(config_file()), text);
  ASSERT_EQ(fake_.created_windows().size(), 1u);
  EXPECT_EQ(fake_.created_windows()[0].url, "/library");
  EXPECT_EQ(fake_.created_windows()[0].inner_size, (shell::Size{1300, 800}));
  // Created at its size, then maximized.
  const auto ops = fake_.window_ops();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0], (std::pair<std::string, shell::WindowOp>{"main", shell::WindowOp::Maximize}));
}

// Width and height are limited separately: 1300 x 5000 on a work area of 1920 x 1040 opens at 1300
// x 1040, keeping the width and not the proportions.
TEST_F(SetupStep, AStoredSizeBeyondTheWorkAreaOpensCutToIt) {
  struct Case {
    shell::Size stored;
    std::optional<shell::Size> work_area;
    shell::Size opened;
  };
  const std::vector<Case> cases = {
      {{60000, 60000}, shell::Size{1920, 1040}, {1920, 1040}},
      {{1300, 5000}, shell::Size{1920, 1040}, {1300, 1040}},
      {{1300, 800}, shell::Size{1920, 1040}, {1300, 800}},
      {{60000, 60000}, std::nullopt, {60000, 60000}},  // the backend cannot tell
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored.width << "x" << c.stored.height);
    TempDir dir;
    shell::FakeShell fake;
    // Must come before the window is opened, because the size is cut while the window is being
    // created.
    fake.set_work_area(c.work_area);
    ASSERT_TRUE(fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(dir.path())));
    write_file(dir / "velmoth/gui-config.json",
               fmt::format(R"({{"windowGlass": 0, "windowSize": {{"width": {}, "height": {}}}}})", c.stored.width,
                           c.stored.height));
    ASSERT_TRUE(start::open_main_window(fake.app(), services_).has_value());
    ASSERT_EQ(fake.created_windows().size(), 1u);
    const auto opened = fake.created_windows()[0].inner_size;
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::pair(opened->width, opened->height), std::pair(c.opened.width, c.opened.height));
  }
}

TEST_F(SetupStep, BlankBlenderOverrideIsClearedAndSaved) {
  write_file(config_file(), R"({"blenderVersionsDirOverride": "   ", "windowGlass": 0})");
  // A value left in the process-wide override shows that the step clears it; without one, the
  // check for an empty override would pass even if the step did not touch it.
  orvandel::blender::set_versions_dir_override("/somewhere");
  ASSERT_TRUE(open().has_value());
  EXPECT_EQ(orvandel::blender::versions_dir_override(), std::nullopt);
  EXPECT_EQ(loaded().blender_versions_dir_override, std::nullopt);
  EXPECT_NE(read_file(config_file()).find("\"blenderVersionsDirOverride\": null"), std::string::npos);

  write_file(config_file(), R"({"blenderVersionsDirOverride": "  /data/blender ", "windowGlass": 0})");
  // A second start needs a new shell, as the first one already has a window labelled main, and a
  // second window of that label cannot be built.
  shell::FakeShell again;
  ASSERT_TRUE(again.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(root())));
  ASSERT_TRUE(start::open_main_window(again.app(), services_).has_value());
  // The blanks around the path are trimmed before it takes effect.
  EXPECT_EQ(orvandel::blender::versions_dir_override(), std::optional<std::string>("/data/blender"));
  // The override belongs to the process and not to the fixture, so it is taken back here before
  // another test can see it.
  orvandel::blender::set_versions_dir_override(std::nullopt);
}

TEST_F(SetupStep, PrunesLogsAndEmptiesTheRing) {
  // With a retention of 2, the log of 2020 has to go and the two later ones stay.
  write_file(config_file(), R"({"windowGlass": 0, "logRetention": 2})");
  for (const char* name : {"orvandel-2020-01-01_00-00-00.log", "orvandel-2021-01-01_00-00-00.log",
                           "orvandel-2022-01-01_00-00-00.log"}) {
    write_file(root() / "velmoth/gui-logs" / name, "x");
  }
  // The ring is shared by the whole process; one entry is put in so that finding it empty
  // afterwards proves something.
  orvandel::logging::RECENT_LOG_ENTRIES.push(orvandel::logging::LogEntry{});
  ASSERT_TRUE(open().has_value());
  EXPECT_EQ(orvandel::testing::listing(root() / "velmoth/gui-logs"),
            "orvandel-2021-01-01_00-00-00.log orvandel-2022-01-01_00-00-00.log");
  EXPECT_TRUE(orvandel::logging::recent_log_entries().empty());
}

TEST_F(SetupStep, SetupTaskLogsAFailureToOpenTheWindow) {
  // The window exists already, so building it fails.
  fake_.open_window("main");
  support::log::CaptureSink logs;
  std::promise<void> done;
  // The step is reported from the setup task, so the hook must be in place before the task starts.
  // A second "setup done" would make set_value throw, which is why the test also relies on it
  // coming once.
  services_.trace = [&](std::string_view step) {
    if (step == "setup done") done.set_value();
  };
  (void)start::setup_task(fake_.app(), services_);
  // Waiting for the end of the step makes the log complete before it is read. A failed step has to
  // report "setup done" too, or this would wait for ever.
  done.get_future().wait();
  const auto errors = logs.messages(Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "failed to open main window: a window labelled main already exists");
}

}  // namespace

namespace start_tasks_test {

using namespace setup_step_test;

TEST(SetupStepStartTasks, TheEditorRefreshRunsOneSecondAfterStartUnlessStartupChecksAreSkipped) {
  for (const bool skip : {false, true}) {
    SCOPED_TRACE(skip ? "checks skipped" : "checks on");
    TempDir dir;
    shell::FakeShell fake;
    ASSERT_TRUE(fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(dir.path())));
    // The refresh is handed the settings state besides the configuration, so this test registers
    // it as well.
    ASSERT_TRUE(fake.app()->state().manage_emplace<orvandel::state::SettingsState>());
    write_file(dir / "velmoth/gui-config.json", skip ? R"({"skipStartupChecks": true})" : "{}");
    support::tasks::ManualClock clock;
    // Atomic because the refresh counts on a thread of the runtime while the test reads the value
    // here.
    std::atomic<int> calls{0};
    std::promise<void> called;
    {
      // The runtime lives in an inner scope, so that it is destroyed before the count is read for
      // the last time; until then a late refresh could still raise it.
      support::tasks::Runtime runtime;
      start::SetupServices services;
      services.runtime = &runtime;
      services.find_environment = [&] {
        return velmoth_vpm::io::IoResult<velmoth_vpm::io::DefaultEnvironmentIo>(
            velmoth_vpm::io::DefaultEnvironmentIo(dir.path()));
      };
      services.clock = clock.clock();
      services.unity_hub_refresh = [&](auto&, auto&, const auto&) -> std::expected<bool, std::string> {
        // Only the first call may fulfil the promise, as a second set_value would throw. An
        // unwanted second refresh then shows up as a wrong count at the end.
        if (calls++ == 0) called.set_value();
        return false;
      };
      support::log::CaptureSink logs;
      ASSERT_TRUE(start::open_main_window(fake.app(), services).has_value());
      if (!skip) {
        // The task must be asleep on the manual clock before the time moves. If it went to sleep
        // after the advance, its second would start later and the next two steps would miss it.
        clock.wait_for_sleepers(1);
        // 999 ms leave the refresh waiting, and the one that follows completes the second.
        clock.advance(std::chrono::milliseconds(999));
        EXPECT_EQ(calls.load(), 0);
        clock.advance(std::chrono::milliseconds(1));
        called.get_future().wait();
      } else {
        // There is no sleeper to wait for when the checks are skipped, so the clock just moves
        // well past the second.
        clock.advance(std::chrono::seconds(5));
      }
    }  // the runtime ends here: every task it ran is over
    EXPECT_EQ(calls.load(), skip ? 0 : 1);
  }
}

}  // namespace start_tasks_test
