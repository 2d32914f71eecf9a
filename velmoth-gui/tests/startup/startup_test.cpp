// Start-up on the fake window system: the fixed order of the steps, what
// exists when the loop starts, a later start that hands its arguments over
// and ends with 0 before any setup, and the failures that end with 101.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include <support/log/log.hpp>

#include <orvandel/deep_link_support/deep_link_support.hpp>
#include <orvandel/shell/app_handles.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/startup/startup.hpp>
#include <orvandel/state/feature_states.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/packages_state.hpp>
#include <orvandel/state/settings_state.hpp>

#include "../../../support/tests/fake_http_server.hpp"
#include "../support/temp_dir.hpp"

namespace startup_test {

namespace fs = std::filesystem;
namespace shell = orvandel::shell;
namespace startup = orvandel::startup;
namespace state = orvandel::state;
namespace si = platform::single_instance;
using orvandel::testing::TempDir;
using support::log::Level;
using velmoth_vpm::io::DefaultEnvironmentIo;

/// The steps a run told, in order.
class Steps {
 public:
  // Takes the mutex so that a step may be told on one thread while another waits in wait_for() or
  // copies the list.
  void add(std::string_view step) {
    {
      std::lock_guard lock(mutex_);
      steps_.emplace_back(step);
    }
    // Told after the inner block has released the mutex, so a woken waiter doesn't run straight
    // into a lock that is still held.
    changed_.notify_all();
  }
  void wait_for(std::string_view step) {
    std::unique_lock lock(mutex_);
    // The list is searched before the first sleep and after each wake-up, so a step told before
    // the call counts too. There is no time limit: wait just for a step that the run is bound to
    // tell.
    changed_.wait(lock, [&] { return std::find(steps_.begin(), steps_.end(), step) != steps_.end(); });
  }
  // Returns a copy made under the lock, so the caller can compare it while steps are still being
  // added.
  std::vector<std::string> all() const {
    std::lock_guard lock(mutex_);
    return steps_;
  }

 private:
  // Mutable because all() is const and still has to lock.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> steps_;
};

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("LANGUAGE", "en_US", 1);
    // create_directories() leaves the mode to the umask, so the chmod after it limits the
    // hand-over folder to its owner.
    fs::create_directories(dir_ / "instance");
    ::chmod((dir_ / "instance").c_str(), 0700);
  }
  // These slots and the list of pending repositories belong to the whole process. Emptying them
  // keeps the app or link of one test out of the next, which may count exactly one pending entry.
  void TearDown() override {
    orvandel::deep_link_support::app_handle().reset();
    orvandel::logging::app_handle().reset();
    orvandel::commands::project_logs::app_handle().reset();
    orvandel::deep_link_support::PENDING_ADD_REPOSITORIES.clear();
  }

  /// The services of one run on `fake`; `run` is the fake event loop.
  startup::StartupServices services(shell::FakeShell& fake, Steps& steps, std::function<int(shell::App&)> run) {
    // The callbacks below hold references to this fixture, `fake` and `steps`, so all three must
    // outlive the run. `run` is copied.
    startup::StartupServices s;
    s.args = {"orvandel"};
    s.cwd = dir_.path().string();
    // Only the second half of the channel is handed on; the first ends with the lambda.
    s.initialize_logger = [] {
      auto channel = orvandel::logging::make_log_channel();
      return std::expected<orvandel::logging::LogReceiver, std::string>(std::move(channel.second));
    };
    // Succeeds without starting a thread or using the folder. Tests that look at log records read
    // them from a CaptureSink instead.
    s.start_logging = [](const fs::path&, orvandel::logging::LogReceiver) { return std::expected<void, std::string>(); };
    // Does nothing, so the `panic` records that the failure test looks for are written without
    // help from this callback.
    s.install_panic_hook = [] {};
    // Builds a new value at each call, because a run looks the environment up more than once: the
    // "managed environment" case below fails the second lookup alone.
    s.find_environment = [this] { return velmoth_vpm::io::IoResult<DefaultEnvironmentIo>(DefaultEnvironmentIo(dir_ / "root")); };
    s.new_http_client = [] { return state::new_http_client(); };
    s.create_context = [] {
      return orvandel::context::create_app_context(orvandel::context::make_asset_table({{"/index.html", "<!doctype html>"}}));
    };
    // Both starts of a hand-over test use the same fixture and so the same folder, which is how
    // the later one finds the first.
    s.single_instance = [this](const si::HandOver& own, si::Handler handler)
        -> std::expected<startup::SingleInstanceStart, support::error::IoError> {
      return si::start(dir_ / "instance", own, std::move(handler));
    };
    s.create_shell = [this, &fake, &steps, run](std::shared_ptr<const orvandel::context::AppContext>)
        -> std::expected<startup::Shell, shell::ShellError> {
      steps.add("shell created");
      startup::Shell out;
      // If the old cache is still there when the engine starts, an extra step lands in the list,
      // and the exact comparison in the order test fails.
      out.warm_up = [this, &steps] {
        // The web view's engine uses the cache folder from here on.
        if (fs::exists(dir_ / "webview-cache/WebKitCache")) steps.add("stale caches still there");
        steps.add("engine started");
      };
      out.app = fake.app();
      // The closure keeps its own copy of the app handle, so it doesn't depend on `out`, which is
      // moved or copied away.
      out.run = [app = fake.app(), run] { return run(*app); };
      out.version = "fake";
      return out;
    };
    s.webview_cache = [this] { return std::optional<fs::path>(dir_ / "webview-cache"); };
    // Appends, so that text written in several parts is compared as one string.
    s.write_stderr = [this](std::string_view text) { stderr_ += text; };
    // The program's own steps go into the same list as those added by the fake shell, which gives
    // one common order.
    s.trace = [&steps](std::string_view step) { steps.add(step); };
    return s;
  }

  TempDir dir_;
  std::string stderr_;
};

