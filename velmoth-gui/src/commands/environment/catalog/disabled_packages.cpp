#include <orvandel/commands/environment/catalog/disabled_packages.hpp>

#include <string>
#include <utility>
#include <vector>

#include <support/json/value.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::environment::catalog {

namespace {

namespace json = support::json;
using support::tasks::Pool;

CommandResult disabled_package_ids(Invocation& in) {
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  json::Array ids;
  {
    const auto snapshot = (*config)->get();
    for (const std::string& id : snapshot->config.catalog_disabled_package_ids) ids.push_back(json::Value(id));
  }
  return json::Value(std::move(ids));
}

/// Switches each id of `ids` off (appended once) or on, in one save.
CommandResult set_disabled(Pool& blocking, Invocation& in, std::vector<std::string> ids, bool disabled) {
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  auto saved = support::tasks::run_blocking(blocking, [&] {
    state::GuiConfigMutGuard guard = (*config)->load_mut();
    auto& set = guard.config.catalog_disabled_package_ids;
    for (std::string& id : ids) {
      if (disabled) {
        set.insert(std::move(id));
      } else {
        set.erase(id);
      }
    }
    // Written also when nothing changed.
    return std::move(guard).save();
  });
  if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
  return json::Value();
}

CommandResult set_package_disabled(Pool& blocking, Invocation& in) {
  auto id = in.args.required_string("packageId");
  if (!id) return std::unexpected(std::move(id.error()));
  auto disabled = in.args.required_bool("disabled");
  if (!disabled) return std::unexpected(std::move(disabled.error()));
  std::vector<std::string> ids;
  ids.push_back(std::move(*id));
  return set_disabled(blocking, in, std::move(ids), *disabled);
}

CommandResult set_packages_disabled(Pool& blocking, Invocation& in) {
  auto ids = in.args.required_string_list("packageIds");
  if (!ids) return std::unexpected(std::move(ids.error()));
  auto disabled = in.args.required_bool("disabled");
  if (!disabled) return std::unexpected(std::move(disabled.error()));
  return set_disabled(blocking, in, std::move(*ids), *disabled);
}

}  // namespace

void define_disabled_package_arms(Dispatcher& dispatcher, Pool& blocking) {
  Pool* pool = &blocking;
  (void)dispatcher.define("environment_catalog_disabled_package_ids", disabled_package_ids);
  (void)dispatcher.define("environment_catalog_set_package_disabled",
                          [pool](Invocation& in) { return set_package_disabled(*pool, in); });
  (void)dispatcher.define("environment_catalog_set_packages_disabled",
                          [pool](Invocation& in) { return set_packages_disabled(*pool, in); });
}

}  // namespace orvandel::commands::environment::catalog
