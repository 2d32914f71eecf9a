#pragma once
// Copying a folder tree into another folder, one entry at a time.

#include <expected>
#include <filesystem>
#include <functional>

#include <support/error/error.hpp>

namespace orvandel::commands::project {

/// Copies one regular file over `to` (replacing a file there).
using CopyFile = std::function<std::expected<void, support::error::IoError>(const std::filesystem::path& from,
                                                                            const std::filesystem::path& to)>;

/// Creates `destination` with its missing parents (an existing folder is
/// fine), then copies every entry of `source` into it in listing order:
/// a folder by a nested copy, a symbolic link (to a file or a folder) not at
/// all, anything else with `copy_file` (by default a copy that replaces an
/// existing file and keeps the source's modification time and permission
/// bits). No name is special: hidden files and `.meta` files are copied like
/// the rest. The first failure ends the whole copy and is returned; what was
/// copied before stays. `destination` must not lie inside `source`. Blocking.
[[nodiscard]] std::expected<void, support::error::IoError> copy_dir_recursive(const std::filesystem::path& source,
                                                                              const std::filesystem::path& destination,
                                                                              const CopyFile& copy_file = {});

}  // namespace orvandel::commands::project