TEST_F(Startup, RunsTheStepsInOrderAndOpensTheMainWindowFromTheSetupHook) {
  // Planted before the run so that there is something to clear: 2048 bytes are the "2 KB" expected
  // in the log at the end.
  orvandel::testing::write_file(dir_ / "webview-cache/WebKitCache/blob", std::string(2048, 'x'));
  support::log::CaptureSink logs;
  shell::FakeShell fake;
  Steps steps;
  std::vector<std::string> before_setup;
  auto run = [&](shell::App& app) {
    // Everything but the interface configuration exists before the loop runs.
    auto note = [&](std::string_view what, bool present) { before_setup.push_back(fmt::format("{} {}", what, present)); };
    note("DefaultEnvironmentIo", app.try_state<DefaultEnvironmentIo>() != nullptr);
    note("SharedHttpClient", app.try_state<state::SharedHttpClient>() != nullptr);
    note("SettingsState", app.try_state<state::SettingsState>() != nullptr);
    note("UpdaterState", app.try_state<state::UpdaterState>() != nullptr);
    note("PackagesState", app.try_state<state::PackagesState>() != nullptr);
    note("ChangesState", app.try_state<state::ChangesState>() != nullptr);
    note("TemplatesState", app.try_state<state::TemplatesState>() != nullptr);
    note("RunningBlenderState", app.try_state<state::RunningBlenderState>() != nullptr);
    note("GuiConfigState", app.try_state<state::GuiConfigState>() != nullptr);
    // True only if all three process-wide slots already point to the very app that the loop was
    // given.
    note("slots", orvandel::deep_link_support::app_handle().load().get() == &app &&
                      orvandel::logging::app_handle().load().get() == &app &&
                      orvandel::commands::project_logs::app_handle().load().get() == &app);
    EXPECT_TRUE(app.handle_setup());
    // Setup may finish after handle_setup() has returned, so the loop stays until its last step is
    // told.
    steps.wait_for("setup done");
    return 0;
  };
  const int status = startup::run_program(services(fake, steps, run));
  EXPECT_EQ(status, 0);
  // Compares the whole list, so a missing, repeated or misplaced step fails. "setup hook" comes
  // before "build" because it is told ahead of the loop, while "setup done" comes last, from
  // inside it.
  EXPECT_EQ(steps.all(), (std::vector<std::string>{
                             "logger", "environment", "log threads", "panic hook", "builder",
                             "plugin single-instance", "plugin dialogs", "state DefaultEnvironmentIo",
                             "state SharedHttpClient", "state SettingsState", "state UpdaterState",
                             "state PackagesState", "state ChangesState", "state TemplatesState",
                             "state RunningBlenderState", "scheme velmoth", "scheme orvandel-plugin",
                             "command handler", "setup hook", "context", "build", "shell created", "engine started",
                             "slots", "run", "setup done"}));
  EXPECT_EQ(before_setup, (std::vector<std::string>{
                              "DefaultEnvironmentIo true", "SharedHttpClient true", "SettingsState true",
                              "UpdaterState true", "PackagesState true", "ChangesState true", "TemplatesState true",
                              "RunningBlenderState true", "GuiConfigState false", "slots true"}));
  // The interface configuration was absent before setup and is there now, so setup is what adds
  // it.
  EXPECT_NE(fake.app()->try_state<state::GuiConfigState>(), nullptr);
  // An ASSERT, because the next line reads the first element.
  ASSERT_EQ(fake.created_windows().size(), 1u);
  EXPECT_EQ(fake.created_windows()[0].url, "/setup/appearance/");
  EXPECT_EQ(fake.app()->try_state<DefaultEnvironmentIo>()->root(), dir_ / "root");
  EXPECT_TRUE(stderr_.empty()) << stderr_;
  const auto infos = logs.messages(Level::Info);
  EXPECT_NE(std::find(infos.begin(), infos.end(), "cleared 2 KB of browser cache"), infos.end());
}

