#pragma once
// Copying a project folder into a new folder and listing the copy, as a
// long-running command (see async_command.hpp):
//
//   environment_copy_project                {channel, sourcePath, newPath}  -> {"type":"Started"}
//   environment_copy_project_for_migration  {channel, sourcePath}           -> {"type":"Started"}
//     channel + ":progress"  {total, proceed, last_proceed}, once per copied file
//     channel + ":finished"  {"type":"Success","value":"<new folder>"} or Failed
//
// The first copies into `newPath`, the second into "<name>-Migrated" beside
// the source (then "-Migrated-1" ... "-Migrated-99"). Both create the new
// folder, one level only, before they answer; a folder that cannot be made
// answers "failed to create a new folder for migration".
//
// The job collects the source tree (without the top-level "obj", "logs" and
// "temp" folders, any ".git" folder, and links), copies it with at most
// `copy_parallelism` folder creations and file copies at once, granted in
// the order they ask (a folder's children ask once the folder exists), then
// loads the copy as a Unity project and registers it (the registering
// sequence of registration.hpp). `total` counts the files, so the last
// progress event has `proceed` equal to it. The first failed entry ends the
// copy: entries still waiting never start and those already running are
// dropped without progress. Nothing copied is ever removed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/utils/backup_tree.hpp>

namespace orvandel::commands::environment::projects {

/// The file-system steps of a copy. The program's: `create_folder_once` and
/// `copy_file_replacing`; tests record or fail them.
struct CopyOperations {
  /// Creates one folder whose parent exists; an existing entry of that name
  /// fails with the kind `AlreadyExists`.
  std::function<std::expected<void, support::error::IoError>(const std::filesystem::path& folder)> create_folder;
  /// Copies a regular file over `to`, replacing a file there.
  std::function<std::expected<void, support::error::IoError>(const std::filesystem::path& from,
                                                             const std::filesystem::path& to)>
      copy_file;

  [[nodiscard]] static CopyOperations native();
};

/// `mkdir` of one level. The error's text is the system's and names no path.
[[nodiscard]] std::expected<void, support::error::IoError> create_folder_once(const std::filesystem::path& folder);

/// Copies the content of the regular file `from` to `to` (created or
/// truncated) and gives it the source's permission bits and modification
/// time. Anything but a regular file is refused without being opened for
/// long. The error's text is the system's and names no path.
[[nodiscard]] std::expected<void, support::error::IoError> copy_file_replacing(const std::filesystem::path& from,
                                                                               const std::filesystem::path& to);

/// Twice the processor count; 4 when the count is unknown (0).
[[nodiscard]] std::size_t copy_parallelism(unsigned processors);

struct ProjectCopyOptions {
  /// The logical processors the system reports (0: unknown).
  std::function<unsigned()> processors = [] { return std::thread::hardware_concurrency(); };
  CopyOperations operations = CopyOperations::native();
};

/// The folder made for a migration copy: the source's parent joined with its
/// last component (a trailing separator ignored) and "-Migrated", else
/// "-Migrated-1" to "-Migrated-99"; every failed creation moves on to the next
/// name. None when the source has no parent or no last name, or every name
/// failed.
[[nodiscard]] std::optional<std::filesystem::path> create_migration_folder(const CopyOperations& operations,
                                                                           const std::filesystem::path& source);

/// The number of files in the tree below `tree`.
[[nodiscard]] std::uint64_t count_files(const utils::BackupFileTree& tree);

/// Called once per copied file, from the thread that copied it, with the
/// files copied so far (counting this one) and the file's relative path.
using FileCopied = std::function<void(std::uint64_t proceed, const std::string& relative_path)>;

/// Copies `tree` into `destination` (the root's own folder included, whose
/// existence is no failure), at most `parallelism` operations at once on
/// `blocking`, granted first come, first served. Ends with the first failed
/// entry's error at once; `on_copied` is not called for anything that ends
/// after that, nor after a stop. A stop ends it with an `Interrupted` error.
/// Work already running when it ends goes on in the background, which is
/// why the tree is shared.
[[nodiscard]] std::expected<void, support::error::IoError> copy_tree(
    support::tasks::Pool& blocking, const CopyOperations& operations, std::size_t parallelism,
    std::shared_ptr<const utils::BackupFileTree> tree, const std::filesystem::path& destination, FileCopied on_copied,
    std::stop_token stop = {});

/// Defines both commands. They take the managed `SettingsState`,
/// `DefaultEnvironmentIo` and `ProjectListState`.
void define_project_copy_arms(Dispatcher& dispatcher, ProjectCopyOptions options = {});

}  // namespace orvandel::commands::environment::projects
