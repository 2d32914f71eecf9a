#pragma once
// Applying a finished plan to a project folder.
//
// Every new package is prepared in the run's own staging folder
// Temp/velmoth/<uuid>/install; old package folders are moved aside into
// Temp/velmoth/<uuid>/remove, never deleted, until the manifests are saved.
// A failure before the save is complete moves every folder back and then
// restores every manifest already written to its previous bytes, so the
// project is left as it was. When a folder cannot be moved back, the
// manifests are written to match the folders that are in Packages, and the
// staging folder is kept with its journal: it may hold the only copies of the
// user's package folders, and the next load of the project undoes the rest.
//
// A run holds the project's lock (project_lock.hpp) from start to end and
// keeps a journal of its moves in its staging folder (apply_journal.hpp), so
// that a run the process did not survive is undone when the project is next
// loaded.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <velmoth_vpm/environment/package_installer.hpp>
#include <velmoth_vpm/unity_project/apply_journal.hpp>
#include <velmoth_vpm/unity_project/pending_project_changes.hpp>
#include <velmoth_vpm/unity_project/rolling_back_error.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>

namespace velmoth_vpm::unity_project {

/// One progress report: packages installed so far out of `total`, and the
/// one just finished as "name@version".
struct InstallProgress {
  std::uint32_t total = 0;
  std::uint32_t proceed = 0;
  std::string last_proceed;
};

/// How packages are installed: the context, how many at once (0 counts as 1),
/// and what to call after each successful install (may be empty; it runs on
/// the installing task, concurrently with other installs).
struct PackageInstaller {
  environment::InstallerContext context;
  std::size_t batch_size = 8;
  std::function<void(const version::PackageInfo&)> on_installed;
};

/// An installer that reports each successful install through `emit` with a
/// shared counter, so every report carries a distinct `proceed`.
[[nodiscard]] PackageInstaller progress_package_installer(environment::InstallerContext context,
                                                          std::size_t batch_size, std::uint32_t total,
                                                          std::function<void(const InstallProgress&)> emit);

/// A point of the apply where a test may make the next file operation fail,
/// or stop the run there. `Commit` (the manifests are saved, the journal not
/// yet marked committed) and `Clean` (marked, the staging folder not yet
/// removed) are only stopping points.
enum class ApplyStep : std::uint8_t {
  MoveOut,
  MoveIn,
  SaveManifest,
  RestoreManifest,
  RollBackIn,
  RollBackOut,
  Commit,
  Clean,
};
using FaultHook = std::function<io::IoResult<void>(ApplyStep step, std::string_view name)>;
/// True: the run stops right there as if the process had died, undoing and
/// cleaning nothing (the journal is already saved for a move about to be
/// made). For tests of the recovery on the next load.
using HaltHook = std::function<bool(ApplyStep step, std::string_view name)>;

/// The failure message of an apply refused because another one holds the
/// project's lock (kind Other).
inline constexpr std::string_view kApplyInProgressMessage =
    "package changes are already being applied to this project; try again when they are finished";

struct ApplyOptions {
  /// Stops the install batches: a batch not yet started never starts, and
  /// downloads in flight end with "Aborted". Once folders move, the apply
  /// runs to its end or its undo.
  std::stop_token stop;
  /// Runs installs and legacy removals side by side; null runs them in turn.
  support::tasks::Pool* pool = nullptr;
  FaultHook fault;
  HaltHook halt;
};

/// The folder moves of one run, and the record the undo works from.
struct ChangeStaging {
  /// Called before each rename of a move out or in, once the fault hook let
  /// it pass; a failure ends the step before the rename.
  using BeforeMove = std::function<io::IoResult<void>(ApplyStep step, std::string_view name,
                                                      const std::filesystem::path& from,
                                                      const std::filesystem::path& to)>;

  std::filesystem::path remove_folder;
  std::filesystem::path install_folder;
  std::vector<std::string> removed_names;
  std::vector<std::string> installed_names;
  BeforeMove before_move;

  /// The state for a staging folder; touches no file.
  [[nodiscard]] static ChangeStaging make(const std::filesystem::path& staging_folder);

  /// Renames Packages/NAME into the remove folder for each name not yet moved;
  /// a missing folder is skipped. The first other failure ends the step.
  [[nodiscard]] io::IoResult<void> move_out_packages(const io::ProjectRootIo& io, const std::vector<std::string>& names,
                                                     const FaultHook& fault = {});
  /// Renames each install folder NAME to Packages/NAME.
  [[nodiscard]] io::IoResult<void> move_in_packages(const io::ProjectRootIo& io, const std::vector<std::string>& names,
                                                    const FaultHook& fault = {});
  /// Moves installed folders back into the install folder, then removed ones
  /// back into Packages; stops at the first failure, leaving the names not yet
  /// moved back recorded.
  [[nodiscard]] io::IoResult<void> roll_back(const io::ProjectRootIo& io, const FaultHook& fault = {});
};

/// Removes one run's staging folder, then Temp/velmoth and Temp when they are
/// empty. Failures are ignored; other runs' folders are never touched.
void clean_staging_folder(const io::ProjectRootIo& io, const std::filesystem::path& staging_folder);

/// Deletes a legacy file or folder and then its ".meta" file; failures are
/// logged at error level ("error removing legacy asset at {}: {}"; a missing
/// ".meta" file is silent) and never returned.
void remove_with_meta(const io::ProjectRootIo& io, std::string_view path, bool is_folder);

/// Takes each name out of the locked entries
/// and the direct dependencies, marking the manifest changed when `names` is
/// not empty (also for a name it does not hold); the other entries keep their
/// order.
void remove_packages(VpmManifest& manifest, const std::vector<std::string>& names);

/// Applies `plan` to `project`: installs, folder moves, manifest edits and the
/// save, then legacy removals (never one that reaches into a package folder
/// that `PackageFolderGuard` keeps). Failures: `kApplyInProgressMessage` while
/// another run holds the project's lock; the first failing step's error (the
/// project as before); or a `RollingBackError` as an I/O error when the undo
/// failed too, naming the staging folder kept. The in-memory project is not
/// restored; reload it after a failure.
///
/// A failed file operation keeps the system's error as its cause and says
/// what it was doing to which path: "moving Packages/NAME aside", "... into
/// place", "... back out" and "... back into place" for the folder moves,
/// "saving Packages/vpm-manifest.json", "restoring ...", "creating ...",
/// "reading ..." for the others. A failure the fault hook injects is passed
/// on as the hook gives it.
[[nodiscard]] io::IoResult<void> apply_pending_changes(UnityProject& project, const PackageInstaller& installer,
                                                       PendingProjectChanges plan, const ApplyOptions& options = {});

}  // namespace velmoth_vpm::unity_project
