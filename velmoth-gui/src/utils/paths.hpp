#pragma once
// The user's folders and the folder helpers that many commands share.
// Log target `orvandel::utils`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/environment/settings.hpp>

namespace orvandel::utils {

inline constexpr std::string_view utils_target = "orvandel::utils";

/// The user's profile (home) folder, or the error "Failed to get home directory".
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> home_dir();

/// The application data folder: the local application data folder (the home
/// folder when there is none) joined with the creator tool's folder name.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> environment_folder();

/// The folder for new projects: the stored `defaultProjectPath` (when not
/// empty), else the
/// home folder joined with the creator tool's folder name and "Projects",
/// which is then stored in `settings` and `changed` set.
[[nodiscard]] std::expected<std::string, support::error::IoError> default_project_path(
    velmoth_vpm::environment::Settings& settings, bool& changed);

/// The folder for project backups: the stored `projectBackupPath`, else
/// `environment_folder()` joined with "ProjectBackups", stored as above.
[[nodiscard]] std::expected<std::string, support::error::IoError> default_project_backup_path(
    velmoth_vpm::environment::Settings& settings, bool& changed);

/// The path itself or its nearest ancestor that is a folder (links
/// followed), else the home folder (empty when there is none either).
std::filesystem::path existing_ancestor_or_home(const std::filesystem::path& path);

/// Whether `name` is exactly one ordinary path component by the Windows and
/// the POSIX rules alike: not empty, not "." or "..", without "/", "\" and
/// NUL, and without a drive designator ("C:..."). A folder named by the user
/// inside a chosen base folder must pass it, so that the new folder (and
/// whatever is later removed again with it) stays directly in that base.
[[nodiscard]] bool is_single_path_component(std::string_view name);

/// The total size in bytes of the files below `folder`. Symbolic links are
/// not followed (a link counts with its own size); a folder that cannot be
/// listed and an entry that cannot be read count 0.
std::uint64_t directory_size(const std::filesystem::path& folder);

/// Moves the file or folder into the desktop trash, on `blocking`.
[[nodiscard]] std::expected<void, support::error::IoError> trash_delete(std::filesystem::path path,
                                                                        support::tasks::Pool& blocking);

}  // namespace orvandel::utils
