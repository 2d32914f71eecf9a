/*
 * Lets one caller at a time refresh the Unity paths from Unity Hub while later callers block, each
 * on a one-shot channel of its own. The `running` flag and the list of senders sit behind one
 * mutex in `Shared`: a caller that finds the flag clear sets it, calls the sync without the lock,
 * then takes the list back and sends each waiter a code. If the sync throws, `UpdateGuard` posts a
 * reset that destroys the senders, which wakes the waiters without a code. The rest supplies the
 * program's own sync, pool and state, and binds them to the dispatcher's commands.
 */
#include <orvandel/commands/environment/unity_hub.hpp>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <support/json/value.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/environment/unity_management.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/unity_hub/discovery.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/settings_state.hpp>

namespace orvandel::commands::environment::unity_hub {

namespace fs = std::filesystem;
namespace json = support::json;
namespace env = velmoth_vpm::environment;
namespace hub = velmoth_vpm::unity_hub;
using support::error::ErrorKind;
using support::error::IoError;
using velmoth_vpm::io::DefaultEnvironmentIo;

// Named rather than anonymous: a member of the state below holds senders,
// and its type has external linkage.
namespace update_codes {

/// One waiter's one-shot channel: one code, or the sender gone without one.
struct Slot {
  std::mutex mutex;
  // The `_any` variant is needed because its `wait` accepts a stop token, so a stop request wakes
  // the waiter without a notify from the sender.
  std::condition_variable_any changed;
  std::optional<UpdateCode> code;
  bool sender_gone = false;
  bool receiver_gone = false;
};

class CodeSender {
 public:
  explicit CodeSender(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  CodeSender(CodeSender&&) noexcept = default;
  CodeSender& operator=(CodeSender&&) = delete;
  CodeSender(const CodeSender&) = delete;
  ~CodeSender() {
    // A moved-from sender has no slot. Senders are moved into the waiter list and again when the
    // vector grows; without this test the emptied ones would dereference null here.
    if (!slot_) return;
    {
      std::lock_guard lock(slot_->mutex);
      slot_->sender_gone = true;
    }
    slot_->changed.notify_all();
  }
  /// False when the waiter has gone away.
  bool send(UpdateCode code) {
    {
      std::lock_guard lock(slot_->mutex);
      // Checked under the same lock the receiver's destructor takes, so a code is stored only
      // while the receiver still exists.
      if (slot_->receiver_gone) return false;
      slot_->code = code;
    }
    slot_->changed.notify_all();
    return true;
  }

 private:
  std::shared_ptr<Slot> slot_;
};

class CodeReceiver {
 public:
  explicit CodeReceiver(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  CodeReceiver(CodeReceiver&&) noexcept = default;
  CodeReceiver& operator=(CodeReceiver&&) = delete;
  CodeReceiver(const CodeReceiver&) = delete;
  ~CodeReceiver() {
    // `one_shot` moves its receiver into the pair, and the emptied temporary must not report the
    // waiter as gone.
    if (!slot_) return;
    std::lock_guard lock(slot_->mutex);
    slot_->receiver_gone = true;
  }
  /// The code; none when the sender went without one or `stop` came first.
  std::optional<UpdateCode> wait(std::stop_token stop) {
    std::unique_lock lock(slot_->mutex);
    slot_->changed.wait(lock, stop, [&] { return slot_->code.has_value() || slot_->sender_gone; });
    // Reads the code itself rather than the result of the wait, so a code that arrived wins over a
    // stop requested at the same moment.
    return slot_->code;
  }

 private:
  std::shared_ptr<Slot> slot_;
};

std::pair<CodeSender, CodeReceiver> one_shot() {
  auto slot = std::make_shared<Slot>();
  return {CodeSender(slot), CodeReceiver(slot)};
}

// Waiters get this code and not the outcome, so the runner's error stays with the runner.
UpdateCode code_of(const std::expected<bool, IoError>& outcome) {
  if (!outcome) return UpdateCode::Failed;
  return *outcome ? UpdateCode::True : UpdateCode::False;
}

}  // namespace update_codes

using update_codes::code_of;
using update_codes::CodeReceiver;
using update_codes::CodeSender;
using update_codes::one_shot;

// `mutex` guards both other members. Senders are added only while `running` is true, and both ways
// back to idle empty the list in the same locked step, so no waiter is left behind in an idle
// state.
struct UnityHubUpdateState::Shared {
  std::mutex mutex;
  bool running = false;
  std::vector<CodeSender> waiters;

