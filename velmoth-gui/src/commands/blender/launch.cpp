#include <orvandel/commands/blender/launch.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/value.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/debug.hpp>
#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/blender/folders.hpp>
#include <orvandel/blender/names.hpp>
#include <orvandel/blender/probe.hpp>
#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/blender/download.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/project_logs/store.hpp>
#include <orvandel/records/events.hpp>
#include <orvandel/state/feature_states.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::blender {

namespace {

namespace fs = std::filesystem;
namespace process = platform::process;

void send_launch_activity(shell::App& app, std::string message) {
  (void)records::emit_blender_activity_event(app, {.message = std::move(message)});
}

/// The theme chosen for `folder`: that of its first record, when it has one.
std::optional<std::string> chosen_theme(const config::GuiConfig& config, const std::string& folder) {
  const auto it = std::ranges::find_if(config.blender_version_themes,
                                       [&](const config::BlenderVersionTheme& t) { return t.version == folder; });
  if (it == config.blender_version_themes.end()) return std::nullopt;
  return it->theme_id;
}

/// The launch arguments, then "--python" and the path of each startup
/// script that is still a file; each other one is a warning and an event.
std::vector<std::string> launch_arguments(shell::App& app, const config::GuiConfig& config, const std::string& folder) {
  using orvandel::blender::blender_target;
  std::vector<std::string> args;
  const auto meta = config.blender_version_meta.find(folder);
  if (meta == config.blender_version_meta.end()) return args;
  // White space alone gives no argument.
  const config::BlenderVersionMeta& record = meta->second;
  if (const auto& text = record.launch_args) args = split_launch_args(*text);
  for (const std::string& script : record.startup_scripts) {
    std::error_code ec;
    if (fs::is_regular_file(fs::path(script), ec)) {
      args.emplace_back("--python");
      args.push_back(script);
      continue;
    }
    support::log::warn(blender_target, "Startup script for Blender {} no longer exists, skipping: {}", folder, script);
    send_launch_activity(app, fmt::format("Startup script missing, skipped: {}", script));
  }
  return args;
}

/// Whether `folder` is an installed version now, and no removal holds it.
bool still_installed(const fs::path& versions, const std::string& folder) {
  return !BusyVersionFolder::held(folder) && orvandel::blender::find_blender_exe(versions / folder).has_value();
}

std::int64_t unix_millis_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

CommandResult version_launch(Invocation& in, support::tasks::Pool& blocking, const BlenderLaunchOptions& options) {
  using orvandel::blender::blender_target;
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto running = managed_state<state::RunningBlenderState>(in, "running");
  if (!running) return std::unexpected(std::move(running.error()));
  auto folder_arg = in.args.required_string("folder");
  if (!folder_arg) return std::unexpected(std::move(folder_arg.error()));

  auto folder_name = orvandel::blender::listed_or_safe_key(*folder_arg);
  if (!folder_name) return std::unexpected(std::move(folder_name.error()));
  const std::string& folder = *folder_name;
  const std::shared_ptr<const state::GuiConfigSnapshot> snapshot = (*config)->get();

  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  const std::optional<fs::path> build = orvandel::blender::find_blender_exe(*versions / folder);
  if (!build) {
    return std::unexpected(CommandError::unrecoverable_message(fmt::format("Blender {} isn't installed.", folder)));
  }
  const fs::path program = *build / std::string(orvandel::blender::blender_program_name);

  shell::App& app = *in.call.app;
  if (const std::optional<std::string> theme = chosen_theme(snapshot->config, folder)) {
    support::log::info(blender_target, "Applying theme {} to Blender {} before opening", *theme, folder);
    if (auto applied = apply_theme(app, blocking, folder, *theme, options.theme_limit); !applied) {
      support::log::warn(blender_target, "Couldn't apply theme {} before launch: {}", *theme,
                         support::text::debug_string(applied.error()));
      send_launch_activity(app, fmt::format("Theme {} didn't apply. Blender will open with its default look", *theme));
    }
  }

  auto extensions = orvandel::blender::version_extensions_dir(folder);
  if (!extensions) return std::unexpected(CommandError::from_error(extensions.error()));
  support::log::debug(blender_target, "Opening Blender {}: exe={}, extensions_dir={}", folder, program.string(),
                      extensions->string());
  const process::Command command{.program = program,
                                 .args = launch_arguments(app, snapshot->config, folder),
                                 .in = process::Stdio::Inherit,
                                 .out = process::Stdio::Inherit,
                                 .err = process::Stdio::Inherit,
                                 .session = process::Session::New,
                                 .env = {{"BLENDER_USER_EXTENSIONS", extensions->string()}}};
  auto child = process::spawn(command);
  if (!child) {
    return std::unexpected(
        CommandError::unrecoverable_message(fmt::format("Failed to launch Blender: {}", child.error().to_string())));
  }
  const support::tasks::Clock::time_point started = options.clock.now();
  {
    std::lock_guard lock((*running)->mutex);
    // A process kept for the folder before is no longer counted.
    (*running)->running.insert_or_assign(folder, state::RunningBlender{std::move(*child), started});
  }
  send_launch_activity(app, fmt::format("Launching Blender {}\u2026", folder));
  support::log::info(blender_target, "Blender {} launch command issued", folder);

  {
    state::GuiConfigMutGuard guard = (*config)->load_mut();
    // Not for a folder removed meanwhile: a record of it would pass to the
    // next new folder.
    if (still_installed(*versions, folder)) {
      guard.config.blender_version_meta[folder].last_launched = unix_millis_now();
      if (auto saved = std::move(guard).save(); !saved) return std::unexpected(CommandError::from_error(saved.error()));
    }
  }
  project_logs::append_auto_activity((*config)->blocking(), (*io)->root(), folder, "launch", "Launched Blender");
  return support::json::Value();
}

CommandResult versions_running_batch(Invocation& in, const BlenderLaunchOptions& options) {
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  auto running = managed_state<state::RunningBlenderState>(in, "running");
  if (!running) return std::unexpected(std::move(running.error()));

  support::json::Object result;
  std::vector<std::pair<std::string, std::uint64_t>> ended;
  {
    std::lock_guard lock((*running)->mutex);
    auto& map = (*running)->running;
    result.reserve(map.size());
    for (auto it = map.begin(); it != map.end();) {
      // A failed probe counts as an end too.
      auto probe = it->second.child.wait_for(process::Duration(0));
      if (probe && !*probe) {
        result.insert(it->first, support::json::Value(true));
        ++it;
        continue;
      }
      const auto elapsed = options.clock.now() - it->second.started;
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
      ended.emplace_back(it->first, static_cast<std::uint64_t>(std::max<std::int64_t>(seconds, 0)));
      result.insert(it->first, support::json::Value(false));
      it = map.erase(it);
    }
  }
  if (!ended.empty()) {
    auto versions = orvandel::blender::versions_dir();
    state::GuiConfigMutGuard guard = (*config)->load_mut();
    bool changed = false;
    for (const auto& [folder, seconds] : ended) {
      // The time of a version removed while it ran is not kept.
      if (!versions || !still_installed(*versions, folder)) continue;
      guard.config.blender_version_meta[folder].usage_seconds += seconds;
      changed = true;
    }
    if (changed) {
      if (auto saved = std::move(guard).save(); !saved) return std::unexpected(CommandError::from_error(saved.error()));
    }
  }
  return support::json::Value(std::move(result));
}

}  // namespace

