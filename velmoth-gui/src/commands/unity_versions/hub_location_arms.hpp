#pragma once
// The Unity Hub, install location and disk space commands of the Installs
// page, defined at once:
//
//   unity_open_hub              -> null            starts Unity Hub
//   unity_sync_install_dir      -> null            hands the install location to Unity Hub
//   unity_install_dir_get       -> text | null     the install location in effect
//   unity_set_install_dir {dir} -> null            stores (or clears) it
//   unity_disk_space_available {path} -> number | null
//
// They take the managed `SettingsState`, `DefaultEnvironmentIo` and
// `GuiConfigState` as each needs them.

#include <orvandel/commands/unity_versions/disk_space.hpp>
#include <orvandel/commands/unity_versions/hub_commands.hpp>

namespace support::tasks {
class Pool;
}
namespace orvandel::commands {
class Dispatcher;
}

namespace orvandel::commands::unity_versions {

struct HubLocationArmsOptions {
  HubCommandOptions hub{};
  /// The disk list; the system's when empty.
  DiskLister disks{};
};

/// Defines the five commands. Blocking work runs on `blocking`, which must
/// outlive every call.
void define_hub_location_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                              HubLocationArmsOptions options = {});

}  // namespace orvandel::commands::unity_versions
