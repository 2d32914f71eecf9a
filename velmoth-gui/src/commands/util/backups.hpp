#pragma once
// A project's backup archives: `project_list_backups` {projectPath} answers
// the ZIP files of the project backup folder named "{folder name}-...zip",
// newest first (see utils::list_backup_zips). The first call without a
// configured backup folder stores the default one in the settings.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/state/settings_state.hpp>

namespace orvandel::commands::util {

/// The base name of a project's archives: the last ordinary component of
/// `project_path` (trailing separators and "." components do not count);
/// empty when there is none (an empty path, a root, a final "..").
[[nodiscard]] std::string project_backup_name(std::string_view project_path);

/// A Windows file time (100-nanosecond intervals since 1601-01-01) as whole
/// milliseconds since 1970-01-01, truncated; 0 at or before 1970.
[[nodiscard]] std::int64_t file_time_to_unix_millis(std::uint64_t file_time);

/// The project backup folder of the settings, the default one stored there
/// first when none is set; read on `blocking`, the settings guard held only
/// for that.
[[nodiscard]] std::expected<std::string, support::error::IoError> stored_project_backup_folder(
    support::tasks::Pool& blocking, state::SettingsState& settings, velmoth_vpm::io::DefaultEnvironmentIo& io);

/// Gives `project_list_backups` its arm; the listing runs on `blocking`.
void define_backup_listing_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::util