std::vector<std::string> split_launch_args(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  bool started = false;
  char quote = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = support::text::decode_utf8(text, pos);
    const std::size_t length = c.length == 0 ? 1 : c.length;
    const std::string_view bytes = text.substr(pos, length);
    pos += length;
    if (quote != 0) {
      if (c.valid && c.code == static_cast<char32_t>(quote)) {
        quote = 0;
      } else {
        current.append(bytes);
      }
    } else if (c.valid && support::text::is_white_space(c.code)) {
      if (started) out.push_back(std::move(current));
      current.clear();
      started = false;
    } else if (c.valid && (c.code == U'"' || c.code == U'\'')) {
      quote = static_cast<char>(c.code);
      started = true;
    } else {
      current.append(bytes);
      started = true;
    }
  }
  if (started) out.push_back(std::move(current));
  return out;
}

void define_launch_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, BlenderLaunchOptions options) {
  auto shared = std::make_shared<const BlenderLaunchOptions>(std::move(options));
  (void)dispatcher.define("blender_version_launch", [&blocking, shared](Invocation& in) -> CommandResult {
    return version_launch(in, blocking, *shared);
  });
  (void)dispatcher.define("blender_versions_running_batch",
                          [shared](Invocation& in) -> CommandResult { return versions_running_batch(in, *shared); });
}

}  // namespace orvandel::commands::blender
