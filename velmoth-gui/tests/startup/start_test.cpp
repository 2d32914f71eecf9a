// The start-up tasks: seeding the Quillon repository against a fake index
// server over several starts on one environment folder, the Unity Hub refresh
// with fake refreshes, and the window-size keeper driven by fake window
// events on a manual clock.

#include <orvandel/startup/start.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/packages_state.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/environment/settings.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>

#include "../../../support/tests/fake_http_server.hpp"
#include "../support/temp_dir.hpp"

namespace start_test {

namespace fs = std::filesystem;
namespace env = velmoth_vpm::environment;
namespace start = orvandel::startup::start;
using namespace std::chrono_literals;
using orvandel::config::GuiConfig;
using orvandel::shell::FakeShell;
using orvandel::shell::Size;
using orvandel::shell::WindowEvent;
using orvandel::shell::WindowOp;
using orvandel::shell::WindowState;
using orvandel::state::GuiConfigState;
using orvandel::state::PackagesState;
using orvandel::state::SettingsState;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using support::log::Level;
using velmoth_vpm::io::DefaultEnvironmentIo;

/// The records of the start-up tasks' target, as "Level: message".
std::vector<std::string> start_records(const support::log::CaptureSink& sink) {
  std::vector<std::string> out;
  for (const auto& r : sink.records()) {
    // Records of other targets are left out, so a test can compare the whole list and notice one
    // message too many, whatever the layers below have logged.
    if (r.target == start::start_target) out.push_back(fmt::format("{}: {}", support::log::level_name(r.level), r.message));
  }
  return out;
}

/// One run of the program on an environment folder: the window system and
/// the managed state that the tasks look up.
struct Start {
  // Registers the environment and the three states in the shell, as the tasks look them up there.
  // The pool belongs to the caller and has to outlive this object. The checks are EXPECT because
  // the fatal ASSERT forms cannot be used in a constructor.
  Start(const fs::path& root, support::tasks::Pool& pool) : io(root) {
    EXPECT_TRUE(shell.app()->state().manage(io));
    EXPECT_TRUE(shell.app()->state().manage_emplace<SettingsState>());
    EXPECT_TRUE(shell.app()->state().manage_emplace<PackagesState>(pool));
    EXPECT_TRUE(shell.app()->state().manage_emplace<GuiConfigState>(io, pool));
  }
  GuiConfigState& gui_config() { return *shell.app()->try_state<GuiConfigState>(); }
  PackagesState& packages() { return *shell.app()->try_state<PackagesState>(); }
  // Reads the flag in the published record in memory; `seeded_on_disk` of the fixture below reads
  // it from the file. A failed save makes it worthwhile to look at both.
  bool seeded() { return gui_config().get()->config.quillon_repo_seeded; }

  DefaultEnvironmentIo io;
  FakeShell shell;
};

// The id is the part that matters: it names the cached file under Repos and lets the same
// repository be recognised under another address.
constexpr std::string_view quillon_index =
    R"({"id": "com.quillonvr.vpm", "name": "Quillon Shaders", "url": "https://vpm.quillonvr.com/vpm/index.json", "packages": {}})";

// The download goes over real HTTP to a local server, so the tests can count requests, hold an
// answer back or use a port that refuses. Pool, client and folder are shared by the starts of one
// test, while each start gets its own `Start`.
class SeedDefaultRepositories : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* path : {"/vpm/index.json", "/old/index.json"}) {
      fake_.server.Get(path, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(quillon_index), "application/json");
      });
    }
    // An index served only once `during_download_` has run.
    fake_.server.Get("/slow/index.json", [this](const httplib::Request&, httplib::Response& res) {
      // Runs on the side of the server before the answer is set, so whatever the hook does happens
      // while the client is still waiting for its download.
      if (during_download_) during_download_();
      res.set_content(std::string(quillon_index), "application/json");
    });
    // The routes are in place before the server starts to take requests.
    fake_.start();
  }

  void seed(Start& run, const std::string& url) {
    // Joining makes the call synchronous: when it returns, the files, the flag and the log hold
    // their final state and can be checked without waiting.
    start::seed_default_repositories(run.shell.app(), pool_, http_, url).join().value();
  }
  // Loads the settings from the disk at each call, so a test sees what was really saved and not
  // what a state has cached.
  env::Settings settings() const { return *env::Settings::load(DefaultEnvironmentIo(root_.path())); }
  /// What a later start reads of the flag.
  bool seeded_on_disk() const {
    const auto file = root_ / "velmoth/gui-config.json";
    // Without a file the flag counts as not set, which is how a first start finds it.
    return fs::exists(file) && GuiConfig::parse(read_file(file))->quillon_repo_seeded;
  }
  // Counts the requests to all routes, those made by a test's own preparation included; take a
  // difference where that matters.
  std::size_t downloads() const { return fake_.requests().size(); }

  support::testing::FakeHttpServer fake_;
  TempDir root_;
  support::tasks::Pool pool_{{.name = "test-tasks"}};
  std::shared_ptr<const support::http::Client> http_ = *support::http::Client::create();
  support::log::CaptureSink log_;
  std::function<void()> during_download_;
};

