#pragma once
// A project's backup archives: `project_list_backups` {projectPath} answers
// the ZIP files of the project backup folder named "{folder name}-...zip",
// newest first (see utils::list_backup_zips). The first call without a
// configured backup folder stores the default one in the settings.

#include <cstdint>
#include <string>
#include <string_view>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::util {

/// The base name of a project's archives: the last ordinary component of
/// `project_path` (trailing separators and "." components do not count);
/// empty when there is none (an empty path, a root, a final "..").
[[nodiscard]] std::string project_backup_name(std::string_view project_path);

/// A Windows file time (100-nanosecond intervals since 1601-01-01) as whole
/// milliseconds since 1970-01-01, truncated; 0 at or before 1970.
[[nodiscard]] std::int64_t file_time_to_unix_millis(std::uint64_t file_time);

/// Gives `project_list_backups` its arm; the listing runs on `blocking`.
void define_backup_listing_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::util
