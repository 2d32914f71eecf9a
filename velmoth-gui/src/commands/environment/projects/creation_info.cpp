/*
 * Gathers the starting data of the new-project form and turns it into JSON. The data flows one
 * way: versions read from the project database feed the template loader, the loaded list is
 * published, and the published snapshot supplies both the templates and their number. The settings
 * come last, so an early failure returns before they are touched. The command arm at the end only
 * fetches the managed states, runs the body and converts its result.
 */
#include <orvandel/commands/environment/projects/creation_info.hpp>

#include <algorithm>
#include <utility>

#include <support/log/log.hpp>
#include <support/text/duration.hpp>
#include <support/text/rfc3339.hpp>
#include <velmoth_vpm/environment/unity_management.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

#include <orvandel/commands/environment/projects/list.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/utils/json_object.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::environment::projects {

namespace json = support::json;
using support::text::DurationText;
using velmoth_vpm::version::UnityVersion;

namespace {

json::Value text_list(const std::vector<std::string>& texts) {
  json::Array out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.push_back(json::Value(t));
  return json::Value(std::move(out));
}

// An absent text becomes a default-made value, which the form reads as null, so the key is present
// in the answer either way.
json::Value optional_text(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

/// The versions of the editor registry that parse, in record order.
std::expected<std::vector<UnityVersion>, CommandError> installed_unity_versions(
    const ProjectListServices& services, const velmoth_vpm::io::DefaultEnvironmentIo& io) {
  // Only opening the database can fail here. A record whose "Version" is missing, is not text or
  // does not parse is skipped, so one odd record does not block the form.
  auto database = read_project_database(services, io);
  if (!database) return std::unexpected(std::move(database.error()));
  std::vector<UnityVersion> versions;
  for (const auto& record : velmoth_vpm::environment::get_unity_installations(**database)) {
    const auto* field = record.document.get("Version");
    const std::string* text = field ? field->as_string() : nullptr;
    if (!text) continue;
    if (auto parsed = UnityVersion::parse(*text)) versions.push_back(*parsed);
  }
  return versions;
}

}  // namespace

ProjectCreationTemplate ProjectCreationTemplate::of(const templates::ProjectTemplate& t) {
  ProjectCreationTemplate out;
  out.display_name = t.display_name;
  out.id = t.id;
  std::vector<UnityVersion> newest_first = t.unity_versions;
  std::stable_sort(newest_first.begin(), newest_first.end(),
                   [](const UnityVersion& a, const UnityVersion& b) { return UnityVersion::cmp(a, b) > 0; });
  for (const UnityVersion& v : newest_first) {
    std::string text = v.to_string();
    // Compares the printed texts, not the versions, because the texts are what the form shows. The
    // first occurrence stays, so the sorted order is kept.
    if (std::find(out.unity_versions.begin(), out.unity_versions.end(), text) == out.unity_versions.end()) {
      out.unity_versions.push_back(std::move(text));
    }
  }
  if (t.update_date) out.update_date = support::text::format_rfc3339_utc(*t.update_date, support::text::Rfc3339Suffix::PlusZero);
  // A template without content counts as having no unitypackage; the test of `content` must come
  // before the access.
  out.has_unitypackage = t.content && !t.content->unity_packages.empty();
  if (t.source_path) out.source_path = path_text_lossy(*t.source_path);
  out.available = t.available;
  return out;
}

json::Value ProjectCreationTemplate::to_json() const {
  return utils::json_object({
      {"display_name", json::Value(display_name)},
      {"id", json::Value(id)},
      {"unity_versions", text_list(unity_versions)},
      {"update_date", optional_text(update_date)},
      {"has_unitypackage", json::Value(has_unitypackage)},
      {"source_path", optional_text(source_path)},
      {"available", json::Value(available)},
  });
}

json::Value ProjectCreationInformation::to_json() const {
  json::Array list;
  list.reserve(templates.size());
  for (const ProjectCreationTemplate& t : templates) list.push_back(t.to_json());
  return utils::json_object({
      {"templates", json::Value(std::move(list))},
      {"recent_project_locations", text_list(recent_project_locations)},
      {"favorite_templates", text_list(favorite_templates)},
      {"last_used_template", optional_text(last_used_template)},
      {"templates_version", json::Value(templates_version)},
      {"default_path", json::Value(default_path)},
  });
}

std::expected<ProjectCreationInformation, CommandError> project_creation_information(
    const ProjectListServices& services, const CreationInfoStates& states) {
  const auto started = services.clock.now();

  auto unity_versions = installed_unity_versions(services, states.io);
  if (!unity_versions) return std::unexpected(std::move(unity_versions.error()));
  // Covers opening and reading the database, including any wait for its lock.
  const auto database_time = services.clock.now() - started;

  ProjectCreationInformation info;
  {
    // One snapshot serves the three fields, so they belong to the same state of the configuration
    // even if it is replaced meanwhile.
    const auto snapshot = states.config.get();
    info.recent_project_locations = snapshot->config.recent_project_locations;
    info.last_used_template = snapshot->config.last_used_template;
    info.favorite_templates = snapshot->config.favorite_templates;
  }

  auto list = templates::load_templates(states.io, *unity_versions, *services.blocking);
  if (!list) return std::unexpected(CommandError::from_error(list.error()));
  // The loaded list is moved away here; from now on only `published` may be read.
  const templates::TemplatesState::Snapshot published = states.templates.publish(std::move(*list));
  // Counted from the start, so the log line subtracts the database time: a mark of 100 ms after 40
  // ms of database work logs 60 ms for templates. The settings step shows only in the total.
  const auto templates_mark = services.clock.now() - started;

  // Loading and saving go to the blocking pool, while the update between them runs on the calling
  // thread. The guard spans all three steps, so the folder is decided on the same settings that
  // are saved.
  auto guard = support::tasks::run_blocking(*services.blocking, [&] { return states.settings.load_mut(states.io); });
  if (!guard) return std::unexpected(CommandError::from_error(guard.error()));
  auto folder = guard->update(utils::default_project_path);
  if (!folder) return std::unexpected(CommandError::from_error(folder.error()));
  // Writes the files only when the default folder was stored just now.
  auto saved = support::tasks::run_blocking(*services.blocking, [&] { return std::move(*guard).save(); });
  if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
  // Taken only after the save succeeded, so the form is not offered a default folder that failed
  // to be stored.
  info.default_path = std::move(*folder);

  support::log::info(projects_target,
                     "project creation info loaded in {} (database {}, templates {}, {} templates)",
                     DurationText{services.clock.now() - started}, DurationText{database_time},
                     DurationText{templates_mark - database_time}, published->templates.size());

  // Templates and number come from the same snapshot, so a list published by another call in the
  // meantime cannot mix with this one. A creation request sends the number back to be checked.
  info.templates.reserve(published->templates.size());
  for (const templates::ProjectTemplate& t : published->templates) info.templates.push_back(ProjectCreationTemplate::of(t));
  info.templates_version = published->version;
  return info;
}

// Each state is fetched before the body starts, so a missing one ends the call with nothing read
// or published. The body's own errors are wrapped as `CommandFailure`.
void define_creation_info_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_project_creation_information", [](Invocation& in) -> CommandResult {
    auto settings = managed_state<state::SettingsState>(in, "settings");
    if (!settings) return std::unexpected(settings.error());
    auto templates = managed_state<templates::TemplatesState>(in, "templates");
    if (!templates) return std::unexpected(templates.error());
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(config.error());
    auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(io.error());
    auto list = managed_state<ProjectListState>(in, "project_list");
    if (!list) return std::unexpected(list.error());
    auto info = project_creation_information((*list)->services(), CreationInfoStates{**io, **settings, **config, **templates});
    if (!info) return std::unexpected(CommandFailure(std::move(info.error())));
    return info->to_json();
  });
}

}  // namespace orvandel::commands::environment::projects