TEST_F(SeedDefaultRepositories, FirstStartAddsTheRepositoryAndLaterStartsLeaveItAlone) {
  const std::string url = fake_.url("/vpm/index.json");
  {
    // The inner scope ends the first start before the second one begins, so the second can know of
    // the first through the files alone.
    Start first(root_.path(), pool_);
    // Taken before the seeding, because the test is about the one step up that it causes.
    const auto loads_before = first.packages().load_counter();
    seed(first, url);
    EXPECT_TRUE(first.seeded());
    EXPECT_EQ(first.packages().load_counter(), loads_before + 1);  // the cached collection was dropped
  }
  EXPECT_EQ(start_records(log_), std::vector<std::string>{});
  EXPECT_EQ(downloads(), 1u);
  auto repos = settings().vpm.as_json.user_repos;
  ASSERT_EQ(repos.size(), 1u);
  EXPECT_EQ(repos[0].name, "quillon");
  EXPECT_EQ(repos[0].url->href(), url);
  EXPECT_EQ(repos[0].id, "com.quillonvr.vpm");
  EXPECT_TRUE(repos[0].headers.empty());
  EXPECT_TRUE(fs::exists(root_ / "Repos/com.quillonvr.vpm.json"));
  EXPECT_TRUE(seeded_on_disk());

  // Once seeded, never again: not even after the user removed the repository.
  auto removed = settings();
  // Plays the user who removes the repository, saved to disk so that the second start finds an
  // empty list together with a flag already set.
  removed.vpm.as_json.user_repos.clear();
  ASSERT_TRUE(removed.save(DefaultEnvironmentIo(root_.path())));
  // The snapshot is taken after the removal: the second start must leave exactly this text,
  // without the repository put back.
  const auto settings_file = read_file(root_ / "settings.json");
  Start second(root_.path(), pool_);
  seed(second, url);
  EXPECT_EQ(downloads(), 1u);
  EXPECT_EQ(read_file(root_ / "settings.json"), settings_file);
  EXPECT_EQ(start_records(log_), std::vector<std::string>{});
}

TEST_F(SeedDefaultRepositories, ARepositoryTheUserHasAlreadyCountsAsSeeded) {
  // Added earlier under the very address, or under another address that
  // serves the same repository (same identifier).
  for (const char* earlier : {"/vpm/index.json", "/old/index.json"}) {
    SCOPED_TRACE(earlier);
    // Each pass starts from its own folder, since the flag saved by the first pass would end the
    // second one before it looked at the repositories.
    TempDir root;
    {
      auto s = *env::Settings::load(DefaultEnvironmentIo(root.path()));
      ASSERT_TRUE(env::add_remote_repo(s, DefaultEnvironmentIo(root.path()), *http_,
                                       *support::url::Url::parse(fake_.url(earlier)), {}, "mine"));
      ASSERT_TRUE(s.save(DefaultEnvironmentIo(root.path())));
    }
    const auto settings_file = read_file(root / "settings.json");
    // Adding the earlier repository has itself fetched an index, so the count starts after it.
    const auto downloads_before = downloads();
    log_.clear();

    Start run(root.path(), pool_);
    seed(run, fake_.url("/vpm/index.json"));
    EXPECT_TRUE(run.seeded());
    EXPECT_TRUE(GuiConfig::parse(read_file(root / "velmoth/gui-config.json"))->quillon_repo_seeded);
    // The flag goes to the configuration file, while the settings stay as they were, byte for
    // byte: neither a second entry nor the name "mine" may change.
    EXPECT_EQ(read_file(root / "settings.json"), settings_file);
    for (const auto& r : log_.records()) EXPECT_NE(r.level, Level::Error) << r.target << ": " << r.message;
    // The same address is known without asking; another address is asked
    // for the identifier it serves.
    EXPECT_EQ(downloads() - downloads_before, std::string_view(earlier) == "/vpm/index.json" ? 0u : 1u);
  }
}

