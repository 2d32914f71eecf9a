#pragma once
// The update status for the update dialog and how this copy is installed:
// `util_check_for_update` (managed `UpdaterState` "updaterState",
// `GuiConfigState` "config", `SharedHttpClient` and `UpdateEndpoints`) and
// `util_orvandel_install_info`.

#include <support/json/value.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/updater/check.hpp>
#include <orvandel/updater/registration.hpp>

namespace orvandel::commands::util {

/// {"version", "current_version", "latest_version", "updater_status",
/// "update_description", "updater_disabled_messages": null}.
[[nodiscard]] support::json::Value check_for_update_response(const orvandel::updater::UpdateCheckResult& result,
                                                             std::uint32_t version);

/// {"exePath", "installDir", "kind"}.
[[nodiscard]] support::json::Value install_info_json(const orvandel::updater::InstallInfo& info);

/// The endpoints a call uses: the managed ones, else the build's.
[[nodiscard]] orvandel::updater::UpdateEndpoints update_endpoints_of(const Invocation& in);

void define_update_status_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::util
