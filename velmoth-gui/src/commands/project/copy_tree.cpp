/*
 * Copies a folder tree depth first: each level makes its destination folder, then walks the
 * entries of the source and calls itself for subfolders. Errors pass straight up through the
 * levels, so the first one stops the whole walk.
 */
#include <orvandel/commands/project/copy_tree.hpp>

#include <system_error>

#include <velmoth_vpm/io/file_system.hpp>

#include <orvandel/commands/environment/projects/copy.hpp>

namespace orvandel::commands::project {

namespace fs = std::filesystem;
using support::error::IoError;

namespace {

/// The system's own text for a failed listing step.
IoError system_error(std::error_code ec) { return IoError(support::error::kind_of(ec), ec.message()); }

std::expected<void, IoError> copy_below(const fs::path& source, const fs::path& destination,
                                        const CopyFile& copy_file) {
  if (auto made = velmoth_vpm::io::create_dir_all(destination); !made) return made;
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return std::unexpected(system_error(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    // The status of the entry itself, not of a link's target; otherwise a link to a folder would
    // look like a folder, and following it could loop.
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) return std::unexpected(system_error(ec));
    const fs::path target = destination / entry.path().filename();
    if (fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      if (auto copied = copy_below(entry.path(), target, copy_file); !copied) return copied;
      continue;
    }
    if (auto copied = copy_file(entry.path(), target); !copied) return copied;
  }
  // A failed `increment` turns the iterator into the end one and so leaves the loop, which is why
  // its error is picked up here.
  if (ec) return std::unexpected(system_error(ec));
  return {};
}

}  // namespace

std::expected<void, IoError> copy_dir_recursive(const fs::path& source, const fs::path& destination,
                                                const CopyFile& copy_file) {
  // Calling an empty `copy_file` would throw, so the default is put in once, ahead of the
  // recursion.
  return copy_below(source, destination, copy_file ? copy_file : CopyFile(environment::projects::copy_file_replacing));
}

}  // namespace orvandel::commands::project
