/*
 * Brings a library package into a project, or only notes that it is there. Both commands first
 * resolve the item and its current version from a fresh load of the library. Importing then opens
 * the stored file and runs the extraction, with a hook that writes the import record from the
 * planned files and folders. Marking takes the paths from the cached listing instead and goes
 * straight to the record.
 */
#include <orvandel/commands/unity_package_library/import.hpp>

#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include <support/tar/stream.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/unity_package_library/imports.hpp>
#include <orvandel/commands/unity_package_library/library_file.hpp>
#include <orvandel/commands/unity_package_library/paths_cache.hpp>
#include <orvandel/templates/unitypackage.hpp>

namespace orvandel::commands::unity_package_library {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
using support::error::ErrorKind;
using support::error::IoError;

namespace {

// The item `id` of a freshly loaded library and its current version.
struct CurrentVersion {
  // Both members are copies of their own, so they outlive the library they were loaded from.
  UnityPackageLibraryItem item;
  UnityPackageLibraryVersion version;
};

std::expected<CurrentVersion, CommandError> find_current_version(const io::DefaultEnvironmentIo& io,
                                                                 std::string_view id) {
  UnityPackageLibrary library = load_unity_package_library(io);
  UnityPackageLibraryItem* item = find_item(library.items, id);
  if (item == nullptr) return std::unexpected(CommandError::unrecoverable_message("Unity Package not found"));
  const UnityPackageLibraryVersion* version = item->current_version();
  if (version == nullptr) {
    return std::unexpected(CommandError::unrecoverable_message("Unity Package has no current version"));
  }
  // The version is copied before the item is moved, because `version` points into that item and
  // would no longer be valid to read afterwards.
  UnityPackageLibraryVersion current = *version;
  return CurrentVersion{.item = std::move(*item), .version = std::move(current)};
}

}  // namespace

// Everything up to opening the stored file happens before the hook can run, so an unknown id, a
// missing current version or an unopenable file leaves no record behind.
std::expected<void, CommandError> import_unity_package_into_project(
    support::tasks::Pool& blocking, const io::DefaultEnvironmentIo& io, state::GuiConfigState& config,
    std::string_view project_path, std::string_view id, const std::optional<std::vector<std::string>>& selected_paths) {
  auto current = find_current_version(io, id);
  if (!current) return std::unexpected(std::move(current).error());
  auto storage = unity_packages_storage_dir();
  if (!storage) return std::unexpected(CommandError::from_error(storage.error()));
  const std::optional<fs::path> stored =
      unity_package_version_path(*storage, current->item.id, current->version.file_name);
  // No path could be formed for this version's file name; the error names the version id, since
  // there is no path to show.
  if (!stored) {
    return std::unexpected(CommandError::from_error(
        IoError(ErrorKind::NotFound, fmt::format("no stored file for version {}", current->version.id))));
  }
  auto source = support::tasks::run_blocking(blocking, [&] { return support::tar::open_file_source(*stored); });
  if (!source) return std::unexpected(CommandError::from_error(source.error()));

  std::optional<templates::AssetSelection> selection;
  // No list and an empty list differ: without a list `selection` stays unset, while an empty list
  // gives a set selection that names nothing.
  if (selected_paths) selection.emplace(selected_paths->begin(), selected_paths->end());
  // The import is recorded before its first write into the project, so
  // that one cut short by a failure or a kill can still be undone.
  templates::StagingHooks hooks;
  // The lambda borrows `io`, `config` and the two string views, which is sound because the import
  // runs to its end within this function. It hands over the planned new folders as well as the
  // files, so that the record covers both.
  hooks.before_writing = [&](const templates::PlannedImport& plan) {
    return try_record_unity_package_import(io, config, project_path, id, plan.files, plan.new_folders);
  };
  support::tar::BufferedReader reader(std::move(*source), templates::unitypackage_read_buffer);
  auto imported =
      templates::import_unitypackages(blocking, fs::path(project_path), reader, selection, hooks, stored->string());
  if (!imported) return std::unexpected(CommandError::from_error(imported.error()));
  return {};
}

// Never opens the project folder: the paths recorded are those the package lists, whether or not
// they exist there. No folders are handed over, since nothing was created.
std::expected<void, CommandError> mark_unity_package_added(support::tasks::Pool& blocking,
                                                           const io::DefaultEnvironmentIo& io,
                                                           state::GuiConfigState& config, std::string_view project_path,
                                                           std::string_view id) {
  auto current = find_current_version(io, id);
  if (!current) return std::unexpected(std::move(current).error());
  auto storage = unity_packages_storage_dir();
  if (!storage) return std::unexpected(CommandError::from_error(storage.error()));
  auto paths = unitypackage_asset_paths(blocking, io, *storage, current->item.id, current->version);
  if (!paths) return std::unexpected(CommandError::from_error(paths.error()));
  return record_unity_package_import(io, config, project_path, id, std::move(*paths));
}

}  // namespace orvandel::commands::unity_package_library
