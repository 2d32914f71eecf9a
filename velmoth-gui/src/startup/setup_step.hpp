#pragma once
// The setup step: the start-up task that the setup hook starts once the event
// loop is ready. It loads the interface configuration and publishes it as
// managed state (after two repairs: a blank Blender folder override is
// removed and the window glass level goes back to 0), prunes the log folder,
// empties the ring of recent log entries and creates the one main window,
// hidden, on the first page of the interface; the interface reveals the
// window once it has painted. The web view's caches are removed earlier, by
// start-up, before the web view's engine starts (`clear_stale_webview_caches`).
//
//   auto done = start::setup_task(app, services);   // detached on the workers
//
// Log target `orvandel::commands::start`.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/config/gui_config.hpp>
#include <orvandel/shell/app.hpp>
#include <orvandel/startup/start.hpp>

namespace orvandel::startup::start {

inline constexpr std::string_view setup_target = "orvandel::commands::start";

inline constexpr std::string_view main_window_title = "Orvandel PELLIX";
inline constexpr shell::Size main_window_min_size{1100, 650};
/// The window colour when no usable theme colour is set: #0a0a0c.
inline constexpr shell::Rgba default_background{10, 10, 12, 255};
inline constexpr std::string_view default_background_text = "#0a0a0c";
inline constexpr std::string_view default_foreground_text = "#e9e9ee";
inline constexpr std::string_view bootstrap_style_id = "orvandel-bootstrap-theme";

/// The first page: the route of the first unfinished first-run setup page
/// of `config::setup_pages`, or "/library" when all are done.
[[nodiscard]] std::string_view first_route(std::uint32_t setup_process_progress);

/// A colour text "#rrggbb" (any number of leading "#", blanks around it,
/// hexadecimal digits in either case), opaque; none for anything else.
[[nodiscard]] std::optional<shell::Rgba> parse_theme_color(std::string_view text);

/// The colour as "#rrggbb" in lower case.
[[nodiscard]] std::string color_text(const shell::Rgba& color);

/// The background and text colours the page is painted with before the
/// interface's own styles load. Only colours that `parse_theme_color`
/// accepts reach the page (in their "#rrggbb" form); any other stored text
/// gives the default, so a theme cannot put arbitrary text into a style rule.
struct BootstrapColors {
  std::string background;
  std::string foreground;
};
[[nodiscard]] BootstrapColors bootstrap_colors(const std::optional<config::CustomTheme>& theme);

/// The script run in the main frame of every document before its own
/// scripts: paints the root element in the two colours and, once the head
/// exists, adds the style element "orvandel-bootstrap-theme" with
/// "html,body{background:<bg>;color:<fg>;}". Both texts go in as JSON string
/// literals.
[[nodiscard]] std::string theme_bootstrap_script(std::string_view background, std::string_view foreground);

/// Whether the main frame may navigate to `url`: only the interface's own
/// origin (the app scheme on "localhost") and the "velmoth" scheme on
/// "localhost", compared as whole origins (scheme, host and port).
[[nodiscard]] bool navigation_allowed(std::string_view url);

/// The settings of the main window for a configuration. A stored size is
/// cut down to `work_area` (logical pixels) when one is known, so a size
/// larger than the screen never reaches the window.
[[nodiscard]] shell::WindowOptions main_window_options(const config::GuiConfig& config,
                                                       std::optional<shell::Size> work_area = std::nullopt);

// ---- the web view's folders ----

/// Where the web view keeps its data and its caches.
struct WebviewFolders {
  /// "<LocalAppData>/com.orvandel.companion".
  std::filesystem::path data;
  /// "<XDG cache>/com.orvandel.companion".
  std::filesystem::path cache;
};
/// None when the local application data folder cannot be found.
[[nodiscard]] std::optional<WebviewFolders> webview_folders();

/// The engine's cache folders removed at every start, relative to the web
/// view's cache folder (the folders of this system's engine).
inline constexpr std::array<std::string_view, 2> webview_cache_folders = {"WebKitCache", "CacheStorage"};

/// Removes each folder of `folders` below `base` that is a real folder (a
/// file or a symbolic link is left alone) and logs "cleared {} KB of browser
/// cache" with the sizes of the removed files. Answers the bytes freed.
std::uint64_t clear_stale_webview_caches(const std::filesystem::path& base,
                                         std::span<const std::string_view> folders = webview_cache_folders);

// ---- the step ----

/// What the setup step uses besides the application.
struct SetupServices {
  /// The program's task runtime; must outlive the step and its tasks.
  support::tasks::Runtime* runtime = nullptr;
  /// The environment root, found afresh (for the log pruning).
  std::function<velmoth_vpm::io::IoResult<velmoth_vpm::io::DefaultEnvironmentIo>()> find_environment =
      &velmoth_vpm::io::DefaultEnvironmentIo::for_local_app_data;
  /// The repository index seeded once per configuration; none seeds nothing
  /// (tests that must not reach the network).
  std::optional<std::string> seeded_repository_url;
  /// The editor list refresh run one second after start unless the start-up
  /// checks are skipped; empty runs none.
  UnityHubRefresh unity_hub_refresh;
  /// The clock of the start-up tasks' waits (tests pass a manual one).
  support::tasks::Clock clock;
  /// Told "setup done" when the step has ended (tests).
  std::function<void(std::string_view)> trace;
};

/// The body of the step: configuration, repairs, pruning, window.
/// Fails only when the window cannot be built or maximized.
[[nodiscard]] std::expected<shell::Window, shell::ShellError> open_main_window(const std::shared_ptr<shell::App>& app,
                                                                              const SetupServices& services);

/// Starts the step on the runtime's workers without waiting; a failure is
/// logged as "failed to open main window: {}".
support::tasks::JoinHandle<void> setup_task(std::shared_ptr<shell::App> app, SetupServices services);

}  // namespace orvandel::startup::start
