#pragma once
// Every command of the Blender area, defined at once; start-up and the
// interface's test host call this one function.

#include <memory>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/blender/adopt.hpp>
#include <orvandel/commands/blender/backups.hpp>
#include <orvandel/commands/blender/build_list.hpp>
#include <orvandel/commands/blender/detect.hpp>
#include <orvandel/commands/blender/download.hpp>
#include <orvandel/commands/blender/extensions_listing.hpp>
#include <orvandel/commands/blender/installed_detail.hpp>
#include <orvandel/commands/blender/launch.hpp>
#include <orvandel/commands/blender/launch_settings.hpp>
#include <orvandel/commands/blender/list_prefs.hpp>
#include <orvandel/commands/blender/sizes.hpp>
#include <orvandel/commands/blender/version_images.hpp>
#include <orvandel/commands/blender/version_meta.hpp>
#include <orvandel/commands/blender/version_naming.hpp>
#include <orvandel/commands/blender/versions.hpp>
#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::blender {

struct BlenderArmsOptions {
  /// Deletes a removed version or extension; the system's deletion when empty.
  RemoveTree remove_tree{};
  /// Copies an adopted folder and a library backfill's items;
  /// `copy_dir_recursive` when empty.
  CopyTree copy_tree{};
  /// The clock, folders, installed programs and scan roots of the searches;
  /// the desktop entries are the installed programs when none are given.
  DetectServices detect{};
  /// The build list's store; one on the searches' clock when empty.
  std::shared_ptr<AvailableVersionsCache> build_list_cache{};
  /// The clock and folder rename of build installs.
  DownloadOptions download{};
  /// Measures a version folder for the sizes; `directory_size` when empty.
  MeasureVersion measure_version{};
  /// The folder times of the detailed list; the system's when empty.
  ReadFolderTimes folder_times{};
  /// The running-time clock and the theme run's limit of launches.
  BlenderLaunchOptions launch{};
  /// The clock and tree copy of version backups and duplicates.
  BackupsOptions backups{};
  /// Renames a version folder for the rename command; rename(2) when empty.
  RenameVersionFolder rename_version_folder{};
  /// The extensions listing's memory store (shared with extension installs);
  /// one on the searches' clock when empty.
  std::shared_ptr<ExtensionsMemoryCache> extensions_cache{};
};

/// Defines the commands. Folder work runs on `blocking`, which must outlive
/// every call.
void define_blender_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, BlenderArmsOptions options = {});

}  // namespace orvandel::commands::blender
