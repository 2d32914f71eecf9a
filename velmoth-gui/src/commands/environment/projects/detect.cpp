/*
 * Finds project folders on disk that the project database does not list yet, and adds the ones the
 * caller picks. Detection narrows a list step by step: the direct subfolders of the default and
 * watched folders, less the paths already recorded, less those that do not load as a project. It
 * writes settings only to store a default folder and leaves the database unchanged; adding is a
 * separate command that hands its paths to `add_projects`.
 */
#include <orvandel/commands/environment/projects/detect.hpp>

#include <filesystem>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <platform/path/path.hpp>
#include <support/json/value.hpp>
#include <support/text/utf8.hpp>
#include <velmoth_vpm/environment/project_management.hpp>

#include <orvandel/commands/environment/projects/add.hpp>
#include <orvandel/commands/environment/projects/list.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::environment::projects {

namespace env = velmoth_vpm::environment;
namespace fs = std::filesystem;
namespace json = support::json;
namespace ppath = platform::path;
using velmoth_vpm::io::DefaultEnvironmentIo;

// Looks one level deep and gives the paths in the order the file system yields them. A root that
// is missing or cannot be read gives an empty list, not an error, so one bad watched folder does
// not stop the others. If the listing fails midway, the folders found so far are kept.
std::vector<std::string> project_folder_candidates(const std::string& root) {
  std::vector<std::string> found;
  std::error_code ec;
  fs::directory_iterator it(fs::path(root), ec);
  if (ec) return found;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code type_error;
    // The entry's own type: a link to a folder is not a folder here.
    const fs::file_status status = it->symlink_status(type_error);
    if (type_error || status.type() != fs::file_type::directory) continue;
    // Built from the text of `root`, so the result keeps the root's spelling, which the later
    // comparison with recorded paths relies on.
    std::string path = ppath::join(root, it->path().filename().native(), ppath::native_style);
    // The paths end up as JSON strings, so a name that is not valid UTF-8 is left out.
    if (support::text::is_valid_utf8(path)) found.push_back(std::move(path));
  }
  return found;
}

// With /home/u/Projects holding folders A and B and a link C, the listing gives A and B; if A is
// recorded and B loads, the answer is /home/u/Projects/B alone.
std::expected<std::vector<std::string>, CommandError> detect_unadded_projects(state::SettingsState& settings,
                                                                              const DefaultEnvironmentIo& io,
                                                                              state::GuiConfigState& config,
                                                                              const ProjectListServices& services) {
  support::tasks::Pool& blocking = *services.blocking;
  auto default_folder =
      support::tasks::run_blocking(blocking, [&]() -> std::expected<std::string, support::error::IoError> {
        // A read first: only a default folder to store makes it a change.
        auto record = settings.get(io);
        if (!record) return std::unexpected(std::move(record.error()));
        // A copy, so that trying out the default folder does not alter the shared record.
        velmoth_vpm::environment::Settings read = (*record)->settings;
        bool changed = false;
        auto stored = utils::default_project_path(read, changed);
        // Leaves with the error, or with the folder already set; in both cases the writer is not
        // taken.
        if (!stored || !changed) return stored;
        auto guard = settings.load_mut(io);
        if (!guard) return std::unexpected(std::move(guard.error()));
        // Worked out again on the guard's own settings, because the copy was read before the guard
        // was taken and may be out of date.
        auto folder = guard->update([](velmoth_vpm::environment::Settings& s, bool& changed) {
          return utils::default_project_path(s, changed);
        });
        // Without a folder nothing was stored: the guard goes back unchanged.
        if (!folder) return folder;
        if (auto saved = std::move(*guard).save(); !saved) return std::unexpected(std::move(saved.error()));
        return folder;
      });
  if (!default_folder) return std::unexpected(CommandError::from_error(default_folder.error()));

  std::vector<std::string> roots{std::move(*default_folder)};
  const auto snapshot = config.get();  // held while read: another call may replace it
  for (const std::string& watched : snapshot->config.watched_project_folders) roots.push_back(watched);

  auto listed = support::tasks::run_blocking(blocking, [&] {
    std::vector<std::string> all;
    for (const std::string& root : roots) {
      for (std::string& candidate : project_folder_candidates(root)) all.push_back(std::move(candidate));
    }
    return all;
  });
  if (!listed) return std::unexpected(CommandError::from_error(listed.error()));
  std::vector<std::string> candidates = std::move(*listed);
  // With nothing to compare, the database is not opened at all.
  if (candidates.empty()) return candidates;

  std::unordered_set<std::string> known;
  {
    // The block ends the connection before the candidates are loaded, so that slower work does not
    // hold the database. The paths are copied into `known` and outlive it.
    auto database = connect_project_database(services, io);
    if (!database) return std::unexpected(std::move(database.error()));
    for (const env::ProjectRecord& record : env::get_projects(database->db)) {
      if (auto path = record.path_str()) known.emplace(*path);
    }
  }  // closed unsaved: nothing in it changed
  // Matches whole paths as exact text.
  std::erase_if(candidates, [&](const std::string& c) { return known.contains(c); });

  std::vector<std::string> projects;
  for (std::string& candidate : candidates) {
    // Loading is the test of what a project is: a failure drops the candidate quietly and the loop
    // goes on. The candidate is moved into the result only after the load that reads it has
    // finished.
    auto loaded = support::tasks::run_blocking(blocking, [&] { return services.load_project(candidate); });
    if (loaded) projects.push_back(std::move(candidate));
  }
  return projects;
}

void define_detect_project_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_detect_unadded_projects", [](Invocation& in) -> CommandResult {
    auto registry = project_registry(in);
    if (!registry) return std::unexpected(std::move(registry.error()));
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(std::move(config.error()));
    auto found = detect_unadded_projects(registry->settings, registry->io, **config, registry->services);
    if (!found) return std::unexpected(CommandFailure(std::move(found.error())));
    json::Array reply;
    reply.reserve(found->size());
    // Finding nothing is a success and gives an empty array.
    for (std::string& path : *found) reply.emplace_back(std::move(path));
    return json::Value(std::move(reply));
  });
  (void)dispatcher.define("environment_add_detected_projects", [](Invocation& in) -> CommandResult {
    auto registry = project_registry(in);
    if (!registry) return std::unexpected(std::move(registry.error()));
    // Nothing is remembered from a detection: the paths come from the call itself, and a missing
    // or malformed list ends it before anything is added.
    auto paths = in.args.required_string_list("projectPaths");
    if (!paths) return std::unexpected(std::move(paths.error()));
    auto added = add_projects(*registry, std::move(*paths));
    if (!added) return std::unexpected(CommandFailure(std::move(added.error())));
    return to_json(*added);
  });
}

}  // namespace orvandel::commands::environment::projects