TEST_F(SeedDefaultRepositories, TheSettingsStayFreeWhileTheIndexDownloads) {
  // A settings command that comes while the index downloads (a slow or an
  // offline network) is answered at once, not after the download.
  Start run(root_.path(), pool_);
  std::future<bool> command;
  during_download_ = [&] {
    // The async policy gives the command a thread of its own. A deferred one would run only when
    // its result is asked for, and the timed wait below would not see it ready.
    command = std::async(std::launch::async, [&] {
      // Takes the settings for writing and saves them, as a command from the interface would; this
      // has to wait for whoever holds them.
      auto guard = run.shell.app()->try_state<SettingsState>()->load_mut(run.io);
      return guard.has_value() && std::move(*guard).save().has_value();
    });
    // Held by the seeding, the settings would be free only after this answer.
    EXPECT_EQ(command.wait_for(30s), std::future_status::ready) << "the settings were held across the download";
  };
  seed(run, fake_.url("/slow/index.json"));
  // The future is valid only if the handler ran. Calling get on an empty one is undefined, so the
  // test stops here in that case.
  ASSERT_TRUE(command.valid());
  EXPECT_TRUE(command.get());
  EXPECT_TRUE(run.seeded());
  // The command has saved the settings in the middle of the seeding, and the repository must still
  // be added after that.
  EXPECT_EQ(settings().vpm.as_json.user_repos.size(), 1u);
  EXPECT_EQ(start_records(log_), std::vector<std::string>{});
}

TEST_F(SeedDefaultRepositories, OfflineStartLogsOneErrorAndALaterStartAddsIt) {
  // A port where connections are refused fails at once, so the test needs neither a network nor a
  // timeout.
  const std::string offline_url = "http://127.0.0.1:" + std::to_string(support::testing::refused_port()) + "/vpm/index.json";
  {
    Start offline(root_.path(), pool_);
    seed(offline, offline_url);
    EXPECT_FALSE(offline.seeded());
  }
  auto records = start_records(log_);
  ASSERT_EQ(records.size(), 1u);
  // rfind with position 0 tests for a prefix. The text after it is the reason given by the network
  // layer and is left open.
  EXPECT_EQ(records[0].rfind("Error: failed to seed default repositories: adding Quillon repo: ", 0), 0u) << records[0];
  // Nobody asked for it, and it is tried again at the next start: the log keeps it, no toast shows it.
  for (const auto& r : log_.records()) {
    if (r.target == start::start_target) {
      EXPECT_EQ(r.gui_toast, false);
    }
  }
  EXPECT_FALSE(seeded_on_disk());
  EXPECT_TRUE(settings().vpm.as_json.user_repos.empty());
  // Looks through the records of all targets, not just the start-up one: giving up on the download
  // must not leave a settings guard behind that complains.
  for (const auto& r : log_.records()) EXPECT_EQ(r.message.find("dropped without save"), std::string::npos);

  // Without this, the error of the offline start would still be in the list compared below.
  log_.clear();
  Start online(root_.path(), pool_);
  seed(online, fake_.url("/vpm/index.json"));
  EXPECT_EQ(start_records(log_), std::vector<std::string>{});
  EXPECT_TRUE(seeded_on_disk());
  EXPECT_EQ(settings().vpm.as_json.user_repos.size(), 1u);
}

TEST_F(SeedDefaultRepositories, ConfigurationThatCannotBeSavedIsSeededAtTheNextStart) {
  const std::string url = fake_.url("/vpm/index.json");
  {
    Start run(root_.path(), pool_);
    // Made after `Start` has set up its configuration state, so that the obstacle meets the save.
    // The settings are another file and can still be written.
    fs::create_directories(root_ / "velmoth/gui-config.json");  // the save cannot replace a folder
    seed(run, url);
    // The flag in memory follows the save: as that failed, the flag must not read as set in this
    // run either.
    EXPECT_FALSE(run.seeded());
  }
  auto records = start_records(log_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].rfind("Error: failed to seed default repositories: ", 0), 0u) << records[0];
  EXPECT_EQ(settings().vpm.as_json.user_repos.size(), 1u);  // the repository was added all the same

  fs::remove_all(root_ / "velmoth/gui-config.json");
  log_.clear();
  Start next(root_.path(), pool_);
  // The repository is in the settings already, so this start recognises its address, sets the flag
  // and downloads nothing: the count stays at the 1 of the first start.
  seed(next, url);
  EXPECT_TRUE(seeded_on_disk());
  EXPECT_EQ(downloads(), 1u);
  EXPECT_EQ(settings().vpm.as_json.user_repos.size(), 1u);
  EXPECT_EQ(start_records(log_), std::vector<std::string>{});
}