TEST_F(Startup, SchemesAndCommandsReachTheProgram) {
  shell::FakeShell fake;
  Steps steps;
  // Filled inside the loop and checked after the run. The ASSERT_TRUE lines stop the test before
  // an empty value is read.
  std::optional<shell::SchemeResponse> script;
  std::optional<shell::FakeAnswer> revealed;
  auto run = [&](shell::App& app) {
    (void)app.handle_setup();
    steps.wait_for("setup done");
    shell::SchemeRequest request{"velmoth", "GET", "velmoth://localhost/global-info.js", {}, {}};
    script = fake.request(request);
    // The call is answered through a handle, and wait() gets the answer before the loop ends.
    revealed = fake.call("window_reveal", support::json::Value(support::json::Object{})).wait();
    return 0;
  };
  EXPECT_EQ(startup::run_program(services(fake, steps, run)), 0);
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  // The language is "en" because SetUp() sets LANGUAGE to en_US. Only the start of the script is
  // compared.
  EXPECT_TRUE(script->body.starts_with("globalThis.velmothGlobalInfo = {\"language\":\"en\""));
  ASSERT_TRUE(revealed);
  EXPECT_TRUE(revealed->ok) << revealed->json;
  // The list is exact: the three operations come from the reveal command in this order, and setup
  // may not have added others.
  EXPECT_EQ(
      fake.window_ops(),
      (std::vector<std::pair<std::string, shell::WindowOp>>{
          {"main", shell::WindowOp::Show}, {"main", shell::WindowOp::Focus}, {"main", shell::WindowOp::FocusWebView}}));
}

