/*
 * Builds the settings page's reply from three sources: the GUI configuration snapshot, the editors
 * in the project database and the package-manager settings. The settings part first runs on a
 * private copy; if that fills in no missing value, the reply is returned without taking the
 * writer. Otherwise the same step runs again under the writer and the result is saved. The
 * database is read before the settings, and its failure ends the call before any default is worked
 * out.
 */
#include <orvandel/commands/environment/settings/settings_reply.hpp>

#include <memory>
#include <utility>

#include <support/log/log.hpp>
#include <velmoth_vpm/environment/unity_management.hpp>

#include <orvandel/commands/environment/projects/list.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/config/appearance.hpp>
#include <orvandel/utils/json_object.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::environment::settings {

namespace env = velmoth_vpm::environment;
namespace json = support::json;
using velmoth_litedb::ProjectDatabase;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace {

constexpr std::string_view settings_reply_target = "orvandel::commands::environment::settings";

// An empty list gives an empty JSON array, which to_json relies on to tell it apart from a list
// that was never set.
json::Value text_list(const std::vector<std::string>& texts) {
  json::Array out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.push_back(json::Value(t));
  return json::Value(std::move(out));
}

/// The usable editors of the project database, read under its lock.
std::expected<std::vector<projects::UnityVersionEntry>, CommandError> registered_editors(
    const DefaultEnvironmentIo& io, const SettingsReplyServices& services) {
  // The read has two layers of result: the outer one tells whether the pool call succeeded, the
  // inner one whether the database could be read. Both must be checked before the file is
  // unwrapped.
  auto joined = support::tasks::run_blocking(*services.blocking,
                                             [&] { return ProjectDatabase::read(io.root(), services.connect); });
  if (!joined) return std::unexpected(CommandError::from_error(joined.error()));
  // Only the message of the database error is carried over, as a chain with an empty list of
  // causes.
  if (!*joined) return std::unexpected(CommandError::from_chain(ErrorChain{joined->error().message, {}}));
  // This local owner keeps the loaded file alive while the cursor, which is built from a reference
  // to it, walks the documents.
  const std::shared_ptr<const velmoth_litedb::file_io::DatabaseFile> database = std::move(**joined);
  std::vector<projects::UnityVersionEntry> editors;
  projects::DocumentCursor cursor(*database, env::UNITY_VERSIONS_COLLECTION);
  while (auto editor = projects::unity_version_document_next(cursor)) editors.push_back(std::move(*editor));
  return editors;
}

}  // namespace

json::Value GuiEnvironmentSettings::to_json() const {
  json::Array editors;
  editors.reserve(unity_paths.size());
  for (const projects::UnityVersionEntry& e : unity_paths) {
    // Each editor is a positional array, not an object, so the order of these three pushes is part
    // of the reply's format.
    json::Array entry;
    entry.push_back(json::Value(e.path));
    entry.push_back(json::Value(e.version));
    entry.push_back(json::Value(e.loaded_from_hub));
    editors.push_back(json::Value(std::move(entry)));
  }
  // Unset default_unity_arguments become a default json::Value, while a set but empty list becomes
  // []. The reader can thus tell "never set" from "set to nothing".
  return utils::json_object({
      {"default_project_path", json::Value(default_project_path)},
      {"project_backup_path", json::Value(project_backup_path)},
      {"unity_hub", json::Value(unity_hub)},
      {"unity_paths", json::Value(std::move(editors))},
      {"show_prerelease_packages", json::Value(show_prerelease_packages)},
      {"backup_format", json::Value(backup_format)},
      {"release_channel", json::Value(release_channel)},
      {"use_pellix_for_zur_protocol", json::Value(use_pellix_for_zur_protocol)},
      {"default_unity_arguments", default_unity_arguments ? text_list(*default_unity_arguments) : json::Value()},
      {"gui_compact", json::Value(gui_compact)},
      {"unity_hub_access_method",
       json::Value(orvandel::config::unity_hub_access_method_name(unity_hub_access_method))},
      {"exclude_vpm_packages_from_backup", json::Value(exclude_vpm_packages_from_backup)},
  });
}

// The connect options are left at their defaults here; the command arm may replace them. The
// services keep a pointer to the pool, which must outlive them.
SettingsReplyServices SettingsReplyServices::program_services(support::tasks::Pool& blocking) {
  SettingsReplyServices services;
  services.blocking = &blocking;
  services.unity_hub_candidates = env::unity_hub_candidate_paths();
  services.project_folder = utils::default_project_path;
  services.backup_folder = utils::default_project_backup_path;
  return services;
}

