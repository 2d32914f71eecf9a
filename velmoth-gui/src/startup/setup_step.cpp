/*
 * Takes the interface from its stored configuration to a hidden main window. The pure functions
 * choose the first page, reduce theme colours to a strict form and fill in the window options; the
 * cache helpers work on plain folders and need no application. open_main_window joins the pieces
 * in a fixed order: load and repair the configuration, publish it as managed state, start the
 * background tasks that look that state up, then create and watch the window. setup_task runs all
 * of this on a worker and logs a failure.
 */
#include <orvandel/startup/setup_step.hpp>
#include <orvandel/startup/sweep.hpp>

#include <cstdlib>

#include <fmt/format.h>

#include <platform/known_folder/known_folder.hpp>
#include <support/json/value.hpp>
#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/url/url.hpp>

#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/config/setup_pages.hpp>
#include <orvandel/context/app_context.hpp>
#include <orvandel/deep_link_support/zur_protocol.hpp>
#include <orvandel/logging/logging.hpp>
#include <orvandel/logging/timeline.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>

namespace orvandel::startup::start {

namespace fs = std::filesystem;
namespace json = support::json;
namespace timeline = logging::timeline;

// ---- pure parts ----

std::string_view first_route(std::uint32_t progress) {
  const auto page = config::first_unfinished_setup_page(progress);
  return page ? config::setup_page_info(*page).route : "/library";
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(blanks);
  return s.substr(first, last - first + 1);
}

}  // namespace

std::optional<shell::Rgba> parse_theme_color(std::string_view text) {
  // Blanks go first and "#" second, so "##0A0a0C" gives 10, 10, 12, while "# 0a0a0c" is refused:
  // the blank after the "#" stays and makes seven characters.
  std::string_view s = trim(text);
  while (s.starts_with('#')) s.remove_prefix(1);
  if (s.size() != 6) return std::nullopt;
  std::array<std::uint8_t, 3> channels{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = hex_digit(s[2 * i]);
    const int low = hex_digit(s[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    channels[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return shell::Rgba{channels[0], channels[1], channels[2], 255};
}

std::string color_text(const shell::Rgba& color) { return fmt::format("#{:02x}{:02x}{:02x}", color.r, color.g, color.b); }

BootstrapColors bootstrap_colors(const std::optional<config::CustomTheme>& theme) {
  BootstrapColors colors{std::string(default_background_text), std::string(default_foreground_text)};
  if (!theme) return colors;
  // Each colour falls back on its own, so a bad background keeps a good text colour. Parsing and
  // formatting again also normalizes: " #FFaa00 " becomes "#ffaa00".
  if (auto bg = parse_theme_color(theme->background)) colors.background = color_text(*bg);
  if (auto fg = parse_theme_color(theme->text)) colors.foreground = color_text(*fg);
  return colors;
}

std::string theme_bootstrap_script(std::string_view background, std::string_view foreground) {
  // The JSON text brings its own quotes, so each value is pasted into the script as a complete
  // string literal; the template must not add quotes around {0}, {1} or {2}.
  const std::string bg = json::to_compact(json::Value(background));
  const std::string fg = json::to_compact(json::Value(foreground));
  const std::string id = json::to_compact(json::Value(bootstrap_style_id));
  // Doubled braces are fmt's escape for a literal brace. The root element is painted at once;
  // step() then retries on each animation frame until the head exists, and the id check keeps a
  // second style element from being added.
  return fmt::format(
      R"JS((function () {{
  var background = {0};
  var foreground = {1};
  var root = document.documentElement;
  if (root) {{
    root.style.backgroundColor = background;
    root.style.color = foreground;
  }}
  function step() {{
    if (!document.head) {{
      requestAnimationFrame(step);
      return;
    }}
    if (document.getElementById({2})) return;
    var style = document.createElement("style");
    style.id = {2};
    style.textContent = "html,body{{background:" + background + ";color:" + foreground + ";}}";
    document.head.appendChild(style);
  }}
  step();
}})();
)JS",
      bg, fg, id);
}

bool navigation_allowed(std::string_view text) {
  auto url = support::url::Url::parse(text);
  if (!url || url->hostname() != "localhost" || url->port()) return false;
  const std::string_view scheme = url->scheme();
  return scheme == "orvandel-app" || scheme == "velmoth";
}

