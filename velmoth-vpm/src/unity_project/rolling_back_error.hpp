#pragma once
// The failure of undoing a failed application of pending changes: both the
// error that started the undo and the error of the undo itself, with the
// packages whose folders were left where the undo stopped.

#include <string>
#include <vector>

#include <support/error/error.hpp>

namespace velmoth_vpm::unity_project {

struct RollingBackError {
  /// The error of the step that failed and started the undo.
  support::error::IoError original_error;
  /// The error of the failed undo.
  support::error::IoError rollback_error;
  /// Moved-in packages whose folders were not moved back out of Packages/.
  std::vector<std::string> remaining_installed_packages;
  /// Moved-out packages whose folders were not moved back into Packages/.
  std::vector<std::string> remaining_removed_packages;
  /// The run's staging folder, kept because it holds what was not moved back
  /// (project-relative); empty when not known.
  std::string staging_folder = {};

  /// Four lines: "Error rolling back packages: {rollback}", "original
  /// error:{original}" (no blank after the colon), "falsy installed packages:
  /// [...]" and "falsy removed packages: [...]", the lists in debug form;
  /// then, with a staging folder, "staging folder kept: {folder}". Each error
  /// is given with its whole cause chain.
  [[nodiscard]] std::string message() const;

  /// The I/O error this failure travels in: the kind of `original_error`, the
  /// message above.
  [[nodiscard]] support::error::IoError to_io_error() const;
};

}  // namespace velmoth_vpm::unity_project
