#pragma once
// Copying a folder tree as it is: files keep their permission bits, a
// symbolic link becomes a link with the same target text (never followed,
// so nothing outside the tree is copied), and folders are made as needed.

#include <expected>
#include <filesystem>

#include <support/error/error.hpp>

namespace orvandel::blender {

/// Copies everything in `source` into `destination` (created with its
/// missing parents), an existing file of the same name replaced. An entry
/// that is neither a file, a folder nor a link (a FIFO, a socket, a device)
/// is skipped with a warning. The first error (listing, reading an entry,
/// making a folder or link, copying a file) ends the copy; what was copied
/// before it stays. Blocking.
[[nodiscard]] std::expected<void, support::error::IoError> copy_dir_recursive(const std::filesystem::path& source,
                                                                              const std::filesystem::path& destination);

}  // namespace orvandel::blender
