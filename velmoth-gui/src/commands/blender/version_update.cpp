/*
 * Turns a folder text and a change callback into one saved edit of the configuration, followed by
 * a log line. A command calls version_stores first and hands the result to update_version, which
 * resolves the key and runs the callback on the guarded copy. The stores are plain pointers to
 * managed state, so nothing here owns or frees them.
 */
#include <orvandel/commands/blender/version_update.hpp>

#include <utility>

#include <support/text/white_space.hpp>

#include <orvandel/blender/names.hpp>
#include <orvandel/blender/probe.hpp>
#include <orvandel/commands/environment/config/frame.hpp>
#include <orvandel/commands/environment/config/project_activity.hpp>
#include <orvandel/commands/project_logs/store.hpp>

namespace orvandel::commands::blender {

std::expected<VersionStores, CommandFailure> version_stores(const Invocation& in, VersionLog log) {
  auto config = orvandel::commands::environment::config::config_state(in);
  if (!config) return std::unexpected(std::move(config.error()));
  VersionStores stores{.config = *config};
  if (log == VersionLog::Written) {
    auto io = orvandel::commands::environment::config::environment_io(in);
    if (!io) return std::unexpected(std::move(io.error()));
    stores.io = *io;
  }
  return stores;
}

std::expected<std::string, CommandFailure> version_key_of(std::string_view folder) {
  auto key = orvandel::blender::listed_or_safe_key(folder);
  if (!key) return std::unexpected(std::move(key.error()));
  return std::move(*key);
}

std::expected<std::string, CommandFailure> update_version(const VersionStores& stores, std::string_view folder,
                                                          const VersionChange& change) {
  auto key = version_key_of(folder);
  if (!key) return std::unexpected(std::move(key.error()));
  std::optional<VersionActivity> activity;
  {
    // This inner block ends the guard's life before append_version_activity runs, since that call
    // goes back to the same configuration state for its pool. A failed save returns from inside
    // the block, so no log line tells of a change that was not stored.
    state::GuiConfigMutGuard guard = stores.config->load_mut();
    activity = change(guard.config, *key);
    if (auto saved = std::move(guard).save(); !saved) {
      return std::unexpected(orvandel::commands::environment::config::save_failure(saved.error()));
    }
  }
  if (activity) append_version_activity(stores, *key, *activity);
  return key;
}

orvandel::config::BlenderVersionMeta& version_meta_entry(orvandel::config::GuiConfig& config, const std::string& key) {
  // try_emplace leaves an existing entry as it is, so a setter can change one field and keep the
  // others.
  return config.blender_version_meta.try_emplace(key).first->second;
}

void append_version_activity(const VersionStores& stores, const std::string& key, const VersionActivity& activity) {
  // A command that asked for VersionLog::Unused has no io here, and its activity is dropped
  // without an error.
  if (stores.io == nullptr) return;
  orvandel::commands::project_logs::append_auto_activity(stores.config->blocking(), stores.io->root(), key,
                                                         activity.kind, activity.message);
}

std::optional<std::string> trimmed_meta_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = support::text::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace orvandel::commands::blender