shell::WindowOptions main_window_options(const config::GuiConfig& config, std::optional<shell::Size> work_area) {
  shell::WindowOptions o;
  o.label = std::string(context::main_window_label);
  o.title = std::string(main_window_title);
  o.url = std::string(first_route(config.setup_process_progress));
  // Both sides must reach 101 before a stored size is used: 1280 x 100 leaves inner_size unset, as
  // does a size of zero.
  if (config.window_size.width >= 101 && config.window_size.height >= 101) {
    o.inner_size = shell::Size{config.window_size.width, config.window_size.height};
    if (work_area) o.inner_size = shell::fit_within(*o.inner_size, *work_area);
  }
  o.min_inner_size = main_window_min_size;
  o.resizable = true;
  o.decorations = false;
  o.visible = false;
  o.transparent = config.window_glass != 0 && !config.reduce_visual_effects;
  // The window itself gets the same colour, with the same fallback, as the page script below, so
  // the area behind the page matches what the page paints first.
  o.background = default_background;
  if (config.custom_theme) {
    if (auto color = parse_theme_color(config.custom_theme->background)) o.background = *color;
  }
  const auto colors = bootstrap_colors(config.custom_theme);
  o.initialization_script = theme_bootstrap_script(colors.background, colors.foreground);
  o.allow_navigation = [](std::string_view url) { return navigation_allowed(url); };
  return o;
}

// ---- the web view's folders ----

std::optional<WebviewFolders> webview_folders() {
  auto local = platform::known_folder::local_app_data();
  if (!local) return std::nullopt;
  fs::path cache_base;
  // A relative XDG_CACHE_HOME is ignored, as the XDG rules ask; an empty one is not absolute and
  // is passed over as well. Next comes ".cache" in the home folder, and the data folder's base is
  // the last resort.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && fs::path(xdg).is_absolute()) {
    cache_base = xdg;
  } else if (auto home = platform::known_folder::home()) {
    cache_base = *home / ".cache";
  } else {
    cache_base = *local;
  }
  return WebviewFolders{*local / std::string(context::identifier), cache_base / std::string(context::identifier)};
}

namespace {

/// The sizes of the files below a real folder, entering real folders only.
std::uint64_t folder_size(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Errors about a single entry go to their own code and skip just that entry. `ec` belongs to
    // the walk: once it is set the loop ends, and the total so far is returned.
    std::error_code entry_ec;
    // symlink_status looks at the link and not its target, so a linked file adds nothing to the
    // total.
    const auto status = it->symlink_status(entry_ec);
    if (entry_ec) continue;
    if (fs::is_regular_file(status)) {
      const auto size = it->file_size(entry_ec);
      if (!entry_ec) total += size;
    }
  }
  return total;
}

}  // namespace

std::uint64_t clear_stale_webview_caches(const fs::path& base, std::span<const std::string_view> folders) {
  std::uint64_t freed = 0;
  for (const auto folder : folders) {
    const fs::path path = base / fs::path(std::string(folder));
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (ec || !fs::is_directory(status)) continue;
    // Measured before the removal, since afterwards there is nothing left to count.
    const std::uint64_t size = folder_size(path);
    fs::remove_all(path, ec);
    // A removal that fails part way counts as nothing freed, even if some files are gone. The log
    // line divides whole numbers: 1500 bytes show as 1 KB.
    if (!ec) freed += size;
  }
  support::log::info(setup_target, "cleared {} KB of browser cache", freed / 1024);
  return freed;
}

// ---- the step ----

