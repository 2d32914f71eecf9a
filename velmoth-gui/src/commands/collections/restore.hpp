#pragma once
// Turning a collection backup archive (backup.hpp) back into files and a new
// collection:
//
//   collections_restore_backup  {backupPath, projectBasePath}
//     -> {collection_id, collection_name, restored_projects,
//         restored_blender_versions, restored_plugin_items, errors}
//
// Under the collections lock for the whole run, the archive is unpacked into
// ".restore-{uuid}" in the collection backups folder; then, in this order:
//
//   - every folder in "projects" moves into `projectBasePath` under a free
//     name ("Foo", "Foo (2)" ... "Foo (999)"), must load as a Unity project
//     (else it is removed again), and all of them are registered at once
//     through the registering sequence. When that fails before the project
//     database was saved, the folders are removed again and none counts as
//     restored; once the database names them they stay, and count;
//   - every folder in "blender" moves into the Blender versions folder under
//     a free name; nothing is registered;
//   - every file listed by "plugins/index.json" goes back into its former
//     folder as "{stem} (Restored){ext}" (then " (Restored 2)" ...), or into
//     `projectBasePath` when that folder is gone, is a link, or does not lie
//     inside the user's home folder with no hidden component below it: the
//     index comes from the archive, and the archive from anyone.
//
// Nothing is ever replaced: every move and copy refuses an existing
// destination, and a name taken between the probe and the move sends the
// item on to the next free name. A failing item becomes one line of
// "errors" and the restore goes on. A folder that cannot be renamed onto
// another file system is held against the free space there, copied under a
// hidden name beside its destination, renamed from that and then removed
// from the temporary folder; plugin files are copied.
// The temporary folder is removed on every way out. When something came
// back, a collection named after the archive ("{name} (Restored)") listing
// it is appended to the collections file; else the file is not touched and
// "collection_id" is null.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/value.hpp>
#include <velmoth_vpm/io/file_system.hpp>

#include <orvandel/commands/collections/store.hpp>
#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/environment/projects/registration.hpp>

namespace orvandel::commands::collections {

/// What a restore answers.
struct CollectionRestoreResult {
  /// The new collection's id; none when nothing came back.
  std::optional<std::string> collection_id;
  std::string collection_name;
  /// Full paths of the restored project folders, in the order restored.
  std::vector<std::string> restored_projects;
  /// Folder names in the Blender versions folder.
  std::vector<std::string> restored_blender_versions;
  /// Full paths of the restored plugin files.
  std::vector<std::string> restored_plugin_items;
  /// One line per item that failed, in the order met.
  std::vector<std::string> errors;

  /// The keys above in this order (`collection_id` null when none).
  [[nodiscard]] support::json::Value to_json() const;
};

/// The name of the collection a restore of `backup_path` makes: the file
/// stem, less its last 20 bytes when it has at least 21 and the first of
/// them is "-" (the stamp of the backup's name), trimmed of white space,
/// "Collection" when blank, then " (Restored)".
[[nodiscard]] std::string restored_collection_name(std::string_view backup_path);

/// How restored items leave the temporary folder; tests fail them.
struct RestoreMoves {
  using Move = std::function<velmoth_vpm::io::IoResult<void>(const std::filesystem::path& from,
                                                             const std::filesystem::path& to)>;
  /// A rename that never replaces: an existing destination is an
  /// already-exists error.
  Move rename = velmoth_vpm::io::rename_no_replace;
  /// A copy of a file to a destination that must not exist yet (same
  /// error); a partial copy is removed again.
  Move copy = copy_file_no_replace;
  /// A copy of a folder's tree to a folder that must not exist yet (same
  /// error); a partial copy is removed again.
  Move copy_folder = copy_folder_no_replace;

  static velmoth_vpm::io::IoResult<void> copy_file_no_replace(const std::filesystem::path& from,
                                                              const std::filesystem::path& to);
  static velmoth_vpm::io::IoResult<void> copy_folder_no_replace(const std::filesystem::path& from,
                                                                const std::filesystem::path& to);
};

/// What a restore works with; the references must outlive the call.
struct RestoreContext {
  /// The settings, the environment file access and the project services
  /// (their blocking pool and project loader) of the registration.
  const environment::projects::ProjectRegistry& registry;
  const WallClock& clock;
  const RestoreMoves& moves;
};

/// The command's body.
[[nodiscard]] std::expected<CollectionRestoreResult, CommandError> restore_collection_backup(
    const RestoreContext& context, std::string_view backup_path, std::string_view project_base_path);

}  // namespace orvandel::commands::collections
