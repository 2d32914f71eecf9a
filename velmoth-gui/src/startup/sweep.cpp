#include <orvandel/startup/sweep.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>

#include <platform/known_folder/known_folder.hpp>
#include <platform/unity_installer/unity_installer.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/unity_management.hpp>

#include <orvandel/commands/blender/backups.hpp>
#include <orvandel/commands/collections/backups.hpp>
#include <orvandel/commands/plugins/backups.hpp>
#include <orvandel/commands/themes/folder.hpp>
#include <orvandel/commands/themes/install.hpp>
#include <orvandel/commands/unity_versions/install.hpp>
#include <orvandel/compressor/compressor.hpp>

namespace orvandel::startup::start {

namespace fs = std::filesystem;

namespace {

// The folders that hold the editors the project database lists: an editor
// at "<folder>/<version>/Editor/Unity" (or "Unity.exe") was unpacked through
// a staging folder in <folder>.
std::vector<fs::path> listed_editor_parents(const fs::path& environment_root) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_regular_file(environment_root / std::string(velmoth_litedb::DATABASE_FILE_NAME), ec)) return out;
  // A copy holding the lock long is busy; its editors wait for the next start.
  velmoth_litedb::ConnectOptions options;
  options.wait_limit = std::chrono::milliseconds(2000);
  auto database = velmoth_litedb::ProjectDatabase::read(environment_root, options);
  if (!database) return out;
  for (const auto& record : velmoth_vpm::environment::get_unity_installations(**database)) {
    const auto* stored = record.document.get("Path");
    const std::string* text = stored != nullptr ? stored->as_string() : nullptr;
    if (text == nullptr) continue;
    const fs::path executable{*text};
    const fs::path editor = executable.parent_path();
    if (!executable.is_absolute() || (executable.filename() != "Unity" && executable.filename() != "Unity.exe") ||
        editor.filename() != "Editor") {
      continue;
    }
    const fs::path parent = editor.parent_path().parent_path();
    if (parent.empty() || parent == parent.root_path() || std::ranges::find(out, parent) != out.end()) continue;
    out.push_back(parent);
  }
  return out;
}

}  // namespace

SweepPlaces sweep_places(const fs::path& environment_root) {
  SweepPlaces places;
  std::error_code ec;
  const fs::path temporary = fs::temp_directory_path(ec);
  places.download_parents.push_back(ec ? fs::path("/tmp") : temporary);
  if (auto program_files = platform::known_folder::find(platform::known_folder::KnownFolder::ProgramFiles,
                                                        platform::known_folder::system_sources())) {
    places.editor_parents.push_back(*program_files / "Unity" / "Hub" / "Editor");
  }
  for (fs::path& parent : listed_editor_parents(environment_root)) {
    if (std::ranges::find(places.editor_parents, parent) == places.editor_parents.end()) {
      places.editor_parents.push_back(std::move(parent));
    }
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
  const fs::path themes = commands::themes::themes_folder(environment_root);
  if (fs::is_directory(fs::symlink_status(themes, ec))) places.theme_folders.push_back(themes);
  return places;
}

void sweep_killed_runs(const SweepPlaces& places) {
  for (const fs::path& parent : places.download_parents)
    commands::unity_versions::remove_stale_download_folders(parent);
  for (const fs::path& parent : places.editor_parents) platform::unity_installer::remove_stale_staging(parent);
  for (const fs::path& folder : places.backup_folders) {
    compressor::remove_stale_partials(folder);
    commands::collections::remove_stale_backup_parts(folder);
  }
  for (const fs::path& folder : places.theme_folders) commands::themes::remove_stale_installs(folder);
}

}  // namespace orvandel::startup::start