std::expected<shell::Window, shell::ShellError> open_main_window(const std::shared_ptr<shell::App>& app,
                                                                const SetupServices& services) {
  // A missing environment or runtime ends the step here, before anything is loaded. Later on,
  // failed repairs, seeding or pruning let the start continue; a refused publication of the state,
  // a failed window creation or a failed maximize ends it.
  auto* io = app->try_state<velmoth_vpm::io::DefaultEnvironmentIo>();
  if (!io) return std::unexpected(shell::ShellError{"the environment is not managed"});
  if (!services.runtime) return std::unexpected(shell::ShellError{"no task runtime"});
  auto& runtime = *services.runtime;

  // Loads (or falls back to the defaults) and remembers the file's path.
  timeline::mark("setup: started");
  auto gui_config = std::make_shared<state::GuiConfigState>(*io, runtime.blocking());
  timeline::mark("setup: configuration loaded");

  const std::optional<std::string> stored_override = gui_config->get()->config.blender_versions_dir_override;
  const std::string trimmed = stored_override ? std::string(trim(*stored_override)) : std::string();
  // The trimmed text is what takes effect, but a non-blank override stays in the configuration as
  // it was written. Only one that is blank throughout is removed from it below.
  blender::set_versions_dir_override(trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed));
  if (stored_override && trimmed.empty()) {
    auto guard = gui_config->load_mut();
    guard.config.blender_versions_dir_override.reset();
    if (auto saved = std::move(guard).save(); !saved) {
      support::log::error(setup_target, "failed to clear stray empty Blender folder override: {}",
                          saved.error().to_string());
    }
  }
  // Without a file (a first start) nothing stored changes: the level is
  // reset in memory, and the first save writes it.
  if (gui_config->get()->config.window_glass != 0 &&
      !gui_config->change_unstored([](config::GuiConfig& c) { c.window_glass = 0; })) {
    auto guard = gui_config->load_mut();
    guard.config.window_glass = 0;
    if (auto saved = std::move(guard).save(); !saved) {
      support::log::error(setup_target, "failed to reset window_glass: {}", saved.error().to_string());
    }
  }
  timeline::mark("setup: configuration repaired");
  // This must come before the tasks below are started: the seeding and the editor refresh look
  // GuiConfigState up in the application and give up with an error when it is not managed.
  if (auto managed = app->state().manage_shared(gui_config); !managed) return std::unexpected(managed.error());

  // A copy taken after the repairs; the log retention and the start-up switches below are read
  // from it.
  const config::GuiConfig config = gui_config->get()->config;

  if (services.seeded_repository_url) {
    if (auto* http = app->try_state<state::SharedHttpClient>()) {
      (void)seed_default_repositories(app, runtime.workers(), http->client, *services.seeded_repository_url);
    } else {
      support::log::error(setup_target, "failed to seed default repositories: {}",
                          "the shared HTTP client is not managed");
    }
  }

  // The root lives only inside this block while the sweep may run later, so the task takes its own
  // copy of the path. When no environment is found, both the log pruning and the sweep are
  // skipped.
  if (auto root = services.find_environment()) {
    logging::clean_logs(root->root(), config.log_retention);
    // What runs killed before this start left (no running copy holds it).
    (void)runtime.blocking().spawn([folder = fs::path(root->root())] { sweep_killed_runs(sweep_places(folder)); });
  }
  logging::clear_recent_log_entries();
  timeline::mark("setup: logs pruned");

  if (!config.skip_startup_checks && services.unity_hub_refresh) {
    (void)update_unity_from_hub_at_start(app, runtime.workers(), services.unity_hub_refresh, services.clock);
  }
  if (config.use_pellix_for_zur_protocol) {
    (void)runtime.workers().spawn([] { deep_link_support::install_zur_protocol(); });
  }

  // Read again because the tasks started above share this state and may have saved to it
  // meanwhile; the window is built from the current values.
  const config::GuiConfig fresh = gui_config->get()->config;
  shell::WindowOptions options = main_window_options(fresh, app->work_area());

  auto window = app->create_window(std::move(options));
  if (!window) return std::unexpected(window.error());
  timeline::mark("setup: main window created");
  // `fullscreen` stands for a maximized window, as save_window_size stores it. The window is
  // created with its ordinary size first and maximized afterwards.
  if (fresh.fullscreen) {
    if (auto maximized = window->apply(shell::WindowOp::Maximize); !maximized) {
      return std::unexpected(maximized.error());
    }
  }
  (void)watch_main_window(*window, runtime.workers(), services.clock);
  return *window;
}

support::tasks::JoinHandle<void> setup_task(std::shared_ptr<shell::App> app, SetupServices services) {
  // Taken before `services` is moved into the task. The reference is to the runtime's own pool, so
  // the move does not affect it. The runtime pointer must not be null here, since this runs before
  // open_main_window checks it.
  auto& workers = services.runtime->workers();
  return workers.spawn([app = std::move(app), services = std::move(services)] {
    if (auto opened = open_main_window(app, services); !opened) {
      support::log::error(setup_target, "failed to open main window: {}", opened.error().to_string());
    }
    // Reached after success and after a logged failure alike.
    if (services.trace) services.trace("setup done");
  });
}

}  // namespace orvandel::startup::start
