/*
 * Answers whether a newer release exists and describes the current installation. A check that
 * finds a release stores its result as a numbered snapshot in the updater slot and sends that
 * number to the page, which passes it back when it asks to install. Both commands take their
 * endpoints from update_endpoints_of.
 */
#include <orvandel/commands/util/update_status.hpp>

#include <memory>

#include <orvandel/commands/feature_helpers.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/context/app_context.hpp>
#include <orvandel/state/feature_states.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>

namespace orvandel::commands::util {

namespace json = support::json;

// Here version is the snapshot's number, not a program version. All six keys are present in each
// reply; a release without notes has null as its description.
json::Value check_for_update_response(const orvandel::updater::UpdateCheckResult& result, std::uint32_t version) {
  json::Object out;
  out.insert("version", json::Value(static_cast<std::uint64_t>(version)));
  out.insert("current_version", json::Value(result.current_version));
  out.insert("latest_version", json::Value(result.latest_version));
  out.insert("updater_status", json::Value(orvandel::updater::updater_status_name(result.updater_status)));
  out.insert("update_description", result.notes ? json::Value(*result.notes) : json::Value());
  out.insert("updater_disabled_messages", json::Value());
  return json::Value(std::move(out));
}

json::Value install_info_json(const orvandel::updater::InstallInfo& info) {
  json::Object out;
  out.insert("exePath", json::Value(info.exe_path));
  out.insert("installDir", info.install_dir ? json::Value(*info.install_dir) : json::Value());
  out.insert("kind", json::Value(info.kind));
  return json::Value(std::move(out));
}

// Managed endpoints take precedence over those of the build. The result is a copy, so callers can
// keep it independently of the managed state.
orvandel::updater::UpdateEndpoints update_endpoints_of(const Invocation& in) {
  const auto* managed = in.call.app ? in.call.app->try_state<orvandel::updater::UpdateEndpoints>() : nullptr;
  return managed ? *managed : orvandel::updater::UpdateEndpoints::from_build();
}

void define_update_status_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("util_check_for_update", [](Invocation& in) -> CommandResult {
    auto slot = managed_state<state::UpdaterState>(in, "updaterState");
    if (!slot) return std::unexpected(std::move(slot.error()));
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(std::move(config.error()));
    auto http = managed_state<state::SharedHttpClient>(in, "http_client");
    if (!http) return std::unexpected(std::move(http.error()));
    // An exact comparison: any other channel text counts as not stable.
    const bool stable = (*config)->get()->config.release_channel == "stable";
    auto checked =
        orvandel::updater::check_for_update((*http)->client, update_endpoints_of(in), stable, context::version_text);
    if (!checked) return std::unexpected(toast_latest_release_error(checked.error()));
    // checked has two layers: the outer one holds an error, the inner one is empty when there is
    // nothing to offer. In that case the page gets null and a snapshot stored earlier stays in the
    // slot.
    if (!*checked) return json::Value();
    auto snapshot = std::make_shared<state::UpdateSnapshot>();
    snapshot->version = orvandel::updater::take_update_data_version();
    snapshot->result = std::move(**checked);
    // The reply must be built before put, because the snapshot pointer is moved into the slot and
    // is null afterwards.
    json::Value reply = check_for_update_response(snapshot->result, snapshot->version);
    (*slot)->put(std::move(snapshot));
    return reply;
  });
  (void)dispatcher.define("util_orvandel_install_info", [](Invocation& in) -> CommandResult {
    // Needs no managed state of its own, since the endpoints fall back to those of the build.
    return install_info_json(orvandel::updater::install_info(update_endpoints_of(in).program_path));
  });
}

}  // namespace orvandel::commands::util
