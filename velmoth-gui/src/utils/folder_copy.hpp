#pragma once
// Copying a folder the user chose (a plugin or theme to install) and walking
// a folder's sub-folders.
//
// The copy takes regular files and real folders only: a symbolic link inside
// the source is skipped and named in a warning on "orvandel::utils", since a
// link such as `data -> ~/.ssh/id_rsa` in a downloaded folder would otherwise
// carry a private file into the program's folders. The source folder itself
// may be reached through a link. Nothing is undone on failure.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>

#include <support/error/error.hpp>

namespace orvandel::utils {

using CopyFileFn = std::function<std::expected<void, support::error::IoError>(const std::filesystem::path& from,
                                                                              const std::filesystem::path& to)>;

/// The platform's file copy, replacing an existing target file.
[[nodiscard]] std::expected<void, support::error::IoError> copy_one_file(const std::filesystem::path& from,
                                                                         const std::filesystem::path& to);

/// Creates `destination` with its parents and copies the tree of `source`
/// into it in listing order; the first error ends the copy and is returned.
/// `copy_file` copies one regular file (tests inject failures).
[[nodiscard]] std::expected<void, support::error::IoError> copy_source_folder(
    const std::filesystem::path& source, const std::filesystem::path& destination,
    const CopyFileFn& copy_file = copy_one_file);

/// The next entry of `listing` that is a folder, links followed (a link to a
/// folder counts); entries that cannot be read or queried are passed over.
/// None at the end.
[[nodiscard]] std::optional<std::filesystem::path> next_real_subdirectory(std::filesystem::directory_iterator& listing);

}  // namespace orvandel::utils
