#pragma once
// The program's start, in one fixed order:
//
//   1  logging: the logger is installed; records queue from here on
//   2  the environment root (the creator tool's folder in LocalAppData)
//   3  logging: log folder, this run's file, the thread "logging"
//   4  the panic hook
//   5-9  the application's configuration: the single-instance and dialog
//      plugins; the managed state in its order (environment, HTTP client,
//      settings, updater, packages, changes, templates, running Blender);
//      the schemes "velmoth" and "orvandel-plugin"; the command handler;
//      the setup hook
//   10 the application context, on a thread with an 8 MiB stack
//   11 the build: a later start hands its arguments to the running copy and
//      ends here with 0; else the window system is opened while the web
//      view's stale caches are removed, then its engine is started (the
//      main window's web view, whose process starts while the rest is set
//      up) and it is configured
//   12 the three application-handle slots
//   13 the event loop, until the last window closes (0) or a component asks
//      for another end
//
// Every start-up failure ends the process with 101, but one: without a
// private folder for the single-instance hand-over the program logs a
// warning and runs without it. When the loop is ready the setup hook starts
// the setup step as a task and hands the command line to the command-line
// handler.
//
// Everything the steps touch of the system comes in through
// `StartupServices`, so that tests run the real order on the fake window
// system.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <platform/single_instance/single_instance.hpp>
#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/context/app_context.hpp>
#include <orvandel/logging/logging.hpp>
#include <orvandel/shell/app.hpp>
#include <orvandel/startup/start.hpp>
#include <orvandel/state/http_client.hpp>

namespace orvandel::startup {

inline constexpr std::string_view startup_target = "orvandel";
inline constexpr int failure_status = 101;

/// The window system the program runs on, opened at the build step.
struct Shell {
  std::shared_ptr<shell::App> app;
  /// Runs the event loop (the setup hook first); answers the exit status.
  std::function<int()> run;
  /// Opens or closes a window's developer tools.
  std::function<void(const std::string& window)> toggle_devtools;
  /// The window system's own version (the web view's).
  std::string version;
  /// Starts the web view's engine ahead of the first window (its process
  /// then starts while the program sets itself up); empty: nothing to start.
  std::function<void()> warm_up;
};

using SingleInstanceStart = std::variant<platform::single_instance::Primary, platform::single_instance::HandedOver>;

/// What start-up takes from the system.
struct StartupServices {
  /// The command line, the program first, and the working directory.
  std::vector<std::string> args;
  std::string cwd;

  std::function<std::expected<logging::LogReceiver, std::string>()> initialize_logger;
  std::function<std::expected<void, std::string>(const std::filesystem::path& root, logging::LogReceiver)>
      start_logging;
  std::function<void()> install_panic_hook;
  std::function<velmoth_vpm::io::IoResult<velmoth_vpm::io::DefaultEnvironmentIo>()> find_environment;
  std::function<std::expected<state::SharedHttpClient, support::http::Error>()> new_http_client;
  std::function<std::expected<context::AppContext, context::ContextError>()> create_context;
  /// Becomes the first copy (later starts reach `handler`) or hands `own` over.
  std::function<std::expected<SingleInstanceStart, support::error::IoError>(
      const platform::single_instance::HandOver& own, platform::single_instance::Handler handler)>
      single_instance;
  std::function<std::expected<Shell, shell::ShellError>(std::shared_ptr<const context::AppContext>)> create_shell;
  /// The repository index seeded at the first start; none seeds nothing.
  std::optional<std::string> seeded_repository_url;
  /// The Unity editor list refresh of the start-up checks; empty runs none.
  start::UnityHubRefresh unity_hub_refresh;
  /// The web view's cache folder, cleared before the window system opens.
  std::function<std::optional<std::filesystem::path>()> webview_cache;
  std::function<void(std::string_view)> write_stderr;
  /// Ends the process with the status once start-up or the loop is over
  /// (nothing returns from it); none: `run_program` returns the status.
  std::function<void(int)> end_process;
  /// Told each step as it happens (tests).
  std::function<void(std::string_view)> trace;
  /// When `main` began, in milliseconds since the process start (the
  /// start-up timeline's scale); none: not written.
  std::optional<double> main_entered_ms;
  support::tasks::RuntimeOptions runtime;
};

/// The system's own services for everything but the context and the window
/// system, which the program's `main` chooses.
[[nodiscard]] StartupServices system_services(std::vector<std::string> args);

/// Runs start-up and the event loop; answers the exit status (when
/// `end_process` is not set).
int run_program(StartupServices services);

}  // namespace orvandel::startup
