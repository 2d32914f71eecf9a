#include <orvandel/commands/environment/projects/restore.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <velmoth_vpm/environment/project_management.hpp>
#include <velmoth_vpm/utils/extract_zip.hpp>

#include <orvandel/commands/environment/projects/copy.hpp>
#include <orvandel/commands/environment/projects/list.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/utils/extract_zip_to_folder.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::environment::projects {

namespace env = velmoth_vpm::environment;
namespace fs = std::filesystem;
using support::tasks::run_blocking;

namespace {

/// Removes the new project folder with its content; a failure is left as it is.
void remove_project_folder(const ProjectListServices& services, const fs::path& folder) {
  (void)run_blocking(*services.blocking, [&] {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  });
}

/// Whether the saved database holds a record naming `folder`; true when that
/// cannot be told, so that a folder a record may name is never removed.
bool saved_record_names(const ProjectRegistry& registry, const fs::path& folder) {
  auto database = connect_project_database(registry.services, registry.io);
  if (!database) return true;
  auto found = env::find_project_by_path(database->db, folder.string());
  return !found || found->has_value();
}

/// The nearest of `base` and its parents that exists and is no folder (a file
/// where a folder must be made), or none: the folder can then be made as far
/// as the system lets it.
std::optional<fs::path> blocking_file(const fs::path& base) {
  for (fs::path at = base; !at.empty(); at = at.parent_path()) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return std::nullopt;
      return at;
    }
    if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
    if (at == at.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace

std::string_view to_string(RestoreBackupResult result) {
  switch (result) {
    case RestoreBackupResult::Successful: return "Successful";
    case RestoreBackupResult::AlreadyExists: return "AlreadyExists";
    case RestoreBackupResult::InvalidBackup: return "InvalidBackup";
  }
  return "Successful";
}

std::expected<RestoreBackupResult, CommandError> restore_backup_as_new_project(const ProjectRegistry& registry,
                                                                               const std::string& backup_path,
                                                                               const std::string& base_path,
                                                                               const std::string& project_name) {
  const ProjectListServices& services = registry.services;
  // The folder is made, filled and maybe removed again: it must be a name
  // directly inside the chosen base folder.
  if (!utils::is_single_path_component(project_name)) {
    return std::unexpected(CommandError::unrecoverable_message(fmt::format("invalid project name: {}", project_name)));
  }
  const fs::path base(base_path);
  const fs::path folder = base / project_name;

  auto taken = run_blocking(*services.blocking, [&] {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0;
  });
  if (taken && *taken) return RestoreBackupResult::AlreadyExists;

  // The folder's own error would name only the folder, not the file in the way.
  auto file = run_blocking(*services.blocking, [&] { return blocking_file(base); });
  if (const std::optional<fs::path> in_the_way = file.value_or(std::nullopt)) {
    return std::unexpected(CommandError::unrecoverable_message(fmt::format(
        "cannot restore the backup into {}: {} is a file, not a folder", base.string(), in_the_way->string())));
  }
  if (auto made = create_dir_all_with_err(*services.blocking, base); !made) return std::unexpected(std::move(made.error()));
  auto made = run_blocking(*services.blocking, [&] { return create_folder_once(folder); });
  if (!made) return std::unexpected(CommandError::from_error(made.error()));

  auto extracted = run_blocking(*services.blocking, [&] {
    return utils::extract_zip_to_folder(backup_path, folder, velmoth_vpm::utils::restore_limits());
  });
  if (!extracted || !*extracted) {
    remove_project_folder(services, folder);
    if (!extracted) return std::unexpected(CommandError::from_error(extracted.error()));
    return std::unexpected(std::move(extracted->error()));
  }

  auto project = run_blocking(*services.blocking, [&] { return services.load_project(folder); });
  if (!project) {
    support::log::warn(projects_target, "restored backup isn't a valid Unity project: {}", project.error().to_string());
    remove_project_folder(services, folder);
    return RestoreBackupResult::InvalidBackup;
  }

  bool record_added = false;
  auto saved = register_projects(registry, [&](velmoth_litedb::ProjectDatabase& database)
                                               -> std::expected<ProjectChange, CommandError> {
    if (auto added = env::add_project(database.db, *project); !added) {
      return std::unexpected(CommandError::from_error(added.error()));
    }
    record_added = true;
    return ProjectChange::Save;
  });
  if (!saved) {
    // The record may have been saved before the settings failed.
    if (!record_added || !saved_record_names(registry, folder)) remove_project_folder(services, folder);
    return std::unexpected(std::move(saved.error()));
  }
  return RestoreBackupResult::Successful;
}

void define_restore_backup_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_restore_backup_as_new_project", [](Invocation& in) -> CommandResult {
    auto registry = project_registry(in);
    if (!registry) return std::unexpected(registry.error());
    auto backup_path = in.args.required_string("backupPath");
    if (!backup_path) return std::unexpected(backup_path.error());
    auto base_path = in.args.required_string("basePath");
    if (!base_path) return std::unexpected(base_path.error());
    auto project_name = in.args.required_string("projectName");
    if (!project_name) return std::unexpected(project_name.error());
    auto restored = restore_backup_as_new_project(*registry, *backup_path, *base_path, *project_name);
    if (!restored) return std::unexpected(CommandFailure(std::move(restored.error())));
    return support::json::Value(std::string(to_string(*restored)));
  });
}

}  // namespace orvandel::commands::environment::projects
