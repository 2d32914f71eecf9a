#include <orvandel/startup/sweep.hpp>

#include <string>
#include <system_error>

#include <platform/known_folder/known_folder.hpp>
#include <platform/unity_installer/unity_installer.hpp>

#include <orvandel/commands/blender/backups.hpp>
#include <orvandel/commands/collections/backups.hpp>
#include <orvandel/commands/plugins/backups.hpp>
#include <orvandel/commands/unity_versions/install.hpp>
#include <orvandel/compressor/compressor.hpp>

namespace orvandel::startup::start {

namespace fs = std::filesystem;

SweepPlaces sweep_places(const fs::path& environment_root) {
  SweepPlaces places;
  std::error_code ec;
  const fs::path temporary = fs::temp_directory_path(ec);
  places.download_parents.push_back(ec ? fs::path("/tmp") : temporary);
  if (auto program_files = platform::known_folder::find(platform::known_folder::KnownFolder::ProgramFiles,
                                                        platform::known_folder::system_sources())) {
    places.editor_parents.push_back(*program_files / "Unity" / "Hub" / "Editor");
  }
  for (const std::string_view name :
       {commands::collections::backups_folder_name, commands::collections::old_backups_folder_name,
        commands::blender::version_backups_folder_name, commands::plugins::plugin_backups_folder_name}) {
    const fs::path folder = environment_root / std::string(name);
    if (!fs::is_directory(fs::symlink_status(folder, ec))) continue;
    places.backup_folders.push_back(folder);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) places.backup_folders.push_back(it->path());
    }
  }
  return places;
}

void sweep_killed_runs(const SweepPlaces& places) {
  for (const fs::path& parent : places.download_parents)
    commands::unity_versions::remove_stale_download_folders(parent);
  for (const fs::path& parent : places.editor_parents) platform::unity_installer::remove_stale_staging(parent);
  for (const fs::path& folder : places.backup_folders) compressor::remove_stale_partials(folder);
}

}  // namespace orvandel::startup::start
