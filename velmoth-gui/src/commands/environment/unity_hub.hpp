#pragma once
// The editor list refresh from Unity Hub, one run at a time in the process:
// the first caller runs the refresh; a caller that comes while it runs
// waits for it and answers its outcome (true, false, or the error "io
// error" in place of the runner's own error). A run abandoned before its
// end (stopped, or ended by an exception) sets the state idle again in a
// task of its own, and its waiters try again, one of them becoming the next
// runner.
//
//   environment_update_unity_paths_from_unity_hub       -> true | false | CommandError
//   environment_wait_for_unity_hub_update               -> null once no refresh runs
//   environment_is_loading_from_unity_hub_in_progress   -> whether one runs
//
// The start-up task and the first command share the program's state
// (`program_unity_hub_update_state`).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include <support/error/error.hpp>

namespace support::tasks {
class Pool;
}
namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}
namespace velmoth_vpm::unity_hub {
struct HubSyncOptions;
}
namespace orvandel::state {
class SettingsState;
class GuiConfigState;
}  // namespace orvandel::state
namespace orvandel::commands {
class Dispatcher;
}

namespace orvandel::commands::environment::unity_hub {

inline constexpr std::string_view unity_hub_target = "orvandel::commands::environment::unity_hub";

/// What a runner sends each waiter.
enum class UpdateCode : std::uint8_t { True = 0, False = 1, Failed = 2 };

/// The refresh state: idle, or running with the waiters in arrival order.
/// Its lock is held only for short steps, never while a run or a wait goes
/// on. Copies share one state.
class UnityHubUpdateState {
 public:
  /// An abandoned run's reset is posted to `workers`, which must outlive
  /// every run (a pool shutting down takes nothing: the process is ending).
  explicit UnityHubUpdateState(support::tasks::Pool& workers);

  /// Whether a refresh runs now.
  [[nodiscard]] bool in_progress() const;
  /// How many callers wait for the running refresh now.
  [[nodiscard]] std::size_t waiting() const;
  /// At once when idle; else once the running refresh has ended, has been
  /// abandoned, or `stop` is requested.
  void wait_for_update(std::stop_token stop = {}) const;

  struct Shared;

 private:
  friend std::expected<bool, support::error::IoError> update_unity_paths_from_unity_hub(
      UnityHubUpdateState& state,
      const std::function<std::expected<bool, support::error::IoError>(std::stop_token)>& sync, std::stop_token stop);
  friend void reset_unity_hub_update_state(const UnityHubUpdateState& state);

  std::shared_ptr<Shared> shared_;
  support::tasks::Pool* workers_;
};

/// One run of the refresh; `stop` is raised when its caller gives it up.
using UnityHubSync = std::function<std::expected<bool, support::error::IoError>(std::stop_token)>;

/// Runs `sync` once at a time over `state`, as described above. A waiter
/// whose `stop` is requested leaves with the error "task was cancelled".
/// An exception of `sync` passes on to the caller after the reset is posted.
[[nodiscard]] std::expected<bool, support::error::IoError> update_unity_paths_from_unity_hub(
    UnityHubUpdateState& state, const UnityHubSync& sync, std::stop_token stop = {});

/// Drops the waiters (each sees its notifier closed and tries again) and
/// sets the state idle.
void reset_unity_hub_update_state(const UnityHubUpdateState& state);

/// One refresh's run in the program: `sync_unity_installations_from_hub`
/// with the interface's `unityHubAccessMethod` and, for the command road,
/// the settings' Unity Hub lookup (a found path stored, the settings saved
/// when that changed them, before Unity Hub starts). Blocking work goes to
/// `blocking`.
[[nodiscard]] std::expected<bool, support::error::IoError> sync_unity_from_hub(
    state::SettingsState& settings, const state::GuiConfigState& gui_config,
    const velmoth_vpm::io::DefaultEnvironmentIo& io, support::tasks::Pool& blocking,
    const velmoth_vpm::unity_hub::HubSyncOptions& options);

/// The program's refresh state, with a pool of its own for the runs' work
/// and the resets; made on first use and kept for the process.
[[nodiscard]] UnityHubUpdateState& program_unity_hub_update_state();

/// The program's refresh over its state, as the start-up task takes it:
/// the error as its full text.
[[nodiscard]] std::expected<bool, std::string> update_unity_paths_from_unity_hub(
    state::SettingsState& settings, state::GuiConfigState& gui_config, const velmoth_vpm::io::DefaultEnvironmentIo& io);

struct UnityHubArmsOptions {
  /// The state the commands use; the program's when null.
  UnityHubUpdateState* state = nullptr;
  /// One run of the refresh; the program's (`sync_unity_from_hub`) when empty.
  std::function<std::expected<bool, support::error::IoError>(state::SettingsState&, state::GuiConfigState&,
                                                             const velmoth_vpm::io::DefaultEnvironmentIo&,
                                                             std::stop_token)>
      sync;
};

/// Gives the three commands their arms. The refresh takes the managed
/// `SettingsState`, `GuiConfigState` and `DefaultEnvironmentIo`.
void define_unity_hub_arms(Dispatcher& dispatcher, UnityHubArmsOptions options = {});

}  // namespace orvandel::commands::environment::unity_hub