TEST_F(Startup, ALaterStartHandsItsArgumentsOverAndEndsWithZeroBeforeSetup) {
  shell::FakeShell first_shell;
  Steps first_steps;
  // Two signals order the threads: `first_ready` holds the later start back until the first is
  // listening, and `link_arrived` keeps the first loop running until the link has come.
  std::promise<void> first_ready;
  std::promise<void> link_arrived;
  auto first_run = [&](shell::App& app) {
    (void)app.handle_setup();
    first_steps.wait_for("setup done");
    (void)app.listen("deep-link-add-repository", [&](const shell::Event&) { link_arrived.set_value(); });
    // Must follow listen(); otherwise the link could arrive before anything is there to receive
    // it, and the loop would go on waiting.
    first_ready.set_value();
    link_arrived.get_future().wait();
    return 0;
  };
  // Runs on its own thread because run_program() doesn't return until its loop does.
  std::thread first([&] { EXPECT_EQ(startup::run_program(services(first_shell, first_steps, first_run)), 0); });
  first_ready.get_future().wait();
  // What the running copy's web view has cached since it started is its own.
  orvandel::testing::write_file(dir_ / "webview-cache/WebKitCache/blob", "in use");

  shell::FakeShell second_shell;
  Steps second_steps;
  auto second_services = services(second_shell, second_steps, [](shell::App&) {
    ADD_FAILURE() << "the later start ran a loop";
    return 1;
  });
  // The inner address is percent-encoded, %3A for a colon and %2F for a slash, since it is a query
  // value of the outer one.
  second_services.args = {"orvandel", "zur://vpm/addRepo?url=https%3A%2F%2Fexample.com%2Findex.json"};
  EXPECT_EQ(startup::run_program(std::move(second_services)), 0);
  // Joined before the first shell and the pending list are read, so the first run has ended by
  // then.
  first.join();

  const auto later = second_steps.all();
  ASSERT_FALSE(later.empty());
  EXPECT_EQ(later.back(), "handed over");
  // The later start does reach "build", but the hand-over ends it there, before a shell is made.
  EXPECT_EQ(std::count(later.begin(), later.end(), "build"), 1);
  for (const char* never : {"shell created", "slots", "run", "setup done"}) {
    EXPECT_EQ(std::count(later.begin(), later.end(), never), 0) << never;
  }
  EXPECT_TRUE(second_shell.created_windows().empty());
  // The later start must leave the cache alone, so clearing may not happen before it is known
  // which copy goes on.
  EXPECT_TRUE(fs::exists(dir_ / "webview-cache/WebKitCache/blob"));
  // The running copy took the link and brought its window forward.
  EXPECT_EQ(orvandel::deep_link_support::PENDING_ADD_REPOSITORIES.size(), 1u);
  EXPECT_EQ(first_shell.window_ops(), (std::vector<std::pair<std::string, shell::WindowOp>>{
                                          {"main", shell::WindowOp::Unminimize}, {"main", shell::WindowOp::Focus}}));
}

/// Environment variables set for one scope.
class ScopedEnv {
 public:
  // Has to be written out, because declaring the copy constructor removes the implicit default
  // one.
  ScopedEnv() = default;
  // A copy would restore the same variables a second time.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    // Goes backwards so that the oldest value wins. If X was "a" and is set to "b", then "c", the
    // saved values are "a" and "b"; restoring "b" first and "a" last leaves "a".
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      // No saved value means the variable was not set, which is different from being empty, so it
      // is removed again.
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  void set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before setenv(), which may make the pointer from getenv() invalid.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(Startup, AHandOverFolderThatCannotBeTrustedDoesNotStopTheStart) {
  // A link planted where the hand-over folder goes, and no cache folder to
  // go to instead.
  fs::create_directories(dir_ / "run" / "elsewhere");
  ::chmod((dir_ / "run" / "elsewhere").c_str(), 0700);
  fs::create_directory_symlink(dir_ / "run" / "elsewhere", dir_ / "run" / std::string(orvandel::context::identifier));
  // A plain file at this path means that no folder can be made below it.
  orvandel::testing::write_file(dir_ / "cache", "not a folder");
  // Declared before the services and the run, so the variables stay changed until both are gone.
  ScopedEnv env;
  env.set("XDG_RUNTIME_DIR", (dir_ / "run").string());
  env.set("XDG_CACHE_HOME", (dir_ / "cache").string());

  shell::FakeShell fake;
  Steps steps;
  auto s = services(fake, steps, [&](shell::App& app) {
    EXPECT_TRUE(app.handle_setup());
    steps.wait_for("setup done");
    return 0;
  });
  // Takes the system's own hand-over, asked for after the variables are set; the other services
  // stay those of the fixture.
  s.single_instance = startup::system_services({"orvandel"}).single_instance;
  support::log::CaptureSink logs;
  EXPECT_EQ(startup::run_program(std::move(s)), 0);
  EXPECT_EQ(fake.created_windows().size(), 1u);
  EXPECT_TRUE(stderr_.empty()) << stderr_;
  const auto warnings = logs.messages(Level::Warn);
  // Compares the beginning only, as the reason follows the colon.
  EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& m) {
    return m.starts_with("starting without the single-instance hand-over: ");
  })) << testing::PrintToString(warnings);
  // Nothing may have been created through the link.
  EXPECT_TRUE(fs::is_empty(dir_ / "run" / "elsewhere"));
}

