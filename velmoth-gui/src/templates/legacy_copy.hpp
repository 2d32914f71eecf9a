#pragma once
// Copying a legacy template folder of the creator tool into a new project:
// the folder's content goes straight into the project folder (the folder's
// own name is not added), every folder before its files, in the order the
// file system lists them. Files are never overwritten: a file that exists in
// the target stops the copy. Symbolic links are not followed and not copied
// (each one is logged as a warning on "orvandel::templates"), so a link can
// neither pull in files from elsewhere nor loop; the source folder itself
// must be a real folder.
//
// The first failure stops the copy and is returned; what was copied stays.
// The messages name the paths between double quotes:
//   Path "{}" does not exist or you don't have access!   (not found)
//   Path "{}" is not a directory!                        (not a directory)
//   Path "{}" is not a file!                             (is a directory)
//   Path "{}" exists                                     (already exists)
//   Invalid path                                         (invalid input: not UTF-8)
// A path that is not UTF-8 is left out of the first three, which then read
// "Path does not exist Or you don't have access!" (for the source folder),
// "Path does not exist or you don't have access!" (for a file), "Path is not
// a directory!" and "Path is not a file!". Other failures are the system's.

#include <expected>
#include <filesystem>

#include <support/error/error.hpp>

namespace orvandel::templates {

[[nodiscard]] std::expected<void, support::error::IoError> copy_legacy_template(const std::filesystem::path& source,
                                                                                const std::filesystem::path& target);

}  // namespace orvandel::templates
