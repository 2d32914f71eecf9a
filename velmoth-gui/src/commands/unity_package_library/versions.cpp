/*
 * Edits the stored library of packages and clears away what an edit leaves without a record. The
 * four public functions share one sequence: take the library lock, load the library, change it in
 * memory, save it. The two deletes then go on under the same lock to unlink stored files and drop
 * paths cache entries, so a failed save returns before anything on disk is lost. An unknown item
 * or version id is an error, except in delete_unity_package, which answers success.
 */
#include <orvandel/commands/unity_package_library/versions.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <support/text/white_space.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/unity_package_library/library_file.hpp>
#include <orvandel/commands/unity_package_library/paths_cache.hpp>

namespace orvandel::commands::unity_package_library {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;

namespace {

CommandError package_not_found() { return CommandError::unrecoverable_message("Unity Package not found"); }
CommandError version_not_found() { return CommandError::unrecoverable_message("Version not found"); }

// Uses lstat, so a link that points to a folder answers false, as does a path that cannot be read.
bool is_real_folder(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes the stored file of a version, if any: the file itself (a link is
// removed as a link), and only when the folder holding it inside the
// storage folder is a real folder. Failures are ignored.
void remove_stored_file(const std::optional<fs::path>& storage, std::string_view item_id, std::string_view file_name) {
  // No storage folder, or a name that gives no path, means there is nothing to unlink. The caller
  // is not told, because the record is already gone from the saved library.
  if (!storage) return;
  const std::optional<fs::path> path = unity_package_version_path(*storage, item_id, file_name);
  if (!path) return;
  // A file directly in the storage folder needs no folder check. One in a subfolder does, since
  // unlink would follow a linked parent folder and delete a file elsewhere.
  if (path->parent_path() != *storage && !is_real_folder(path->parent_path())) return;
  struct stat st {};
  if (::lstat(path->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  (void)::unlink(path->c_str());
}

// Turns a failed lookup into an empty value. The deletes then still finish their library and cache
// work and skip just the files.
std::optional<fs::path> storage_folder() {
  auto storage = unity_packages_storage_dir();
  if (!storage) return std::nullopt;
  return std::move(*storage);
}

// The pointer goes into item.versions and stays good only until that vector is changed.
UnityPackageLibraryVersion* find_version(UnityPackageLibraryItem& item, std::string_view version_id) {
  auto found = std::ranges::find(item.versions, version_id, &UnityPackageLibraryVersion::id);
  return found == item.versions.end() ? nullptr : &*found;
}

}  // namespace

std::expected<void, CommandError> delete_unity_package(const io::DefaultEnvironmentIo& io, std::string_view id) {
  const auto lock = lock_unity_package_library();
  UnityPackageLibrary library = load_unity_package_library(io);
  auto found = std::ranges::find(library.items, id, &UnityPackageLibraryItem::id);
  if (found == library.items.end()) return {};
  // Moved out before the erase, because the id and the version list are needed after the save to
  // find files and cache entries.
  UnityPackageLibraryItem removed = std::move(*found);
  library.items.erase(found);
  if (auto saved = save_unity_package_library(io, library); !saved) return saved;

  const std::optional<fs::path> storage = storage_folder();
  {
    // The guard is held for this block only and is released before the folder is looked at.
    const UnityPackagePathsCacheGuard guard = load_unity_package_paths_cache(io);
    for (const UnityPackageLibraryVersion& version : removed.versions) {
      remove_stored_file(storage, removed.id, version.file_name);
      guard.map().erase(version.id);
    }
    save_unity_package_paths_cache(io, guard.map());
  }
  // Only an empty folder goes; one that still holds anything stays whole.
  if (auto folder = unity_packages_dir(removed.id); folder && is_real_folder(*folder)) (void)::rmdir(folder->c_str());
  return {};
}

std::expected<void, CommandError> delete_unity_package_version(const io::DefaultEnvironmentIo& io, std::string_view id,
                                                               std::string_view version_id) {
  const auto lock = lock_unity_package_library();
  UnityPackageLibrary library = load_unity_package_library(io);
  UnityPackageLibraryItem* item = find_item(library.items, id);
  if (item == nullptr) return std::unexpected(package_not_found());
  // Tested before the version is looked up, so an item with one version gives this error even for
  // an unknown version id. It also ensures that a version remains to become current below.
  if (item->versions.size() < 2) {
    return std::unexpected(
        CommandError::unrecoverable_message("Can't delete a package's only version -- remove it from Resources instead"));
  }
  auto found = std::ranges::find(item->versions, version_id, &UnityPackageLibraryVersion::id);
  if (found == item->versions.end()) return std::unexpected(version_not_found());
  UnityPackageLibraryVersion removed = std::move(*found);
  item->versions.erase(found);
  if (item->current_version_id == version_id) {
    // Runs after the erase, so the removed version cannot be chosen. With added_at values 5, 9 and
    // 9 the third version wins, because an equal time replaces the earlier pick.
    const UnityPackageLibraryVersion* newest = &item->versions.front();
    for (const UnityPackageLibraryVersion& version : item->versions) {
      if (version.added_at >= newest->added_at) newest = &version;
    }
    item->current_version_id = newest->id;
  }
  if (auto saved = save_unity_package_library(io, library); !saved) return saved;

  // Only now is the file unlinked: had the save failed, the library would still list this version
  // and need its file.
  remove_stored_file(storage_folder(), item->id, removed.file_name);
  const UnityPackagePathsCacheGuard guard = load_unity_package_paths_cache(io);
  guard.map().erase(removed.id);
  save_unity_package_paths_cache(io, guard.map());
  return {};
}

std::expected<void, CommandError> rename_unity_package_version(const io::DefaultEnvironmentIo& io, std::string_view id,
                                                               std::string_view version_id, std::string_view label) {
  const std::string_view trimmed = support::text::trim_white_space(label);
  if (trimmed.empty()) return std::unexpected(CommandError::unrecoverable_message("A version is required"));
  const auto lock = lock_unity_package_library();
  UnityPackageLibrary library = load_unity_package_library(io);
  UnityPackageLibraryItem* item = find_item(library.items, id);
  if (item == nullptr) return std::unexpected(package_not_found());
  UnityPackageLibraryVersion* version = find_version(*item, version_id);
  if (version == nullptr) return std::unexpected(version_not_found());
  version->version = std::string(trimmed);
  return save_unity_package_library(io, library);
}

std::expected<void, CommandError> set_current_unity_package_version(const io::DefaultEnvironmentIo& io,
                                                                    std::string_view id, std::string_view version_id) {
  const auto lock = lock_unity_package_library();
  UnityPackageLibrary library = load_unity_package_library(io);
  UnityPackageLibraryItem* item = find_item(library.items, id);
  if (item == nullptr) return std::unexpected(package_not_found());
  // Refusing an unknown id keeps current_version_id from naming a version the item does not have.
  if (find_version(*item, version_id) == nullptr) return std::unexpected(version_not_found());
  item->current_version_id = std::string(version_id);
  return save_unity_package_library(io, library);
}

}  // namespace orvandel::commands::unity_package_library
