/*
 * Renders a failed undo as text and packs it into an ordinary `IoError`, so that code that handles
 * only I/O errors still gets both causes and the leftover packages.
 */
#include <velmoth_vpm/unity_project/rolling_back_error.hpp>

#include <fmt/format.h>

#include <support/text/debug.hpp>

namespace velmoth_vpm::unity_project {

std::string RollingBackError::message() const {
  using support::text::debug_string;
  std::string text = fmt::format(
      "Error rolling back packages: {}\noriginal error:{}\nfalsy installed packages: {}\nfalsy removed "
      "packages: {}",
      rollback_error.to_string(), original_error.to_string(), debug_string(remaining_installed_packages),
      debug_string(remaining_removed_packages));
  if (!staging_folder.empty()) text += "\nstaging folder kept: " + staging_folder;
  return text;
}

support::error::IoError RollingBackError::to_io_error() const {
  // Only the kind and the text survive the conversion; the package lists can no longer be read as
  // data.
  return support::error::IoError(original_error.kind, message());
}

}  // namespace velmoth_vpm::unity_project
