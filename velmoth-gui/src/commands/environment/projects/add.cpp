/*
 * Adds existing project folders to the project database. The picker command turns the user's picks
 * into path texts and passes them to add_projects, which drops repeats, loads the folders in
 * parallel on the blocking pool, and then gives register_projects a callback that compares them
 * with the stored records and chooses between saving and discarding.
 */
#include <orvandel/commands/environment/projects/add.hpp>

#include <algorithm>
#include <utility>

#include <platform/path/path.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/environment/project_management.hpp>

#include <orvandel/commands/environment/projects/list.hpp>
#include <orvandel/commands/environment/projects/picker.hpp>
#include <orvandel/commands/picked_paths.hpp>

namespace orvandel::commands::environment::projects {

namespace env = velmoth_vpm::environment;
namespace ppath = platform::path;
using velmoth_litedb::ProjectDatabase;
using velmoth_vpm::unity_project::UnityProject;

namespace {

/// The texts without later ones that name a folder named before.
std::vector<std::string> each_folder_once(std::vector<std::string> paths) {
  // Keeps the first spelling of each folder: "/p/A", "/p/A/", "/p/B" becomes "/p/A", "/p/B".
  // Without this step one request could add two records for one folder, because the later check
  // looks only at records already stored.
  std::vector<std::string> once;
  once.reserve(paths.size());
  for (std::string& path : paths) {
    const bool seen = std::ranges::any_of(once, [&](const std::string& p) { return ppath::equal(p, path, ppath::native_style); });
    if (!seen) once.push_back(std::move(path));
  }
  return once;
}

}  // namespace

std::expected<AddProjectResult, CommandError> add_projects(const ProjectRegistry& registry,
                                                           std::vector<std::string> paths) {
  paths = each_folder_once(std::move(paths));
  const ProjectListServices& services = registry.services;

  // All folders load at once; the first failure abandons the others.
  std::vector<support::tasks::JoinHandle<velmoth_vpm::io::IoResult<UnityProject>>> loads;
  loads.reserve(paths.size());
  for (const std::string& path : paths) {
    // The loader and the path are copied into the task, since an abandoned load may still be
    // running after this function has returned.
    loads.push_back(services.blocking->spawn([load = services.load_project, path] { return load(path); }));
  }
  auto loaded = support::tasks::when_first_error(std::move(loads), [](const support::tasks::JoinError& e) {
    return e.to_io_error();
  });
  if (!loaded) {
    support::log::error(projects_target, {.gui_toast = false}, "Error loading project: {}", loaded.error().to_string());
    return AddProjectResult::InvalidSelection;
  }

  auto saved = register_projects(registry, [&](ProjectDatabase& database) -> std::expected<ProjectChange, CommandError> {
    for (const env::ProjectRecord& record : env::get_projects(database.db)) {
      const auto stored = record.path_str();
      // A record without a usable path text cannot match a folder, so it is passed over.
      if (!stored) continue;
      for (const std::string& path : paths) {
        // One match refuses the whole request: with A stored, picking A and B adds neither.
        if (ppath::equal(*stored, path, ppath::native_style)) return ProjectChange::Discard;
      }
    }
    // Starts only after every stored record has been compared, so a discarded request has added
    // nothing.
    for (const UnityProject& project : *loaded) {
      if (auto added = env::add_project(database.db, project); !added) {
        return std::unexpected(CommandError::from_error(added.error()));
      }
    }
    return ProjectChange::Save;
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  // False stands for the Discard above; failures have already returned as errors.
  return *saved ? AddProjectResult::Successful : AddProjectResult::AlreadyAdded;
}

void define_add_project_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_add_project_with_picker", [](Invocation& in) -> CommandResult {
    auto registry = project_registry(in);
    if (!registry) return std::unexpected(std::move(registry.error()));
    auto picked = pick_project_folders(in, true);
    if (!picked) return std::unexpected(std::move(picked.error()));
    if (picked->empty()) return to_json(AddProjectResult::NoFolderSelected);
    auto paths = picked_file_urls_to_paths(*picked);
    // Entries that were all left out are no selection to add.
    if (!paths || paths->empty()) return to_json(AddProjectResult::InvalidSelection);
    auto added = add_projects(*registry, std::move(*paths));
    if (!added) return std::unexpected(CommandFailure(std::move(added.error())));
    return to_json(*added);
  });
}

}  // namespace orvandel::commands::environment::projects
