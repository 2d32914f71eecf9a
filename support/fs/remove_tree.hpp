#pragma once
// Deleting a folder with everything in it, as `rm -r --one-file-system`
// does: links are removed as themselves and never followed, a folder whose
// mode keeps its owner out is made the owner's before it is read, and a
// folder on another file system or another mount (a mount point below the
// tree, a bind mount of a folder elsewhere on the same disk included) is left
// alone with everything in it.

#include <expected>
#include <filesystem>

#include <support/error/error.hpp>

namespace support::fs {

/// Deletes `path`: a folder with its tree, anything else as itself. A path
/// that is not there is no error. What cannot be deleted is left and the
/// first failure is the error (a folder on another file system or mount is
/// one, named as such); everything else is still deleted. Blocking.
[[nodiscard]] std::expected<void, error::IoError> remove_tree(const std::filesystem::path& path);

}  // namespace support::fs