// Callers must set services.blocking and both folder functions, since they are used without a null
// check. The reply is filled in step by step, and an error returned on the way discards what was
// gathered so far.
std::expected<GuiEnvironmentSettings, CommandError> get_environment_settings(const state::GuiConfigState& config,
                                                                             state::SettingsState& settings,
                                                                             const DefaultEnvironmentIo& io,
                                                                             const SettingsReplyServices& services) {
  GuiEnvironmentSettings reply;
  {
    // The named snapshot keeps the configuration alive for the reference c. The block ends its
    // lifetime before the slower database and settings work begins.
    const auto snapshot = config.get();
    const orvandel::config::GuiConfig& c = snapshot->config;
    reply.backup_format = c.backup_format;
    reply.release_channel = c.release_channel;
    reply.use_pellix_for_zur_protocol = c.use_pellix_for_zur_protocol;
    reply.default_unity_arguments = c.default_unity_arguments;
    reply.gui_compact = c.gui_compact;
    reply.unity_hub_access_method = c.unity_hub_access_method;
    reply.exclude_vpm_packages_from_backup = c.exclude_vpm_packages_from_backup;
  }

  auto editors = registered_editors(io, services);
  if (!editors) return std::unexpected(std::move(editors.error()));
  reply.unity_paths = std::move(*editors);

  // The lookups store a Hub found at a candidate place and the default
  // folders into unset settings. They run on the value a reader gets
  // first; only when they change it does the read become a change, under
  // the settings' writer.
  const auto fill = [&](env::Settings& s, bool& changed) -> std::expected<void, CommandError> {
    // The result of find_unity_hub is ignored, so a change is detected by comparing the stored
    // path before and after. With "" before and "/opt/hub" after, changed becomes true; with the
    // same text on both sides it keeps the value it had.
    const std::string before = s.vpm.as_json.path_to_unity_hub;
    (void)env::find_unity_hub(s.vpm, io, services.unity_hub_candidates);
    changed = changed || s.vpm.as_json.path_to_unity_hub != before;
    reply.unity_hub = s.vpm.as_json.path_to_unity_hub;
    // Each folder function may set changed itself, on top of what the Hub lookup found. A failure
    // leaves the later fields of the reply unset, which does no harm because both callers of fill
    // return the error instead of the reply.
    auto project_folder = services.project_folder(s, changed);
    if (!project_folder) return std::unexpected(CommandError::from_error(project_folder.error()));
    reply.default_project_path = std::move(*project_folder);
    auto backup_folder = services.backup_folder(s, changed);
    if (!backup_folder) return std::unexpected(CommandError::from_error(backup_folder.error()));
    reply.project_backup_path = std::move(*backup_folder);
    reply.show_prerelease_packages = s.vpm.as_json.show_prerelease_packages;
    return {};
  };

  auto record = support::tasks::run_blocking(*services.blocking, [&] { return settings.get(io); });
  if (!record) return std::unexpected(CommandError::from_error(record.error()));
  // The trial run needs its own copy because fill writes into the settings it is given, and the
  // record just read must stay as it is.
  env::Settings read = (*record)->settings;
  bool changed = false;
  if (auto filled = fill(read, changed); !filled) return std::unexpected(std::move(filled.error()));
  // The usual case once the defaults are stored: the reply is already complete and neither the
  // writer nor the files are touched.
  if (!changed) return reply;

  // The copy is not written back. The settings are loaded again for writing, since they may have
  // changed after the first read.
  auto guard = support::tasks::run_blocking(*services.blocking, [&] { return settings.load_mut(io); });
  if (!guard) {
    // The settings could not be changed (their lock refused, say): the page
    // still shows them, with the defaults it would have stored.
    support::log::warn(settings_reply_target, "failed to store the settings' defaults: {}", guard.error().to_string());
    // The first pass has already filled every settings field of the reply, so it can be returned
    // as it stands. Unlike a failed load for reading or a failed save, this case is not an error
    // for the caller.
    return reply;
  }
  std::expected<void, CommandError> filled;
  // The callback returns nothing, so its outcome leaves through filled. The second pass overwrites
  // the reply's settings fields, making the answer match the settings under the writer, and
  // reports changes through the guard's own flag because another writer may have stored the
  // defaults in the meantime.
  guard->update([&](env::Settings& s, bool& guard_changed) { filled = fill(s, guard_changed); });
  // Leaves before save is called, so a default folder that fails in the second pass is not
  // followed by a save of the partly filled settings.
  if (!filled) return std::unexpected(std::move(filled.error()));
  auto saved = support::tasks::run_blocking(*services.blocking, [&] { return std::move(*guard).save(); });
  if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
  return reply;
}

void define_settings_reply_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  (void)dispatcher.define("environment_get_settings", [&blocking](Invocation& in) -> CommandResult {
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(config.error());
    auto settings = managed_state<state::SettingsState>(in, "settings");
    if (!settings) return std::unexpected(settings.error());
    auto io = managed_state<DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(io.error());
    // Built anew for each call, so the Hub candidate paths are worked out each time. The project
    // list is optional, unlike the three states above: without it the default connect options stay
    // in place and the command still answers.
    SettingsReplyServices services = SettingsReplyServices::program_services(blocking);
    // The project list's database options, its cache of loaded files included.
    if (auto list = managed_state<projects::ProjectListState>(in, "project_list"))
      services.connect = (*list)->services().connect;
    auto reply = get_environment_settings(**config, **settings, **io, services);
    if (!reply) return std::unexpected(CommandFailure(std::move(reply.error())));
    return reply->to_json();
  });
}

}  // namespace orvandel::commands::environment::settings
