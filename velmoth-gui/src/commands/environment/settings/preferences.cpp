/*
 * Stores single settings-page preferences and keeps the zur link registration in step with its
 * preference. The pre-release switch goes through the settings writer and its file save, while the
 * other preferences are set on the GUI configuration's guard. Saving the zur preference also puts
 * a request in the ZurRegistrations queue, which one pool task at a time empties in order. The
 * arms check their managed states and argument before they load anything for writing.
 */
#include <orvandel/commands/environment/settings/preferences.hpp>

#include <string>
#include <utility>

#include <support/json/value.hpp>
#include <support/log/log.hpp>

#include <orvandel/commands/environment/settings/arms.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/deep_link_support/zur_protocol.hpp>

namespace orvandel::commands::environment::settings {

namespace json = support::json;
using orvandel::config::GuiConfig;
using velmoth_vpm::io::DefaultEnvironmentIo;

// The queue lives behind a shared_ptr because a running task holds its own reference, so it stays
// valid even if this object is destroyed first.
ZurRegistrations::ZurRegistrations() : queue_(std::make_shared<Queue>()) {}

void ZurRegistrations::request(support::tasks::Pool& pool, bool use) {
  {
    // Adding the request and testing running happen under one lock. If a task is running, it will
    // find the new entry before it stops; otherwise this call marks the queue as running and
    // starts one. The spawn itself happens after the lock is released.
    std::lock_guard lock(queue_->mutex);
    queue_->pending.push_back(use);
    if (queue_->running) return;
    queue_->running = true;
  }
  (void)pool.spawn([queue = queue_] { drain(queue); });
}

void ZurRegistrations::wait_idle() const {
  std::unique_lock lock(queue_->mutex);
  // Both parts of the condition matter: while the last request is being carried out, pending is
  // already empty but running is still true. An idle queue passes the test at once, without
  // waiting for a notification.
  queue_->idle.wait(lock, [&] { return !queue_->running && queue_->pending.empty(); });
}

// Example: request(true) starts the task, which takes true and leaves pending empty. A
// request(false) made during the installation finds running set and just appends. The next round
// takes false and uninstalls, and the round after that finds nothing and stops.
void ZurRegistrations::drain(const std::shared_ptr<Queue>& queue) {
  for (;;) {
    bool use = false;
    {
      std::lock_guard lock(queue->mutex);
      // The empty test and the reset of running share one locked section. Were they apart, a
      // request could slip in between, see running still true and be left with no task to run it.
      if (queue->pending.empty()) {
        queue->running = false;
        queue->idle.notify_all();
        return;
      }
      use = queue->pending.front();
      queue->pending.pop_front();
    }
    // The registration work runs without the lock, so callers of request are not held up by it.
    if (use) {
      deep_link_support::install_zur_protocol();
    } else {
      deep_link_support::uninstall_zur_protocol();
    }
  }
}

std::expected<void, CommandError> set_show_prerelease_packages(state::SettingsState& settings,
                                                               const DefaultEnvironmentIo& io,
                                                               support::tasks::Pool& blocking, bool value) {
  // A failed load returns before the edit, and the save afterwards consumes the guard, so nothing
  // may use the guard past that point.
  auto guard = support::tasks::run_blocking(blocking, [&] { return settings.load_mut(io); });
  if (!guard) return std::unexpected(CommandError::from_error(guard.error()));
  guard->edit().vpm.as_json.show_prerelease_packages = value;
  auto saved = support::tasks::run_blocking(blocking, [&] { return std::move(*guard).save_files(); });
  if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
  return {};
}

std::expected<void, CommandError> set_use_pellix_for_zur_protocol(state::GuiConfigState& config,
                                                                  ZurRegistrations& registrations,
                                                                  support::tasks::Pool& pool, bool value) {
  state::GuiConfigMutGuard guard = config.load_mut();
  support::log::info(settings_target, "setting use_pellix_for_zur_protocol to {}", value);
  guard.config.use_pellix_for_zur_protocol = value;
  if (auto saved = std::move(guard).save(); !saved) return std::unexpected(CommandError::from_error(saved.error()));
  // This only queues the work. Success here means the value was saved, not that the registration
  // has finished or worked.
  registrations.request(pool, value);
  return {};
}

namespace {

/// A setter of one interface preference: the argument `key` read by `read`,
/// stored by `store`, the whole file saved.
template <class Read, class Store>
Arm config_setter(std::string_view key, Read read, Store store) {
  return [key, read, store](Invocation& in) -> CommandResult {
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(config.error());
    auto value = (in.args.*read)(key);
    if (!value) return std::unexpected(value.error());
    // The argument has been read by now, so a missing or wrongly typed value ends the call before
    // the writable guard is taken.
    state::GuiConfigMutGuard guard = (*config)->load_mut();
    store(guard.config, std::move(*value));
    if (auto saved = std::move(guard).save(); !saved) {
      return std::unexpected(CommandFailure(CommandError::from_error(saved.error())));
    }
    return json::Value();
  };
}

}  // namespace

// The first two arms are written out because they need more than the configuration: one the
// settings, io and blocking pool, the other the registration queue. The remaining three differ in
// key, type and field, so config_setter builds them.
void define_preference_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  (void)dispatcher.define("environment_set_show_prerelease_packages", [&blocking](Invocation& in) -> CommandResult {
    auto settings = managed_state<state::SettingsState>(in, "settings");
    if (!settings) return std::unexpected(settings.error());
    auto io = managed_state<DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(io.error());
    auto value = in.args.required_bool("value");
    if (!value) return std::unexpected(value.error());
    auto done = set_show_prerelease_packages(**settings, **io, blocking, *value);
    if (!done) return std::unexpected(CommandFailure(std::move(done.error())));
    return json::Value();
  });
  (void)dispatcher.define("environment_set_use_pellix_for_zur_protocol", [](Invocation& in) -> CommandResult {
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(config.error());
    auto registrations = managed_state<ZurRegistrations>(in, "zur_registrations");
    if (!registrations) return std::unexpected(registrations.error());
    auto value = in.args.required_bool("usePellixForZurProtocol");
    if (!value) return std::unexpected(value.error());
    // Registration work runs on the invocation's own workers, not on the blocking pool passed to
    // this function.
    auto done = set_use_pellix_for_zur_protocol(**config, **registrations, in.workers, *value);
    if (!done) return std::unexpected(CommandFailure(std::move(done.error())));
    return json::Value();
  });
  (void)dispatcher.define("environment_set_release_channel",
                          config_setter("releaseChannel", &Args::required_string,
                                        [](GuiConfig& c, std::string v) { c.release_channel = std::move(v); }));
  (void)dispatcher.define("environment_set_exclude_vpm_packages_from_backup",
                          config_setter("excludeVpmPackagesFromBackup", &Args::required_bool,
                                        [](GuiConfig& c, bool v) { c.exclude_vpm_packages_from_backup = v; }));
  (void)dispatcher.define("environment_set_backup_format",
                          config_setter("backupFormat", &Args::required_string,
                                        [](GuiConfig& c, std::string v) { c.backup_format = std::move(v); }));
}

}  // namespace orvandel::commands::environment::settings
