/*
 * Finds the Unity Hub executable, starts it, and hands it the install location. Both the plain
 * start and the location hand-over first go through the same lookup, which may store a newly found
 * path in the settings. The lookup finishes its blocking task, and with it the settings lock,
 * before a second task starts the process, so the lock is never held while Unity Hub runs. The
 * tasks capture locals by reference, which holds because each caller waits for the result before
 * going on.
 */
#include <orvandel/commands/unity_versions/hub_commands.hpp>

#include <utility>

#include <fmt/format.h>

#include <platform/process/capture.hpp>
#include <platform/process/process.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/debug.hpp>
#include <support/url/percent_encoding.hpp>
#include <velmoth_vpm/environment/unity_management.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/unity_versions/install_dir.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/settings_state.hpp>

namespace orvandel::commands::unity_versions {

namespace fs = std::filesystem;
namespace env = velmoth_vpm::environment;
namespace process = platform::process;
using support::error::IoError;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace {

/// "failed to launch Unity Hub: {}" with the system's reason of a failed
/// start (the error's cause), else the error's text; logged.
CommandError launch_failure(const IoError& error) {
  return CommandError::unrecoverable_message(
      fmt::format("failed to launch Unity Hub: {}", error.cause ? error.cause->to_string() : error.to_string()));
}

}  // namespace

std::expected<fs::path, CommandError> locate_unity_hub(state::SettingsState& settings, const DefaultEnvironmentIo& io,
                                                       support::tasks::Pool& blocking,
                                                       const HubCommandOptions& options) {
  // The settings lock is held on the blocking thread from the load to the save.
  auto found = support::tasks::run_blocking(blocking, [&]() -> std::expected<std::optional<std::string>, IoError> {
    // The guard lives inside this task, so every early return below also ends its hold on the
    // settings.
    auto guard = settings.load_mut(io);
    if (!guard) return std::unexpected(std::move(guard.error()));
    std::optional<std::string> hub;
    guard->update([&](env::Settings& value, bool& changed) {
      // A copy, not a reference: the lookup may overwrite this very field, and the comparison
      // afterwards needs the old text.
      const std::string before = value.vpm.as_json.path_to_unity_hub;
      hub = options.candidates ? env::find_unity_hub(value.vpm, io, *options.candidates)
                               : env::find_unity_hub(value.vpm, io);
      // A configured path that was found again compares equal and leaves the flag false; an empty
      // setting replaced by a found path sets it.
      changed = value.vpm.as_json.path_to_unity_hub != before;
    });
    // Nothing found changed nothing: the guard goes unsaved.
    if (!hub) return std::nullopt;
    // Written only when the lookup stored a path: the files are shared with
    // the creator tool, and rewriting an unchanged copy could undo its
    // latest edit.
    if (auto saved = std::move(*guard).save(); !saved) return std::unexpected(std::move(saved.error()));
    return hub;
  });
  // Two layers are unpacked here: the outer one is a failed load, save or task, the inner optional
  // is a lookup that worked but found nothing.
  if (!found) return std::unexpected(CommandError::from_error(found.error()));
  if (!*found) {
    return std::unexpected(CommandError::unrecoverable_message("Unity Hub wasn't found. Set its path in Settings first."));
  }
  return fs::path(std::move(**found));
}

std::expected<void, CommandError> open_unity_hub(state::SettingsState& settings, const DefaultEnvironmentIo& io,
                                                 support::tasks::Pool& blocking, const HubCommandOptions& options) {
  auto hub = locate_unity_hub(settings, io, blocking, options);
  if (!hub) return std::unexpected(std::move(hub.error()));
  // Success here means only that the process was started; how it ends later is not reported to the
  // caller.
  auto started = support::tasks::run_blocking(blocking, [&] {
    return process::spawn_detached(process::Command{.program = *hub,
                                                    .in = process::Stdio::Inherit,
                                                    .out = process::Stdio::Inherit,
                                                    .err = process::Stdio::Inherit});
  });
  if (!started) {
    return std::unexpected(launch_failure(started.error()));
  }
  return {};
}

// The location is one element of its own, so a folder name with spaces stays a single argument.
std::vector<std::string> install_path_arguments(std::string_view location) {
  return env::unity_hub_headless_args({"install-path", "--set", std::string(location)});
}

// With location "/opt/u", output "bad" and error text "denied" the message ends in "/opt/u:
// baddenied"; a line break appears between the two only if the program printed one.
std::string rejected_install_location_message(std::string_view location, std::string_view out, std::string_view err) {
  return fmt::format("Unity Hub rejected install location {}: {}{}", support::url::utf8_lossy(location),
                     support::text::excerpt(out), support::text::excerpt(err));
}

std::expected<void, CommandError> sync_install_dir_to_hub(state::SettingsState& settings,
                                                          const state::GuiConfigState& config,
                                                          const DefaultEnvironmentIo& io,
                                                          support::tasks::Pool& blocking,
                                                          const HubCommandOptions& options) {
  // Owns its text, so the tasks below can refer to it even if the configuration changes meanwhile.
  const std::optional<std::string> location = effective_install_dir(config.get()->config);
  if (!location) return {};
  auto hub = locate_unity_hub(settings, io, blocking, options);
  if (!hub) return std::unexpected(std::move(hub.error()));

  // Keeps a process that never started apart from one that started and then failed, since both
  // leave an IoError in run and only the flag tells which message fits.
  struct Outcome {
    bool started = false;
    std::expected<process::CapturedRun, IoError> run;
  };
  auto outcome = support::tasks::run_blocking(blocking, [&]() -> Outcome {
    auto child = process::spawn(process::captured({.program = *hub, .args = install_path_arguments(*location)}));
    if (!child) return {false, std::unexpected(std::move(child.error()))};
    return {true, process::capture(*child, options.run_limit)};
  });
  // Checked from the outside in: the task itself, then the start or the capture, then the exit
  // status. Reading run before this test would touch a result that does not exist.
  if (!outcome) return std::unexpected(CommandError::from_error(outcome.error()));
  if (!outcome->run) {
    if (!outcome->started) return std::unexpected(launch_failure(outcome->run.error()));
    // The process did start, so the capture's own error, such as passing the run limit, is
    // reported without the launch wording.
    return std::unexpected(CommandError::from_error(outcome->run.error()));
  }
  // Only the exit status decides; text on standard error together with exit code 0 still counts as
  // accepted.
  if (!outcome->run->status.success()) {
    return std::unexpected(CommandError::unrecoverable_message(
        rejected_install_location_message(*location, outcome->run->out, outcome->run->err)));
  }
  return {};
}

}  // namespace orvandel::commands::unity_versions
