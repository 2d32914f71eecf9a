/*
 * Connects the hub, install location and disk space functions to the command dispatcher by name.
 * Each handler fetches the managed state it needs, stops at the first piece that is missing, and
 * turns the result into a JSON value or a command failure. The handlers run long after the
 * defining function has returned, so they share one constant copy of the options and keep a
 * reference to the pool.
 */
#include <orvandel/commands/unity_versions/hub_location_arms.hpp>

#include <memory>
#include <utility>

#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/unity_versions/install_dir.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/settings_state.hpp>

namespace orvandel::commands::unity_versions {

namespace {

namespace json = support::json;
using velmoth_vpm::io::DefaultEnvironmentIo;

// For commands with nothing to return: success becomes JSON null, and an error is wrapped as the
// dispatcher's failure type.
CommandResult null_or(std::expected<void, CommandError> done) {
  if (!done) return std::unexpected(CommandFailure(std::move(done.error())));
  return json::Value();
}

}  // namespace

void define_hub_location_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, HubLocationArmsOptions options) {
  // One shared copy keeps the options alive for as long as a handler exists; capturing the
  // parameter by reference would dangle after this function returns.
  auto shared = std::make_shared<const HubLocationArmsOptions>(std::move(options));

  (void)dispatcher.define("unity_open_hub", [shared, &blocking](Invocation& in) -> CommandResult {
    auto settings = managed_state<state::SettingsState>(in, "settings");
    if (!settings) return std::unexpected(std::move(settings.error()));
    auto io = managed_state<DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(std::move(io.error()));
    return null_or(open_unity_hub(**settings, **io, blocking, shared->hub));
  });

  (void)dispatcher.define("unity_sync_install_dir", [shared, &blocking](Invocation& in) -> CommandResult {
    auto settings = managed_state<state::SettingsState>(in, "settings");
    if (!settings) return std::unexpected(std::move(settings.error()));
    auto io = managed_state<DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(std::move(io.error()));
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(std::move(config.error()));
    return null_or(sync_install_dir_to_hub(**settings, **config, **io, blocking, shared->hub));
  });

  (void)dispatcher.define("unity_install_dir_get", [](Invocation& in) -> CommandResult {
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(std::move(config.error()));
    // No location in effect is a normal answer, given as null and not as a failure.
    const std::optional<std::string> location = effective_install_dir((*config)->get()->config);
    return location ? json::Value(*location) : json::Value();
  });

  (void)dispatcher.define("unity_set_install_dir", [](Invocation& in) -> CommandResult {
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(std::move(config.error()));
    // An argument that cannot be read as optional text fails here, before the stored location is
    // touched.
    auto dir = in.args.optional_string("dir");
    if (!dir) return std::unexpected(std::move(dir.error()));
    return null_or(set_install_dir(**config, *dir));
  });

  (void)dispatcher.define("unity_disk_space_available", [shared, &blocking](Invocation& in) -> CommandResult {
    // Unlike an unknown amount of space, which answers null, a missing path is an error.
    auto path = in.args.required_string("path");
    if (!path) return std::unexpected(std::move(path.error()));
    // A blocking task that does not end normally answers null as well.
    auto free = support::tasks::run_blocking(
        blocking, [&] { return available_space_for_path(*path, shared->disks); });
    // The first test covers the task, the second a lookup that gave no figure; only after both is
    // the double dereference valid.
    if (!free || !*free) return json::Value();
    return json::Value(**free);
  });
}

}  // namespace orvandel::commands::unity_versions
