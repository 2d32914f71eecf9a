#include <orvandel/commands/blender/versions.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>

#include <platform/path/path.hpp>
#include <support/json/value.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/blender/names.hpp>
#include <orvandel/blender/probe.hpp>
#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/blender/download.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/records/events.hpp>
#include <orvandel/state/feature_states.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::blender {

namespace {

namespace fs = std::filesystem;
namespace json = support::json;
namespace path = platform::path;
using orvandel::blender::blender_target;

void send_phase(shell::App& app, const std::string& version, std::string phase) {
  (void)records::emit_blender_download_progress_event(app, {.version = version, .phase = std::move(phase)});
}

/// Drops what the configuration keeps about the version `key`, so that a
/// later folder cannot inherit it; a failed save is only a warning.
void forget_version(state::GuiConfigState& config, const std::string& key) {
  state::GuiConfigMutGuard guard = config.load_mut();
  config::GuiConfig& c = guard.config;
  bool changed = c.blender_version_meta.erase(key) > 0;
  changed = c.blender_project_status_overrides.erase(key) > 0 || changed;
  changed = std::erase_if(c.blender_version_themes, [&](const auto& t) { return t.version == key; }) > 0 || changed;
  changed = c.blender_version_size_cache.erase(key) > 0 || changed;
  if (!changed) return;
  if (auto saved = std::move(guard).save(); !saved) {
    support::log::warn(blender_target, "failed to save config after removing Blender version {}: {}", key,
                       saved.error().to_string());
  }
}

CommandResult versions_installed(Invocation& in, support::tasks::Pool& blocking) {
  auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  auto names = blocking.spawn([folder = *versions] { return list_installed_version_names(folder); }).join();
  if (!names) {
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("blender_versions_installed panicked: {}", names.error().to_string())));
  }
  json::Array out;
  out.reserve(names->size());
  for (std::string& name : *names) out.emplace_back(std::move(name));
  return json::Value(std::move(out));
}

CommandResult versions_dir_get(Invocation& in) {
  auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  return json::Value(path_text_lossy(*versions));
}

CommandResult versions_remove(Invocation& in, support::tasks::Pool& blocking, const RemoveTree& remove) {
  auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto version = in.args.required_string("version");
  if (!version) return std::unexpected(std::move(version.error()));
  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  const std::optional<fs::path> target = removal_target(*versions, *version);
  if (!target) {
    return std::unexpected(
        CommandError::unrecoverable_message("refusing to remove a folder outside the Blender versions directory"));
  }
  // The program's own working folders (".staging-", ".download-", ".old-")
  // belong to the install that holds their name.
  if (target->filename().native().starts_with('.')) {
    return std::unexpected(
        CommandError::unrecoverable_message("refusing to remove a working folder of the Blender versions directory"));
  }
  // Not while an install of the same folder runs.
  auto busy = BusyVersionFolder::take(orvandel::blender::name_text(target->filename()));
  if (!busy) return std::unexpected(std::move(busy.error()));
  struct stat st {};
  if (::lstat(target->c_str(), &st) != 0) return json::Value();
  // Only builds: a versions folder pointed at a general folder never loses
  // an unrelated child.
  if (!orvandel::blender::find_blender_exe(*target)) {
    return std::unexpected(
        CommandError::unrecoverable_message("refusing to remove a folder that holds no Blender build"));
  }
  send_phase(*in.call.app, *version, "uninstalling");
  auto removed = support::tasks::run_blocking(blocking, [&] { return remove(*target); });
  // A failed deletion keeps the records: what is left is still listed.
  if (!removed) return std::unexpected(CommandError::from_error(removed.error()));
  // The records go while the name is still held, so that a listing read
  // meanwhile cannot hand them to another folder, and before "done", on
  // which the page reads the list again.
  const std::string key = orvandel::blender::name_text(target->filename());
  if (auto* running = in.call.app->try_state<state::RunningBlenderState>()) {
    std::lock_guard lock(running->mutex);
    running->running.erase(key);
  }
  if (auto* config = in.call.app->try_state<state::GuiConfigState>()) forget_version(*config, key);
  send_phase(*in.call.app, *version, "done");
  support::log::info(blender_target, "removed Blender version folder {}", target->string());
  return json::Value();
}

}  // namespace

std::vector<std::string> list_installed_version_names(const fs::path& versions) {
  std::vector<std::string> names = orvandel::blender::installed_version_folders_in(versions);
  std::ranges::stable_sort(names, [](const std::string& a, const std::string& b) {
    return orvandel::blender::parse_version_in_text(a) > orvandel::blender::parse_version_in_text(b);
  });
  return names;
}

std::optional<fs::path> removal_target(const fs::path& versions, std::string_view version) {
  if (version.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string base = versions.string();
  const std::string joined = path::join(base, version, path::native_style);
  const std::vector<path::Component> outer = path::components(base, path::native_style);
  const std::vector<path::Component> inner = path::components(joined, path::native_style);
  if (inner.size() != outer.size() + 1 || !std::equal(outer.begin(), outer.end(), inner.begin())) return std::nullopt;
  if (inner.back().kind != path::ComponentKind::Normal) return std::nullopt;
  // The entry itself: no trailing separator or "." that would reach
  // through a link.
  return versions / std::string(inner.back().text);
}

void define_versions_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, RemoveTree remove) {
  (void)dispatcher.define("blender_versions_installed",
                          [&blocking](Invocation& in) -> CommandResult { return versions_installed(in, blocking); });
  (void)dispatcher.define("blender_versions_dir_get",
                          [](Invocation& in) -> CommandResult { return versions_dir_get(in); });
  (void)dispatcher.define("blender_versions_remove",
                          [&blocking, remove = std::move(remove)](Invocation& in) -> CommandResult {
                            return versions_remove(in, blocking, remove);
                          });
}

}  // namespace orvandel::commands::blender