  void reset() {
    // Declared outside the locked block so that the senders die after the unlock. Each destructor
    // wakes a waiter, which may at once want `mutex` to try again.
    std::vector<CodeSender> dropped;
    {
      std::lock_guard lock(mutex);
      dropped.swap(waiters);
      running = false;
    }
    // The waiters learn it outside the lock.
  }
};

namespace {

/// Armed while the runner's run is out: when the run ends any other way
/// than through the runner taking the waiter list back, the reset is
/// posted as a task of its own (never run here).
class UpdateGuard {
 public:
  UpdateGuard(std::shared_ptr<UnityHubUpdateState::Shared> shared, support::tasks::Pool& workers)
      : shared_(std::move(shared)), workers_(&workers) {}
  UpdateGuard(const UpdateGuard&) = delete;
  UpdateGuard& operator=(const UpdateGuard&) = delete;
  ~UpdateGuard() {
    // The posted task takes over this guard's reference to the state, so the reset can still run
    // after the runner's frame has unwound.
    if (!armed_) return;
    (void)workers_->spawn([shared = std::move(shared_)] { shared->reset(); });
  }
  void disarm() { armed_ = false; }

 private:
  std::shared_ptr<UnityHubUpdateState::Shared> shared_;
  support::tasks::Pool* workers_;
  bool armed_ = true;
};

}  // namespace

UnityHubUpdateState::UnityHubUpdateState(support::tasks::Pool& workers)
    : shared_(std::make_shared<Shared>()), workers_(&workers) {}

// A snapshot: the answer may be out of date as soon as the lock is released.
bool UnityHubUpdateState::in_progress() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->running;
}

std::size_t UnityHubUpdateState::waiting() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->waiters.size();
}

void UnityHubUpdateState::wait_for_update(std::stop_token stop) const {
  std::unique_lock lock(shared_->mutex);
  if (!shared_->running) return;
  auto [sender, receiver] = one_shot();
  // Joins the list under the same lock that saw `running` set, so the runner cannot finish in
  // between and leave this waiter without a wake-up.
  shared_->waiters.push_back(std::move(sender));
  // The runner needs this mutex to finish, so waiting with it held would block both for good.
  lock.unlock();
  (void)receiver.wait(std::move(stop));
}

void reset_unity_hub_update_state(const UnityHubUpdateState& state) { state.shared_->reset(); }

std::expected<bool, IoError> update_unity_paths_from_unity_hub(UnityHubUpdateState& state, const UnityHubSync& sync,
                                                               std::stop_token stop) {
  UnityHubUpdateState::Shared& shared = *state.shared_;
  // A pass ends in a return unless the run waited for was abandoned. Say A runs while B and C
  // wait: if A's sync gives false, B and C return false without calling their own. If it throws,
  // both come round again; the first to take the lock becomes the runner and the other waits for
  // it.
  for (;;) {
    std::unique_lock lock(shared.mutex);
    if (shared.running) {
      support::log::debug(unity_hub_target, "update unity paths requested but already updating, waiting for it to finish");
      auto [sender, receiver] = one_shot();
      shared.waiters.push_back(std::move(sender));
      lock.unlock();
      const std::optional<UpdateCode> code = receiver.wait(stop);
      if (code) {
        switch (*code) {
          case UpdateCode::True: return true;
          case UpdateCode::False: return false;
          case UpdateCode::Failed: break;
        }
        return std::unexpected(IoError(ErrorKind::Other, "io error"));
      }
      // No code means either a stop or an abandoned run. The stop is tested first, so a caller
      // that gave up does not start a run of its own.
      if (stop.stop_requested()) return std::unexpected(IoError(ErrorKind::Interrupted, "task was cancelled"));
      support::log::debug(unity_hub_target, "previous update failed with panic or was canceled, retrying");
      continue;
    }

    // Set before the unlock, so a second caller cannot also see the state idle and start another
    // run.
    shared.running = true;
    shared.waiters.clear();
    lock.unlock();
    // Stands before the sync, so an exception from there or from the lines after it still leads to
    // a reset.
    UpdateGuard guard(state.shared_, *state.workers_);
    support::log::debug(unity_hub_target, "updating unity paths from unity hub");
    std::expected<bool, IoError> outcome = sync(stop);
    support::log::debug(unity_hub_target, "updating unity paths from unity hub finished, notifying waiters");
    const UpdateCode code = code_of(outcome);
    std::vector<CodeSender> waiters;
    {
      std::lock_guard relock(shared.mutex);
      // Taking the list, going idle and disarming form one locked step. A caller that came before
      // it gets this run's code; one that comes after starts a new run. A guard still armed past
      // this point could reset that newer run.
      waiters.swap(shared.waiters);
      shared.running = false;
      guard.disarm();
    }
    // Sent without the state's lock. A false result only means that the waiter has left, so it is
    // ignored.
    for (CodeSender& waiter : waiters) (void)waiter.send(code);
    return outcome;
  }
}

std::expected<bool, IoError> sync_unity_from_hub(state::SettingsState& settings, const state::GuiConfigState& gui_config,
                                                 const DefaultEnvironmentIo& io, support::tasks::Pool& blocking,
                                                 const hub::HubSyncOptions& options) {
  using orvandel::config::UnityHubAccessMethod;
  // Every setting other than `CallHub` is treated as `ReadConfig`.
  const auto method = gui_config.get()->config.unity_hub_access_method == UnityHubAccessMethod::CallHub
                          ? hub::HubAccessMethod::CallHub
                          : hub::HubAccessMethod::ReadConfig;
  // Captures this function's parameters by reference, so it may be called only until this function
  // returns.
  const hub::LocateUnityHub locate = [&]() -> std::expected<std::optional<fs::path>, IoError> {
    auto guard = support::tasks::run_blocking(blocking, [&] { return settings.load_mut(io); });
    if (!guard) return std::unexpected(std::move(guard.error()));
    std::optional<std::string> found;
    guard->update([&](env::Settings& value, bool& changed) {
      // The lookup may store a path in the settings, so the old one is copied first. If "A" was
      // stored and "B" is there afterwards, `changed` is true; if "A" is still there, it is false,
      // even though a path was found.
      const std::string before = value.vpm.as_json.path_to_unity_hub;
      found = env::find_unity_hub(value.vpm, io);
      changed = value.vpm.as_json.path_to_unity_hub != before;
    });
    // Written only when the lookup stored a path: the files hold the user's
    // repository credentials and are not rewritten at every refresh.
    auto saved = support::tasks::run_blocking(blocking, [&] { return std::move(*guard).save(); });
    // A failed save ends the lookup with an error, even when a path was found.
    if (!saved) return std::unexpected(std::move(saved.error()));
    // Finding no Unity Hub is a success with an empty value, not an error.
    if (!found) return std::optional<fs::path>();
    return std::optional<fs::path>(fs::path(std::move(*found)));
  };
  return hub::sync_unity_installations_from_hub(method, locate, io, blocking, options);
}

namespace {

struct Program {
  // Must stay ahead of `state`, whose initializer takes a reference to it; members are built in
  // the order of declaration.
  support::tasks::Pool pool{{.name = "unity-hub"}};
  UnityHubUpdateState state{pool};
};

Program& program() {
  // Kept to the end of the process: a run or a reset may still be under
  // way while static objects are destroyed.
  static Program* const instance = new Program();
  return *instance;
}

UnityHubSync program_sync(state::SettingsState& settings, state::GuiConfigState& gui_config,
                          const DefaultEnvironmentIo& io) {
  // The callable keeps references, so the three objects must outlive each call of it. The stop
  // token is not passed on to the run.
  return [&settings, &gui_config, &io](std::stop_token) {
    return sync_unity_from_hub(settings, gui_config, io, program().pool, hub::HubSyncOptions{});
  };
}

}  // namespace

UnityHubUpdateState& program_unity_hub_update_state() { return program().state; }

std::expected<bool, std::string> update_unity_paths_from_unity_hub(state::SettingsState& settings,
                                                                   state::GuiConfigState& gui_config,
                                                                   const DefaultEnvironmentIo& io) {
  // Goes through the same state as the commands, so this call may find a run under way and wait
  // for it; a failure then reads as the waiters' general error, not the runner's.
  auto outcome = update_unity_paths_from_unity_hub(program_unity_hub_update_state(),
                                                   program_sync(settings, gui_config, io));
  if (!outcome) return std::unexpected(outcome.error().to_string());
  return *outcome;
}

void define_unity_hub_arms(Dispatcher& dispatcher, UnityHubArmsOptions options) {
  // The arms outlive this call, so they share the options through a pointer.
  auto shared = std::make_shared<UnityHubArmsOptions>(std::move(options));
  const auto state_of = [shared]() -> UnityHubUpdateState& {
    // Chosen at each invocation, so defining the arms does not yet create the program's pool and
    // state. A state given in the options must outlive the arms.
    return shared->state ? *shared->state : program_unity_hub_update_state();
  };
  (void)dispatcher.define("environment_update_unity_paths_from_unity_hub",
                          [shared, state_of](Invocation& in) -> CommandResult {
                            auto settings = managed_state<state::SettingsState>(in, "settings");
                            if (!settings) return std::unexpected(settings.error());
                            auto config = managed_state<state::GuiConfigState>(in, "config");
                            if (!config) return std::unexpected(config.error());
                            auto io = managed_state<DefaultEnvironmentIo>(in, "io");
                            if (!io) return std::unexpected(io.error());
                            UnityHubSync sync = program_sync(**settings, **config, **io);
                            if (shared->sync) {
                              // Capturing locals by reference works because a runner calls `sync`
                              // before the next statement returns; an invocation that ends up
                              // waiting for another's run does not call it at all.
                              sync = [&](std::stop_token stop) { return shared->sync(**settings, **config, **io, stop); };
                            }
                            auto outcome = update_unity_paths_from_unity_hub(state_of(), sync);
                            if (!outcome) return std::unexpected(CommandFailure(CommandError::from_error(outcome.error())));
                            return json::Value(*outcome);
                          });
  (void)dispatcher.define("environment_wait_for_unity_hub_update", [state_of](Invocation&) -> CommandResult {
    // Passes no stop token, so the command blocks until the running refresh ends or is abandoned.
    state_of().wait_for_update();
    return json::Value();
  });
  (void)dispatcher.define("environment_is_loading_from_unity_hub_in_progress",
                          [state_of](Invocation&) -> CommandResult { return json::Value(state_of().in_progress()); });
}

}  // namespace orvandel::commands::environment::unity_hub