// Parsing has to give the constant back unchanged. If the parser altered it, say by lowering a
// capital in the host, the text would not match the href stored in the settings, and a repository
// already there would not be recognised by its address.
TEST(SeededRepositoryUrl, IsAnHttpsIndexAddressInItsNormalForm) {
  auto url = support::url::Url::parse(start::SEEDED_REPOSITORY_URL);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), start::SEEDED_REPOSITORY_URL);  // compared with stored addresses as text
}

// ---- the Unity Hub refresh ----

TEST(UpdateUnityFromHubAtStart, RefreshesOnceAfterOneSecondAndLogsTheOutcome) {
  // The refresh has three outcomes: true for done, false for no Unity Hub found, and an error
  // whose text is appended to the log line.
  struct Case {
    std::expected<bool, std::string> outcome;
    std::string record;
  };
  const std::vector<Case> cases{
      {true, "Info: finished updating unity from unity hub"},
      {false, "Error: Unity Hub not found"},
      {std::unexpected(std::string("Unity Hub exited with status 3")),
       "Error: failed to update unity from unity hub: Unity Hub exited with status 3"},
  };
  support::tasks::Pool pool{{.name = "test-tasks"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    TempDir root;
    Start run(root.path(), pool);
    support::log::CaptureSink log;
    support::tasks::ManualClock clock;
    std::atomic<int> calls = 0;
    // A plain bool is enough, because it is read after the join. The counter is read while the
    // task may still be running and is therefore atomic.
    bool right_states = false;
    auto task = start::update_unity_from_hub_at_start(
        run.shell.app(), pool,
        [&](SettingsState& settings, GuiConfigState& gui_config, const DefaultEnvironmentIo& io) {
          ++calls;
          // Compares addresses: the refresh must get the very states managed in the shell, since
          // changes made to copies would be lost to the rest of the program.
          right_states = &settings == run.shell.app()->try_state<SettingsState>() && &gui_config == &run.gui_config() &&
                         io.root() == root.path();
          return c.outcome;
        },
        clock.clock());
    // Makes sure that the task has begun its delay before the clock moves; otherwise the second
    // would be counted from a later moment.
    clock.wait_for_sleepers(1);
    EXPECT_EQ(calls, 0);
    clock.advance(999ms);
    // At 999 ms the task must still be waiting, and the next millisecond lets it go.
    EXPECT_FALSE(task.is_finished());
    clock.advance(1ms);
    ASSERT_TRUE(task.join());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(right_states);
    // The list must hold exactly this record, so a second message for the same outcome fails the
    // test as well.
    EXPECT_EQ(start_records(log), std::vector<std::string>{c.record});
  }
}

// ---- the window-size keeper ----

TEST(ToLogicalSize, DividesRoundsAndLimits) {
  // Each side is divided by the scale, rounded and kept within 32 bits: 149 / 1.5 = 99.33 gives
  // 99, 151 / 1.5 = 100.67 gives 101, and 4294967295 / 0.5 stays at 4294967295 instead of wrapping
  // round. A scale of zero, below zero or not a number gives no size.
  struct Case {
    Size physical;
    double scale;
    std::optional<Size> logical;
  };
  const std::vector<Case> cases{
      {{1920, 1080}, 1.5, Size{1280, 720}},
      {{1001, 1003}, 2.0, Size{501, 502}},  // halves round away from zero
      {{149, 151}, 1.5, Size{99, 101}},
      {{0, 0}, 1.25, Size{0, 0}},
      {{4294967295u, 10}, 0.5, Size{4294967295u, 20}},
      {{800, 600}, 0.0, std::nullopt},
      {{800, 600}, -1.0, std::nullopt},
      {{800, 600}, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(start::to_logical_size(c.physical, c.scale), c.logical) << c.physical.width << "x" << c.physical.height
                                                                      << " at " << c.scale;
  }
}

// Resizes go in as physical pixels at a scale of 1.5 and the saved sizes are logical ones. The
// members build on those before them: the folder and the pool come before `run_`, which is made
// from both, and the constructor body attaches the handler once all of them exist.
class MainWindowEventsTest : public ::testing::Test {
 protected:
  MainWindowEventsTest() : run_(root_.path(), pool_) {
    window_.emplace(run_.shell.open_window("main"));
    // Gives the window a readable state before the handler is attached, as a resize is judged by
    // scale and maximized flag.
    set_state(false);
    handler_ = start::watch_main_window(*window_, pool_, clock_.clock());
  }

  // Replaces the whole state, so a work area set earlier is gone after this call; the test about
  // the work area therefore changes a copy of the current state instead.
  void set_state(bool maximized) {
    WindowState state;
    state.visible = true;
    state.scale_factor = 1.5;
    state.maximized = maximized;
    run_.shell.set_window_state("main", state);
  }
  void resize(std::uint32_t width, std::uint32_t height, std::string_view window = "main") {
    run_.shell.window_event(window, WindowEvent{WindowEvent::Resized{{width, height}}});
  }
  /// Lets the pending save run and waits for it.
  void settle() {
    // One second is the delay of the save, so a pending one falls due; the join then waits until
    // the file is written.
    clock_.advance(1s);
    handler_->join_pending();
  }
  const GuiConfig& saved() {
    // Parses the file anew at each call and keeps the result in a member, so the returned
    // reference holds the values until the next call replaces them.
    file_config_ = *GuiConfig::parse(read_file(root_ / "velmoth/gui-config.json"));
    return file_config_;
  }
  std::vector<std::string> save_records() const {
    std::vector<std::string> out;
    for (const auto& r : start_records(log_)) {
      // Both the announcement of a save and its failure contain these words, so a failed save
      // yields two records here.
      if (r.find("window size") != std::string::npos) out.push_back(r);
    }
    return out;
  }

  TempDir root_;
  support::tasks::Pool pool_{{.name = "test-tasks"}};
  Start run_;
  support::tasks::ManualClock clock_;
  std::optional<orvandel::shell::Window> window_;
  std::shared_ptr<start::MainWindowEvents> handler_;
  support::log::CaptureSink log_;
  GuiConfig file_config_;
};

TEST_F(MainWindowEventsTest, SavesTheLogicalSizeOneSecondAfterTheLastResize) {
  resize(1200, 900);
  clock_.advance(300ms);
  resize(1500, 1200);
  clock_.advance(300ms);
  resize(1920, 1080);
  // 1.3 s after the first resize, 0.7 s after the last: the first two were
  // replaced and never save.
  clock_.advance(700ms);
  EXPECT_EQ(save_records(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(root_ / "velmoth/gui-config.json"));
  clock_.advance(300ms);
  handler_->join_pending();

  // 1920 x 1080 at a scale of 1.5 is 1280 x 720. One record in the list shows that the three
  // resizes led to a single save.
  EXPECT_EQ(save_records(), std::vector<std::string>{"Info: saving window size: 1280x720, full: false"});
  EXPECT_EQ(saved().window_size.width, 1280u);
  EXPECT_EQ(saved().window_size.height, 720u);
  EXPECT_FALSE(saved().fullscreen);
  EXPECT_EQ(run_.gui_config().get()->config.window_size.width, 1280u);
}

TEST_F(MainWindowEventsTest, MaximizedKeepsTheLastNormalSizeAndSetsFullscreen) {
  resize(1920, 1080);
  settle();
  // The state changes before the resize is sent, since the flag is read from the window and not
  // from the event.
  set_state(true);
  resize(2880, 1620);
  settle();
  // The log names the size at hand, 2880 / 1.5 = 1920 wide, also when maximized. The file keeps
  // 1280 x 720, so that leaving the maximized state later has a normal size to go back to.
  EXPECT_EQ(save_records(), (std::vector<std::string>{"Info: saving window size: 1280x720, full: false",
                                                      "Info: saving window size: 1920x1080, full: true"}));
  EXPECT_TRUE(saved().fullscreen);
  EXPECT_EQ(saved().window_size.width, 1280u);
  EXPECT_EQ(saved().window_size.height, 720u);

  // Back to a normal size.
  set_state(false);
  // 1650 x 1050 at 1.5 is 1100 x 700, which replaces the stored size now that the window is no
  // longer maximized.
  resize(1650, 1050);
  settle();
  EXPECT_FALSE(saved().fullscreen);
  EXPECT_EQ(saved().window_size.width, 1100u);
  EXPECT_EQ(saved().window_size.height, 700u);
}

TEST_F(MainWindowEventsTest, SmallSizesAndUnreadableWindowsAreIgnored) {
  resize(1920, 1080);
  settle();
  log_.clear();
  // A valid size is saved first, so that an ignored resize can be told by the unchanged text of
  // the file.
  const auto file = read_file(root_ / "velmoth/gui-config.json");

  resize(0, 0);        // minimized
  resize(149, 1080);   // 99 logical pixels wide
  // 148 / 1.5 = 98.67 is rounded to 99 before it is compared, so it still falls under the limit of
  // 100. One side that is too small is enough to ignore the event.
  resize(1920, 148);   // 99 high
  start::watch_main_window(orvandel::shell::Window(run_.shell.app(), "gone"), pool_, clock_.clock());
  resize(1920, 1080, "gone");  // no state to read
  settle();
  EXPECT_EQ(save_records(), std::vector<std::string>{});
  EXPECT_EQ(read_file(root_ / "velmoth/gui-config.json"), file);

  resize(150, 150);  // exactly 100 x 100 counts
  settle();
  EXPECT_EQ(save_records(), std::vector<std::string>{"Info: saving window size: 100x100, full: false"});
}

TEST_F(MainWindowEventsTest, AFailedSaveIsLoggedAndTheNextResizeTriesAgain) {
  // A folder in place of the file makes the save fail, as in the seeding test above.
  fs::create_directories(root_ / "velmoth/gui-config.json");
  resize(1920, 1080);
  settle();
  auto records = save_records();
  // Two records are expected: the announcement that the save begins, then its error.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].rfind("Error: failed to save window size: ", 0), 0u) << records[1];
  // 1300 is the default width. Publishing the new size despite the failure would let memory and
  // file drift apart.
  EXPECT_EQ(run_.gui_config().get()->config.window_size.width, 1300u);  // the published record is unchanged

  fs::remove_all(root_ / "velmoth/gui-config.json");
  // 1800 x 1200 at 1.5 gives 1200 x 800. The failure must not have stopped the handler, so this
  // resize saves normally.
  resize(1800, 1200);
  settle();
  EXPECT_EQ(saved().window_size.width, 1200u);
}

TEST_F(MainWindowEventsTest, ASizeBeyondTheWorkAreaIsSavedCutToIt) {
  // Reads the present state and adds the work area to it, which keeps the scale of 1.5 that the
  // fixture has set.
  WindowState state = run_.shell.window_state("main");
  state.work_area = Size{2880, 1560};  // 1920 x 1040 logical pixels at 1.5
  run_.shell.set_window_state("main", state);
  // The cut is made side by side in logical pixels: 1500 x 3000 is 1000 x 2000 first, and then the
  // height alone drops to 1040. The last case fits and is saved as it is.
  const std::vector<std::pair<Size, Size>> cases = {
      {{90000, 90000}, {1920, 1040}},
      {{1500, 3000}, {1000, 1040}},  // only the height is cut
      {{1800, 1200}, {1200, 800}},
  };
  for (const auto& [physical, logical] : cases) {
    resize(physical.width, physical.height);
    settle();
    EXPECT_EQ(saved().window_size.width, logical.width) << physical.width << "x" << physical.height;
    EXPECT_EQ(saved().window_size.height, logical.height) << physical.width << "x" << physical.height;
  }
}

TEST_F(MainWindowEventsTest, FocusChangesSetTheWebViewMemoryTarget) {
  run_.shell.window_event("main", WindowEvent{WindowEvent::Focused{false}});
  run_.shell.window_event("main", WindowEvent{WindowEvent::Focused{true}});
  std::vector<WindowOp> ops;
  for (const auto& [label, op] : run_.shell.window_ops()) {
    // The operations are recorded for all windows of the shell, so those of the main window are
    // picked out by label.
    if (label == "main") ops.push_back(op);
  }
  // Losing the focus asks for low memory use and gaining it for normal use, one operation per
  // event and in the order of the events.
  EXPECT_EQ(ops, (std::vector<WindowOp>{WindowOp::MemoryUsageLow, WindowOp::MemoryUsageNormal}));

  // No window of this label was opened. The returned handler is dropped at once and still gets the
  // event sent next, so the subscription does not depend on the caller keeping it.
  start::watch_main_window(orvandel::shell::Window(run_.shell.app(), "gone"), pool_, clock_.clock());
  run_.shell.window_event("gone", WindowEvent{WindowEvent::Focused{true}});
  // A missing window ends in one warning and not in a failure; the two focus events of the main
  // window have logged nothing.
  EXPECT_EQ(start_records(log_), std::vector<std::string>{"Warn: memory_level: with_webview failed: window not found"});
}

}  // namespace
