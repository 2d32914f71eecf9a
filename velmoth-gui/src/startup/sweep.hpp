#pragma once
// What killed runs leave behind, removed once at start: the working folders
// and files of the program's own prefixes that no running copy holds (each
// run holds a lock on its own for as long as it works in it).

#include <filesystem>
#include <vector>

namespace orvandel::startup::start {

/// The folders that may hold leftovers of a killed run.
struct SweepPlaces {
  /// Hold the download folders of editor and Hub installs ("orvandel-unity-XXXXXX").
  std::vector<std::filesystem::path> download_parents;
  /// Hold editors, so the staging folders of their unpacks (".<name>.staging-XXXXXX").
  std::vector<std::filesystem::path> editor_parents;
  /// Hold backup archives, so the partial files of their runs (".<name>.partial")
  /// and a collection backup's hidden archive (".<name>.part-<uuid>").
  std::vector<std::filesystem::path> backup_folders;
  /// Hold the installed themes, so the staging and copy folders of installs
  /// and a theme moved aside by one.
  std::vector<std::filesystem::path> theme_folders;
};

/// The places of this user's data folder `environment_root` and of this
/// system (the temporary folder, the default editors folder); a folder
/// below a backups folder (one per plugin or Blender version) counts too,
/// and so does the folder of each editor the project database lists (read
/// once, without waiting long for its lock; Unity Hub is not asked).
[[nodiscard]] SweepPlaces sweep_places(const std::filesystem::path& environment_root);

/// Removes from `places` what no running copy holds; failures are ignored.
void sweep_killed_runs(const SweepPlaces& places);

}  // namespace orvandel::startup::start
