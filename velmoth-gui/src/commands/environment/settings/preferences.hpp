#pragma once
// The single preferences of the settings page:
//
//   environment_set_show_prerelease_packages         {value: bool}                        settings.json
//   environment_set_use_pellix_for_zur_protocol      {usePellixForZurProtocol: bool}      gui-config.json
//   environment_set_release_channel                  {releaseChannel: text}               gui-config.json
//   environment_set_exclude_vpm_packages_from_backup {excludeVpmPackagesFromBackup: bool} gui-config.json
//   environment_set_backup_format                    {backupFormat: text}                 gui-config.json
//
// Each takes its store's writable guard, replaces the one value as passed
// (texts are not checked; their readers interpret them), writes the whole
// file also when the value did not change, and answers null. A failed load
// or save is the `Unrecoverable` error of its text; the file keeps its
// previous value.
//
// The `zur` preference also registers this program as the user's handler of
// `zur` links, or takes the registration back, in a background task started
// once the value is saved. The tasks run one after the other in the order of
// the calls, so the last value asked for is the one registered in the end.

#include <condition_variable>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>

#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/settings_state.hpp>

namespace orvandel::commands::environment::settings {

/// The queue of `zur` registration work, managed by the application: at
/// most one task of it runs at a time, and the queued requests run in the
/// order they were made. A failure is only logged, by the registration
/// itself (target "orvandel::deep_link_support").
class ZurRegistrations {
 public:
  ZurRegistrations();
  ZurRegistrations(const ZurRegistrations&) = delete;
  ZurRegistrations& operator=(const ZurRegistrations&) = delete;

  /// Queues the registration (`use` true) or its removal, and starts a task
  /// on `pool` to run the queue when none is running.
  void request(support::tasks::Pool& pool, bool use);
  /// Blocks until every request made so far has run.
  void wait_idle() const;

 private:
  struct Queue {
    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    std::deque<bool> pending;
    bool running = false;
  };
  static void drain(const std::shared_ptr<Queue>& queue);
  std::shared_ptr<Queue> queue_;
};

/// `showPrereleasePackages` set and all settings files written.
[[nodiscard]] std::expected<void, CommandError> set_show_prerelease_packages(
    state::SettingsState& settings, const velmoth_vpm::io::DefaultEnvironmentIo& io, support::tasks::Pool& blocking,
    bool value);

/// Logs "setting use_pellix_for_zur_protocol to {}" (info), saves the value
/// and, only when that succeeded, queues the registration work on `pool`.
[[nodiscard]] std::expected<void, CommandError> set_use_pellix_for_zur_protocol(state::GuiConfigState& config,
                                                                                ZurRegistrations& registrations,
                                                                                support::tasks::Pool& pool, bool value);

/// Defines the five setters.
void define_preference_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::environment::settings
