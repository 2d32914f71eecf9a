#include <orvandel/commands/environment/projects/sizes.hpp>

#include <dirent.h>

#include <map>
#include <utility>

#include <velmoth_vpm/environment/project_management.hpp>

#include <orvandel/commands/environment/projects/document_steps.hpp>
#include <orvandel/commands/environment/projects/list.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::environment::projects {

namespace fs = std::filesystem;
namespace json = support::json;

json::Value ProjectSizeEntry::to_json() const {
  json::Object o;
  o.insert("name", json::Value(name));
  o.insert("path", json::Value(path));
  o.insert("size_bytes", json::Value(size_bytes));
  return json::Value(std::move(o));
}

std::optional<std::uint64_t> measure_folder(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  ::closedir(dir);
  return utils::directory_size(folder);
}

std::expected<std::vector<ProjectSizeEntry>, CommandError> unity_project_sizes(
    const ProjectListServices& services, const velmoth_vpm::io::DefaultEnvironmentIo& io, state::GuiConfigState& config,
    bool force, const MeasureFolder& measure) {
  std::vector<ProjectFolderEntry> listed;
  {
    auto database = connect_project_database(services, io);
    if (!database) return std::unexpected(std::move(database.error()));
    DocumentCursor cursor(database->db, velmoth_vpm::environment::PROJECTS_COLLECTION);
    while (auto entry = project_document_valid_path_next(cursor)) listed.push_back(std::move(*entry));
  }  // closed before any walk

  const std::map<std::string, std::uint64_t> cached = config.get()->config.unity_project_size_cache;
  std::vector<std::optional<std::uint64_t>> sizes(listed.size());
  std::vector<std::size_t> walked;
  std::vector<support::tasks::JoinHandle<std::optional<std::uint64_t>>> walks;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (auto hit = cached.find(listed[i].path); hit != cached.end() && !force) {
      sizes[i] = hit->second;
      continue;
    }
    walked.push_back(i);
    walks.push_back(services.blocking->spawn([&measure, path = listed[i].path] { return measure(path); }));
  }
  auto joined = support::tasks::join_all(std::move(walks));
  for (std::size_t k = 0; k < walked.size(); ++k) {
    // A walk that did not end normally counts as unreadable.
    if (joined[k]) sizes[walked[k]] = *joined[k];
  }

  std::vector<ProjectSizeEntry> rows;
  rows.reserve(listed.size());
  std::map<std::string, std::uint64_t> cache;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (sizes[i]) cache.insert_or_assign(listed[i].path, *sizes[i]);
    rows.push_back({std::move(listed[i].folder_name), std::move(listed[i].path), sizes[i].value_or(0)});
  }

  auto guard = config.load_mut();
  guard.config.unity_project_size_cache = std::move(cache);
  auto saved = support::tasks::run_blocking(*services.blocking, [&] { return std::move(guard).save(); });
  if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
  return rows;
}

void define_project_size_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_unity_project_sizes", [](Invocation& in) -> CommandResult {
    auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(io.error());
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(config.error());
    auto list = managed_state<ProjectListState>(in, "project_list");
    if (!list) return std::unexpected(list.error());
    auto force = in.args.required_bool("force");
    if (!force) return std::unexpected(force.error());
    auto rows = unity_project_sizes((*list)->services(), **io, **config, *force);
    if (!rows) return std::unexpected(CommandFailure(std::move(rows.error())));
    json::Array out;
    out.reserve(rows->size());
    for (const ProjectSizeEntry& row : *rows) out.push_back(row.to_json());
    return json::Value(std::move(out));
  });
}

}  // namespace orvandel::commands::environment::projects
