#pragma once
// Copying a user package that was changed inside a project back over its
// registered source folder:
//
//   project_sync_user_package_to_source  {projectPath, packageId}  -> null
//
// The source S is the folder of the first user package (in the settings'
// order) whose manifest is named `packageId`; the project's copy is
// <projectPath>/Packages/<packageId>. The replacement is staged beside S:
//
//   1. the project's copy is copied to ".<name>.orvandel-sync-tmp"
//   2. S is renamed to ".<name>.orvandel-sync-backup"
//   3. the staged copy is renamed to S (on failure the backup is renamed back)
//   4. the backup goes to the desktop trash
//
// so S always holds either its old content or the project's copy, never a
// mix, and the old content is never deleted: it ends in S, beside it, or in
// the trash. A backup the trash refuses stays beside S (a warning names it);
// one left by an earlier run goes to the trash before the new sync starts.
// A name that is not a single path component is refused before anything is
// touched. Two syncs of one source folder run one after the other.

#include <expected>
#include <filesystem>
#include <functional>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>

namespace orvandel::commands {
class Dispatcher;
}

namespace orvandel::commands::project {

/// The file steps of a sync; tests fail them.
struct SyncOperations {
  using Step = std::function<std::expected<void, support::error::IoError>(const std::filesystem::path&)>;
  using Move = std::function<std::expected<void, support::error::IoError>(const std::filesystem::path& from,
                                                                          const std::filesystem::path& to)>;
  /// `copy_dir_recursive`.
  Move copy_tree;
  Move rename;
  /// Removes a folder with everything in it.
  Step remove_all;
  /// Moves a file or folder into the desktop trash.
  Step move_to_trash;

  /// The program's: each step on `blocking`.
  [[nodiscard]] static SyncOperations native(support::tasks::Pool& blocking);
};

/// Defines `project_sync_user_package_to_source`, which takes the managed
/// `SettingsState` ("settings") and `DefaultEnvironmentIo` ("io"). The
/// default operations run on `blocking`, which must outlive the
/// dispatcher's tasks.
void define_project_sync_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);
void define_project_sync_arms(Dispatcher& dispatcher, SyncOperations operations);

}  // namespace orvandel::commands::project
