#pragma once
// Background work started with the program: adding the shader maker
// Quillon's VPM repository once per configuration, refreshing the Unity
// editor list from Unity Hub one second after start, and remembering the main
// window's size one second after the user stopped resizing it.
//
// None of them delays the window or ends the process; each reports only in
// the log (target `orvandel::commands::start`). They run on the task runtime
// and look up the managed state they need in the application:
// `DefaultEnvironmentIo`, `SettingsState`, `PackagesState`, `GuiConfigState`.
//
//   start::seed_default_repositories(app, runtime.workers(), http);
//   start::update_unity_from_hub_at_start(app, runtime.workers(), refresh);
//   start::watch_main_window(window, runtime.workers());

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <support/http/client.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/shell/app.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/settings_state.hpp>

namespace orvandel::startup::start {

/// The target these tasks have always logged on; log filters name it.
inline constexpr std::string_view start_target = "orvandel::commands::start";

/// The index of Quillon's VPM repository. Stored repository addresses are
/// compared with it as exact text.
inline constexpr std::string_view SEEDED_REPOSITORY_URL = "https://vpm.quillonvr.com/vpm/index.json";
static_assert(SEEDED_REPOSITORY_URL.size() == 40);
static_assert(SEEDED_REPOSITORY_URL.starts_with("https://") && SEEDED_REPOSITORY_URL.ends_with("/vpm/index.json"));

/// The name the seeded repository is added under.
inline constexpr std::string_view SEEDED_REPOSITORY_NAME = "quillon";

/// How long the Unity Hub refresh and the window-size save wait.
inline constexpr std::chrono::seconds start_delay{1};

/// Adds the repository at `repository_url` to the user repositories (name
/// "quillon", no request headers), saves the settings, drops the cached
/// package collection and sets `quillonRepoSeeded` in the interface
/// configuration. Does nothing when the flag is set already. A repository
/// with that address, or with the same identifier under another address,
/// counts as added. Any failure is one error record, "failed to seed default
/// repositories: {}", and leaves the flag unset, so the next start tries again.
/// Runs as a task on `workers`; the program never waits for it.
support::tasks::JoinHandle<void> seed_default_repositories(
    std::shared_ptr<shell::App> app, support::tasks::Pool& workers,
    std::shared_ptr<const support::http::Client> http_client,
    std::string repository_url = std::string(SEEDED_REPOSITORY_URL));

/// The Unity Hub refresh: true when Unity Hub was found and the editor list
/// was refreshed from it, false when Unity Hub was not found, or the error's
/// text. It may wait for a refresh that is running already.
using UnityHubRefresh = std::function<std::expected<bool, std::string>(
    state::SettingsState&, state::GuiConfigState&, const velmoth_vpm::io::DefaultEnvironmentIo&)>;

/// One second after it is called, runs `refresh` once and logs its outcome:
/// "finished updating unity from unity hub" (info), "Unity Hub not found"
/// (error) or "failed to update unity from unity hub: {}" (error).
support::tasks::JoinHandle<void> update_unity_from_hub_at_start(std::shared_ptr<shell::App> app,
                                                                support::tasks::Pool& workers, UnityHubRefresh refresh,
                                                                support::tasks::Clock clock = {});

/// Stores the main window's size in the interface configuration once
/// `deadline` has passed: when `maximized`, `fullscreen` becomes true and
/// `windowSize` keeps the last normal size; otherwise `windowSize` becomes
/// {width, height} (logical pixels) and `fullscreen` false. A stop requested
/// before the deadline saves nothing. Failure is logged ("failed to save
/// window size: {}").
void save_window_size(const shell::Window& window, std::uint32_t width, std::uint32_t height, bool maximized,
                      const support::tasks::Clock& clock, support::tasks::Clock::time_point deadline,
                      std::stop_token stop);

/// A physical size in logical pixels at `scale_factor`: each side divided,
/// rounded to the nearest whole number and limited to 0 ... 4294967295.
/// None when the scale factor is not a positive finite number.
[[nodiscard]] std::optional<shell::Size> to_logical_size(shell::Size physical, double scale_factor);

/// The main window's event handler: sets the web view's memory target on
/// focus changes, and keeps one pending window-size save per window,
/// replacing it on every counted resize, so a resize gesture is saved once.
/// The size saved is at most the work area of the window's monitor.
class MainWindowEvents {
 public:
  MainWindowEvents(shell::Window window, support::tasks::Pool& workers, support::tasks::Clock clock = {});
  MainWindowEvents(const MainWindowEvents&) = delete;
  MainWindowEvents& operator=(const MainWindowEvents&) = delete;

  /// Runs on the window system's thread; never waits for a task.
  void on_main_window_event(const shell::WindowEvent& event);

  /// Waits for the pending save, if any (for tests: the program never waits).
  void join_pending();

 private:
  void on_resized(const shell::Window& window, shell::Size physical);

  // Not a `Window`, which would keep the application (which keeps this
  // handler) alive for ever.
  std::weak_ptr<shell::App> app_;
  std::string label_;
  support::tasks::Pool* workers_;
  support::tasks::Clock clock_;
  std::mutex mutex_;
  std::optional<support::tasks::JoinHandle<void>> pending_;
};

/// Makes a handler for `window` and registers it for the window's events.
std::shared_ptr<MainWindowEvents> watch_main_window(shell::Window window, support::tasks::Pool& workers,
                                                    support::tasks::Clock clock = {});

}  // namespace orvandel::startup::start
