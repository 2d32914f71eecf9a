#include <orvandel/commands/blender/addons.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/debug.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/blender/folders.hpp>
#include <orvandel/blender/names.hpp>
#include <orvandel/blender/probe.hpp>
#include <orvandel/blender/remote_endpoints.hpp>
#include <orvandel/commands/environment/config/frame.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/state/http_client.hpp>

namespace orvandel::commands::blender {

namespace {
namespace addons_detail {

/// Switches the add-on on or off in every installed version, one after
/// another; the closing warning names the versions that failed.
void walk_versions(const ExtensionInstallContext& base, const RemoveTree& remove, const std::string& id, bool enabled) {
  using orvandel::blender::blender_target;
  const std::vector<std::string> versions = orvandel::blender::installed_version_folders();
  std::vector<std::string> failed;
  SharedExtensionArchive archive;
  ExtensionInstallContext context = base;
  context.shared = &archive;
  for (const std::string& version : versions) {
    if (enabled) {
      if (extension_present(version, id)) continue;
      if (auto installed = install_extension(context, id, version); !installed) {
        support::log::warn(blender_target, "Failed to install add-on {} for Blender {}: {}", id, version,
                           support::text::debug_string(installed.error()));
        failed.push_back(version);
      }
    } else if (auto removed = uninstall_extension(id, version, remove); !removed) {
      support::log::warn(blender_target, "Failed to remove add-on {} for Blender {}: {}", id, version,
                         support::text::debug_string(removed.error()));
      failed.push_back(version);
    }
  }
  const std::string_view state = enabled ? "enabled" : "disabled";
  if (!failed.empty()) {
    support::log::warn(blender_target, "Global add-on {} may not actually be {} for: {}", id, state,
                       fmt::join(failed, ", "));
  }
  support::log::info(blender_target, "Global add-on {} now {} in {} Blender version(s)", id, state, versions.size());
}

CommandResult set_addon(Invocation& in, support::tasks::Pool& blocking,
                        const std::shared_ptr<ExtensionsMemoryCache>& cache, const RemoveTree& remove) {
  auto config = orvandel::commands::environment::config::config_state(in);
  if (!config) return std::unexpected(std::move(config.error()));
  auto given = in.args.required_string("extensionId");
  if (!given) return std::unexpected(std::move(given.error()));
  auto enabled = in.args.required_bool("enabled");
  if (!enabled) return std::unexpected(std::move(enabled.error()));
  auto context = extension_install_context(in, blocking, cache);
  if (!context) return std::unexpected(std::move(context.error()));
  auto id = orvandel::blender::validate_extension_id(*given);
  if (!id) return std::unexpected(std::move(id.error()));

  std::vector<std::string> ids;
  {
    state::GuiConfigMutGuard guard = (*config)->load_mut();
    std::vector<std::string>& list = guard.config.blender_addon_ids;
    if (*enabled) {
      if (std::ranges::find(list, *id) == list.end()) list.push_back(*id);
    } else {
      std::erase(list, *id);
    }
    ids = list;
    if (auto saved = std::move(guard).save(); !saved) {
      return std::unexpected(orvandel::commands::environment::config::save_failure(saved.error()));
    }
  }
  walk_versions(*context, remove, *id, *enabled);
  support::json::Array out;
  out.reserve(ids.size());
  for (std::string& entry : ids) out.emplace_back(std::move(entry));
  return support::json::Value(std::move(out));
}

CommandResult install_one(Invocation& in, support::tasks::Pool& blocking,
                          const std::shared_ptr<ExtensionsMemoryCache>& cache) {
  auto id = in.args.required_string("extensionId");
  if (!id) return std::unexpected(std::move(id.error()));
  auto version = in.args.required_string("versionFolder");
  if (!version) return std::unexpected(std::move(version.error()));
  auto context = extension_install_context(in, blocking, cache);
  if (!context) return std::unexpected(std::move(context.error()));
  if (auto installed = install_extension(*context, *id, *version); !installed) {
    return std::unexpected(std::move(installed).error());
  }
  return support::json::Value();
}

CommandResult delete_extension(Invocation& in, const RemoveTree& remove) {
  auto config = orvandel::commands::environment::config::config_state(in);
  if (!config) return std::unexpected(std::move(config.error()));
  auto given = in.args.required_string("extensionId");
  if (!given) return std::unexpected(std::move(given.error()));
  auto id = orvandel::blender::validate_extension_id(*given);
  if (!id) return std::unexpected(std::move(id.error()));

  // The folders go first; a version that cannot be cleaned is passed over.
  for (const std::string& version : orvandel::blender::installed_version_folders()) {
    (void)uninstall_extension(*id, version, remove);
  }
  orvandel::blender::remove_library_item(*id);

  {
    state::GuiConfigMutGuard guard = (*config)->load_mut();
    std::erase(guard.config.blender_addon_ids, *id);
    std::erase_if(guard.config.blender_version_themes,
                  [&](const config::BlenderVersionTheme& entry) { return entry.theme_id == *id; });
    if (auto saved = std::move(guard).save(); !saved) {
      return std::unexpected(orvandel::commands::environment::config::save_failure(saved.error()));
    }
  }
  support::log::info(orvandel::blender::blender_database_target,
                     "Deleted Blender extension {} from the library and every installed version", *id);
  return support::json::Value();
}

}  // namespace addons_detail
}  // namespace

std::expected<ExtensionInstallContext, CommandFailure> extension_install_context(
    const Invocation& in, support::tasks::Pool& blocking, std::shared_ptr<ExtensionsMemoryCache> cache) {
  auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  const auto* http = in.call.app ? in.call.app->try_state<state::SharedHttpClient>() : nullptr;
  const auto* endpoints = in.call.app ? in.call.app->try_state<orvandel::blender::BlenderEndpoints>() : nullptr;
  return ExtensionInstallContext{
      .app = in.call.app,
      .environment_root = (*io)->root(),
      .blocking = &blocking,
      .client = http != nullptr ? http->client : nullptr,
      .service = endpoints ? endpoints->extensions : orvandel::blender::BlenderEndpoints{}.extensions,
      .cache = std::move(cache),
  };
}

bool extension_present(std::string_view version_folder, std::string_view id) {
  auto folder = orvandel::blender::user_default_extensions_dir(version_folder);
  if (!folder) return false;
  struct stat st {};
  const std::filesystem::path manifest = *folder / std::string(id) / "blender_manifest.toml";
  return ::stat(manifest.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void define_addons_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                        std::shared_ptr<ExtensionsMemoryCache> cache, RemoveTree remove) {
  (void)dispatcher.define("blender_addon_set", [&blocking, cache, remove](Invocation& in) {
    return addons_detail::set_addon(in, blocking, cache, remove);
  });
  (void)dispatcher.define("blender_extensions_install", [&blocking, cache](Invocation& in) {
    return addons_detail::install_one(in, blocking, cache);
  });
  (void)dispatcher.define("blender_extension_delete", [remove = std::move(remove)](Invocation& in) {
    return addons_detail::delete_extension(in, remove);
  });
}

}  // namespace orvandel::commands::blender
