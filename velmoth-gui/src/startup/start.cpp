/*
 * Holds the background work around start-up: seeding a repository, refreshing the editor list
 * after a delay, and following the main window's events. The tasks find their state through the
 * application when they run, so it must be managed before they start. Seeding takes the settings
 * lock twice, with the download between, and sets its done flag last. Resize events each schedule
 * a delayed save that replaces the one before, so a burst of them leads to a single write of the
 * configuration.
 */
#include <orvandel/startup/start.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include <support/log/log.hpp>
#include <support/url/url.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>

#include <orvandel/state/packages_state.hpp>

namespace orvandel::startup::start {

namespace {

namespace env = velmoth_vpm::environment;
using velmoth_vpm::io::DefaultEnvironmentIo;

// Turns a missing state into an error text the caller can log. The pointer is borrowed from the
// application, so the caller must hold the application while using it.
template <class T>
std::expected<T*, std::string> require(const shell::App& app, std::string_view name) {
  if (auto* value = app.try_state<T>()) return value;
  return std::unexpected(fmt::format("{} is not managed", name));
}

/// The seeding's steps after the flag check; the error is the message of its
/// one failure record.
std::expected<void, std::string> seed(shell::App& app, DefaultEnvironmentIo& io, state::GuiConfigState& gui_config,
                                      const std::shared_ptr<const support::http::Client>& http_client,
                                      const std::string& repository_url) {
  auto settings_state = require<state::SettingsState>(app, "the settings state");
  if (!settings_state) return std::unexpected(settings_state.error());
  auto packages = require<state::PackagesState>(app, "the packages state");
  if (!packages) return std::unexpected(packages.error());

  // Compares exact address text. The same repository under a different spelling is not found here;
  // the AlreadyAdded case further down catches it by its identifier.
  const auto present_in = [&](const env::Settings& settings) {
    const auto& repos = settings.vpm.as_json.user_repos;
    return std::any_of(repos.begin(), repos.end(), [&](const env::UserRepoSetting& repo) {
      return repo.url && repo.url->href() == repository_url;
    });
  };
  // The download runs with the settings free: every settings read, here
  // and in another copy of the program, would otherwise wait for the
  // network, the retries of an offline start included.
  bool present = false;
  {
    auto guard = (*settings_state)->load_mut(io);
    if (!guard) return std::unexpected(fmt::format("loading settings: {}", guard.error().to_string()));
    present = present_in(guard->settings());
    // Unchanged: this writes nothing and lets the settings go.
    if (auto released = std::move(*guard).save(); !released) return std::unexpected(released.error().to_string());
  }
  std::optional<env::PendingRemoteRepo> pending;
  // When the repository is already there, no address is parsed and no client is needed; `pending`
  // stays empty and the steps below still run, so the flag gets set.
  if (!present) {
    auto url = support::url::Url::parse(repository_url);
    if (!url) return std::unexpected(std::string(support::url::to_string(url.error())));
    if (!http_client) return std::unexpected(std::string("adding Quillon repo: no HTTP client"));
    auto downloaded = env::download_remote_repo(*http_client, std::move(*url), {});
    if (!downloaded) return std::unexpected(fmt::format("adding Quillon repo: {}", downloaded.error().to_string()));
    pending = std::move(*downloaded);
  }

  // Second lock, taken after the network work. What was read under the first one may be out of
  // date by now.
  auto guard = (*settings_state)->load_mut(io);
  if (!guard) return std::unexpected(fmt::format("loading settings: {}", guard.error().to_string()));
  // Read again under the lock: the user may have added it meanwhile.
  if (pending && !present_in(guard->settings())) {
    auto added = guard->update([&](env::Settings& settings, bool& changed) {
      auto r = env::record_remote_repo(settings, io, std::move(*pending), std::string(SEEDED_REPOSITORY_NAME));
      // Only a successful record is marked as a change to the settings.
      changed = r.has_value();
      return r;
    });
    // The same repository under another address (its identifier is known)
    // is the user's already: nothing to add, and nothing to retry.
    if (!added && !std::holds_alternative<env::AddRepositoryErr::AlreadyAdded>(added.error().reason)) {
      return std::unexpected(fmt::format("adding Quillon repo: {}", added.error().to_string()));
    }
    if (!added) support::log::info(start_target, "Quillon repo is present already under another address");
  }
  // The settings are saved before the flag below. The packages cache is then cleared, so that
  // later reads do not use package data from before the new repository.
  if (auto saved = std::move(*guard).save(); !saved) return std::unexpected(saved.error().to_string());

  (*packages)->clear_cache();

  auto config = gui_config.load_mut();
  // Set last: an error at any earlier step returns with the flag still false, and the next start
  // tries again. Once it is stored, a repository the user removes is not added back.
  config.config.quillon_repo_seeded = true;
  if (auto saved = std::move(config).save(); !saved) return std::unexpected(saved.error().to_string());
  return {};
}

// Called on each focus change with the new state; a refusal is only logged, since the window works
// without it.
void memory_level(const shell::Window& window, bool focused) {
  auto set = window.apply(focused ? shell::WindowOp::MemoryUsageNormal : shell::WindowOp::MemoryUsageLow);
  if (!set) support::log::warn(start_target, "memory_level: with_webview failed: {}", set.error().to_string());
}

}  // namespace

support::tasks::JoinHandle<void> seed_default_repositories(std::shared_ptr<shell::App> app,
                                                           support::tasks::Pool& workers,
                                                           std::shared_ptr<const support::http::Client> http_client,
                                                           std::string repository_url) {
  return workers.spawn(
      [app = std::move(app), http_client = std::move(http_client), repository_url = std::move(repository_url)] {
        auto fail = [](const std::string& message) {
          // No user asked for it, and the next start tries again: kept in the log, never a toast.
          support::log::error(start_target, {.gui_toast = false}, "failed to seed default repositories: {}", message);
        };
        // The task owns a share of the application, which keeps the borrowed state pointers usable
        // until it ends.
        auto io = require<DefaultEnvironmentIo>(*app, "the environment");
        if (!io) return fail(io.error());
        auto gui_config = require<state::GuiConfigState>(*app, "the interface configuration");
        if (!gui_config) return fail(gui_config.error());
        // Checked inside the task, before the settings are touched, so a start after a successful
        // seeding neither locks them nor reaches the network.
        if ((*gui_config)->get()->config.quillon_repo_seeded) return;
        if (auto seeded = seed(*app, **io, **gui_config, http_client, repository_url); !seeded) fail(seeded.error());
      });
}

support::tasks::JoinHandle<void> update_unity_from_hub_at_start(std::shared_ptr<shell::App> app,
                                                                support::tasks::Pool& workers, UnityHubRefresh refresh,
                                                                support::tasks::Clock clock) {
  // Fixed on the calling thread, so time spent queued counts towards the delay: with a delay of
  // one second and 300 ms in the queue, the task sleeps 700 ms.
  const auto deadline = clock.now() + start_delay;
  return workers.spawn([app = std::move(app), refresh = std::move(refresh), clock, deadline](std::stop_token stop) {
    auto fail = [](const std::string& message) {
      support::log::error(start_target, "failed to update unity from unity hub: {}", message);
    };
    // Looked up before the wait, so a missing state is reported at once and not after the delay.
    auto settings = require<state::SettingsState>(*app, "the settings state");
    if (!settings) return fail(settings.error());
    auto gui_config = require<state::GuiConfigState>(*app, "the interface configuration");
    if (!gui_config) return fail(gui_config.error());
    auto io = require<DefaultEnvironmentIo>(*app, "the environment");
    if (!io) return fail(io.error());

    // The second test covers a stop that arrives although the deadline has been reached; without
    // it a cancelled task would still run the refresh. Throwing Cancelled ends the task as
    // cancelled and logs no failure here.
    if (!clock.sleep_until(deadline, stop) || stop.stop_requested()) throw support::tasks::Cancelled{};
    auto found = refresh(**settings, **gui_config, **io);
    if (!found) return fail(found.error());
    // Three outcomes: an error was handled above, true means the list was refreshed, and false
    // means no hub was found, which is logged as an error but changes nothing here.
    if (*found) {
      support::log::info(start_target, "finished updating unity from unity hub");
    } else {
      support::log::error(start_target, "Unity Hub not found");
    }
  });
}

void save_window_size(const shell::Window& window, std::uint32_t width, std::uint32_t height, bool maximized,
                      const support::tasks::Clock& clock, support::tasks::Clock::time_point deadline,
                      std::stop_token stop) {
  // A replaced save ends here, even when its deadline has passed meanwhile.
  if (!clock.sleep_until(deadline, stop) || stop.stop_requested()) throw support::tasks::Cancelled{};
  support::log::info(start_target, "saving window size: {}x{}, full: {}", width, height, maximized);
  auto* gui_config = window.app()->try_state<state::GuiConfigState>();
  if (!gui_config) {
    support::log::error(start_target, "failed to save window size: {}", "the interface configuration is not managed");
    return;
  }
  auto guard = gui_config->load_mut();
  // A maximized window leaves window_size alone, so the last ordinary size survives. Going from
  // 1280 x 800 to maximized stores just the flag, and the next start creates the window at 1280 x
  // 800 before maximizing it.
  if (maximized) {
    guard.config.fullscreen = true;
  } else {
    guard.config.window_size = config::WindowSize{width, height};
    guard.config.fullscreen = false;
  }
  if (auto saved = std::move(guard).save(); !saved) {
    support::log::error(start_target, "failed to save window size: {}", saved.error().to_string());
  }
}

std::optional<shell::Size> to_logical_size(shell::Size physical, double scale_factor) {
  // Refuses zero, negative, infinite and NaN factors, which would make the division below
  // meaningless.
  if (!std::isfinite(scale_factor) || scale_factor <= 0) return std::nullopt;
  auto side = [&](std::uint32_t v) {
    // Rounds to the nearest whole pixel: 1920 at a factor of 1.5 gives 1280, and 1001 at 2 gives
    // 501. The clamp matters for very small factors, because converting a double beyond the 32-bit
    // range is undefined.
    const double logical = std::round(static_cast<double>(v) / scale_factor);
    constexpr double max = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(std::clamp(logical, 0.0, max));
  };
  return shell::Size{side(physical.width), side(physical.height)};
}

MainWindowEvents::MainWindowEvents(shell::Window window, support::tasks::Pool& workers, support::tasks::Clock clock)
    : app_(window.app()), label_(window.label()), workers_(&workers), clock_(std::move(clock)) {}

void MainWindowEvents::on_main_window_event(const shell::WindowEvent& event) {
  // The application is held weakly, so this handler does not keep it alive; events that arrive
  // after it is gone are dropped.
  auto app = app_.lock();
  if (!app) return;
  const shell::Window window(std::move(app), label_);
  if (const auto* focus = std::get_if<shell::WindowEvent::Focused>(&event.event)) {
    memory_level(window, focus->focused);
  } else if (const auto* resized = std::get_if<shell::WindowEvent::Resized>(&event.event)) {
    on_resized(window, resized->size);
  }
}

void MainWindowEvents::on_resized(const shell::Window& window, shell::Size physical) {
  // The scale factor, work area and maximized flag come from this one snapshot, so the size and
  // its limit are converted by the same factor. At 1.5, a work area of 2880 x 1620 limits the size
  // to 1920 x 1080.
  auto state = window.state();
  if (!state) return;
  auto logical = to_logical_size(physical, state->scale_factor);
  // A minimized window reports 0 x 0.
  if (!logical || logical->width < 100 || logical->height < 100) return;
  // Never more than the screen can show: a window larger than its monitor's
  // work area would open at that size again at the next start.
  if (state->work_area) {
    if (auto area = to_logical_size(*state->work_area, state->scale_factor)) *logical = shell::fit_within(*logical, *area);
  }
  // Captured now along with the size, so the delayed save writes the pair that belonged to this
  // event and not the window's later state.
  const bool maximized = state->maximized;
  const auto deadline = clock_.now() + start_delay;

  // Held across both stopping the old save and storing the new one, so that two events at once
  // cannot leave a save running that pending_ no longer knows.
  std::lock_guard lock(mutex_);
  // During a drag each event stops the save still waiting from the one before, so only the last
  // size is written, one delay after the final event. A minimize returns earlier and leaves a
  // waiting save in place.
  if (pending_) pending_->request_stop();
  pending_ = workers_->spawn([window, size = *logical, maximized, clock = clock_,
                              deadline](std::stop_token stop) {
    save_window_size(window, size.width, size.height, maximized, clock, deadline, std::move(stop));
  });
}

void MainWindowEvents::join_pending() {
  std::optional<support::tasks::JoinHandle<void>> pending;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock but joined outside it, so resize events are not blocked while this
    // waits. The save is not stopped: the call lasts until its deadline has passed and it has
    // finished. A save scheduled after the swap is not waited for.
    pending.swap(pending_);
  }
  if (pending) (void)pending->join();
}

std::shared_ptr<MainWindowEvents> watch_main_window(shell::Window window, support::tasks::Pool& workers,
                                                    support::tasks::Clock clock) {
  auto handler = std::make_shared<MainWindowEvents>(window, workers, std::move(clock));
  // The callback keeps its own share of the handler, so a caller may drop the returned pointer and
  // events are still handled. Keeping it is needed only to call join_pending. The handler stores
  // the pool by address, so the pool must outlive it.
  window.on_window_event([handler](const shell::WindowEvent& event) { handler->on_main_window_event(event); });
  return handler;
}

}  // namespace orvandel::startup::start
