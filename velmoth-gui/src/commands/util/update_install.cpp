/*
 * Registers the command that installs the update found by an earlier check. The handler takes the
 * stored snapshot, compares its version with the caller's and starts an asynchronous run. That run
 * calls install_update with callbacks that report progress, pass on stop requests and end the
 * process. A check must have filled the updater slot beforehand, and each attempt that reaches the
 * slot empties it.
 */
#include <orvandel/commands/util/update_install.hpp>

#include <memory>
#include <utility>
#include <variant>

#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/feature_helpers.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/long_running.hpp>
#include <orvandel/commands/util/update_status.hpp>
#include <orvandel/state/feature_states.hpp>
#include <orvandel/updater/install.hpp>

namespace orvandel::commands::util {

namespace {

using Install = long_running::UtilInstallAndUpgrade;
using Start = AsyncStart<Install::Progress, Install::Result>;

}  // namespace

void define_update_install_arm(Dispatcher& dispatcher, UpdateInstallOptions options) {
  // The arm and each run share one read-only copy of the options, which therefore lives as long as
  // a run still needs it.
  auto shared = std::make_shared<const UpdateInstallOptions>(std::move(options));
  auto defined = dispatcher.define("util_install_and_upgrade", [shared](Invocation& in) -> CommandResult {
    auto slot = managed_state<state::UpdaterState>(in, "updaterState");
    if (!slot) return std::unexpected(std::move(slot.error()));
    auto channel = in.args.required_string("channel");
    if (!channel) return std::unexpected(std::move(channel.error()));
    auto version = in.args.required_u32("version");
    if (!version) return std::unexpected(std::move(version.error()));
    // One exchange whatever follows: a refused or failed run uses the
    // snapshot up as well.
    std::shared_ptr<state::UpdateSnapshot> snapshot = (*slot)->take();
    if (!snapshot) return std::unexpected(CommandError::unrecoverable_message("No update response found"));
    // The number ties the installation to the check the page was shown. If the page sends 3 but a
    // later check stored 4, the command refuses, and a new check is needed because the slot is now
    // empty.
    if (snapshot->version != *version) {
      return std::unexpected(CommandError::unrecoverable_message("Update data version mismatch"));
    }
    // The endpoints and the app pointer are copied out of the invocation, so the run's closure
    // holds its own values and no reference to in.
    const orvandel::updater::UpdateEndpoints endpoints = update_endpoints_of(in);
    std::shared_ptr<shell::App> app = in.call.app;
    auto answer = run_async_command<Install::Progress, Install::Result>(
        in.workers, *channel, in.call.calling_window(), [&]() -> std::expected<Start, CommandError> {
          return Start::next(
              [shared, snapshot, endpoints,
               app](AsyncCommandContext<Install::Progress>& context) -> std::expected<std::monostate, CommandError> {
                // The callbacks refer to context, which is valid here because run is a local of
                // the same function and install_update is called while both exist.
                orvandel::updater::InstallRun run{
                    .program_path = endpoints.program_path,
                    .platform_key = endpoints.platform_key,
                    .public_key = endpoints.public_key,
                    .max_size = shared->max_size,
                    .on_progress =
                        [&context](std::uint64_t received, std::optional<std::uint64_t> total) {
                          (void)context.emit_progress(
                              UpdateDownloadEvent{UpdateDownloadEvent::DownloadProgress{received, total}});
                        },
                    .on_complete =
                        [&context] {
                          (void)context.emit_progress(UpdateDownloadEvent{UpdateDownloadEvent::DownloadComplete{}});
                        },
                    .stopped = [&context] { return context.stop().stop_requested(); },
                    .rename = shared->rename,
                    .exchange = shared->exchange,
                    .start = shared->start,
                    .exit =
                        [app](int code) {
                          // Without an app the call does nothing, so control returns from
                          // install_update to the lines below.
                          if (app) app->exit(code);
                        }};
                auto installed = orvandel::updater::install_update(snapshot->result, run);
                // Comes before the result is read, so a pending stop is dealt with first and not
                // reported as an installation error.
                context.check_stop();
                if (!installed) return std::unexpected(toast_latest_release_error(installed.error()));
                // Only a backend that does not end the process comes back here;
                // the run ends without a finished event, as the process would.
                throw support::tasks::Cancelled{};
              });
        });
    if (!answer) return std::unexpected(CommandFailure(std::move(answer.error())));
    return std::move(*answer);
  });
  // A failed registration is only logged; start-up goes on without this command.
  if (!defined) support::log::error(commands_target, "could not define util_install_and_upgrade: {}", defined.error());
}

}  // namespace orvandel::commands::util
