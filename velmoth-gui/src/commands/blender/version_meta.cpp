/*
 * Edits the descriptive data of one Blender version: three texts set by hand, a channel and branch
 * looked up in the list of downloadable builds, and a project status. Each handler collects its
 * stores and arguments first, returning the first error, and then makes its change inside an
 * update_version callback. What the callback returns decides the log: an activity is a line to
 * write, nothing means no line. The status lives in a map of its own, apart from the metadata
 * entry that the other commands write.
 */
#include <orvandel/commands/blender/version_meta.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <support/json/value.hpp>

#include <orvandel/blender/remote_endpoints.hpp>
#include <orvandel/commands/blender/version_update.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/state/http_client.hpp>

namespace orvandel::commands::blender {

namespace {

using OptionalMetaText = std::optional<std::string> orvandel::config::BlenderVersionMeta::*;

/// A setter of one metadata text: `folder`, then the argument `key`.
CommandResult set_meta_text(Invocation& in, std::string_view key, OptionalMetaText field) {
  // The callback below returns no activity, so the log is declared unused.
  auto stores = version_stores(in, VersionLog::Unused);
  if (!stores) return std::unexpected(std::move(stores.error()));
  auto folder = in.args.required_string("folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto value = in.args.optional_string(key);
  if (!value) return std::unexpected(std::move(value.error()));
  // Worked out before the update, so that the callback only has to store it. "  beta " becomes
  // "beta", and three spaces become no value.
  auto stored = trimmed_meta_text(*value);
  auto updated =
      update_version(*stores, *folder,
                     [&](orvandel::config::GuiConfig& c, const std::string& version) -> std::optional<VersionActivity> {
                       // `field` selects the member, which lets the channel, branch and subtitle
                       // commands share this function.
                       version_meta_entry(c, version).*field = stored;
                       return std::nullopt;
                     });
  if (!updated) return std::unexpected(std::move(updated.error()));
  return support::json::Value();
}

// The reply has all three keys in either case, with null for an absent text. `found` is what tells
// a build without a branch from no build at all.
support::json::Value detection_reply(bool found, const std::optional<std::string>& channel,
                                     const std::optional<std::string>& branch) {
  support::json::Object out;
  out.insert("found", support::json::Value(found));
  out.insert("channel", channel ? support::json::Value(*channel) : support::json::Value());
  out.insert("branch", branch ? support::json::Value(*branch) : support::json::Value());
  return support::json::Value(std::move(out));
}

CommandResult detect_version_branch(Invocation& in, AvailableVersionsCache& cache) {
  auto stores = version_stores(in, VersionLog::Unused);
  if (!stores) return std::unexpected(std::move(stores.error()));
  auto http = managed_state<state::SharedHttpClient>(in, "http_client");
  if (!http) return std::unexpected(std::move(http.error()));
  auto folder = in.args.required_string("folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  // The key is needed here already, before update_version, because the builds are compared with
  // it.
  auto key = version_key_of(*folder);
  if (!key) return std::unexpected(std::move(key.error()));
  // The list is read before the configuration is locked: a fetch may wait
  // on the network.
  const auto* endpoints = in.call.app ? in.call.app->try_state<orvandel::blender::BlenderEndpoints>() : nullptr;
  // Default endpoints are used when there is no app or when it has none registered.
  const BuildListContext context{.client = (*http)->client,
                                 .endpoints = endpoints ? *endpoints : orvandel::blender::BlenderEndpoints{},
                                 .platform = host_build_platform(),
                                 .pool = &in.workers};
  // `build` below points into this vector, so it has to live until the reply is made.
  const std::vector<BlenderAvailableVersion> builds = fetch_available_versions(cache, context, false);
  // Takes the first build whose folder equals the key; later ones with the same folder are
  // ignored.
  const auto build = std::ranges::find(builds, *key, &BlenderAvailableVersion::folder);
  // Leaves before the update, so an unknown version keeps the channel and branch it had.
  if (build == builds.end()) return detection_reply(false, std::nullopt, std::nullopt);
  auto updated = update_version(
      *stores, *key, [&](orvandel::config::GuiConfig& c, const std::string& version) -> std::optional<VersionActivity> {
        auto& entry = version_meta_entry(c, version);
        // Both texts are overwritten, including ones that were set by hand with the setters.
        entry.channel = build->channel;
        entry.branch = build->branch;
        return std::nullopt;
      });
  if (!updated) return std::unexpected(std::move(updated.error()));
  return detection_reply(true, build->channel, build->branch);
}

CommandResult set_version_status(Invocation& in) {
  // Both outcomes below return an activity, so the log has to be available.
  auto stores = version_stores(in, VersionLog::Written);
  if (!stores) return std::unexpected(std::move(stores.error()));
  auto folder = in.args.required_string("folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto status = in.args.optional_string("status");
  if (!status) return std::unexpected(std::move(status.error()));
  auto updated =
      update_version(*stores, *folder,
                     [&](orvandel::config::GuiConfig& c, const std::string& version) -> std::optional<VersionActivity> {
                       // The outer layer was checked for an error above; this tests the inner one,
                       // null or a text. An empty text is still a value and is stored, not
                       // cleared.
                       if (!*status) {
                         // Erasing a version without a status does nothing, yet the activity line
                         // is returned all the same.
                         c.blender_project_status_overrides.erase(version);
                         return VersionActivity{"status", "Cleared status"};
                       }
                       // Replaces an earlier status, which a plain insert would keep. A status of
                       // "Paused" is logged as "Set status to Paused".
                       c.blender_project_status_overrides.insert_or_assign(version, **status);
                       return VersionActivity{"status", "Set status to " + **status};
                     });
  if (!updated) return std::unexpected(std::move(updated.error()));
  return support::json::Value();
}

}  // namespace

// The detection handler takes over the shared pointer and dereferences it on each call, so `cache`
// must not be null.
void define_version_meta_arms(Dispatcher& dispatcher, std::shared_ptr<AvailableVersionsCache> cache) {
  (void)dispatcher.define("blender_version_channel_set", [](Invocation& in) {
    return set_meta_text(in, "channel", &orvandel::config::BlenderVersionMeta::channel);
  });
  (void)dispatcher.define("blender_version_branch_set", [](Invocation& in) {
    return set_meta_text(in, "branch", &orvandel::config::BlenderVersionMeta::branch);
  });
  (void)dispatcher.define("blender_version_set_subtitle", [](Invocation& in) {
    return set_meta_text(in, "subtitle", &orvandel::config::BlenderVersionMeta::subtitle);
  });
  (void)dispatcher.define("blender_version_detect_branch",
                          [cache = std::move(cache)](Invocation& in) { return detect_version_branch(in, *cache); });
  (void)dispatcher.define("blender_set_project_status", set_version_status);
}

}  // namespace orvandel::commands::blender
