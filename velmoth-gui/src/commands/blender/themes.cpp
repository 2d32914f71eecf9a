/*
 * Keeps one theme choice per Blender version in the configuration and answers both commands with
 * the resulting list. Setting a theme checks all its input, edits and saves the list while it
 * holds the configuration, then releases it and installs the theme if needed. Listing fills the
 * gaps with the default theme under the same kind of guard. Saving consumes the guard, so both
 * take their copy of the list before it.
 */
#include <orvandel/commands/blender/themes.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/blender/names.hpp>
#include <orvandel/blender/probe.hpp>
#include <orvandel/commands/blender/addons.hpp>
#include <orvandel/commands/blender/extension_install.hpp>
#include <orvandel/commands/blender/version_update.hpp>
#include <orvandel/commands/environment/config/frame.hpp>
#include <orvandel/records/events.hpp>
#include <orvandel/records/feature_records.hpp>

namespace orvandel::commands::blender {

namespace {
namespace themes_detail {

support::json::Value themes_json(const std::vector<config::BlenderVersionTheme>& themes) {
  std::vector<records::BlenderVersionThemeEntry> entries;
  entries.reserve(themes.size());
  for (const config::BlenderVersionTheme& t : themes) entries.push_back({t.version, t.theme_id});
  return records::list_json(entries);
}

void send_activity(const Invocation& in, std::string message) {
  // Without an app there is nobody to tell. The outcome of the event is dropped too, so a message
  // that isn't delivered never changes the command's reply.
  if (!in.call.app) return;
  (void)records::emit_blender_activity_event(*in.call.app, {.message = std::move(message)});
}

CommandResult set_theme(Invocation& in, support::tasks::Pool& blocking,
                        const std::shared_ptr<ExtensionsMemoryCache>& cache) {
  auto config = orvandel::commands::environment::config::config_state(in);
  if (!config) return std::unexpected(std::move(config.error()));
  auto folder = in.args.required_string("versionFolder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto given = in.args.optional_string("themeId");
  if (!given) return std::unexpected(std::move(given.error()));
  // Built before anything is stored, so that a failure here leaves the configuration as it was.
  auto context = extension_install_context(in, blocking, cache);
  if (!context) return std::unexpected(std::move(context.error()));

  auto key = version_key_of(*folder);
  if (!key) return std::unexpected(std::move(key.error()));
  const std::vector<std::string> installed = orvandel::blender::installed_version_folders();
  // Compared by version key, not by the text received. The refusal keeps records from being added
  // for versions that are not installed.
  if (std::ranges::find(installed, *key) == installed.end()) {
    const std::string message = fmt::format("Blender {} isn't installed.", *key);
    support::log::error(orvandel::blender::blender_target, "{}", message);
    return std::unexpected(CommandError::unrecoverable_message(message));
  }
  // Stays empty when no theme was asked for. The record is then written without an id rather than
  // removed, and get_themes still counts it as a record, so the default theme does not come back
  // for that version.
  std::optional<std::string> theme;
  if (const std::optional<std::string>& asked = *given; asked) {
    auto checked = orvandel::blender::validate_extension_id(*asked);
    if (!checked) return std::unexpected(std::move(checked.error()));
    theme = std::move(*checked);
  }

  std::vector<config::BlenderVersionTheme> themes;
  {
    // The enclosing block ends the guard's life before the install below, which would otherwise
    // run with the configuration held.
    state::GuiConfigMutGuard guard = (*config)->load_mut();
    auto& list = guard.config.blender_version_themes;
    auto it = std::ranges::find_if(list, [&](const config::BlenderVersionTheme& t) { return t.version == *key; });
    if (it != list.end()) {
      it->theme_id = theme;
    } else {
      list.push_back({.version = *key, .theme_id = theme});
    }
    // Copied while the guard is still whole; the save moves it away.
    themes = list;
    if (auto saved = std::move(guard).save(); !saved) {
      return std::unexpected(orvandel::commands::environment::config::save_failure(saved.error()));
    }
  }

  if (theme) {
    // A theme that is already there needs no install, but its message is sent all the same.
    if (!extension_present(*key, *theme)) {
      // The choice is saved by now, so a failed install is reported as an activity message and the
      // reply is still the saved list, not an error.
      if (auto done = install_extension(*context, *theme, *key); !done) {
        send_activity(in, fmt::format("Theme {} saved for Blender {}, but it couldn't be installed: {}", *theme, *key,
                                      done.error().text()));
        return themes_json(themes);
      }
    }
    send_activity(in, fmt::format("Theme {} set for Blender {}, applies when you open it", *theme, *key));
  }
  return themes_json(themes);
}

CommandResult get_themes(Invocation& in) {
  auto config = orvandel::commands::environment::config::config_state(in);
  if (!config) return std::unexpected(std::move(config.error()));
  state::GuiConfigMutGuard guard = (*config)->load_mut();
  auto& list = guard.config.blender_version_themes;
  const std::optional<std::string> fallback = guard.config.blender_theme_id;
  // With no default there is nothing to fill in, so the list goes out as it stands and nothing is
  // saved.
  if (!fallback) return themes_json(list);
  for (const std::string& version : orvandel::blender::installed_version_folders()) {
    const bool has_record =
        std::ranges::any_of(list, [&](const config::BlenderVersionTheme& t) { return t.version == version; });
    // With a record for 4.1 only, 4.1 and 4.2 installed and a default set, 4.2 gets a record with
    // the default and 4.1 keeps its own, even if that one is empty.
    if (!has_record) list.push_back({.version = version, .theme_id = fallback});
  }
  const std::vector<config::BlenderVersionTheme> themes = list;
  if (auto saved = std::move(guard).save(); !saved) {
    return std::unexpected(orvandel::commands::environment::config::save_failure(saved.error()));
  }
  return themes_json(themes);
}

}  // namespace themes_detail
}  // namespace

// The handler holds `blocking` by reference, so the pool must outlive the dispatcher's use of it;
// the cache is shared and kept alive by the handler.
void define_themes_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                        std::shared_ptr<ExtensionsMemoryCache> cache) {
  (void)dispatcher.define("blender_version_theme_set", [&blocking, cache = std::move(cache)](Invocation& in) {
    return themes_detail::set_theme(in, blocking, cache);
  });
  (void)dispatcher.define("blender_version_themes_get", themes_detail::get_themes);
}

}  // namespace orvandel::commands::blender
