#include <orvandel/commands/environment/projects/list.hpp>

#include <string>
#include <utility>

#include <support/json/value.hpp>
#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/environment/project_management.hpp>

#include <orvandel/commands/environment/projects/document_steps.hpp>
#include <orvandel/commands/environment/projects/relocate.hpp>
#include <orvandel/commands/helpers.hpp>

namespace orvandel::commands::environment::projects {

namespace env = velmoth_vpm::environment;
namespace json = support::json;
using velmoth_litedb::ProjectDatabase;
using velmoth_vpm::io::DefaultEnvironmentIo;

std::expected<ProjectRegistry, ArgumentError> project_registry(const Invocation& in) {
  auto settings = managed_state<state::SettingsState>(in, "settings");
  if (!settings) return std::unexpected(settings.error());
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(io.error());
  auto list = managed_state<ProjectListState>(in, "project_list");
  if (!list) return std::unexpected(list.error());
  return ProjectRegistry{**settings, **io, (*list)->services()};
}

std::expected<std::vector<GuiProject>, CommandError> load_project_list(
    state::SettingsState& settings, const DefaultEnvironmentIo& io, const std::shared_ptr<shell::App>& app,
    state::GuiConfigState& config, ProjectListState& list, const ProjectListServices& services) {
  MissingProjects missing;
  auto saved = register_projects(
      ProjectRegistry{settings, io, services},
      [&](ProjectDatabase& database) -> std::expected<ProjectChange, CommandError> {
        missing = auto_relocate_missing_projects(database, config, io, services);
        return ProjectChange::Save;
      },
      SettingsSync::BeforeDatabaseSave);
  if (!saved) return std::unexpected(std::move(saved.error()));
  // The relocation never discards, so the saved database is here, still open.
  std::optional<ProjectDatabase> database = std::move(*saved);
  if (!database) return std::vector<GuiProject>{};

  support::log::info(projects_target, "fetching projects");
  const auto snapshot = config.get();
  // The rows are read from the stored records in place; the folder tests
  // were made by the relocation a moment ago.
  std::vector<std::string> paths;
  std::vector<GuiProject> rows;
  paths.reserve(database->db.documents.size());
  rows.reserve(database->db.documents.size());
  {
    DocumentCursor documents(database->db, env::PROJECTS_COLLECTION);
    while (const velmoth_litedb::bson::BsonDocument* document = documents.next()) {
      const velmoth_litedb::bson::BsonValue* path = document->get("Path");
      if (path == nullptr || path->as_string() == nullptr) continue;
      const std::string& text = *path->as_string();
      rows.push_back(gui_project_row(*document, text, snapshot->config.project_extras, !missing.contains(text)));
      paths.push_back(text);
    }
  }
  (void)list.sync().start_if_due(snapshot->config.project_sync_interval_secs, app, list.services(), std::move(paths));
  database.reset();
  return rows;
}

namespace {

/// The compact JSON array of the rows.
std::string reply_text(const std::vector<GuiProject>& rows) {
  // Room for the texts and about what the keys and the other values take.
  std::size_t room = 2;
  for (const GuiProject& row : rows) {
    room += 256 + row.name.size() + row.folder_name.size() + row.path.size() + row.subtitle.value_or("").size();
  }
  std::string out;
  out.reserve(room);
  json::Writer writer(out);
  writer.begin_array();
  for (const GuiProject& row : rows) row.write_json(writer);
  writer.end_array();
  return out;
}

}  // namespace

void define_project_list_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_projects", [](Invocation& in) -> CommandResult {
    auto settings = managed_state<state::SettingsState>(in, "settings");
    if (!settings) return std::unexpected(settings.error());
    auto io = managed_state<DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(io.error());
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(config.error());
    auto list = managed_state<ProjectListState>(in, "project_list");
    if (!list) return std::unexpected(list.error());
    ProjectListState& state = **list;
    // The whole call on the list's thread, its file and database work too.
    ProjectListServices on_list_thread = state.services();
    on_list_thread.blocking = &state.list_thread();
    on_list_thread.folder_tests = state.services().blocking;
    // The reply's text is written there as well, straight from the rows:
    // the text of thousands of rows is a block of megabytes, which written
    // on the calling worker would stay behind in that worker's arena.
    auto answered = state.list_thread()
                        .spawn([&]() -> CommandResult {
                          auto rows = load_project_list(**settings, **io, in.call.app, **config, state, on_list_thread);
                          if (!rows) return std::unexpected(CommandFailure(std::move(rows.error())));
                          return JsonText{reply_text(*rows)};
                        })
                        .join();
    if (!answered) return std::unexpected(CommandFailure(CommandError::from_error(answered.error().to_io_error())));
    return std::move(*answered);
  });
}

}  // namespace orvandel::commands::environment::projects