TEST_F(Startup, EveryStartupFailureEndsWith101) {
  // One failing service and where its message must show up. Each case fills one of the two texts
  // and leaves the other empty, which then means that nothing may appear there.
  struct Case {
    std::string name;
    std::function<void(startup::StartupServices&)> break_it;
    std::string stderr_text;  // before the panic hook
    std::string panic;        // after it: the record's message contains this
  };
  auto io_error = [] { return support::error::IoError(support::error::ErrorKind::NotFound, "none"); };
  // Counts environment lookups for the "managed environment" case, whose lambda holds it by
  // reference; the loop sets it back to 0 for each case.
  int lookups = 0;
  const std::vector<Case> cases = {
      {"logger", [](auto& s) { s.initialize_logger = [] { return std::expected<orvandel::logging::LogReceiver, std::string>(std::unexpected("error while setting logger")); }; },
       "error while setting logger\n", ""},
      {"environment", [&](auto& s) { s.find_environment = [&] { return velmoth_vpm::io::IoResult<DefaultEnvironmentIo>(std::unexpected(io_error())); }; },
       "LocalAppData not found\n", ""},
      {"managed environment", [&](auto& s) {
         s.find_environment = [&, this]() -> velmoth_vpm::io::IoResult<DefaultEnvironmentIo> {
           // The first lookup succeeds and the second fails, so the failure comes after the panic
           // hook step and is told as a panic, not on stderr.
           if (++lookups == 2) return std::unexpected(io_error());
           return DefaultEnvironmentIo(dir_ / "root");
         };
       }, "", "panicked at 'LocalAppData not found': "},
      {"http client", [](auto& s) { s.new_http_client = [] { return std::expected<state::SharedHttpClient, support::http::Error>(std::unexpected(support::http::Error{})); }; },
       "", "panicked at 'building client': "},
      {"context", [](auto& s) { s.create_context = [] { return std::expected<orvandel::context::AppContext, orvandel::context::ContextError>(std::unexpected(orvandel::context::ContextError{"x"})); }; },
       "the generated application context failed during creation\n", ""},
      {"window system", [](auto& s) { s.create_shell = [](auto) { return std::expected<startup::Shell, shell::ShellError>(std::unexpected(shell::ShellError{"cannot open the display"})); }; },
       "", "panicked at 'error while building application: cannot open the display': "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lookups = 0;
    // The fixture lives through all the cases and its text only grows, so it is emptied for each.
    stderr_.clear();
    shell::FakeShell fake;
    Steps steps;
    auto s = services(fake, steps, [](shell::App&) {
      ADD_FAILURE() << "the loop ran";
      return 0;
    });
    // Runs after services() so that it replaces the working callback.
    c.break_it(s);
    // A new sink for each case, so panics of earlier cases aren't counted.
    support::log::CaptureSink logs;
    EXPECT_EQ(startup::run_program(std::move(s)), 101);
    EXPECT_EQ(stderr_, c.stderr_text);
    std::vector<std::string> panics;
    for (const auto& r : logs.records()) {
      if (r.target == "panic") panics.push_back(r.message);
    }
    if (c.panic.empty()) {
      EXPECT_TRUE(panics.empty());
    } else {
      ASSERT_EQ(panics.size(), 1u);
      // The message must begin with the thread's name and the case's text, such as "thread 'main'
      // panicked at 'building client': "; details may follow.
      EXPECT_TRUE(panics[0].starts_with("thread 'main' " + c.panic)) << panics[0];
    }
    EXPECT_TRUE(fake.created_windows().empty());
  }
}

TEST(SharedHttpClient, EveryRequestCarriesTheProgramsUserAgent) {
  support::testing::FakeHttpServer server;
  server.server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  server.start();
  auto client = state::new_http_client();
  ASSERT_TRUE(client.has_value());
  auto url = support::url::Url::parse(server.url("/"));
  ASSERT_TRUE(url.has_value());
  // The request gives no headers of its own, so the User-Agent that the server sees comes from the
  // client.
  auto answer = client->client->get(support::http::Request{*url, {}});
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("User-Agent"), "Orvandel/1.2.3");
  // The limits are read from the client's options; no request here runs into them.
  const auto& options = client->client->options();
  EXPECT_EQ(options.connect_timeout, std::chrono::seconds(10));
  EXPECT_EQ(options.read_timeout, std::chrono::seconds(10));
  EXPECT_EQ(options.total_timeout, std::chrono::seconds(60));
}

}  // namespace
